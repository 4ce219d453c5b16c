// Runs the PDF417 reader over small gray images built from the input bytes
// between a start and a stop pattern (either left out by a flag), so that
// strokes, areas, the rectifying warp and the decoder are reached, in both
// views and modes, with either bound on the cells error correction may take
// as lost, and with the strokes mended or not.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/image/local_block_binarizer.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/pdf417/pdf417_reader.h"

namespace {

constexpr int kStart[8] = {8, 1, 1, 1, 1, 1, 1, 3};
constexpr int kStop[9] = {7, 1, 1, 3, 1, 1, 1, 2, 1};

void DrawPattern(const int* runs, int count, int x, int module, int width,
                 int height, std::vector<uint8_t>* pixels) {
  for (int k = 0; k < count; ++k) {
    for (int i = 0; i < runs[k] * module; ++i, ++x) {
      if (x < 0 || x >= width) continue;
      for (int y = 0; y < height; ++y) {
        (*pixels)[static_cast<size_t>(y) * width + x] = k % 2 == 0 ? 20 : 235;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int width = 40 + data[0] % 161;
  const int height = 40 + data[1] % 121;
  const int module = 1 + data[2] % 3;
  const int flags = data[3];
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 235);
  // The input's bytes fill the image row by row from the fourth on.
  for (size_t i = 4; i < size && i - 4 < pixels.size(); ++i) {
    pixels[i - 4] = data[i];
  }
  // Without one of the patterns, the strokes of the other are tried alone.
  if ((flags & 16) == 0) DrawPattern(kStart, 8, 2, module, width, height, &pixels);
  if ((flags & 8) == 0) {
    DrawPattern(kStop, 9, width - 2 - 18 * module, module, width, height,
                &pixels);
  }
  const pelindor::Luminance luminance(pixels.data(), width, height);
  pelindor::BwImage image = pelindor::LocalBlockBinarizer::Binarize(luminance);
  const bool rotated = (flags & 1) != 0;
  if (rotated) {
    image.BuildRotatedRleImage(true);
    image.set_rotated(true);
  } else {
    image.BuildRleImage();
  }
  pelindor::Candidates candidates;
  pelindor::Pdf417Reader::Decode(image, luminance, (flags & 2) != 0,
                                 (flags & 4) != 0, nullptr, &candidates,
                                 (flags & 32) != 0 ? pelindor::pdf417::Erasures::kUpToReserve
                                                   : pelindor::pdf417::Erasures::kBelowHalf,
                                 (flags & 64) != 0);
  return 0;
}
