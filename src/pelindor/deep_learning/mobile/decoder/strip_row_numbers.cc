#include "pelindor/deep_learning/mobile/decoder/strip_row_numbers.h"

#include <algorithm>
#include <vector>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/oned_readers/upc_ean_reader.h"

namespace pelindor::deep_learning {
namespace {

// Below this difference between the darkest and lightest pixels near a
// pixel, the pixel lies on plain paper (a margin, the strip's padding) and
// counts as light.
constexpr int kMinContrast = 48;
// The light along a strip falls or rises (a lamp, a shadow), so each pixel
// is cut halfway between the darkest and lightest pixels of the blocks of
// this many pixels around it: its own and the two beside it, wider than the
// widest bar of a symbol that fills the strip.
constexpr int kBlockPixels = 32;

// The runs of one strip row cut against the light around each pixel, the
// first run light (empty where the row starts dark).
void ThresholdedRow(const uint8_t* pixels, int width, int index, ImageRow* row) {
  const int blocks = (width + kBlockPixels - 1) / kBlockPixels;
  std::vector<uint8_t> darkest(blocks);
  std::vector<uint8_t> lightest(blocks);
  for (int b = 0; b < blocks; ++b) {
    const uint8_t* begin = pixels + b * kBlockPixels;
    const auto [low, high] =
        std::minmax_element(begin, pixels + std::min(width, (b + 1) * kBlockPixels));
    darkest[b] = *low;
    lightest[b] = *high;
  }
  std::vector<int> runs = {0};
  std::vector<int> positions = {0};
  bool dark = false;
  for (int b = 0; b < blocks; ++b) {
    const int first = std::max(0, b - 1);
    const int last = std::min(blocks - 1, b + 1);
    const int low = *std::min_element(darkest.begin() + first, darkest.begin() + last + 1);
    const int high = *std::max_element(lightest.begin() + first, lightest.begin() + last + 1);
    // Twice the threshold, so that halves need no rounding; 0 where the
    // blocks show no bars, which leaves every pixel of the block light.
    const int twice_threshold = high - low >= kMinContrast ? low + high : 0;
    for (int x = b * kBlockPixels; x < std::min(width, (b + 1) * kBlockPixels); ++x) {
      const bool is_dark = 2 * pixels[x] < twice_threshold;
      if (is_dark != dark) {
        dark = is_dark;
        runs.push_back(0);
        positions.push_back(x);
      }
      ++runs.back();
    }
  }
  row->index = index;
  row->Assign(runs, positions);
}

}  // namespace

bool StripRowsReadAnotherNumber(const uint8_t* pixels, int width, int height,
                                std::string_view ean13) {
  ImageRow row;
  ImageRow mirrored;
  std::vector<UpcEanReader::GuardedNumber> numbers;
  for (int y = 0; y < height; ++y) {
    ThresholdedRow(pixels + static_cast<ptrdiff_t>(y) * width, width, y, &row);
    UpcEanReader::ReadGuardedNumbers(row, &numbers);
    row.Reverse(&mirrored);
    UpcEanReader::ReadGuardedNumbers(mirrored, &numbers);
  }
  return std::any_of(numbers.begin(), numbers.end(),
                     [ean13](const UpcEanReader::GuardedNumber& number) {
                       return number.checked && number.digits != ean13;
                     });
}

bool StripRowsReadAnotherShortNumber(const uint8_t* pixels, int width, int height, int format,
                                     std::string_view text) {
  ImageRow row;
  ImageRow mirrored;
  Candidate candidate;
  for (int y = 0; y < height; ++y) {
    ThresholdedRow(pixels + static_cast<ptrdiff_t>(y) * width, width, y, &row);
    row.Reverse(&mirrored);
    for (const ImageRow* r : {&row, &mirrored}) {
      UpcEanReader::DecodeRow(*r, &candidate);
      if (!candidate.text.empty() &&
          (static_cast<int>(candidate.format) != format || candidate.text != text)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace pelindor::deep_learning
