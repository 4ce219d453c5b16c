/*
 * Packs two integers into one number of up to 128 bits and writes it as a base-128 varint, then
 * reverses both steps. Encoding runs Spread on each value, joins the results in Interleave and
 * emits them with AppendVarint128. Decoding runs ParseVarint128 and then Gather twice, once for
 * each value. The 32-bit and 64-bit forms share this path and differ only in the byte limits they
 * pass.
 */
#include "util/coding/two_values_varint.h"

#include "absl/numeric/int128.h"

namespace util::coding {
namespace {

using Byte = unsigned char;

// Spreads the 4-bit groups of `value` to the low half of successive bytes.
absl::uint128 Spread(uint64_t value) {
  absl::uint128 result = 0;
  // Stopping at zero is enough because the groups left are zero: 0x12 becomes 0x0102.
  for (int k = 0; k < 16 && value != 0; ++k, value >>= 4) {
    result |= absl::uint128(value & 0xF) << (8 * k);
  }
  return result;
}

uint64_t Gather(absl::uint128 interleaved) {
  uint64_t result = 0;
  for (int k = 0; k < 16; ++k) {
    // The mask drops the high half of each byte, so the other value never leaks in; Decode shifts
    // right by 4 first to get the second value.
    uint64_t group = absl::Uint128Low64(interleaved >> (8 * k)) & 0xF;
    result |= group << (4 * k);
  }
  return result;
}

absl::uint128 Interleave(uint64_t a, uint64_t b) {
  return Spread(a) | (Spread(b) << 4);
}

void AppendVarint128(std::string* s, absl::uint128 value) {
  while (value >= 0x80) {
    // The 0x80 overwrites bit 7 of this byte, but that bit is not lost: the shift is only 7, so it
    // starts the next group.
    s->push_back(static_cast<char>(absl::Uint128Low64(value) | 0x80));
    value >>= 7;
  }
  s->push_back(static_cast<char>(absl::Uint128Low64(value)));
}

// Reads a varint of at most `max_bytes` bytes whose last possible byte may
// hold at most `max_last` and reads no byte at or beyond `limit` (null: no
// limit). Null when invalid.
const char* ParseVarint128(const char* p, const char* limit, int max_bytes,
                           unsigned max_last, absl::uint128* value) {
  absl::uint128 result = 0;
  for (int i = 0; i < max_bytes; ++i) {
    // The bound is tested before the byte is read, so p equal to limit fails without a read.
    if (limit != nullptr && p + i >= limit) return nullptr;
    unsigned byte = static_cast<Byte>(p[i]);
    // Nine bytes carry 63 bits, leaving 1 of 64 (max_last 1); eighteen carry 126, leaving 2 of 128
    // (max_last 3). A continuation bit here is over the maximum too.
    if (i == max_bytes - 1 && byte > max_last) return nullptr;
    result |= absl::uint128(byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      *value = result;
      return p + i + 1;
    }
  }
  return nullptr;
}

template <typename T>
const char* Decode(const char* p, const char* limit, int max_bytes,
                   unsigned max_last, T* a, T* b) {
  absl::uint128 interleaved;
  const char* end = ParseVarint128(p, limit, max_bytes, max_last, &interleaved);
  // The outputs are written only after the whole form has parsed, so a failure leaves them as they
  // were.
  if (end == nullptr) return nullptr;
  *a = static_cast<T>(Gather(interleaved));
  *b = static_cast<T>(Gather(interleaved >> 4));
  return end;
}

}  // namespace

void TwoValuesVarint::Encode32(std::string* s, uint32_t a, uint32_t b) {
  AppendVarint128(s, Interleave(a, b));
}

void TwoValuesVarint::Encode64(std::string* s, uint64_t a, uint64_t b) {
  AppendVarint128(s, Interleave(a, b));
}

const char* TwoValuesVarint::Decode32Slow(const char* p, uint32_t* a,
                                          uint32_t* b) {
  // With no limit the caller must supply a complete form or kMax32 readable bytes.
  return Decode(p, nullptr, kMax32, 1, a, b);
}

const char* TwoValuesVarint::Decode64Slow(const char* p, uint64_t* a,
                                          uint64_t* b) {
  return Decode(p, nullptr, kMax64, 3, a, b);
}

const char* TwoValuesVarint::Decode32WithLimit(const char* p,
                                               const char* limit, uint32_t* a,
                                               uint32_t* b) {
  // A null `limit` would switch the bound off in ParseVarint128, so callers need a real end
  // pointer.
  return Decode(p, limit, kMax32, 1, a, b);
}

const char* TwoValuesVarint::Decode64WithLimit(const char* p,
                                               const char* limit, uint64_t* a,
                                               uint64_t* b) {
  return Decode(p, limit, kMax64, 3, a, b);
}

}  // namespace util::coding
