/*
 * Measures how far a text is well-formed UTF-8 by skipping ASCII eight bytes at a time and
 * checking other characters singly; a text is valid when that prefix covers it.
 */
#include "util/utf8/internal/utf8_range.h"

#include <cstdint>
#include <cstring>

namespace utf8_range {
namespace {

// Length of the well-formed character at `p` (Table 3-7 of the Unicode
// Standard), or 0 when the bytes up to `end` begin none.
size_t CharLength(const uint8_t* p, const uint8_t* end) {
  // The caller must make sure that p < end, as this byte is read unchecked.
  const uint8_t c = p[0];
  const size_t left = static_cast<size_t>(end - p);
  auto cont = [&](size_t i, uint8_t lo, uint8_t hi) {
    return i < left && p[i] >= lo && p[i] <= hi;
  };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1, 0x80, 0xBF) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // The narrower second byte shuts out overlong forms after E0 and surrogates after ED: U+D800
    // would be ED A0 80.
    const uint8_t lo = c == 0xE0 ? 0xA0 : 0x80;
    const uint8_t hi = c == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // Likewise F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
    const uint8_t lo = c == 0xF0 ? 0x90 : 0x80;
    const uint8_t hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4
                                                                         : 0;
  }
  return 0;
}

}  // namespace

size_t SpanStructurallyValid(absl::string_view text) {
  const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* p = begin;
  const uint8_t* end = p + text.size();
  while (p < end) {
    // ASCII runs eight bytes at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      p += 8;
    }
    // The ASCII loop may have used up the text, and CharLength must not read at end.
    if (p == end) break;
    const size_t n = CharLength(p, end);
    if (n == 0) break;
    p += n;
  }
  return static_cast<size_t>(p - begin);
}

bool IsStructurallyValid(absl::string_view text) {
  return SpanStructurallyValid(text) == text.size();
}

}  // namespace utf8_range
