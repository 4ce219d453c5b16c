// Feeds arbitrary binary images (and box corners) to the QR Code reader.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pelindor/mobile/qrcode/qrcode_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Width and height (2 bytes each, at most 511), a flag byte, eight float
  // box corners, then one pixel per bit, row by row.
  constexpr size_t kHeader = 5 + 8 * sizeof(float);
  if (size < kHeader) return 0;
  const int width = (data[0] | (data[1] << 8)) % 512;
  const int height = (data[2] | (data[3] << 8)) % 512;
  const uint8_t flags = data[4];
  std::array<float, 8> corners;
  std::memcpy(corners.data(), data + 5, sizeof(corners));
  data += kHeader;
  size -= kHeader;

  pelindor::BwImage image(width, height);
  size_t bit = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, ++bit) {
      if (bit / 8 < size && ((data[bit / 8] >> (bit % 8)) & 1)) image.Set(x, y);
    }
  }
  image.BuildRleImage();

  pelindor::RecognitionOptions options;
  options.enable_qr_alignment_grid = flags & 1;
  options.qr_filter_finder_patterns_on_angle = flags & 2;
  options.qr_enable_fourth_corner_approximation = flags & 4;
  pelindor::Candidates candidates;
  pelindor::QrcodeReader::Decode(pelindor::Context(), image, options,
                                 candidates, (flags & 8) ? &corners : nullptr);
  return 0;
}
