// Where the filter taps of one output pixel of the direct convolutions
// (single_channel_conv.h, depthwise_conv.h, multi_channel_conv.h) read in the input: every tap
// at a fixed offset when they all lie inside the image, or tap by tap near
// the border, where some fall in the padding.
#ifndef TFLITE_KERNELS_INTERNAL_FILTER_TAPS_H_
#define TFLITE_KERNELS_INTERNAL_FILTER_TAPS_H_

#include <algorithm>
#include <cstddef>

#include "tflite/kernels/internal/reference_conv.h"

namespace tflite::optimized {

// Each tap's offset in bytes, taps row by row, from where the top-left tap
// reads, for input pixels of `pixel_size` bytes: valid while every tap lies
// inside the image.
inline void TapOffsets(const reference::ConvGeometry& g, std::ptrdiff_t pixel_size,
                       std::ptrdiff_t* offsets) {
  int t = 0;
  for (int ky = 0; ky < g.filter_height; ++ky) {
    for (int kx = 0; kx < g.filter_width; ++kx) {
      offsets[t++] = (static_cast<std::ptrdiff_t>(ky) * g.dilation_height * g.input_width +
                      static_cast<std::ptrdiff_t>(kx) * g.dilation_width) *
                     pixel_size;
    }
  }
}

// Whether the rows of every tap of an output pixel whose top-left tap falls
// on input row y0 lie inside the image.
inline bool TapRowsInside(const reference::ConvGeometry& g, int y0) {
  return y0 >= 0 && y0 + (g.filter_height - 1) * g.dilation_height < g.input_height;
}

// The output columns [first, end) whose taps all lie inside the image's
// columns; the others have taps in the padding.
struct InsideColumns {
  int first;
  int end;
};
inline InsideColumns ColumnsWithTapsInside(const reference::ConvGeometry& g) {
  const int span = (g.filter_width - 1) * g.dilation_width;
  const int first =
      std::min(g.output_width, (g.pad_left + g.stride_width - 1) / g.stride_width);
  const int end = std::max(
      first,
      std::min(g.output_width, g.input_width - span + g.pad_left > 0
                                   ? (g.input_width - span + g.pad_left - 1) / g.stride_width + 1
                                   : 0));
  return {first, end};
}

// What ForEachTap passes for a tap in the padding.
inline constexpr std::ptrdiff_t kTapInPadding = -1;

// Calls visit(tap, pixel) for each tap, row by row, of the output pixel
// whose top-left tap falls on row y0 and column x0 of the input (either may
// be outside it): pixel is the input pixel the tap reads (row x
// input_width + column), or kTapInPadding.
template <typename Visit>
inline void ForEachTap(const reference::ConvGeometry& g, int y0, int x0, Visit&& visit) {
  int t = 0;
  for (int ky = 0; ky < g.filter_height; ++ky) {
    const int y = y0 + ky * g.dilation_height;
    for (int kx = 0; kx < g.filter_width; ++kx, ++t) {
      const int x = x0 + kx * g.dilation_width;
      const bool inside = y >= 0 && y < g.input_height && x >= 0 && x < g.input_width;
      visit(t, inside ? static_cast<std::ptrdiff_t>(y) * g.input_width + x : kTapInPadding);
    }
  }
}

}  // namespace tflite::optimized

#endif  // TFLITE_KERNELS_INTERNAL_FILTER_TAPS_H_
