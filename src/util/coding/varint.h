// Base-128 variable-length integers: 7 bits per byte, low group first, the
// high bit set on every byte but the last. A 32-bit value takes 1 to 5
// bytes, a 64-bit value 1 to 10.
#ifndef UTIL_CODING_VARINT_H_
#define UTIL_CODING_VARINT_H_

#include <cstdint>
#include <string>
#include <utility>

class Varint {
 public:
  // The most bytes a 32-bit or 64-bit value takes.
  static constexpr int kMax32 = 5;
  static constexpr int kMax64 = 10;

  // Writes `value` at `destination`, which has room for kMax32 (kMax64)
  // bytes, and returns the position just past the last byte written.
  static char* Encode32(char* destination, uint32_t value) {
    auto* out = reinterpret_cast<unsigned char*>(destination);
    while (value >= 0x80) {
      *out++ = static_cast<unsigned char>(value | 0x80);
      value >>= 7;
    }
    *out++ = static_cast<unsigned char>(value);
    return reinterpret_cast<char*>(out);
  }
  static char* Encode64(char* destination, uint64_t value);

  // The number of bytes Encode32 (Encode64) writes for `value`.
  static constexpr int Length32(uint32_t value) {
    // Index of the highest set bit of (value | 1), then 7 bits per byte.
    int high_bit = 31 - __builtin_clz(value | 1);
    return (high_bit * 9 + 73) / 64;
  }
  static constexpr int Length64(uint64_t value) {
    int high_bit = 63 - __builtin_clzll(value | 1);
    return (high_bit * 9 + 73) / 64;
  }

  // Append the form of `value` to `*s`.
  static void Append32(std::string* s, uint32_t value) {
    if (value < 0x80 && s->size() < s->capacity()) {
      s->push_back(static_cast<char>(value));
    } else {
      Append32Slow(s, value);
    }
  }
  static void Append64(std::string* s, uint64_t value) {
    if (value < 0x80 && s->size() < s->capacity()) {
      s->push_back(static_cast<char>(value));
    } else {
      Append64Slow(s, value);
    }
  }
  static void Append32Slow(std::string* s, uint32_t value);
  static void Append64Slow(std::string* s, uint64_t value);

  // Parse the form at `p` with no bound on the input: the caller guarantees
  // a complete form or kMax bytes. Return the position past the form, or
  // null when the form is too long or its last byte holds bits the value
  // type cannot; `*value` is then left alone.
  static const char* Parse32(const char* p, uint32_t* value) {
    auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x80) {
      *value = byte;
      return p + 1;
    }
    return Parse32Fallback(p, value);
  }
  static const char* Parse64(const char* p, uint64_t* value) {
    auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x80) {
      *value = byte;
      return p + 1;
    }
    return Parse64Fallback(p, value);
  }
  static const char* Parse32Fallback(const char* p, uint32_t* value);
  static const char* Parse64Fallback(const char* p, uint64_t* value);
  // Parse64Fallback returning the end (or null) and the value together.
  static std::pair<const char*, uint64_t> Parse64FallbackPair(
      const char* p, int64_t first_byte);

  // Never reads at or beyond `limit`; null when the form does not end
  // before `limit` or is invalid.
  static const char* Parse64WithLimit(const char* p, const char* limit,
                                      uint64_t* value);

  // Parse the form whose last byte is p[-1], never reading before `base`.
  // Return the form's first byte, or null when there is no valid form.
  static const char* Parse32Backward(const char* p, const char* base,
                                     uint32_t* value) {
    return Parse32BackwardSlow(p, base, value);
  }
  static const char* Parse64Backward(const char* p, const char* base,
                                     uint64_t* value) {
    return Parse64BackwardSlow(p, base, value);
  }
  static const char* Parse32BackwardSlow(const char* p, const char* base,
                                         uint32_t* value);
  static const char* Parse64BackwardSlow(const char* p, const char* base,
                                         uint64_t* value);
  static const char* Skip32BackwardSlow(const char* p, const char* base);
  static const char* Skip64BackwardSlow(const char* p, const char* base);

  // Same as util::coding::TwoValuesVarint::Encode32.
  static void EncodeTwo32Values(std::string* s, uint32_t a, uint32_t b);
};

#endif  // UTIL_CODING_VARINT_H_
