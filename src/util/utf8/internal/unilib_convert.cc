// Case mapping, width conversion and escaping.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/unilib.h"
#include "util/utf8/internal/utf8_machines.h"
#include "util/utf8/internal/utf8statetable.h"

namespace {

// Largest request served without a heap allocation; 256 bytes still fit on the stack, 257 do not.
constexpr int kStackBytes = 256;

// A buffer of `size` bytes, on the stack when it is small.
class ScratchBuffer {
 public:
  // Sizes up to kStackBytes, zero included, keep the pointer set by the initializer of data_; only
  // a larger one allocates and redirects it.
  explicit ScratchBuffer(int size) {
    if (size > kStackBytes) {
      heap_ = std::make_unique<char[]>(size);
      data_ = heap_.get();
    }
  }
  // The memory belongs to the buffer, so the pointer ends with it. Stack bytes start out
  // uninitialized, so callers read only what they have written.
  char* data() { return data_; }

 private:
  char stack_[kStackBytes];
  std::unique_ptr<char[]> heap_;
  // May point into the object itself, so a buffer has to stay where it was constructed.
  char* data_ = stack_;
};

// Runs `body` on the text, or on a copy in which every byte that does not
// begin a well-formed character is a space.
template <typename Body>
auto WithValidText(const char* src, int len, Body body) {
  // A zero or negative length skips validation and reaches the body as 0, so the bodies need no
  // check for negative lengths.
  if (len <= 0 || UniLib::IsStructurallyValid(absl::string_view(src, len))) {
    return body(src, len > 0 ? len : 0);
  }
  // The copy lives only until the body returns, so a body must not hand back a pointer into its
  // text.
  ScratchBuffer copy(len);
  // The repair keeps the length, so a consumed count reported by the body for the copy holds
  // equally for the original src.
  UniLib::CoerceToStructurallyValid(src, len, ' ', copy.data(), len);
  return body(copy.data(), len);
}

using Driver = std::function<int(absl::string_view src, char* dst,
                                 int dst_len, int* consumed, int* filled)>;

// Converts into scratch buffers of `capacity` bytes, growing it by half
// while the output runs out.
std::string ConvertToString(const char* src, int len, int capacity,
                            const Driver& driver) {
  // Runs the driver repeatedly, each time on the input not yet consumed, and collects the pieces
  // in out. Output already produced is kept, not converted again.
  return WithValidText(src, len, [&](const char* text, int n) {
    std::string out;
    absl::string_view rest(text, n);
    for (;;) {
      ScratchBuffer buffer(capacity);
      int consumed;
      int filled;
      const int e = driver(rest, buffer.data(), capacity, &consumed, &filled);
      out.append(buffer.data(), filled);
      rest.remove_prefix(consumed);
      // Only a full output buffer with input left calls for another round; any other exit code
      // ends the conversion with what has been gathered.
      if (e != kExitOutputFull || rest.empty()) break;
      // A larger buffer lets the next round fit a character that did not fit before: 40 bytes
      // become 60, then 90. The starting capacities used here are at least 8, so the growth is not
      // rounded down to nothing.
      capacity += capacity / 2;
    }
    return out;
  });
}

// Splits the work in two: the scanner finds a leading run that can be copied as it is, and the
// converter rewrites everything after it. src and dst must be the same buffer or not overlap at
// all, since the prefix is moved with memcpy.
void ApplyWideCompatibility(const char* src, int src_len, char* dst,
                            int dst_len, bool plain_text, int* consumed,
                            int* filled, const UTF8StateMachineObj* scanner,
                            const UTF8StateMachineObj* converter) {
  *consumed = 0;
  *filled = 0;
  // Both counts are already zero here, so a destination shorter than the source reports no
  // progress. The check also guarantees that the prefix fits into dst.
  if (dst_len < src_len) return;
  const absl::string_view text(src, src_len);
  int prefix;
  UTF8GenericScan(scanner, text, &prefix);
  // In place the prefix already stands where it belongs, and memcpy must not be given overlapping
  // ranges.
  if (src != dst) std::memcpy(dst, src, prefix);
  int more_consumed;
  int more_filled;
  int changed;
  // Works behind the prefix in both buffers, so its counts are relative and the prefix length is
  // added to each afterwards.
  UTF8GenericReplace(converter, text.substr(prefix), dst + prefix,
                     dst_len - prefix, plain_text, &more_consumed,
                     &more_filled, &changed, nullptr);
  *consumed = prefix + more_consumed;
  *filled = prefix + more_filled;
}

// The string form of a width conversion: in place first, then the rest in
// further passes through scratch buffers of `scratch_bytes(remaining)`
// bytes, whose plain-text flag is `rest_plain_text`.
std::string WideToString(const char* src, int src_len, bool plain_text,
                         bool rest_plain_text,
                         const std::function<int(int, int)>& scratch_bytes,
                         const UTF8StateMachineObj* scanner,
                         const UTF8StateMachineObj* converter) {
  return WithValidText(src, src_len, [&](const char* text, int n) {
    // The first pass overwrites this copy, with n bytes as both input and output. It is enough by
    // itself unless the output runs out of room.
    std::string out(text, n);
    int consumed;
    int filled;
    ApplyWideCompatibility(out.data(), n, out.data(), n, plain_text,
                           &consumed, &filled, scanner, converter);
    // Cuts off the old bytes behind the converted part before more output is appended.
    out.resize(filled);
    // Goes on until all n bytes are consumed. scratch_bytes must return at least the remaining
    // length, because ApplyWideCompatibility consumes nothing with a smaller buffer and the loop
    // would not advance.
    for (int pass = 0; consumed < n; ++pass) {
      const int size = scratch_bytes(n - consumed, pass);
      ScratchBuffer buffer(size);
      int more_consumed;
      int more_filled;
      // Reads from text, not from out, whose tail the pass in place may have overwritten.
      ApplyWideCompatibility(text + consumed, n - consumed, buffer.data(),
                             size, rest_plain_text, &more_consumed,
                             &more_filled, scanner, converter);
      out.append(buffer.data(), more_filled);
      consumed += more_consumed;
    }
    return out;
  });
}

// (character, letter) pairs escaped as a backslash and the letter.
constexpr char kEscapePair[][2] = {{'\n', 'n'}, {'\r', 'r'}, {'\t', 't'},
                                   {'"', '"'},  {'\'', '\''}, {'\\', '\\'}};
// Upper-case digits, so U+00E9 is escaped with 00E9.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes the escape of `r` to `out` (room for 10 bytes); returns its length.
int EscapeRune(int32 r, char* out) {
  // Must come before the printable range, which also contains both quotes and the backslash and
  // would let them through unescaped.
  for (const auto& pair : kEscapePair) {
    if (r == pair[0]) {
      out[0] = '\\';
      out[1] = pair[1];
      return 2;
    }
  }
  if (r >= 0x20 && r <= 0x7E) {
    out[0] = static_cast<char>(r);
    return 1;
  }
  // Four hex digits reach up to 0xFFFF; larger runes take eight, with a capital U as the marker.
  const int digits = r > 0xFFFF ? 8 : 4;
  out[0] = '\\';
  out[1] = r > 0xFFFF ? 'U' : 'u';
  for (int i = 0; i < digits; ++i) {
    // Takes the highest digit first. For 0xE9 with four digits the shifts are 12, 8, 4 and 0,
    // giving 0, 0, E and 9; 0x1F600 gives 0001F600.
    out[2 + i] = kHexDigits[(r >> (4 * (digits - 1 - i))) & 0xF];
  }
  return 2 + digits;
}

// Decodes one character of valid text of `left` bytes.
int NextRune(const char* s, int left, int32* r) {
  const int n = charntorune(r, s, left);
  return n > 0 ? n : 1;
}

}  // namespace

namespace UniLib {

// The driver fills both counts through the pointers, and its exit code is dropped. A caller sees
// that dst ran out by consumed being less than src_len.
void ToFolded(const char* src, int src_len, char* dst, int dst_len,
              int* consumed, int* filled) {
  WithValidText(src, src_len, [&](const char* text, int n) {
    int changed;
    return UTF8ToFoldedReplace(absl::string_view(text, n), dst, dst_len,
                               consumed, filled, &changed);
  });
}

// Starts with a sixteenth of the length plus 8 bytes to spare: 160 bytes of input get 178. Longer
// results take further rounds in ConvertToString.
std::string ToFolded(const char* src, int src_len) {
  return ConvertToString(
      src, src_len, src_len + src_len / 16 + 8,
      [](absl::string_view s, char* d, int dl, int* c, int* f) {
        int changed;
        return UTF8ToFoldedReplace(s, d, dl, c, f, &changed);
      });
}

std::string ToFolded(absl::string_view src) {
  return ToFolded(src.data(), static_cast<int>(src.size()));
}

// Shares its driver with ToLowerHack. The two differ in the flags before the map: true and false
// here, false and the japanese argument there.
void ToLower(const char* src, int src_len, char* dst, int dst_len,
             int* consumed, int* filled, OffsetMap* map) {
  WithValidText(src, src_len, [&](const char* text, int n) {
    int changed;
    return UTF8ToLowerReplace(absl::string_view(text, n), dst, dst_len,
                              consumed, filled, &changed, true, false, map);
  });
}

// Leaves 32 spare bytes, where the other string forms with a fixed margin leave 8. No offset map
// is filled here.
std::string ToLower(const char* src, int src_len) {
  return ConvertToString(
      src, src_len, src_len + 32,
      [](absl::string_view s, char* d, int dl, int* c, int* f) {
        int changed;
        return UTF8ToLowerReplace(s, d, dl, c, f, &changed, true, false,
                                  nullptr);
      });
}

std::string ToLower(absl::string_view src) {
  return ToLower(src.data(), static_cast<int>(src.size()));
}

void ToLowerHack(const char* src, int src_len, bool japanese, char* dst,
                 int dst_len, int* consumed, int* filled, OffsetMap* map) {
  WithValidText(src, src_len, [&](const char* text, int n) {
    int changed;
    return UTF8ToLowerReplace(absl::string_view(text, n), dst, dst_len,
                              consumed, filled, &changed, false, japanese,
                              map);
  });
}

// The map is passed to the driver in each round of ConvertToString, so it has to outlive this call
// only.
std::string ToLowerHack(const char* src, int src_len, bool japanese,
                        OffsetMap* map) {
  return ConvertToString(
      src, src_len, src_len + 8,
      [japanese, map](absl::string_view s, char* d, int dl, int* c, int* f) {
        int changed;
        return UTF8ToLowerReplace(s, d, dl, c, f, &changed, false, japanese,
                                  map);
      });
}

void ToUpper(const char* src, int src_len, char* dst, int dst_len,
             int* consumed, int* filled) {
  WithValidText(src, src_len, [&](const char* text, int n) {
    int changed;
    return UTF8ToUpperReplace(absl::string_view(text, n), dst, dst_len,
                              consumed, filled, &changed);
  });
}

std::string ToUpper(const char* src, int src_len) {
  return ConvertToString(
      src, src_len, src_len + 8,
      [](absl::string_view s, char* d, int dl, int* c, int* f) {
        int changed;
        return UTF8ToUpperReplace(s, d, dl, c, f, &changed);
      });
}

std::string ToUpper(absl::string_view src) {
  return ToUpper(src.data(), static_cast<int>(src.size()));
}

std::string ToTitle(absl::string_view src) {
  return ConvertToString(
      src.data(), static_cast<int>(src.size()),
      static_cast<int>(src.size()) + 8,
      [](absl::string_view s, char* d, int dl, int* c, int* f) {
        int changed;
        return UTF8ToTitleReplace(s, d, dl, c, f, &changed);
      });
}

// The return value of the body is unused; WithValidText merely passes through what the body
// returns. The results travel through consumed and filled.
void FullwidthToHalfwidth(const char* src, int src_len, char* dst,
                          int dst_len, bool plain_text, int* consumed,
                          int* filled) {
  WithValidText(src, src_len, [&](const char* text, int n) {
    ApplyWideCompatibility(text, n, dst, dst_len, plain_text, consumed,
                           filled, &utf8scannotfw_obj, &utf8cvtfw_obj);
    return 0;
  });
}

std::string FullwidthToHalfwidth(const char* src, int src_len,
                                 bool plain_text) {
  // Twice the source length, with a floor of 32, doubled on every further pass: 10 bytes of input
  // give 32, 64, 128, and 40 bytes give 80, 160. The first size already covers any remainder, as
  // WideToString requires. A negative length is taken as 0.
  const int first = std::max(32, 2 * std::max(src_len, 0));
  return WideToString(
      src, src_len, plain_text, plain_text,
      [first](int, int pass) { return first << pass; }, &utf8scannotfw_obj,
      &utf8cvtfw_obj);
}

// Unlike FullwidthToHalfwidth it takes no plain-text argument and passes true.
void FullwidthAlphanumToHalfwidth(const char* src, int src_len, char* dst,
                                  int dst_len, int* consumed, int* filled) {
  WithValidText(src, src_len, [&](const char* text, int n) {
    ApplyWideCompatibility(text, n, dst, dst_len, true, consumed, filled,
                           &utf8scannotfw_an_obj, &utf8cvtfw_an_obj);
    return 0;
  });
}

std::string FullwidthAlphanumToHalfwidth(const char* src, int src_len) {
  // Every change shrinks the text, so one pass in place does it all.
  return WideToString(
      src, src_len, true, true, [](int remaining, int) { return 2 * remaining; },
      &utf8scannotfw_an_obj, &utf8cvtfw_an_obj);
}

void FullwidthKatakanaToHalfwidth(const char* src, int src_len, char* dst,
                                  int dst_len, int* consumed, int* filled) {
  WithValidText(src, src_len, [&](const char* text, int n) {
    ApplyWideCompatibility(text, n, dst, dst_len, true, consumed, filled,
                           &utf8scannothwk_obj, &utf8cvthwk_obj);
    return 0;
  });
}

// The flag is set for the pass in place and cleared for the passes after it; the other two string
// forms use one value for both. Buffers of twice the remainder meet the size rule of WideToString:
// 30 bytes left give 60.
std::string FullwidthKatakanaToHalfwidth(const char* src, int src_len) {
  return WideToString(
      src, src_len, true, false,
      [](int remaining, int) { return 2 * remaining; }, &utf8scannothwk_obj,
      &utf8cvthwk_obj);
}

void UTF8EscapeString(const char* src, int src_len, char* dst, int dst_len,
                      int* consumed, int* filled) {
  WithValidText(src, src_len, [&](const char* text, int n) {
    int in = 0;
    int out = 0;
    while (in < n) {
      int32 r;
      const int used = NextRune(text + in, n - in, &r);
      char escaped[10];
      const int length = EscapeRune(r, escaped);
      // An escape is written whole or not at all, so consumed stops before the character that did
      // not fit and the caller can continue from there. With dst_len 8 and C3 A9 twice, the first
      // takes 6 bytes, the second does not fit in 2, and the counts are 2 consumed and 6 filled.
      if (length > dst_len - out) break;
      std::memcpy(dst + out, escaped, length);
      out += length;
      in += used;
    }
    *consumed = in;
    *filled = out;
    return 0;
  });
}

std::string UTF8EscapeString(const char* src, int src_len) {
  // Invalid bytes have become spaces before escaping, so they show up as plain spaces in the
  // result.
  return WithValidText(src, src_len, [](const char* text, int n) {
    std::string out;
    // No character shrinks when escaped, so n is a lower bound for the output: one ASCII byte
    // gives at least 1, a 3-byte character 6 and a 4-byte character 10.
    out.reserve(n);
    for (int in = 0; in < n;) {
      int32 r;
      in += NextRune(text + in, n - in, &r);
      // Room for the longest escape: backslash, U and eight digits. There is no terminator, so the
      // returned length must go along with it.
      char escaped[10];
      out.append(escaped, EscapeRune(r, escaped));
    }
    return out;
  });
}

std::string UTF8EscapeString(absl::string_view src) {
  return UTF8EscapeString(src.data(), static_cast<int>(src.size()));
}

}  // namespace UniLib
