/*
 * Holds the out-of-line varint paths: longer encodings, appending to strings, and parsing
 * forwards, within a limit or backwards. Forward parsers check the range of the last possible byte
 * and write the result only on success. Backward parsers first find where the form starts and then
 * run the forward parser from there, so both directions accept the same values.
 */
#include "util/coding/varint.h"

#include "util/coding/two_values_varint.h"

namespace {

using Byte = unsigned char;

// Grows `s` by `n` bytes and returns the start of the new tail.
char* GrowBy(std::string* s, size_t n) {
  size_t old_size = s->size();
  s->resize(old_size + n);
  // The pointer is taken after resize, which may move the buffer.
  return s->data() + old_size;
}

// Walks back from p[-1] to the first byte of a varint of at most
// `max_bytes` bytes; null when there is none.
const char* FindBackwardStart(const char* p, const char* base, int max_bytes) {
  // A last byte with its high bit set would continue past p, so no form ends here.
  if (p == base || (static_cast<Byte>(p[-1]) & 0x80) != 0) return nullptr;
  const char* start = p - 1;
  int continuation_bytes = 0;
  // The base test comes first, so start[-1] is never read before the buffer.
  while (start > base && (static_cast<Byte>(start[-1]) & 0x80) != 0) {
    // The last byte is not counted, so a limit of 5 allows 4 continuation bytes and fails on the
    // fifth.
    if (++continuation_bytes >= max_bytes) return nullptr;
    --start;
  }
  return start;
}

}  // namespace

char* Varint::Encode64(char* destination, uint64_t value) {
  // Up to 28 bits fit in four bytes. Any larger value needs at least five, which is why the loop
  // below can set the continuation bit four times without testing.
  if (value <= 0x0FFFFFFF) return Encode32(destination, static_cast<uint32_t>(value));
  auto* out = reinterpret_cast<Byte*>(destination);
  for (int i = 0; i < 4; ++i) {
    *out++ = static_cast<Byte>(value | 0x80);
    value >>= 7;
  }
  if (value < 0x80) {
    *out++ = static_cast<Byte>(value);
    return reinterpret_cast<char*>(out);
  }
  *out++ = static_cast<Byte>(value | 0x80);
  // After five groups at most 64 - 35 = 29 bits remain, so the cast to 32 bits loses nothing. For
  // 2^63 the rest is 2^28, which takes five more bytes, ten in all.
  return Encode32(reinterpret_cast<char*>(out), static_cast<uint32_t>(value >> 7));
}

void Varint::Append32Slow(std::string* s, uint32_t value) {
  // The string grows by exactly what Encode32 writes, so Length32 must agree with it: too small
  // would overrun the tail, too large would leave stray zero bytes.
  Encode32(GrowBy(s, static_cast<size_t>(Length32(value))), value);
}

void Varint::Append64Slow(std::string* s, uint64_t value) {
  Encode64(GrowBy(s, static_cast<size_t>(Length64(value))), value);
}

const char* Varint::Parse32Fallback(const char* p, uint32_t* value) {
  const auto* in = reinterpret_cast<const Byte*>(p);
  uint32_t result = 0;
  for (int i = 0; i < kMax32; ++i) {
    uint32_t byte = in[i];
    // Four bytes give 28 bits, so the fifth may hold only 4 more. The test also catches a
    // continuation bit there, so a sixth byte is never read.
    if (i == kMax32 - 1 && byte > 0x0F) return nullptr;
    result |= (byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      *value = result;
      return p + i + 1;
    }
  }
  return nullptr;
}

const char* Varint::Parse64Fallback(const char* p, uint64_t* value) {
  // The cast to Byte matters: a negative first byte would pass the test for a one-byte form.
  auto [end, result] = Parse64FallbackPair(p, static_cast<Byte>(*p));
  if (end != nullptr) *value = result;
  return end;
}

std::pair<const char*, uint64_t> Varint::Parse64FallbackPair(
    const char* p, int64_t first_byte) {
  const auto* in = reinterpret_cast<const Byte*>(p);
  uint64_t result = static_cast<uint64_t>(first_byte) & 0x7F;
  if (first_byte < 0x80) return {p + 1, result};
  for (int i = 1; i < kMax64; ++i) {
    uint64_t byte = in[i];
    // Nine bytes give 63 bits, leaving one for the tenth. Zero padding is accepted: nine 0x80
    // bytes and a 0x00 parse as 0.
    if (i == kMax64 - 1 && byte > 1) return {nullptr, 0};
    result |= (byte & 0x7F) << (7 * i);
    if (byte < 0x80) return {p + i + 1, result};
  }
  return {nullptr, 0};
}

const char* Varint::Parse64WithLimit(const char* p, const char* limit,
                                     uint64_t* value) {
  if (p >= limit) return nullptr;
  // Parse64 reads at most kMax64 bytes, so with that many left no scan is needed.
  if (limit - p >= kMax64) return Parse64(p, value);
  // Fewer than kMax64 bytes: find the last byte before reading the form.
  const char* end = p;
  while (end < limit && (static_cast<Byte>(*end) & 0x80) != 0) ++end;
  if (end == limit) return nullptr;
  return Parse64(p, value);
}

const char* Varint::Parse32BackwardSlow(const char* p, const char* base,
                                        uint32_t* value) {
  const char* start = FindBackwardStart(p, base, kMax32);
  if (start == nullptr) return nullptr;
  // A maximal form whose last byte is out of range is no valid value.
  return Parse32(start, value) == nullptr ? nullptr : start;
}

const char* Varint::Parse64BackwardSlow(const char* p, const char* base,
                                        uint64_t* value) {
  const char* start = FindBackwardStart(p, base, kMax64);
  if (start == nullptr) return nullptr;
  return Parse64(start, value) == nullptr ? nullptr : start;
}

const char* Varint::Skip32BackwardSlow(const char* p, const char* base) {
  // Skipping does a full parse, so it refuses the same forms as parsing does.
  uint32_t ignored;
  return Parse32BackwardSlow(p, base, &ignored);
}

const char* Varint::Skip64BackwardSlow(const char* p, const char* base) {
  uint64_t ignored;
  return Parse64BackwardSlow(p, base, &ignored);
}

void Varint::EncodeTwo32Values(std::string* s, uint32_t a, uint32_t b) {
  util::coding::TwoValuesVarint::Encode32(s, a, b);
}
