#include "pelindor/deep_learning/mobile/decoder_strips.h"

#include <array>
#include <initializer_list>

namespace pelindor::deep_learning {
namespace {

// Bands of the bars' height. The bars carry the same widths from top to
// bottom, so a band beside a glare, a crease, a smear or the printed digits
// gives the decoder the whole symbol without the fault.
constexpr std::array<std::array<float, 2>, 5> kBands = {{
    {0.0f, 0.25f},
    {0.0f, 1.0f / 3},
    {1.0f / 3, 2.0f / 3},
    {2.0f / 3, 1.0f},
    {0.75f, 1.0f},
}};

// Spans along the scan that leave out the last few hundredths of either
// end, where a box that takes in an add-on, a neighbouring mark or a
// cut-off edge of print leaves bars after the stop. Only the top and bottom
// quarters over them: the other bands read nothing more there on any of the
// measured sets.
constexpr std::array<std::array<float, 2>, 2> kShortSpans = {{
    {-0.1f, 0.95f},
    {0.05f, 1.1f},
}};

constexpr size_t kPlainWindowCount = 1 + kBands.size() + 2 * kShortSpans.size();
// Out of focus, a symbol's last few digits are read wrong from one end or
// the other on most cuts of the strip (its other end's read then differs):
// the windows over the full span sharpened along their rows, after every
// plain one, give the decoder the narrow bars' contrast back. Sharpened,
// the short spans read nothing more on any of the measured sets.
constexpr size_t kSharpenedWindowCount = 1 + kBands.size();
constexpr size_t kWindowCount = kPlainWindowCount + kSharpenedWindowCount;

constexpr std::array<DecoderStripWindow, kWindowCount> MakeWindows() {
  std::array<DecoderStripWindow, kWindowCount> windows{};
  // First the whole height with wider margins, for a box that stops short
  // of the symbol's ends.
  windows[0] = {-0.15f, 1.15f, 0.0f, 1.0f};
  size_t i = 1;
  for (const auto& band : kBands) {
    windows[i++] = {kWholeDetectionStrip.from, kWholeDetectionStrip.to, band[0], band[1]};
  }
  for (const auto& span : kShortSpans) {
    for (const auto& band : {kBands.front(), kBands.back()}) {
      windows[i++] = {span[0], span[1], band[0], band[1]};
    }
  }
  for (size_t plain = 0; plain < kSharpenedWindowCount; ++plain) {
    windows[i] = windows[plain];
    windows[i++].sharpened = true;
  }
  return windows;
}

constexpr auto kFurtherWindows = MakeWindows();

}  // namespace

std::span<const DecoderStripWindow> FurtherDecoderStrips() { return kFurtherWindows; }

void PlaceDecoderStrip(const DecoderStripWindow& window, float scan_length, float across_length,
                       int input_width, int input_height, AffineMatrix* frame, float* scale_x,
                       float* scale_y) {
  (*frame)[2] -= (window.from - kWholeDetectionStrip.from) * scan_length;
  (*frame)[5] -= window.top * across_length;
  *scale_x = scan_length * (window.to - window.from) / static_cast<float>(input_width);
  *scale_y = across_length * (window.bottom - window.top) / static_cast<float>(input_height);
}

}  // namespace pelindor::deep_learning
