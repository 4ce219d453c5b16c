/*
 * Presents 8-bit gray pixels, borrowed or self-allocated, as a two-dimensional Halide buffer and
 * runs the generated kernels on it. The constructors that take dimensions end in Initialize, which
 * builds the description that the operations pass on. Kernels write into a destination supplied by
 * the caller and return 0 on success, while cropping only edits the description.
 */
#include "lumora_vision/image/gray_buffer.h"

#include <utility>

#include "image_kernels/gray_flip_halide.h"
#include "image_kernels/gray_resize_halide.h"
#include "image_kernels/gray_rotate_halide.h"

namespace lumora_vision::image {

GrayBuffer::GrayBuffer(uint8_t* data, int width, int height, int stride) {
  Initialize(data, width, height, stride);
}

GrayBuffer::GrayBuffer(uint8_t* data, int width, int height)
    : GrayBuffer(data, width, height, width) {}

GrayBuffer::GrayBuffer(int width, int height)
    : owned_pixels_(
          internal::AllocatePixels(internal::ByteCount({width, height}))) {
  Initialize(owned_pixels_.get(), width, height, width);
}

// A copy is a view: it shares the pixels without owning them, so it is usable only while their
// owner lives.
GrayBuffer::GrayBuffer(const GrayBuffer& other) : buffer_(other.buffer_) {}

GrayBuffer& GrayBuffer::operator=(const GrayBuffer& other) {
  if (this != &other) buffer_ = other.buffer_;
  return *this;
}

// Ownership moves but the description is copied, so the source still points at pixels now owned by
// this object.
GrayBuffer::GrayBuffer(GrayBuffer&& other) noexcept
    : owned_pixels_(std::move(other.owned_pixels_)), buffer_(other.buffer_) {}

GrayBuffer& GrayBuffer::operator=(GrayBuffer&& other) noexcept {
  if (this != &other) {
    owned_pixels_ = std::move(other.owned_pixels_);
    buffer_ = other.buffer_;
  }
  return *this;
}

GrayBuffer::~GrayBuffer() = default;

void GrayBuffer::Initialize(uint8_t* data, int width, int height, int stride) {
  // Each entry is minimum, extent, stride and flags. With a stride of 10, pixel (3, 2) is at byte
  // 2 * 10 + 3 = 23.
  buffer_ =
      internal::Describe(data, {{0, width, 1, 0}, {0, height, stride, 0}});
}

std::unique_ptr<uint8_t[]> GrayBuffer::ReleasePixels() {
  // The description stays, so this buffer becomes a view of the released pixels. A buffer that
  // owned none returns null.
  return std::move(owned_pixels_);
}

bool GrayBuffer::Crop(int x0, int y0, int x1, int y1) {
  return internal::crop_buffer(x0, y0, x1, y1, buffer_.raw_buffer());
}

// A kernel given a description without pixels answers a size query and
// reports success, so a missing image is refused here first.
bool GrayBuffer::Resize(GrayBuffer* dst) const {
  if (dst == nullptr ||
      !internal::HavePixels({raw_buffer(), dst->raw_buffer()})) {
    return false;
  }
  const internal::ResizeScales scales =
      internal::ScalesBetween(*raw_buffer(), *dst->raw_buffer());
  return gray_resize_halide(internal::KernelInput(buffer_), scales.x, scales.y,
                            dst->raw_buffer()) == 0;
}

bool GrayBuffer::Rotate(int angle, GrayBuffer* dst) const {
  // The order matters: dst is checked before it is dereferenced, and the kernel runs last.
  return dst != nullptr &&
         internal::HavePixels({raw_buffer(), dst->raw_buffer()}) &&
         gray_rotate_halide(internal::KernelInput(buffer_), angle,
                            dst->raw_buffer()) == 0;
}

bool GrayBuffer::FlipHorizontally(GrayBuffer* dst) const {
  return dst != nullptr &&
         internal::HavePixels({raw_buffer(), dst->raw_buffer()}) &&
         gray_flip_halide(internal::KernelInput(buffer_), false,
                          dst->raw_buffer()) == 0;
}

bool GrayBuffer::FlipVertically(GrayBuffer* dst) const {
  return dst != nullptr &&
         internal::HavePixels({raw_buffer(), dst->raw_buffer()}) &&
         gray_flip_halide(internal::KernelInput(buffer_), true,
                          dst->raw_buffer()) == 0;
}

namespace internal {

bool crop_buffer(int x0, int y0, int x1, int y1, halide_buffer_t* buffer) {
  if (buffer == nullptr || buffer->dimensions < 2 || buffer->dim == nullptr) {
    return false;
  }
  if (x0 < 0 || y0 < 0) return false;
  halide_dimension_t* dim = buffer->dim;
  // The corners are inclusive, so x1 equal to the extent is already outside. All checks precede
  // the first write, so a refused crop changes nothing.
  if (x1 >= dim[0].extent || y1 >= dim[1].extent) return false;
  // Moves the origin without copying pixels; strides stay as they were. Cropping a 10 by 8 image
  // with stride 10 to (2, 1)-(5, 4) advances host by 12 and leaves 4 by 4. A further crop counts
  // from this new origin.
  buffer->host += int64_t{y0} * dim[1].stride + int64_t{x0} * dim[0].stride;
  dim[0].extent = x1 - x0 + 1;
  dim[1].extent = y1 - y0 + 1;
  return true;
}

}  // namespace internal
}  // namespace lumora_vision::image
