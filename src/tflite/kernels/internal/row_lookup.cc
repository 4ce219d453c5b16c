#include "tflite/kernels/internal/row_lookup.h"

#include <immintrin.h>

// GCC 12's AVX-512 headers start some conversions from an undefined vector
// and then warn that it may be (or is) used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace tflite::optimized {
namespace {

void LookUpPortable(const uint8_t* row, const uint8_t* index, uint8_t* out, int64_t n) {
  for (int64_t k = 0; k < n; ++k) out[k] = row[index[k]];
}

// Sixty-four lookups at a time: each permute picks by the low seven bits
// among 128 bytes; the high bit says which half of the row holds the entry.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void LookUpAvx512Vbmi(
    const uint8_t* row, const uint8_t* index, uint8_t* out, int64_t n) {
  const __m512i r0 = _mm512_loadu_si512(row);
  const __m512i r1 = _mm512_loadu_si512(row + 64);
  const __m512i r2 = _mm512_loadu_si512(row + 128);
  const __m512i r3 = _mm512_loadu_si512(row + 192);
  int64_t k = 0;
  for (; k + 64 <= n; k += 64) {
    const __m512i x = _mm512_loadu_si512(index + k);
    const __m512i low = _mm512_permutex2var_epi8(r0, x, r1);
    const __m512i high = _mm512_permutex2var_epi8(r2, x, r3);
    _mm512_storeu_si512(out + k, _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high));
  }
  LookUpPortable(row, index + k, out + k, n - k);
}

// Thirty-two lookups at a time by byte shuffles, which pick among sixteen
// bytes by an index's low four bits and give 0 where its top bit is set.
// Each half of the row is eight sixteen-byte blocks; block k is shuffled
// with the index less 16 k, whose top bit is clear exactly for the blocks
// up to the index's own. With each block stored as its XOR with the block
// before, the XOR of those shuffles is the index's entry. The lower half
// takes the index as it is, the upper half the index less 128, and the
// index's top bit chooses between them.
__attribute__((target("avx2"))) void LookUpAvx2(const uint8_t* row, const uint8_t* index,
                                                uint8_t* out, int64_t n) {
  __m256i differences[16];
  for (int block = 0; block < 16; ++block) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * block));
    if (block % 8 != 0) {
      bytes = _mm_xor_si128(
          bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * (block - 1))));
    }
    differences[block] = _mm256_broadcastsi128_si256(bytes);
  }
  const __m256i sixteen = _mm256_set1_epi8(16);
  const __m256i top_bit = _mm256_set1_epi8(static_cast<char>(0x80));
  int64_t k = 0;
  for (; k + 32 <= n; k += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + k));
    __m256i lower_index = x;
    __m256i upper_index = _mm256_xor_si256(x, top_bit);
    __m256i lower = _mm256_setzero_si256();
    __m256i upper = _mm256_setzero_si256();
    for (int block = 0; block < 8; ++block) {
      lower = _mm256_xor_si256(lower, _mm256_shuffle_epi8(differences[block], lower_index));
      upper = _mm256_xor_si256(upper, _mm256_shuffle_epi8(differences[8 + block], upper_index));
      lower_index = _mm256_sub_epi8(lower_index, sixteen);
      upper_index = _mm256_sub_epi8(upper_index, sixteen);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_blendv_epi8(lower, upper, x));
  }
  LookUpPortable(row, index + k, out + k, n - k);
}

RowLookupInstructionSet Widest() {
  static const RowLookupInstructionSet widest =
      Supports(RowLookupInstructionSet::kAvx512Vbmi) ? RowLookupInstructionSet::kAvx512Vbmi
      : Supports(RowLookupInstructionSet::kAvx2)     ? RowLookupInstructionSet::kAvx2
                                                     : RowLookupInstructionSet::kPortable;
  return widest;
}

}  // namespace

bool Supports(RowLookupInstructionSet set) {
  switch (set) {
    case RowLookupInstructionSet::kPortable:
      return true;
    case RowLookupInstructionSet::kAvx2:
      return __builtin_cpu_supports("avx2");
    case RowLookupInstructionSet::kAvx512Vbmi:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
  }
  return false;
}

void LookUpInRow(const uint8_t* row, const uint8_t* index, uint8_t* out, int64_t n) {
  LookUpInRow(Widest(), row, index, out, n);
}

void LookUpInRow(RowLookupInstructionSet set, const uint8_t* row, const uint8_t* index,
                 uint8_t* out, int64_t n) {
  switch (set) {
    case RowLookupInstructionSet::kAvx512Vbmi:
      LookUpAvx512Vbmi(row, index, out, n);
      return;
    case RowLookupInstructionSet::kAvx2:
      LookUpAvx2(row, index, out, n);
      return;
    case RowLookupInstructionSet::kPortable:
      LookUpPortable(row, index, out, n);
      return;
  }
}

}  // namespace tflite::optimized
