#include "pelindor/deep_learning/mobile/row_sharpening.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace pelindor::deep_learning {

std::vector<uint8_t> SharpenedAlongRows(const Luminance& input, float sigma, float amount) {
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
  // Each row with its end pixels repeated `radius` times beyond it, and its
  // blur summed tap after tap across the whole row: the sums run over many
  // pixels at once, each in the same order as pixel by pixel.
  std::vector<float> padded(width + 2 * radius);
  std::vector<float> blurred(width);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = input.data + static_cast<ptrdiff_t>(y) * input.row_stride;
    std::fill(padded.begin(), padded.begin() + radius, static_cast<float>(row[0]));
    std::copy(row, row + width, padded.begin() + radius);
    std::fill(padded.begin() + radius + width, padded.end(), static_cast<float>(row[width - 1]));
    std::fill(blurred.begin(), blurred.end(), 0.0f);
    for (int k = 0; k <= 2 * radius; ++k) {
      const float weight = weights[k];
      const float* source = padded.data() + k;
      for (int x = 0; x < width; ++x) blurred[x] += weight * source[x];
    }
    uint8_t* out = output.data() + static_cast<ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const float sharpened = row[x] + amount * (row[x] - blurred[x]);
      out[x] = static_cast<uint8_t>(std::clamp(std::lround(sharpened), 0L, 255L));
    }
  }
  return output;
}

}  // namespace pelindor::deep_learning
