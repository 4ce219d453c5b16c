// The whole-image driver over gray images taken from the input bytes: the
// first two bytes choose the size (up to 96 x 96, tiny sizes included), the
// third the format mask, the rest are the pixels (repeated to fill).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pelindor/mobile/barcode.h"
#include "pelindor/mobile/pelindor.h"
#include "pelindor/mobile/recognition_options.h"

namespace {

constexpr int kMasks[] = {0, 0x100, 0x6EF, 0x10, 0x1000, 0x800, 0x8000, 0xEEF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int width = 1 + data[0] % 96;
  const int height = 1 + data[1] % 96;
  pelindor::RecognitionOptions options;
  options.barcode_formats = kMasks[data[2] % 8];
  const uint8_t* pixels_in = data + 3;
  const size_t count = size - 3;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = pixels_in[i % count];
  std::vector<pelindor::Barcode> barcodes;
  pelindor::Pelindor::Recognize(width, height, pixels.data(), options, &barcodes);
  return 0;
}
