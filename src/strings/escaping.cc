/*
 * Adds, removes and searches for backslash escapes, decodes C escapes into bytes, and writes
 * base64 without padding. The public backslash functions wrap a single byte or a set in a
 * predicate and pass it to one shared template, so both forms follow the same rules. C escapes are
 * decoded by one routine over NUL-terminated text, and the string overloads size a buffer for it
 * and trim that to the returned length. The backslash functions append to their output, whereas
 * the decoder and base64 replace it.
 */
#include "strings/escaping.h"

#include "absl/strings/ascii.h"
#include "absl/strings/escaping.h"
#include "base/logging.h"

namespace VISTRELx_strings {
namespace {

template <typename IsTarget>
void Escape(absl::string_view text, IsTarget is_target, std::string* out) {
  for (char c : text) {
    if (is_target(c)) out->push_back('\\');
    out->push_back(c);
  }
}

// Holds a backslash until the next byte shows whether it escaped a target. With ',' as target, two
// backslashes and a comma become one backslash and a comma: the first is written out when the
// second arrives, and the second is dropped before the comma.
template <typename IsTarget>
void Unescape(absl::string_view text, IsTarget is_target, std::string* out) {
  bool escaping = false;
  for (char c : text) {
    if (!escaping) {
      if (c == '\\') {
        escaping = true;
      } else {
        out->push_back(c);
      }
    } else if (is_target(c)) {
      out->push_back(c);
      escaping = false;
    } else {
      out->push_back('\\');
      // A second backslash is held in turn: it may escape the next byte.
      if (c != '\\') {
        out->push_back(c);
        escaping = false;
      }
    }
  }
  // A backslash still held at the end escaped nothing, so it is kept.
  if (escaping) out->push_back('\\');
}

template <typename IsTarget>
size_t UnescapedFind(absl::string_view text, IsTarget is_target) {
  if (!is_target('\\')) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\') {
        // Skips the escaped byte, whatever it is. After a final backslash `i` ends up beyond the
        // size, which the `<` in the loop condition allows for.
        ++i;
      } else if (is_target(text[i])) {
        return i;
      }
    }
    return absl::string_view::npos;
  }
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      if (is_target(text[i])) return i;
      ++i;
      continue;
    }
    size_t run_end = i;
    while (run_end < text.size() && text[run_end] == '\\') ++run_end;
    // In an even run the backslashes escape one another in pairs, so the byte after the run is
    // unescaped and is examined in the next round.
    if ((run_end - i) % 2 == 0) {
      i = run_end;
      continue;
    }
    // An odd run: its last backslash escapes the next byte, if that is a
    // target; otherwise the backslash itself stands alone.
    if (run_end == text.size() || !is_target(text[run_end])) return run_end - 1;
    i = run_end + 1;
  }
  return absl::string_view::npos;
}

auto IsChar(char c) {
  return [c](char b) { return b == c; };
}
// Holds a reference, so `chars` must outlive the predicate; the callers here use it within the
// same call.
auto InSet(const CharSet& chars) {
  return [&chars](char b) { return chars.contains(b); };
}

bool IsHex(char c) { return absl::ascii_isxdigit(static_cast<unsigned char>(c)); }
bool IsOctal(char c) { return c >= '0' && c <= '7'; }
// Expects a byte that passed IsHex; 'b' and 'B' both give 11.
uint32_t HexValue(char c) {
  return absl::ascii_isdigit(static_cast<unsigned char>(c))
             ? static_cast<uint32_t>(c - '0')
             : static_cast<uint32_t>(absl::ascii_tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

}  // namespace

void BackslashEscape(absl::string_view text, char c, std::string* out) {
  Escape(text, IsChar(c), out);
}
void BackslashEscape(absl::string_view text, const CharSet& chars, std::string* out) {
  Escape(text, InSet(chars), out);
}
void BackslashUnescape(absl::string_view text, char c, std::string* out) {
  Unescape(text, IsChar(c), out);
}
void BackslashUnescape(absl::string_view text, const CharSet& chars, std::string* out) {
  Unescape(text, InSet(chars), out);
}
size_t BackslashUnescapedFind(absl::string_view text, char c) {
  return UnescapedFind(text, IsChar(c));
}
size_t BackslashUnescapedFind(absl::string_view text, const CharSet& chars) {
  return UnescapedFind(text, InSet(chars));
}

namespace strings_internal {

// `buf` needs room for up to 4 bytes and gets no NUL. For 0xE9, the top bits 0xE9 >> 6 = 3 give
// 0xC3 and the low six bits 0x29 give 0xA9. Surrogates are not refused here; the decoder below
// drops them before calling.
size_t EncodeUTF8Char(char* buf, char32_t cp) {
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp <= 0xFFFF) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  buf[0] = static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
  buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace strings_internal

// `dest` needs room for the source's length plus the NUL, because text without escapes does not
// shrink.
size_t UnescapeCEscapeSequences(const char* source, char* dest) {
  // Every escape decodes to no more bytes than it takes, so writing never
  // overtakes reading and `dest` may be `source`.
  const char* p = source;
  char* d = dest;
  while (*p != '\0') {
    if (*p != '\\') {
      *d++ = *p++;
      continue;
    }
    ++p;
    const char e = *p;
    switch (e) {
      // The text ended right after a backslash. `p` stays on the NUL so that the loop stops, and
      // the backslash is dropped.
      case '\0':
        break;
      case 'n': *d++ = '\n'; ++p; break;
      case 'r': *d++ = '\r'; ++p; break;
      case 't': *d++ = '\t'; ++p; break;
      case 'v': *d++ = '\v'; ++p; break;
      case 'b': *d++ = '\b'; ++p; break;
      case 'f': *d++ = '\f'; ++p; break;
      case 'a': *d++ = '\a'; ++p; break;
      case '\\': case '?': case '\'': case '"': *d++ = e; ++p; break;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        uint32_t value = 0;
        // Takes at most three digits, so "\1234" is octal 123, 'S', followed by a plain '4'.
        // "\400" is 256: its digits are consumed but no byte is written.
        for (int digits = 0; digits < 3 && IsOctal(*p); ++digits) value = value * 8 + (*p++ - '0');
        if (value <= 255) *d++ = static_cast<char>(value);
        break;
      }
      case 'x': case 'X': {
        ++p;
        uint32_t value = 0;
        int digits = 0;
        for (; IsHex(*p); ++p, ++digits) {
          // Saturate just above a byte: later digits keep it out of range.
          value = value > 255 ? 256 : value * 16 + HexValue(*p);
        }
        // "\x" with no hex digit writes nothing and leaves the next byte as text, so "\xg" gives
        // "g".
        if (digits > 0 && value <= 255) *d++ = static_cast<char>(value);
        break;
      }
      case 'u': case 'U': {
        ++p;
        const int wanted = e == 'u' ? 4 : 8;
        uint32_t value = 0;
        int digits = 0;
        bool out_of_range = false;
        while (digits < wanted && IsHex(*p)) {
          value = value * 16 + HexValue(*p++);
          ++digits;
          // Stops at the digit that passes the last code point; the remaining digits are then read
          // as plain text. "\U01100000" reaches 0x110000 at its seventh digit, which leaves "0".
          if (value >= 0x110000) {
            out_of_range = true;
            break;
          }
        }
        const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
        if (digits == wanted && !out_of_range && !surrogate) {
          d += strings_internal::EncodeUTF8Char(d, static_cast<char32_t>(value));
        }
        break;
      }
      default:
        // An unknown escape loses its letter as well as the backslash.
        ++p;
        break;
    }
  }
  *d = '\0';
  return static_cast<size_t>(d - dest);
}

size_t UnescapeCEscapeString(const std::string& src, std::string* dest) {
  CHECK(dest);
  // The extra byte is for the NUL that the decoder writes; the second resize cuts it off again.
  dest->resize(src.size() + 1);
  const size_t len = UnescapeCEscapeSequences(src.c_str(), dest->data());
  dest->resize(len);
  return len;
}

std::string UnescapeCEscapeString(const std::string& src) {
  std::string dest;
  UnescapeCEscapeString(src, &dest);
  return dest;
}

// '=' is not a base64 digit, so trimming it from the end removes padding alone: "f" encodes to
// "Zg==" and becomes "Zg".
void LegacyBase64EscapeWithoutPadding(absl::string_view bytes, std::string* dest) {
  absl::Base64Escape(bytes, dest);
  while (!dest->empty() && dest->back() == '=') dest->pop_back();
}

}  // namespace VISTRELx_strings
