// Bit strings written and read least significant bit first, packed into
// bytes in little-endian order, with an Elias-gamma code for positive
// integers.
#ifndef UTIL_CODING_BITCODING_H_
#define UTIL_CODING_BITCODING_H_

#include <cstddef>
#include <cstdint>

#include "util/coding/coder.h"

class BitEncoder {
 public:
  // Writes into `out`, which must outlive the encoder.
  explicit BitEncoder(Encoder* out) : out_(out) {}

  // Appends the low `n` bits of `v`, 0 <= n <= 32.
  void PutBits(int n, uint32_t v);
  void PutBits64(int n, uint64_t v);
  // Appends the gamma code of `v` >= 1: n one-bits, a zero-bit, then the n
  // low bits of v, where n = floor(log2 v).
  void PutGamma(uint32_t v);
  // Writes the bits still held, padded with zeros to whole bytes.
  void Flush();

  // Builds the gamma table and checks it against the decoder; runs at load.
  static void Initialize();
  // The low `n` bits of `v` in reverse order; 0 when n is 0.
  static uint32_t ReverseBits(int n, uint32_t v);
  // Writes bits 0..n-1 of `bits` as "0"/"1" characters, bit 0 first, then
  // a NUL; returns `buf`.
  static char* UnparseLSBFirst(char* buf, uint32_t bits, int n);

  // Entry k is 2^k - 1.
  static const uint64_t mask_[65];
  // Entry v (1..255): the gamma code of v in bits 0..23 and its length in
  // bits 24..31. Zero until the load-time initialisation has run.
  static uint32_t gamma_[256];

 private:
  void StoreWord(uint64_t word);

  Encoder* out_;
  uint64_t accumulator_ = 0;
  int held_bits_ = 0;
};

class BitDecoder {
 public:
  BitDecoder(const void* data, size_t size)
      : next_(static_cast<const unsigned char*>(data)), end_(next_ + size) {}

  // Read `n` bits (up to 32 or 64), earlier bits in the low positions.
  // False when fewer than `n` bits are left; the decoder is then spent.
  bool GetBits(int n, uint32_t* v) {
    if (held_bits_ >= n) {
      *v = static_cast<uint32_t>(TakeHeld(n));
      return true;
    }
    return GetBitsNoInline(n, v);
  }
  bool GetBits64(int n, uint64_t* v) {
    if (held_bits_ >= n) {
      *v = TakeHeld(n);
      return true;
    }
    return GetBits64NoInline(n, v);
  }
  // Skips `n` bits. False when fewer are left; the decoder is then at the
  // end of its input.
  bool SkipBits(int n) {
    if (held_bits_ > n) {
      TakeHeld(n);
      return true;
    }
    return SkipBitsNoInline(n);
  }
  // Reads a gamma code; false when the input ends first or the code has
  // more than 31 leading one-bits.
  bool GetGamma(uint32_t* v);

  bool GetBitsNoInline(int n, uint32_t* v);
  bool GetBits64NoInline(int n, uint64_t* v);
  bool SkipBitsNoInline(int n);

  // True when no bit is left.
  bool done() const { return held_bits_ == 0 && next_ == end_; }

 private:
  // Takes n < 64 (or exactly the 64 held) bits from the buffer.
  uint64_t TakeHeld(int n) {
    uint64_t value = buffer_ & BitEncoder::mask_[n];
    buffer_ = n >= 64 ? 0 : buffer_ >> n;
    held_bits_ -= n;
    return value;
  }
  void Refill();

  const unsigned char* next_;
  const unsigned char* end_;
  uint64_t buffer_ = 0;
  int held_bits_ = 0;
};

#endif  // UTIL_CODING_BITCODING_H_
