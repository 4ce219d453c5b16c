/*
 * Flips the top bit of each byte in a buffer, with a portable, an AVX2 or an AVX-512 loop. The
 * overload without a set asks Widest for the best supported form and passes it to the other
 * overload, which dispatches without checking support itself. The forms give the same bytes and
 * differ in step size and in how they finish the tail.
 */
#include "tflite/kernels/internal/sign_bits.h"

#include <immintrin.h>

namespace tflite::optimized {
namespace {

void FlipPortable(const uint8_t* from, size_t count, uint8_t* to) {
  // As int8, 5 (0x05) becomes 0x85, which is 133, and -1 (0xFF) becomes 0x7F, which is 127.
  for (size_t i = 0; i < count; ++i) to[i] = static_cast<uint8_t>(from[i] ^ 0x80);
}

__attribute__((target("avx2"))) void FlipAvx2(const uint8_t* from, size_t count, uint8_t* to) {
  const __m256i sign = _mm256_set1_epi8(static_cast<char>(0x80));
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    // Each block is loaded whole before it is stored, so working in place is fine.
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), _mm256_xor_si256(bytes, sign));
  }
  // Finishes the last 0 to 31 bytes: for a count of 70, six bytes from offset 64.
  FlipPortable(from + i, count - i, to + i);
}

// The last bytes by a masked load and store, which touch nothing past them.
__attribute__((target("avx512f,avx512bw"))) void FlipAvx512(const uint8_t* from, size_t count,
                                                            uint8_t* to) {
  const __m512i sign = _mm512_set1_epi8(static_cast<char>(0x80));
  size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    _mm512_storeu_si512(to + i, _mm512_xor_si512(_mm512_loadu_si512(from + i), sign));
  }
  // Here 1 to 63 bytes remain, so the shift stays below 64. Six left give the mask 0x3F.
  if (i < count) {
    const __mmask64 rest = (uint64_t{1} << (count - i)) - 1;
    _mm512_mask_storeu_epi8(to + i, rest,
                            _mm512_xor_si512(_mm512_maskz_loadu_epi8(rest, from + i), sign));
  }
}

SignBitsInstructionSet Widest() {
  // Detection runs once, on the first call, and tries the widest form first.
  static const SignBitsInstructionSet widest =
      Supports(SignBitsInstructionSet::kAvx512) ? SignBitsInstructionSet::kAvx512
      : Supports(SignBitsInstructionSet::kAvx2) ? SignBitsInstructionSet::kAvx2
                                                : SignBitsInstructionSet::kPortable;
  return widest;
}

}  // namespace

bool Supports(SignBitsInstructionSet set) {
  switch (set) {
    case SignBitsInstructionSet::kPortable:
      return true;
    case SignBitsInstructionSet::kAvx2:
      return __builtin_cpu_supports("avx2");
    case SignBitsInstructionSet::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  }
  return false;
}

void FlipSignBits(const uint8_t* from, size_t count, uint8_t* to) {
  FlipSignBits(Widest(), from, count, to);
}

void FlipSignBits(SignBitsInstructionSet set, const uint8_t* from, size_t count, uint8_t* to) {
  switch (set) {
    case SignBitsInstructionSet::kAvx512:
      FlipAvx512(from, count, to);
      return;
    case SignBitsInstructionSet::kAvx2:
      FlipAvx2(from, count, to);
      return;
    case SignBitsInstructionSet::kPortable:
      FlipPortable(from, count, to);
      return;
  }
}

}  // namespace tflite::optimized
