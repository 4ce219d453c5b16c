// A string value that allocates nothing until it is first given content.
#ifndef STRINGS_LAZY_STRING_H_
#define STRINGS_LAZY_STRING_H_

#include <memory>
#include <string>

#include "absl/strings/string_view.h"

namespace VISTRELx_strings {

class LazyString {
 public:
  LazyString() = default;
  LazyString(const LazyString& other) { CopyFrom(other); }
  LazyString& operator=(const LazyString& other) {
    CopyFrom(other);
    return *this;
  }

  void CopyFrom(const LazyString& other);
  // Allocates even for empty text.
  void set(absl::string_view text);
  // Frees the string.
  void clear() { value_.reset(); }
  bool Equals(const LazyString& other) const;

  // The content; an unallocated string reads as EmptyString().
  const std::string& get() const { return value_ ? *value_ : EmptyString(); }
  bool allocated() const { return value_ != nullptr; }

  // One process-wide empty string, never freed.
  static const std::string& EmptyString();

 private:
  std::unique_ptr<std::string> value_;
};

}  // namespace VISTRELx_strings

#endif  // STRINGS_LAZY_STRING_H_
