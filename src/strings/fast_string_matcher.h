// Finds every occurrence of one pattern, built once and searched many times.
#ifndef STRINGS_FAST_STRING_MATCHER_H_
#define STRINGS_FAST_STRING_MATCHER_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace VISTRELx_strings {

// The quick-search method: after a mismatch the window jumps by how far the
// byte just past it lies from the pattern's end. Immutable once built, so
// it may be shared between threads.
class FastStringMatcher {
 public:
  // `pattern` must not be empty.
  explicit FastStringMatcher(absl::string_view pattern);

  // Every occurrence in `text`, overlapping ones included, in order.
  std::vector<const char*> MatchAll(absl::string_view text) const;

 private:
  void InitSkipTable();

  std::string pattern_;
  // Distance from a byte's last occurrence in the pattern to just past its
  // end, capped at 255.
  unsigned char skip_[256];
};

}  // namespace VISTRELx_strings

#endif  // STRINGS_FAST_STRING_MATCHER_H_
