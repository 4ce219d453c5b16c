// Arbitrary bytes as a small gray image, binarized by local blocks and line
// by line (at both row thresholds) and read by the one-dimensional driver in
// both views, the upright one with the gray image its single-line reads are
// weighed against.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pelindor/mobile/image/local_block_binarizer.h"
#include "pelindor/mobile/image/oned_binarizer.h"
#include "pelindor/mobile/oned_readers/oned_reader.h"

namespace {

constexpr int kMaxSide = 160;

void DecodeBothViews(const pelindor::Luminance& gray, pelindor::BwImage* image,
                     const pelindor::RecognitionOptions& options) {
  pelindor::Candidates candidates;
  image->BuildRleImage();
  pelindor::OnedReader::Decode(*image, options, &candidates, &gray);
  image->BuildRotatedRleImage(/*all_columns=*/false);
  image->set_rotated(true);
  pelindor::OnedReader::Decode(*image, options, &candidates);
  image->set_rotated(false);
  candidates.Dedup();
  candidates.Sort(image->width(), image->height());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int width = 1 + data[0] % kMaxSide;
  pelindor::RecognitionOptions options;
  // Small minimums let short garbage reach the later decoding steps.
  options.barcode_formats = data[1] % 4 == 0 ? 0 : (data[1] << 2) & 0x6EF;
  options.oned_recognition_options.code128_min_code_length = data[2] % 3;
  options.oned_recognition_options.codabar_min_code_length = data[2] % 7;
  options.oned_recognition_options.itf_min_code_length = data[2] % 5;
  options.oned_recognition_options.min_pixels_per_element = static_cast<float>(data[2] >> 5) / 2;
  data += 3;
  size -= 3;
  const int height = static_cast<int>(std::min<size_t>(size / width, kMaxSide));
  if (height == 0) return 0;
  std::vector<uint8_t> pixels(data, data + static_cast<size_t>(width) * height);
  const pelindor::Luminance luminance(pixels.data(), width, height);

  pelindor::BwImage image;
  if (pelindor::LocalBlockBinarizer::Binarize(luminance, &image)) {
    DecodeBothViews(luminance, &image, options);
  }
  for (const pelindor::RowThreshold threshold :
       {pelindor::RowThreshold::kValley, pelindor::RowThreshold::kMidway}) {
    if (pelindor::OnedBinarizer::Binarize(luminance, &image, threshold)) {
      DecodeBothViews(luminance, &image, options);
    }
  }
  return 0;
}
