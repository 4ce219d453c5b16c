/*
 * Turns a luma plane and its two-channel chroma buffer by pulling: for each destination row the
 * kernel works out where in the source that row starts and how far to step between pixels, then a
 * row function chosen for the variant copies it. YuvRotate first rejects null arguments, then
 * describes the four buffers, answers a bounds query if one was made, checks the layout, and only
 * then writes pixels. Luma and chroma run as separate passes with their own sizes and strides. The
 * entry macro at the end ties YuvRotate and Metadata to the public functions.
 */
#include "image_kernels/yuv_rotate_halide.h"

#include <cstdint>

#include "image_kernels/chroma_checks.h"
#include "image_kernels/color_rows.h"
#include "image_kernels/pipeline_frame.h"
#include "image_kernels/pipeline_metadata.h"
#include "image_kernels/plane_copy_rows.h"
#include "image_kernels/rotation_region.h"

namespace image_kernels {
namespace {

int YuvRotate(Variant variant, halide_buffer_t* src_y, halide_buffer_t* src_uv,
              int rotation_angle, halide_buffer_t* dst_y,
              halide_buffer_t* dst_uv) {
  const FrameCall call(variant);
  if (int error = call.CheckNotNull({{src_y, "src_y", false},
                                     {src_uv, "src_uv", false},
                                     {dst_y, "dst_y", true},
                                     {dst_uv, "dst_uv", true}})) {
    return error;
  }
  // Nothing is resized here: the destination extents decide how much is written. The source
  // extents feed the rotation region, so they matter to a bounds query too.
  const int ws = ExtentOf(src_y, 0);
  const int hs = ExtentOf(src_y, 1);
  const int wd = ExtentOf(dst_y, 0);
  const int hd = ExtentOf(dst_y, 1);
  const int64_t wcs = HalfUp(ws), hcs = HalfUp(hs);
  const int64_t wcd = HalfUp(wd), hcd = HalfUp(hd);

  // The slot order is dst_uv, dst_y, src_uv, src_y. The constraints below name their buffer by
  // this index, so reordering the slots means renumbering them.
  BufferCheck buffers[4];
  DescribeChroma(buffers[0], dst_uv, "dst_uv", true, {0, wcd - 1},
                 {0, hcd - 1}, wd, hd);
  BufferCheck& out_y = buffers[1];
  out_y.buffer = dst_y;
  out_y.name = "dst_y";
  out_y.output = true;
  out_y.dimensions = 2;
  // The subtraction is done in 64 bits, and an extent of 0 gives the empty range 0 to -1.
  out_y.required[0] = {0, int64_t{wd} - 1};
  out_y.required[1] = {0, int64_t{hd} - 1};
  out_y.query_extent[0] = wd;
  out_y.query_extent[1] = hd;
  out_y.query_stride[0] = 1;
  out_y.query_stride[1] = wd;
  BufferCheck& in_y = buffers[3];
  in_y.buffer = src_y;
  in_y.name = "src_y";
  in_y.dimensions = 2;
  RotationInputRegion(rotation_angle, ws, hs, wd, hd, &in_y.required[0],
                      &in_y.required[1]);
  for (int d = 0; d < 2; ++d) {
    // Mins are pinned to 0: a query can only start the region there.
    in_y.allowed[d] = kFromZero;
    // Both ends are inclusive, hence the + 1: a region of 0 to 639 asks for an extent of 640.
    in_y.query_extent[d] =
        SaturateToInt(in_y.required[d].max - in_y.required[d].min + 1);
  }
  in_y.query_stride[0] = 1;
  in_y.query_stride[1] = in_y.query_extent[0];
  Range chroma_x, chroma_y;
  RotationInputRegion(rotation_angle, wcs, hcs, wcd, hcd, &chroma_x,
                      &chroma_y);
  // This has to follow the loop above, because it takes the luma query extents computed there.
  DescribeChroma(buffers[2], src_uv, "src_uv", false, chroma_x, chroma_y,
                 in_y.query_extent[0], in_y.query_extent[1]);

  bool answered = false;
  if (int error = call.AnswerBoundsQuery(buffers, &answered)) return error;
  // A bounds query ends here with success, before the layout checks and before any pixel is
  // touched.
  if (answered) return 0;

  // Each ChromaConstraints call has six slots, 0 to 5 and 7 to 12. The luma entries fill 6 and 13
  // to 15, so the array is full and a new constraint needs a larger one.
  ConstraintCheck constraints[16];
  ChromaConstraints(0, dst_uv, 1, wd, hd, &constraints[0]);
  constraints[6] = {1, "stride.0", StrideOf(dst_y, 0), "1", -1, "", 1};
  ChromaConstraints(2, src_uv, 3, ws, hs, &constraints[7]);
  constraints[13] = {3, "stride.0", StrideOf(src_y, 0), "1", -1, "", 1};
  constraints[14] = {3, "min.0", MinOf(src_y, 0), "0", -1, "", 0};
  constraints[15] = {3, "min.1", MinOf(src_y, 1), "0", -1, "", 0};
  if (int error = call.CheckBuffers(buffers, constraints)) return error;

  const PlaneCopyRows& plane = PlaneCopyRowsFor(variant);
  const int64_t in_stride = StrideOf(src_y, 1);
  const int64_t out_stride = StrideOf(dst_y, 1);
  for (int y = 0; y < hd; ++y) {
    // The luma pixel stride is passed as 1, which relies on the stride.0 constraint checked above.
    // Only the row stride is read from the buffer.
    const RotatedRow from =
        RotatedRowOf(rotation_angle, ws, hs, 1, in_stride, y);
    // out_stride is 64 bits wide, so y * out_stride is computed in 64 bits although y is an int.
    plane.gather(src_y->host + from.offset, from.step,
                 dst_y->host + y * out_stride, wd);
  }

  const ColorRows& rows = ColorRowsFor(variant);
  const int64_t in0 = StrideOf(src_uv, 0), in1 = StrideOf(src_uv, 1);
  const int64_t in2 = StrideOf(src_uv, 2);
  const int64_t out0 = StrideOf(dst_uv, 0), out1 = StrideOf(dst_uv, 1);
  const int64_t out2 = StrideOf(dst_uv, 2);
  for (int64_t y = 0; y < hcd; ++y) {
    // Chroma has no fixed pixel stride, so in0 is passed along with in1, and the offset is worked
    // out on the chroma grid from wcs and hcs, not by halving a luma offset.
    const RotatedRow from =
        RotatedRowOf(rotation_angle, wcs, hcs, in0, in1, y);
    rows.move_pixels(src_uv->host + from.offset, from.step, in2,
                     dst_uv->host + y * out1, out0, out2,
                     static_cast<int>(wcd), 2);
  }
  return 0;
}

const PipelineMetadata& Metadata() {
  // Built on first use and never deleted, so the returned reference stays valid until the process
  // ends.
  static const PipelineMetadata* const metadata = new PipelineMetadata(
      "yuv_rotate_halide",
      {BufferArgument("src_y", false, 2), BufferArgument("src_uv", false, 3, 2),
       Int32Scalar("rotation_angle", 0), BufferArgument("dst_y", true, 2),
       BufferArgument("dst_uv", true, 3, 2)});
  return *metadata;
}

}  // namespace
}  // namespace image_kernels

// The arguments must keep the order of YuvRotate's parameters and of the list in Metadata.
VRQ_PIPELINE_ENTRIES(yuv_rotate_halide, YuvRotate, Metadata,
                     (halide_buffer_t*, src_y), (halide_buffer_t*, src_uv),
                     (int, rotation_angle), (halide_buffer_t*, dst_y),
                     (halide_buffer_t*, dst_uv))
