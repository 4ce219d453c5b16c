// Validity checks and repair.
#include "util/utf8/internal/unilib.h"

#include <cstdint>
#include <cstring>
#include <functional>

#include "base/logging.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/utf8_machines.h"
#include "util/utf8/internal/utf8_range.h"
#include "util/utf8/internal/utf8statetable.h"

namespace {

// Nonzero for tab, line feed, form feed, carriage return, 0x20..0x7E and
// 0xA0..0xFF.
constexpr uint8_t kValidLatin1Tbl[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x20
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x30
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x40
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x50
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x60
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,  // 0x70
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x90
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xA0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xB0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xC0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xD0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xE0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xF0
};

// Character length by the high four bits of a lead byte.
constexpr uint8_t kUTF8LenTbl[16] = {1, 1, 1, 1, 1, 1, 1, 1,
                                     1, 1, 1, 1, 2, 2, 3, 4};

// Matches the bit pattern 10xxxxxx, so 0x80..0xBF count and lead bytes and ASCII do not.
bool IsContinuation(uint8_t c) { return (c & 0xC0) == 0x80; }

// The exit reason of the scan is dropped and only the byte count is kept. This gives it the same
// signature as StructuralSpan, so either can be handed to CordIsValid or ReplaceInvalidBytes.
int InterchangeSpan(absl::string_view text) {
  int consumed;
  UTF8GenericScan(&utf8acceptinterchange_obj, text, &consumed);
  return consumed;
}

// Narrows the size_t result to int, the length type used throughout this interface, so a text has
// to fit in an int.
int StructuralSpan(absl::string_view text) {
  return static_cast<int>(utf8_range::SpanStructurallyValid(text));
}

// Runs a span function over a Cord's chunks, carrying at most 3 bytes of an
// unfinished character from one chunk to the next.
bool CordIsValid(const absl::Cord& cord,
                 const std::function<int(absl::string_view)>& span) {
  // Holds the bytes that ended the previous chunk without forming a whole character. It is empty
  // whenever a chunk ended on a character boundary.
  std::string carry;
  for (absl::string_view chunk : cord.Chunks()) {
    if (!carry.empty()) {
      // Topping the carry up to 4 bytes, the longest UTF-8 character, is enough to complete any
      // character begun in it. With E2 82 carried, need is 2.
      const size_t need = 4 - carry.size();
      // A chunk too short to fill the 4 bytes is absorbed whole, and whatever became valid is
      // dropped from the front. With C3 carried and a one-byte chunk A9, the span is 2 and the
      // carry becomes empty. The total stays below 4, so the carry keeps its limit of 3 bytes.
      if (chunk.size() < need) {
        carry.append(chunk.data(), chunk.size());
        carry.erase(0, span(carry));
        continue;
      }
      // Remembers how many of the joined bytes came from earlier chunks, since only the others may
      // be removed from this one.
      const int old = static_cast<int>(carry.size());
      carry.append(chunk.data(), need);
      const int v = span(carry);
      // The carried bytes never begin a whole character; unless the chunk
      // completes it, the text is invalid.
      if (v <= old) return false;
      // Drops just the chunk bytes already accepted with the carry. With C3 carried and a chunk
      // starting A9 41 E2, the span is 3 and old is 1, so 2 bytes go and E2 is examined again as
      // part of the chunk.
      chunk.remove_prefix(v - old);
      carry.clear();
    }
    const size_t valid = span(chunk);
    // An unfinished character has at most 3 bytes, so 4 or more left over mean a real error. A
    // shorter remainder may be either; it is carried, and the next chunk or the end of the Cord
    // decides.
    if (chunk.size() - valid >= 4) return false;
    carry.assign(chunk.data() + valid, chunk.size() - valid);
  }
  // Bytes still carried at the end are a truncated or invalid character. An empty Cord passes.
  return carry.empty();
}

// The replacement must be one printable ASCII byte, because it is written over single bytes and
// has to be valid by itself under both span functions. Anything else fails the CHECK.
void CheckReplaceChar(char replace_char) {
  CHECK(replace_char >= 0x20 && replace_char <= 0x7E);
}

// Replaces, from `pos` on, each byte that stops `span` by `replace_char`.
void ReplaceInvalidBytes(char* text, int length, int pos, char replace_char,
                         int (*span)(absl::string_view)) {
  while (pos < length) {
    pos += span(absl::string_view(text + pos, length - pos));
    if (pos >= length) break;
    text[pos++] = replace_char;
  }
}

// Length of the maximal ill-formed subsequence at `p` (at least 1).
int IllFormedLength(const uint8_t* p, size_t left) {
  // Expects at least one byte, at a position where the structural span stopped. The returned
  // length covers the bytes that could still have begun a well-formed character: E2 82 41 gives 2,
  // F0 9F 98 41 gives 3.
  const uint8_t c = p[0];
  // The test for a single byte comes first because everything below reads p[1]. Leads C0, C1 and
  // F5 upward cannot begin a well-formed sequence, and neither can a continuation byte, so each
  // counts alone.
  if (left == 1 || c < 0xC2 || c > 0xF4) return 1;
  auto cont = [&](size_t i) { return IsContinuation(p[i]); };
  if (c <= 0xDF) return cont(1) ? 2 : 1;
  const uint8_t c1 = p[1];
  if (c <= 0xEF) {
    // After E0 a second byte below A0 would be overlong, and after ED one above 9F would encode a
    // surrogate. So ED A0 80 yields 1 here and 1 for each of the two bytes after it, three
    // replacements in all.
    const uint8_t lo = c == 0xE0 ? 0xA0 : 0x80;
    const uint8_t hi = c == 0xED ? 0x9F : 0xBF;
    if (c1 < lo || c1 > hi) return 1;
    if (left == 2) return 2;
    return cont(2) ? 3 : 2;
  }
  // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would exceed
  // U+10FFFF.
  const uint8_t lo = c == 0xF0 ? 0x90 : 0x80;
  const uint8_t hi = c == 0xF4 ? 0x8F : 0xBF;
  if (c1 < lo || c1 > hi) return 1;
  if (left == 2 || !cont(2)) return 2;
  if (left == 3 || !cont(3)) return 3;
  return 4;
}

}  // namespace

namespace UniLib {

bool IsStructurallyValid(const char* data, int byte_length) {
  // A negative length would turn into a huge size_t in the string_view, so it is stopped here; the
  // other pointer forms with this CHECK rely on it likewise.
  CHECK_GE(byte_length, 0);
  return utf8_range::IsStructurallyValid(absl::string_view(data, byte_length));
}

bool IsStructurallyValid(absl::string_view text) {
  return utf8_range::IsStructurallyValid(text);
}

bool IsStructurallyValid(const absl::Cord& text) {
  return CordIsValid(text, StructuralSpan);
}

int SpanStructurallyValid(const char* data, int byte_length) {
  CHECK_GE(byte_length, 0);
  return StructuralSpan(absl::string_view(data, byte_length));
}

int SpanStructurallyValid(absl::string_view text) {
  return StructuralSpan(text);
}

// Judges single bytes, not UTF-8: C3 A9 passes, while E2 82 AC fails on 82. Empty input passes.
bool IsValidLatin1(const char* data, int byte_length) {
  CHECK_GE(byte_length, 0);
  for (int i = 0; i < byte_length; ++i) {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    if (kValidLatin1Tbl[static_cast<uint8_t>(data[i])] == 0) return false;
  }
  return true;
}

// Looks at the first character only and ignores what follows it. Empty text is rejected.
bool IsUTF8ValidCodepoint(absl::string_view text) {
  if (text.empty()) return false;
  int32 r;
  int consumed;
  if (!isvalidcharntorune(text.data(), static_cast<int>(text.size()), &r,
                          &consumed)) {
    return false;
  }
  // Surrogates are tested separately from the decoding, by leaving out the range 0xD800..0xDFFF.
  return r < 0xD800 || (r >= 0xE000 && r <= 0x10FFFF);
}

// Copies first and then repairs dst in place, so src stays unchanged unless the two are the same
// buffer. Returns src_bytes, as a repair replaces bytes one for one.
int CoerceToStructurallyValid(const char* src, int src_bytes,
                              char replace_char, char* dst, int dst_bytes) {
  CHECK_GE(src_bytes, 0);
  CHECK_GE(dst_bytes, src_bytes);
  CheckReplaceChar(replace_char);
  // memmove allows the buffers to overlap, and an empty source is skipped so that its pointers are
  // not used.
  if (src_bytes > 0 && dst != src) std::memmove(dst, src, src_bytes);
  ReplaceInvalidBytes(dst, src_bytes, 0, replace_char, StructuralSpan);
  return src_bytes;
}

std::string CoerceToStructurallyValid(const char* src, int src_bytes,
                                      char replace_char) {
  CHECK_GE(src_bytes, 0);
  std::string out(src_bytes, '\0');
  CoerceToStructurallyValid(src, src_bytes, replace_char, out.data(),
                            src_bytes);
  return out;
}

// Repairs in place by passing the string as both source and destination. A null or empty string is
// left alone.
void CoerceToStructurallyValid(std::string* s, char replace_char) {
  if (s == nullptr || s->empty()) return;
  const int n = static_cast<int>(s->size());
  CoerceToStructurallyValid(s->data(), n, replace_char, s->data(), n);
}

// The result refers either to the memory of src or to scratch, so it lasts only as long as the one
// it refers to. Valid input leaves scratch untouched and makes no copy.
absl::string_view MaybeCoerceToStructurallyValid(absl::string_view src,
                                                 std::string* scratch,
                                                 char replace_char) {
  const int valid = StructuralSpan(src);
  if (static_cast<size_t>(valid) == src.size()) return src;
  CHECK(0x20 <= replace_char && replace_char <= 0x7E);
  scratch->assign(src.data(), src.size());
  // Starts at the end of the prefix already found valid, so that part is not scanned twice.
  ReplaceInvalidBytes(scratch->data(), static_cast<int>(scratch->size()),
                      valid, replace_char, StructuralSpan);
  return *scratch;
}

std::string CoerceToStructurallyValidWithFFFD(absl::string_view src) {
  std::string out;
  // A single bad byte grows to the 3 bytes of U+FFFD, a gain of 2, so the spare 10 bytes cover
  // five such replacements before the string has to grow.
  out.reserve(src.size() + 10);
  while (!src.empty()) {
    const size_t valid = StructuralSpan(src);
    out.append(src.data(), valid);
    src.remove_prefix(valid);
    if (src.empty()) break;
    const int bad = IllFormedLength(
        reinterpret_cast<const uint8_t*>(src.data()), src.size());
    out.append("\xEF\xBF\xBD");
    // IllFormedLength returns at least 1, which is what makes the loop end.
    src.remove_prefix(bad);
  }
  return out;
}

// Assigns only when a repair is needed, so a valid string keeps its buffer. The same pointer is
// returned for chaining, and it must not be null.
std::string* CoerceToStructurallyValidWithFFFD(std::string* s) {
  if (!IsStructurallyValid(*s)) *s = CoerceToStructurallyValidWithFFFD(
      absl::string_view(*s));
  return s;
}

bool IsInterchangeValid(absl::string_view text) {
  int consumed;
  return UTF8GenericScan(&utf8acceptinterchange_obj, text, &consumed) ==
         kExitComplete;
}

bool IsInterchangeValid(const char* data, int byte_length) {
  CHECK_GE(byte_length, 0);
  return IsInterchangeValid(absl::string_view(data, byte_length));
}

bool IsInterchangeValid(const absl::Cord& text) {
  return CordIsValid(text, InterchangeSpan);
}

// Applies the interchange rules to a code point instead of encoded text. The tests run in
// ascending order, so each relies on the earlier ones having dealt with smaller values.
bool IsInterchangeValid(int c) {
  if (c < 0) return false;
  if (c < 0x20) return kValidLatin1Tbl[c] != 0;
  if (c < 0x7F) return true;
  if (c < 0xA0) return false;
  if (c < 0xD800) return true;
  if (c < 0xE000) return false;
  if (c > 0x10FFFF) return false;
  if (c >= 0xFDD0 && c <= 0xFDEF) return false;
  // Catches the last two code points of every plane, since the mask ignores the plane bits and the
  // lowest bit: 0x1FFFE and 0x1FFFF both give 0xFFFE.
  return (c & 0xFFFE) != 0xFFFE;
}

int SpanInterchangeValid(absl::string_view text) {
  return InterchangeSpan(text);
}

int SpanInterchangeValid(const char* data, int byte_length) {
  CHECK_GE(byte_length, 0);
  return InterchangeSpan(absl::string_view(data, byte_length));
}

// Works like CoerceToStructurallyValid with the stricter span. A well-formed but disallowed
// character is replaced byte by byte, so U+FFFE, EF BF BE, turns into three replacement
// characters.
int CoerceToInterchangeValid(const char* src, int src_bytes,
                             char replace_char, char* dst, int dst_bytes) {
  CHECK_GE(src_bytes, 0);
  CHECK_GE(dst_bytes, src_bytes);
  CheckReplaceChar(replace_char);
  if (src_bytes > 0 && dst != src) std::memmove(dst, src, src_bytes);
  ReplaceInvalidBytes(dst, src_bytes, 0, replace_char, InterchangeSpan);
  return src_bytes;
}

std::string CoerceToInterchangeValid(const char* src, int src_bytes,
                                     char replace_char) {
  CHECK_GE(src_bytes, 0);
  std::string out(src_bytes, '\0');
  CoerceToInterchangeValid(src, src_bytes, replace_char, out.data(),
                           src_bytes);
  return out;
}

std::string CoerceToInterchangeValid(absl::string_view src,
                                     char replace_char) {
  return CoerceToInterchangeValid(src.data(), static_cast<int>(src.size()),
                                  replace_char);
}

void CoerceToInterchangeValid(std::string* s, char replace_char) {
  if (s == nullptr || s->empty()) return;
  const int n = static_cast<int>(s->size());
  CoerceToInterchangeValid(s->data(), n, replace_char, s->data(), n);
}

// Whole words are skipped first, then the table decides byte by byte where the accepted run ends.
// A negative length counts as empty.
int SpanInterchangeValid7BitAscii(const char* data, int byte_length) {
  const auto* src = reinterpret_cast<const uint8_t*>(data);
  const uint8_t* const begin = src;
  const uint8_t* const limit = src + (byte_length > 0 ? byte_length : 0);
  const uint8_t* fast = utf8acceptinterchange7bit_fast;
  // Bytes 0x20..0x7E leave bit 7 clear in both terms of the word test.
  src = SkipUnchangedWords(fast, 0x20202020u, 0x01010101u, src, limit);
  while (src < limit && fast[*src] == 0) ++src;
  return static_cast<int>(src - begin);
}

int SpanInterchangeValid7BitAscii(absl::string_view text) {
  return SpanInterchangeValid7BitAscii(text.data(),
                                       static_cast<int>(text.size()));
}

// Compares with the length clamped in the same way as in the span, so a zero or negative length is
// valid.
bool IsInterchangeValid7BitAscii(const char* data, int byte_length) {
  return SpanInterchangeValid7BitAscii(data, byte_length) ==
         (byte_length > 0 ? byte_length : 0);
}

bool IsInterchangeValid7BitAscii(absl::string_view text) {
  return IsInterchangeValid7BitAscii(text.data(),
                                     static_cast<int>(text.size()));
}

// Looks only at the tail and does not validate what comes before it. Text ending in ASCII is
// returned whole at once.
int CompleteCharLength(const char* data, int len) {
  if (len <= 0) return 0;
  const auto* s = reinterpret_cast<const uint8_t*>(data);
  if (s[len - 1] < 0x80) return len;
  int i = len - 1;
  while (i >= 0 && IsContinuation(s[i])) --i;
  if (i < 0) return 0;
  // The lead byte tells where its character should end. For 61 E2 82 that is 4, past len 3, so the
  // result is 1; for C3 A9 A9 it is 2, which cuts the surplus byte.
  const int end = i + kUTF8LenTbl[s[i] >> 4];
  return end <= len ? end : i;
}

// Both pointers need as many readable bytes as the lead of a announces. Differing leads already
// make the comparison fail, so the length of b needs no look.
bool UTF8CharEqual(const char* a, const char* b) {
  const int n = kUTF8LenTbl[static_cast<uint8_t>(a[0]) >> 4];
  return std::memcmp(a, b, n) == 0;
}

}  // namespace UniLib

void UTF8TrimToChars(absl::string_view* text) {
  if (text->empty()) return;
  const auto* s = reinterpret_cast<const uint8_t*>(text->data());
  const int len = static_cast<int>(text->size());
  // Text that starts on a character and ends in ASCII needs no trimming at either end.
  if (!IsContinuation(s[0]) && s[len - 1] < 0x80) return;
  int i = len - 1;
  while (i >= 0 && IsContinuation(s[i])) --i;
  if (i < 0) {
    *text = text->substr(0, 0);
    return;
  }
  // k counts the bytes from the last lead to the end and n those it announces. Too few drop the
  // whole character, too many drop only the surplus.
  const int k = len - i;
  const int n = kUTF8LenTbl[s[i] >> 4];
  if (k < n) {
    *text = text->substr(0, i);
  } else if (k > n) {
    *text = text->substr(0, i + n);
  }
  // Runs after the tail is trimmed, on the shortened view: 82 AC 61 E2 82 first loses E2 82, then
  // 82 AC, leaving 61. The view may end up empty.
  size_t lead = 0;
  while (lead < text->size() &&
         IsContinuation(static_cast<uint8_t>((*text)[lead]))) {
    ++lead;
  }
  text->remove_prefix(lead);
}
