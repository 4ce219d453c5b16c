// Arbitrary transform coefficients (NaN, infinities, huge values included)
// through the perspective warp, grid sampling and point mapping.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pelindor/mobile/common/grid_sampler.h"
#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/common/perspective_warp.h"

// Splits the input into two size bytes, nine raw floats and pixel bytes, then runs one transform
// through a warp of the pixels, a sampling of the same pixels thresholded to bits and, if it can
// be inverted, a point mapping. No result is checked, so only a crash or sanitizer report fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 2 + 9 * sizeof(float);
  if (size < kHeader) return 0;
  // The remainder gives 0 to 47, so empty targets are tried too.
  const int target_width = data[0] % 48;
  const int target_height = data[1] % 48;
  float m[9];
  // Copying accepts every bit pattern and needs no float alignment at data + 2.
  std::memcpy(m, data + 2, sizeof(m));
  pelindor::PerspectiveTransform transform;
  transform.Initialize(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
  data += kHeader;
  size -= kHeader;

  // The rest is a square-ish source image.
  int side = 1;
  while ((side + 1) * (side + 1) <= static_cast<int>(size) && side < 64) ++side;
  std::vector<uint8_t> pixels(data, data + std::min<size_t>(size, side * side));
  // Pads only when no pixel bytes remain: side is still 1, and the single pixel becomes 0.
  pixels.resize(static_cast<size_t>(side) * side, 0);
  const pelindor::Matrix2<uint8_t> source(side, side, pixels.data());
  pelindor::Matrix2<uint8_t> target(target_width, target_height);
  pelindor::WarpPerspective(source, transform, &target);

  pelindor::BwImage image(side, side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      if (pixels[static_cast<size_t>(y) * side + x] < 128) image.Set(x, y);
    }
  }
  std::vector<uint8_t> sampling;
  pelindor::GridSampler::SampleGrid(image, target_width, target_height, transform, &sampling);

  pelindor::PerspectiveTransform inverse;
  if (transform.BuildInverse(&inverse)) {
    std::vector<float> points = {0, 0, static_cast<float>(side), 0, 3.5f, 7.25f};
    inverse.TransformPoints(&points);
  }
  return 0;
}
