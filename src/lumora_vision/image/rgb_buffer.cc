/*
 * Implements the interleaved colour image as a Halide descriptor plus an optional pixel block. The
 * constructors that take sizes, and Initialize, end in Describe, which lays out the three
 * dimensions. The operations that write to a destination refuse a null one, then missing pixels,
 * and only then run a kernel, whose zero status becomes true. owned_pixels_ decides what gets
 * freed; pixel access goes through buffer_, which may describe other memory.
 */
#include "lumora_vision/image/rgb_buffer.h"

#include <utility>

#include "image_kernels/pipeline_frame.h"
#include "image_kernels/rgb_flip_halide.h"
#include "image_kernels/rgb_gray_halide.h"
#include "image_kernels/rgb_resize_halide.h"
#include "image_kernels/rgb_rgb_halide.h"
#include "image_kernels/rgb_rotate_halide.h"
#include "image_kernels/rgb_yuv_halide.h"
#include "lumora_vision/image/gray_buffer.h"
#include "lumora_vision/image/yuv_buffer.h"

namespace lumora_vision::image {
namespace {

int ChannelsOf(bool alpha) { return alpha ? 4 : 3; }

// A dense row longer than an int can hold saturates: the kernels' size
// checks then reject the image instead of a wrapped stride addressing the
// wrong memory.
int DenseRowStride(int width, bool alpha) {
  return image_kernels::SaturateToInt(int64_t{width} * ChannelsOf(alpha));
}

}  // namespace

RgbBuffer::RgbBuffer(uint8_t* data, int width, int height, bool alpha) {
  Initialize(data, width, height, alpha);
}

RgbBuffer::RgbBuffer(uint8_t* data, int width, int height, int stride,
                     bool alpha) {
  Describe(data, width, height, stride, alpha);
}

// The block is allocated before the body describes it; 5 x 3 with alpha takes 60 bytes. A size
// that ByteCount rejects makes AllocatePixels throw, so no description of it is formed.
RgbBuffer::RgbBuffer(int width, int height, bool alpha)
    : owned_pixels_(internal::AllocatePixels(
          internal::ByteCount({width, height, ChannelsOf(alpha)}))) {
  Initialize(owned_pixels_.get(), width, height, alpha);
}

RgbBuffer::RgbBuffer(const RgbBuffer& other) : buffer_(other.buffer_) {}

RgbBuffer& RgbBuffer::operator=(const RgbBuffer& other) {
  if (this != &other) buffer_ = other.buffer_;
  return *this;
}

RgbBuffer::RgbBuffer(RgbBuffer&& other) noexcept
    : owned_pixels_(std::move(other.owned_pixels_)), buffer_(other.buffer_) {}

RgbBuffer& RgbBuffer::operator=(RgbBuffer&& other) noexcept {
  if (this != &other) {
    // Frees the block held so far, so copies that still describe it must not be used afterwards.
    owned_pixels_ = std::move(other.owned_pixels_);
    buffer_ = other.buffer_;
  }
  return *this;
}

RgbBuffer::~RgbBuffer() = default;

void RgbBuffer::Initialize(uint8_t* data, int width, int height, bool alpha) {
  Describe(data, width, height, DenseRowStride(width, alpha), alpha);
}

void RgbBuffer::Describe(uint8_t* data, int width, int height, int stride,
                         bool alpha) {
  const int channels = ChannelsOf(alpha);
  // Each entry is min, extent, stride, flags. Channel c of pixel (x, y) sits at y * stride + x *
  // channels + c, so with stride 1000 and three channels pixel (10, 20) starts at byte 20030.
  buffer_ = internal::Describe(
      data,
      {{0, width, channels, 0}, {0, height, stride, 0}, {0, channels, 1, 0}});
}

// x and y are dimensions 0 and 1 here too, so the crop helper for gray descriptors fits; the
// channels stay as they are.
bool RgbBuffer::Crop(int x0, int y0, int x1, int y1) {
  return internal::crop_buffer(x0, y0, x1, y1, buffer_.raw_buffer());
}

bool RgbBuffer::Resize(RgbBuffer* dst) const {
  // The null test has to come first, as the next operand reads dst. Fewer destination channels
  // pass, so RGBA can be resized into RGB.
  if (dst == nullptr || dst->channels() > channels() ||
      !internal::HavePixels({raw_buffer(), dst->raw_buffer()})) {
    return false;
  }
  const internal::ResizeScales scales =
      internal::ScalesBetween(*raw_buffer(), *dst->raw_buffer());
  return rgb_resize_halide(internal::KernelInput(buffer_), scales.x, scales.y,
                           dst->raw_buffer()) == 0;
}

bool RgbBuffer::Rotate(int angle, RgbBuffer* dst) const {
  // The order matters: && stops at a null dst before it is dereferenced, and at missing pixels
  // before the kernel runs.
  return dst != nullptr &&
         internal::HavePixels({raw_buffer(), dst->raw_buffer()}) &&
         rgb_rotate_halide(internal::KernelInput(buffer_), angle,
                           dst->raw_buffer()) == 0;
}

// The kernel's flag picks the axis: false here mirrors left to right, true in FlipVertically top
// to bottom.
bool RgbBuffer::FlipHorizontally(RgbBuffer* dst) const {
  return dst != nullptr &&
         internal::HavePixels({raw_buffer(), dst->raw_buffer()}) &&
         rgb_flip_halide(internal::KernelInput(buffer_), false,
                         dst->raw_buffer()) == 0;
}

bool RgbBuffer::FlipVertically(RgbBuffer* dst) const {
  return dst != nullptr &&
         internal::HavePixels({raw_buffer(), dst->raw_buffer()}) &&
         rgb_flip_halide(internal::KernelInput(buffer_), true,
                         dst->raw_buffer()) == 0;
}

bool RgbBuffer::Convert(YuvBuffer* dst) const {
  return dst != nullptr &&
         internal::HavePixels(
             {raw_buffer(), dst->luma_buffer(), dst->chroma_buffer()}) &&
         rgb_yuv_halide(internal::KernelInput(buffer_), dst->luma_buffer(),
                        dst->chroma_buffer()) == 0;
}

bool RgbBuffer::Convert(GrayBuffer* dst) const {
  return dst != nullptr &&
         internal::HavePixels({raw_buffer(), dst->raw_buffer()}) &&
         rgb_gray_halide(internal::KernelInput(buffer_), dst->raw_buffer()) ==
             0;
}

bool RgbBuffer::Convert(RgbBuffer* dst) const {
  return dst != nullptr &&
         internal::HavePixels({raw_buffer(), dst->raw_buffer()}) &&
         rgb_rgb_halide(internal::KernelInput(buffer_), dst->raw_buffer()) == 0;
}

}  // namespace lumora_vision::image
