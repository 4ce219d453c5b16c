#include "pelindor/deep_learning/mobile/row_sharpening.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace pelindor::deep_learning {
namespace {

// The pixel pushed away from its blur, rounded half away from zero and
// clamped to a byte.
uint8_t Sharpened(uint8_t pixel, float blur, float amount) {
  const float sharpened = pixel + amount * (pixel - blur);
  return static_cast<uint8_t>(std::clamp(std::lround(sharpened), 0L, 255L));
}

// Pixels [0, end) of one row: the blur summed tap after tap across the
// row, each pixel's sum in the same order as pixel by pixel.
void SharpenPlain(const uint8_t* row, const float* padded, const std::vector<float>& weights,
                  int end, float amount, float* blurred, uint8_t* out) {
  std::fill(blurred, blurred + end, 0.0f);
  for (size_t k = 0; k < weights.size(); ++k) {
    const float weight = weights[k];
    const float* source = padded + k;
    for (int x = 0; x < end; ++x) blurred[x] += weight * source[x];
  }
  for (int x = 0; x < end; ++x) out[x] = Sharpened(row[x], blurred[x], amount);
}

// Eight pixels at a time, each with the plain loop's operations in its
// order: a product, then a sum, per tap (no fused multiply-add, which
// rounds once where they round twice), and the rounding of the plain
// loop's lround, half away from zero: a sharpened value below zero becomes
// 0 either way, and one at or above it rounds up where its fraction
// (exact, as the value less its truncation) is at least a half. Returns the
// number of pixels done, a multiple of eight.
__attribute__((target("avx2"))) int SharpenAvx2(const uint8_t* row, const float* padded,
                                                const std::vector<float>& weights, int width,
                                                float amount, uint8_t* out) {
  const __m256 gain = _mm256_set1_ps(amount);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 top = _mm256_set1_ps(255.0f);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    __m256 blur = zero;
    for (size_t k = 0; k < weights.size(); ++k) {
      blur = _mm256_add_ps(
          blur, _mm256_mul_ps(_mm256_set1_ps(weights[k]), _mm256_loadu_ps(padded + k + x)));
    }
    const __m256 pixel = _mm256_cvtepi32_ps(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x))));
    const __m256 sharpened =
        _mm256_max_ps(_mm256_add_ps(pixel, _mm256_mul_ps(gain, _mm256_sub_ps(pixel, blur))), zero);
    const __m256 whole = _mm256_round_ps(sharpened, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256 up = _mm256_and_ps(
        _mm256_cmp_ps(_mm256_sub_ps(sharpened, whole), half, _CMP_GE_OQ), one);
    const __m256i levels = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_add_ps(whole, up), top));
    const __m128i words =
        _mm_packus_epi32(_mm256_castsi256_si128(levels), _mm256_extracti128_si256(levels, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
  }
  return x;
}

}  // namespace

std::vector<uint8_t> SharpenedAlongRows(const Luminance& input, float sigma, float amount,
                                        RowInstructions instructions) {
  const int width = std::max(0, input.width);
  const int height = std::max(0, input.height);
  std::vector<uint8_t> output(static_cast<size_t>(width) * height);
  if (width == 0 || height == 0) return output;
  if (!(sigma > 0)) {
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = input.data + static_cast<ptrdiff_t>(y) * input.row_stride;
      std::copy(row, row + width, output.begin() + static_cast<ptrdiff_t>(y) * width);
    }
    return output;
  }
  const int radius = static_cast<int>(std::ceil(3 * sigma));
  std::vector<float> weights(2 * radius + 1);
  float total = 0;
  for (int k = -radius; k <= radius; ++k) {
    const float w = std::exp(-0.5f * static_cast<float>(k * k) / (sigma * sigma));
    weights[k + radius] = w;
    total += w;
  }
  for (float& w : weights) w /= total;
  // Each row with its end pixels repeated `radius` times beyond it.
  std::vector<float> padded(width + 2 * radius);
  std::vector<float> blurred(width);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = input.data + static_cast<ptrdiff_t>(y) * input.row_stride;
    std::fill(padded.begin(), padded.begin() + radius, static_cast<float>(row[0]));
    std::copy(row, row + width, padded.begin() + radius);
    std::fill(padded.begin() + radius + width, padded.end(), static_cast<float>(row[width - 1]));
    uint8_t* out = output.data() + static_cast<ptrdiff_t>(y) * width;
    const int done = instructions == RowInstructions::kAvx2
                         ? SharpenAvx2(row, padded.data(), weights, width, amount, out)
                         : 0;
    SharpenPlain(row + done, padded.data() + done, weights, width - done, amount, blurred.data(),
                 out + done);
  }
  return output;
}

}  // namespace pelindor::deep_learning
