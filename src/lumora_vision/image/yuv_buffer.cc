/*
 * Turns the pointers, sizes and strides of a YUV image into two Halide buffer descriptions, luma
 * and chroma, and passes them to kernels that resize, turn, mirror and convert. Single-block
 * images go through Initialize, which derives the chroma address from the luma size; separate
 * planes are described straight from the caller's strides. The kernel-backed methods first check
 * that there is a destination and that both sides have pixels, then report success only for a
 * kernel result of zero. Cropping runs no kernel: it narrows the descriptions and leaves the
 * pixels where they are.
 */
#include "lumora_vision/image/yuv_buffer.h"

#include <cstdint>
#include <utility>

#include "image_kernels/pipeline_frame.h"
#include "image_kernels/yuv_flip_halide.h"
#include "image_kernels/yuv_resize_halide.h"
#include "image_kernels/yuv_rgb_halide.h"
#include "image_kernels/yuv_rotate_halide.h"
#include "lumora_vision/image/gray_buffer.h"
#include "lumora_vision/image/rgb_buffer.h"

namespace lumora_vision::image {
namespace {

using image_kernels::SaturateToInt;

// Chroma samples along a luma extent, one per two luma pixels.
int64_t ChromaExtent(int luma_extent) { return (int64_t{luma_extent} + 1) / 2; }

// Layout values are formed in 64 bits and saturated into the int fields:
// one that does not fit then fails the kernels' size checks instead of
// wrapping to a stride or offset that addresses the wrong memory.
internal::ImageDescription DescribeChroma(uint8_t* v, int width, int height,
                                          int64_t pixel_stride,
                                          int64_t row_stride,
                                          int64_t channel_stride) {
  return internal::Describe(
      v,
      {{0, SaturateToInt(ChromaExtent(width)), SaturateToInt(pixel_stride), 0},
       {0, SaturateToInt(ChromaExtent(height)), SaturateToInt(row_stride), 0},
       {0, 2, SaturateToInt(channel_stride), 0}});
}

// Bytes of a single-block image, or -1 for sizes that cannot describe one.
int64_t BlockBytes(int width, int height) {
  // For 5 x 3 this gives 15 + 2 x 3 x 2 = 27. Both parts are tested before they are added, since a
  // negative failure value hidden in the sum would pass for a slightly smaller valid size.
  const int64_t luma = internal::ByteCount({width, height});
  const int64_t chroma =
      internal::ByteCount({2, ChromaExtent(width), ChromaExtent(height)});
  return luma < 0 || chroma < 0 ? -1 : luma + chroma;
}

internal::ImageDescription DescribeLuma(uint8_t* y, int width, int height,
                                        int row_stride) {
  return internal::Describe(y, {{0, width, 1, 0}, {0, height, row_stride, 0}});
}

bool HavePixels(const YuvBuffer& src, const YuvBuffer& dst) {
  return internal::HavePixels({src.luma_buffer(), src.chroma_buffer(),
                               dst.luma_buffer(), dst.chroma_buffer()});
}

}  // namespace

// The channel stride is the distance from V to U, negative when U comes first. It is computed on
// integers because subtracting pointers into different allocations is undefined.
YuvBuffer::YuvBuffer(uint8_t* y, uint8_t* u, uint8_t* v, int width, int height,
                     int y_row_stride, int uv_row_stride, int uv_pixel_stride)
    : luma_(DescribeLuma(y, width, height, y_row_stride)),
      chroma_(DescribeChroma(
          v, width, height, uv_pixel_stride, uv_row_stride,
          reinterpret_cast<intptr_t>(u) - reinterpret_cast<intptr_t>(v))) {}

YuvBuffer::YuvBuffer(uint8_t* data, int width, int height, Format format) {
  Initialize(data, width, height, format);
}

YuvBuffer::YuvBuffer(int width, int height, Format format)
    : owned_pixels_(internal::AllocatePixels(BlockBytes(width, height))) {
  Initialize(owned_pixels_.get(), width, height, format);
}

// owned_pixels_ is left null, so the copy is usable only while the described block is alive.
YuvBuffer::YuvBuffer(const YuvBuffer& other)
    : luma_(other.luma_), chroma_(other.chroma_) {}

// A block this object already owns is kept, even though nothing here describes it any more.
YuvBuffer& YuvBuffer::operator=(const YuvBuffer& other) {
  if (this != &other) {
    luma_ = other.luma_;
    chroma_ = other.chroma_;
  }
  return *this;
}

YuvBuffer::YuvBuffer(YuvBuffer&& other) noexcept
    : owned_pixels_(std::move(other.owned_pixels_)),
      luma_(other.luma_),
      chroma_(other.chroma_) {}

// Any block owned before is freed here, which leaves earlier copies describing it dangling. The
// descriptions can be copied as they are because moving the unique_ptr does not change the block's
// address.
YuvBuffer& YuvBuffer::operator=(YuvBuffer&& other) noexcept {
  if (this != &other) {
    owned_pixels_ = std::move(other.owned_pixels_);
    luma_ = other.luma_;
    chroma_ = other.chroma_;
  }
  return *this;
}

YuvBuffer::~YuvBuffer() = default;

void YuvBuffer::Initialize(uint8_t* data, int width, int height,
                           Format format) {
  luma_ = DescribeLuma(data, width, height, width);
  // The chroma offset is only formed where it points into a block: with
  // no pixels or impossible sizes the chroma stays empty, which every
  // kernel refuses.
  chroma_ = internal::ImageDescription();
  if (data == nullptr || BlockBytes(width, height) < 0) return;
  // The product is formed in 64 bits, as two valid int sizes can exceed an int when multiplied.
  uint8_t* const chroma_start = data + int64_t{width} * height;
  const int64_t chroma_width = ChromaExtent(width);
  const int64_t chroma_plane = chroma_width * ChromaExtent(height);
  switch (format) {
    case Format::YV12:
      // For 5 x 3 the V plane starts at byte 15 with rows of 3, and U follows one plane of 3 x 2 =
      // 6 bytes later.
      chroma_ = DescribeChroma(chroma_start, width, height, 1, chroma_width,
                               chroma_plane);
      return;
    case Format::NV21:
      chroma_ =
          DescribeChroma(chroma_start, width, height, 2, 2 * chroma_width, 1);
      return;
  }
}

bool YuvBuffer::Crop(int x0, int y0, int x1, int y1) {
  if (x0 % 2 != 0 || y0 % 2 != 0) return false;
  // The chroma is cropped on a copy first so that a failure on either
  // plane leaves both as they were.
  internal::ImageDescription chroma = chroma_;
  // The corners are inclusive, so halving x1 and y1 keeps the chroma sample that covers the last
  // luma pixel: luma columns 2 to 4 keep chroma columns 1 to 2. The luma crop comes last, so once
  // it succeeds nothing can fail any more.
  if (!internal::crop_buffer(x0 / 2, y0 / 2, x1 / 2, y1 / 2,
                             chroma.raw_buffer()) ||
      !internal::crop_buffer(x0, y0, x1, y1, luma_.raw_buffer())) {
    return false;
  }
  chroma_ = chroma;
  return true;
}

bool YuvBuffer::Resize(YuvBuffer* dst) const {
  if (dst == nullptr || !HavePixels(*this, *dst)) return false;
  // The luma scales serve the chroma too. Its rounded-up extents would give another ratio: from
  // width 9 to 3 the luma steps by 3, while the chroma goes from 5 to 2.
  const internal::ResizeScales scales =
      internal::ScalesBetween(*luma_buffer(), *dst->luma_buffer());
  return yuv_resize_halide(internal::KernelInput(luma_),
                           internal::KernelInput(chroma_), scales.x, scales.y,
                           dst->luma_buffer(), dst->chroma_buffer()) == 0;
}

bool YuvBuffer::Rotate(int angle, YuvBuffer* dst) const {
  return dst != nullptr && HavePixels(*this, *dst) &&
         yuv_rotate_halide(internal::KernelInput(luma_),
                           internal::KernelInput(chroma_), angle,
                           dst->luma_buffer(), dst->chroma_buffer()) == 0;
}

bool YuvBuffer::FlipHorizontally(YuvBuffer* dst) const {
  return dst != nullptr && HavePixels(*this, *dst) &&
         yuv_flip_halide(internal::KernelInput(luma_),
                         internal::KernelInput(chroma_), false,
                         dst->luma_buffer(), dst->chroma_buffer()) == 0;
}

bool YuvBuffer::FlipVertically(YuvBuffer* dst) const {
  return dst != nullptr && HavePixels(*this, *dst) &&
         yuv_flip_halide(internal::KernelInput(luma_),
                         internal::KernelInput(chroma_), true,
                         dst->luma_buffer(), dst->chroma_buffer()) == 0;
}

bool YuvBuffer::Convert(bool halve, RgbBuffer* dst) const {
  return dst != nullptr &&
         internal::HavePixels(
             {luma_buffer(), chroma_buffer(), dst->raw_buffer()}) &&
         yuv_rgb_halide(internal::KernelInput(luma_),
                        internal::KernelInput(chroma_), halve,
                        dst->raw_buffer()) == 0;
}

}  // namespace lumora_vision::image
