#include "pelindor/deep_learning/mobile/decoder_strips.h"

#include <array>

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

// Spans along the scan: the first strip's, and ones that leave out the last
// few hundredths of either end, where a box that takes in an add-on, a
// neighbouring mark or a cut-off edge of print leaves bars after the stop.
constexpr std::array<std::array<float, 2>, 3> kSpans = {{
    {-0.1f, 1.1f},
    {-0.1f, 0.95f},
    {0.05f, 1.1f},
}};

constexpr std::array<DecoderStripWindow, 1 + kSpans.size() * kBands.size()> MakeWindows() {
  std::array<DecoderStripWindow, 1 + kSpans.size() * kBands.size()> windows{};
  // First the whole height with wider margins, for a box that stops short
  // of the symbol's ends.
  windows[0] = {-0.15f, 1.15f, 0.0f, 1.0f};
  size_t i = 1;
  for (const auto& span : kSpans) {
    for (const auto& band : kBands) windows[i++] = {span[0], span[1], band[0], band[1]};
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
