// A set of byte values as a 256-bit membership table.
#ifndef STRINGS_CHAR_SET_H_
#define STRINGS_CHAR_SET_H_

#include <cstdint>

#include "absl/strings/string_view.h"

namespace VISTRELx_strings {

class CharSet {
 public:
  constexpr CharSet() : bits_{0, 0, 0, 0} {}
  // The set of the bytes of `chars`.
  constexpr explicit CharSet(absl::string_view chars) : bits_{0, 0, 0, 0} {
    for (char c : chars) Add(c);
  }
  static constexpr CharSet Char(char c) {
    CharSet set;
    set.Add(c);
    return set;
  }

  constexpr void Add(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    bits_[b >> 6] |= uint64_t{1} << (b & 63);
  }
  constexpr bool contains(char c) const {
    const unsigned char b = static_cast<unsigned char>(c);
    return (bits_[b >> 6] >> (b & 63)) & 1;
  }

 private:
  uint64_t bits_[4];
};

}  // namespace VISTRELx_strings

#endif  // STRINGS_CHAR_SET_H_
