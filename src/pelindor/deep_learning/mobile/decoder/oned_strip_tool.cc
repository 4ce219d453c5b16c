// Cuts the 1-D decoder input out of an image with the library's own
// keypoint order, rotation and warp, for checking the training-data
// generator's port of that geometry (tools/data/oned_geometry_check.py).
//
// stdin: int32 width, int32 height, width x height gray bytes, eight float32
// keypoint coordinates (x, y pairs, any order), int32 scan edge index.
// stdout: the 704 x 32 decoder input.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pelindor/deep_learning/mobile/affine_warp.h"
#include "pelindor/deep_learning/mobile/crop_barcode.h"
#include "pelindor/deep_learning/mobile/detector/detection.h"

namespace {

template <typename T>
bool Read(T* value, size_t count = 1) {
  return std::fread(value, sizeof(T), count, stdin) == count;
}

}  // namespace

int main() {
  using pelindor::deep_learning::Detection;
  int32_t width = 0;
  int32_t height = 0;
  if (!Read(&width) || !Read(&height) || width < 2 || height < 2) return 1;
  std::vector<uint8_t> image(static_cast<size_t>(width) * height);
  float points[8];
  int32_t index = 0;
  if (!Read(image.data(), image.size()) || !Read(points, 8) || !Read(&index)) return 1;
  Detection detection;
  for (int i = 0; i < 4; ++i) detection.keypoints[i] = {points[2 * i], points[2 * i + 1]};
  detection.SortKeypoints();
  const float w = detection.Width();
  const float h = detection.Height();
  const pelindor::AffineMatrix m =
      pelindor::deep_learning::CalculateAffineTransform(detection, index, 0.1f, 0.0f);
  constexpr int kWidth = 704;
  constexpr int kHeight = 32;
  const float scan = index == 1 ? h : w;
  const float across = index == 1 ? w : h;
  std::vector<uint8_t> out(kWidth * kHeight, 0);
  const pelindor::Luminance source(image.data(), width, height);
  pelindor::Luminance destination(out.data(), kWidth, kHeight);
  if (!pelindor::WarpAffine(source, m, scan * 1.2f / kWidth, across / kHeight, false,
                            &destination)) {
    return 1;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
