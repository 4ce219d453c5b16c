/*
 * Searches a text for one fixed pattern by sliding a window whose jumps after a mismatch come from
 * a table the constructor fills.
 */
#include "strings/fast_string_matcher.h"

#include <algorithm>
#include <cstring>

#include "base/logging.h"

namespace VISTRELx_strings {

FastStringMatcher::FastStringMatcher(absl::string_view pattern) : pattern_(pattern) {
  CHECK_GE(pattern_.length(), 1u);
  InitSkipTable();
}

void FastStringMatcher::InitSkipTable() {
  const size_t n = pattern_.size();
  // The cap keeps the distance within an unsigned char; for long patterns it only shortens a jump,
  // so no occurrence is skipped.
  std::fill(std::begin(skip_), std::end(skip_),
            static_cast<unsigned char>(std::min<size_t>(n + 1, 255)));
  // Later positions overwrite earlier ones: in "abca", 'a' gets 4 at k = 0 and ends at 1.
  for (size_t k = 0; k < n; ++k) {
    skip_[static_cast<unsigned char>(pattern_[k])] =
        static_cast<unsigned char>(std::min<size_t>(n - k, 255));
  }
}

std::vector<const char*> FastStringMatcher::MatchAll(absl::string_view text) const {
  std::vector<const char*> matches;
  const size_t n = pattern_.size();
  if (text.size() < n) return matches;
  const char* p = text.data();
  const char* const last = text.data() + (text.size() - n);
  while (p <= last) {
    const bool match = p[0] == pattern_[0] && (n == 1 || (p[1] == pattern_[1] &&
                                                          std::memcmp(p + 2, pattern_.data() + 2,
                                                                      n - 2) == 0));
    if (match) {
      matches.push_back(p);
      ++p;
      continue;
    }
    // p[n] lies inside the text only while p is before last.
    if (p == last) break;
    const size_t jump = skip_[static_cast<unsigned char>(p[n])];
    if (jump > static_cast<size_t>(last - p)) break;
    p += jump;
  }
  return matches;
}

}  // namespace VISTRELx_strings
