// ASCII capitalisation classes, case-insensitive comparison, hashing and
// equality, and title-casing.
#ifndef STRINGS_ASCII_CASE_H_
#define STRINGS_ASCII_CASE_H_

#include <cstddef>
#include <ostream>
#include <string>

#include "absl/strings/string_view.h"

namespace VISTRELx_strings {

enum AsciiCapitalizationType : int {
  kLower = 0,  // "hello"
  kUpper = 1,  // "HELLO"
  kFirst = 2,  // "Hello"
  kMixed = 3,  // "hEllo"
  kNoAlpha = 4,
};

std::ostream& operator<<(std::ostream& os, AsciiCapitalizationType type);

// Only ASCII letters count; other bytes are ignored.
AsciiCapitalizationType GetAsciiCapitalization(absl::string_view text);

// Negative, 0 or positive; a proper prefix sorts first.
int AsciiCaseInsensitiveCompare(absl::string_view a, absl::string_view b);

struct AsciiCaseInsensitiveHash {
  size_t operator()(absl::string_view text) const;
};
struct AsciiCaseInsensitiveEq {
  bool operator()(absl::string_view a, absl::string_view b) const;
};

// Upper-cases the first byte and every byte whose predecessor, as already
// rewritten, is in `delimiters`.
void MakeAsciiTitlecase(std::string* s, absl::string_view delimiters);
std::string MakeAsciiTitlecase(absl::string_view s, absl::string_view delimiters);

}  // namespace VISTRELx_strings

#endif  // STRINGS_ASCII_CASE_H_
