// Runs the Aztec reader over small binary images built from the input bytes,
// drawn over a compact or (top bit of the third byte) full-range bullseye so
// that the corner search, the mode message, the refinement along the axes
// and the reference grid are reached, and where the bits break the
// bullseye, the search for broken ones.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pelindor/mobile/aztec/aztec_reader.h"
#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/recognition_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int width = 16 + data[0] % 113;
  const int height = 16 + data[1] % 113;
  const bool full_range = (data[2] & 0x80) != 0;
  const int module = 1 + (data[2] & 0x7f) % 6;
  const int rings = full_range ? 6 : 4;
  pelindor::BwImage image(width, height);
  const int cx = width / 2;
  const int cy = height / 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int ring = std::max(std::abs(x - cx), std::abs(y - cy)) / module;
      bool black = ring <= rings && ring % 2 == 0;
      const size_t bit = static_cast<size_t>(y) * width + x;
      const size_t byte = 3 + bit / 8;
      if (byte < size && ((data[byte] >> (bit % 8)) & 1)) black = !black;
      if (black) image.Set(x, y);
    }
  }
  image.BuildRleImage();
  pelindor::RecognitionOptions options;
  options.aztec_broken_bullseyes = true;
  pelindor::Candidates candidates;
  pelindor::AztecReader::Decode(image, options, &candidates);
  return 0;
}
