// A NUL-terminated copy of a counted text, for C library conversions.
#ifndef STRINGS_ZERO_TERMINATED_H_
#define STRINGS_ZERO_TERMINATED_H_

#include <cstring>
#include <string>

#include "absl/strings/string_view.h"

namespace VISTRELx_strings {

// Short texts, the common case for numbers, stay in an inline buffer so the
// readers allocate nothing.
class ZeroTerminated {
 public:
  explicit ZeroTerminated(absl::string_view text) {
    if (text.size() < sizeof(inline_)) {
      std::memcpy(inline_, text.data(), text.size());
      inline_[text.size()] = '\0';
      data_ = inline_;
    } else {
      heap_.assign(text.data(), text.size());
      data_ = heap_.c_str();
    }
  }
  ZeroTerminated(const ZeroTerminated&) = delete;
  ZeroTerminated& operator=(const ZeroTerminated&) = delete;

  const char* c_str() const { return data_; }

 private:
  char inline_[48];
  std::string heap_;
  const char* data_;
};

}  // namespace VISTRELx_strings

#endif  // STRINGS_ZERO_TERMINATED_H_
