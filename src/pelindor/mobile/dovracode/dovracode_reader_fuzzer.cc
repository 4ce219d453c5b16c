// Feeds arbitrary binary images to the DOVRA_CODE reader.
#include <cstddef>
#include <cstdint>

#include "pelindor/mobile/dovracode/dovracode_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Width and height (2 bytes each, at most 511), then one pixel per bit.
  if (size < 4) return 0;
  const int width = (data[0] | (data[1] << 8)) % 512;
  const int height = (data[2] | (data[3] << 8)) % 512;
  data += 4;
  size -= 4;
  pelindor::BwImage image(width, height);
  size_t bit = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, ++bit) {
      if (bit / 8 < size && ((data[bit / 8] >> (bit % 8)) & 1)) image.Set(x, y);
    }
  }
  image.BuildRleImage();
  pelindor::Candidates candidates;
  pelindor::DOVRACodeReader::Decode(image, &candidates);
  return 0;
}
