// Argument-check pieces shared by the kernels that take a half-size
// two-channel chroma buffer beside a luma plane.
#ifndef IMAGE_KERNELS_CHROMA_CHECKS_H_
#define IMAGE_KERNELS_CHROMA_CHECKS_H_

#include <cstdint>

#include "image_kernels/pipeline_frame.h"

namespace image_kernels {

// Chroma extent of a luma extent: one sample per two luma samples.
inline int64_t HalfUp(int64_t luma_extent) { return (luma_extent + 1) / 2; }

// Describes a chroma buffer whose extents its constraints tie to a luma
// plane of luma_width x luma_height: mins pinned to 0, the region allowed to
// a query ends with those extents, and the query answer is planar.
inline void DescribeChroma(BufferCheck& check, halide_buffer_t* buffer,
                           const char* name, bool output, Range x, Range y,
                           int64_t luma_width, int64_t luma_height) {
  check.buffer = buffer;
  check.name = name;
  check.output = output;
  check.dimensions = 3;
  check.required[0] = x;
  check.required[1] = y;
  check.required[2] = {0, 1};
  const int64_t width = HalfUp(luma_width);
  const int64_t height = HalfUp(luma_height);
  check.allowed[0] = {0, width - 1};
  check.allowed[1] = {0, height - 1};
  check.allowed[2] = {0, 1};
  check.query_extent[0] = SaturateToInt(width);
  check.query_extent[1] = SaturateToInt(height);
  check.query_extent[2] = 2;
  check.query_stride[0] = 1;
  check.query_stride[1] = check.query_extent[0];
  check.query_stride[2] = SaturateToInt(width * height);
}

// The six constraints that tie a chroma buffer (index `uv`) to the extents
// of its luma plane (index `luma`), in check order.
inline void ChromaConstraints(int uv, const halide_buffer_t* buffer, int luma,
                              int luma_width, int luma_height,
                              ConstraintCheck* out) {
  out[0] = {uv, "min.0", MinOf(buffer, 0), "0", -1, "", 0};
  out[1] = {uv,     "extent.0", ExtentOf(buffer, 0), "((", luma,
            ".extent.0 + 1)/2)", SaturateToInt(HalfUp(luma_width))};
  out[2] = {uv, "min.1", MinOf(buffer, 1), "0", -1, "", 0};
  out[3] = {uv,     "extent.1", ExtentOf(buffer, 1), "((", luma,
            ".extent.1 + 1)/2)", SaturateToInt(HalfUp(luma_height))};
  out[4] = {uv, "min.2", MinOf(buffer, 2), "0", -1, "", 0};
  out[5] = {uv, "extent.2", ExtentOf(buffer, 2), "2", -1, "", 2};
}

}  // namespace image_kernels

#endif  // IMAGE_KERNELS_CHROMA_CHECKS_H_
