// Runs the Data Matrix reader over small binary images built from the input
// bytes, drawn over a solid L so that the corner search and the size
// estimate are reached; then the search near a box, the margin's outline
// with its corners moved by some of the bytes (also out of the image), and
// the search in the image's dark regions; last, the read from gray levels,
// on a gray image of the same modules whose levels the bytes also shift.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/datamatrix/data_matrix_reader.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int width = 41 + data[0] % 100;
  const int height = 41 + data[1] % 100;
  const int margin = data[2] % 12;
  pelindor::BwImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool inside = x >= margin && y >= margin &&
                          x < width - margin && y < height - margin;
      bool black = inside && (x < margin + 3 || y >= height - margin - 3);
      const size_t bit = static_cast<size_t>(y) * width + x;
      const size_t byte = 3 + bit / 8;
      if (inside && byte < size && ((data[byte] >> (bit % 8)) & 1)) {
        black = !black;
      }
      if (black) image.Set(x, y);
    }
  }
  image.BuildRleImage();
  pelindor::Candidates candidates;
  pelindor::DataMatrixReader::Decode(image, pelindor::RecognitionOptions(),
                                     &candidates);
  const float m = static_cast<float>(margin);
  std::array<float, 8> box = {m, m, width - m, m, width - m, height - m, m, height - m};
  for (size_t i = 0; i < box.size() && size > 3 + i; ++i) {
    box[i] += static_cast<float>(static_cast<int8_t>(data[size - 1 - i])) / 4;
  }
  pelindor::DataMatrixReader::DecodeNearBox(image, pelindor::RecognitionOptions(), box,
                                            &candidates);
  pelindor::DataMatrixReader::DecodeInDarkRegions(image, pelindor::RecognitionOptions(),
                                                  &candidates);
  std::vector<uint8_t> gray(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const int shift = data[i % size] % 96;
      gray[i] = static_cast<uint8_t>(image.Get(x, y) ? 20 + shift : 235 - shift);
    }
  }
  pelindor::DataMatrixReader::DecodeFromLevels(
      image, pelindor::Luminance(gray.data(), width, height), pelindor::RecognitionOptions(),
      box, &candidates);
  return 0;
}
