// An 8-bit gray image that views caller memory or owns its pixels,
// described by a Halide buffer so the image kernels can read and write it.
#ifndef LUMORA_VISION_IMAGE_GRAY_BUFFER_H_
#define LUMORA_VISION_IMAGE_GRAY_BUFFER_H_

#include <cstdint>
#include <memory>

#include "HalideRuntime.h"
#include "lumora_vision/image/image_description.h"

namespace lumora_vision::image {

class GrayBuffer {
 public:
  // A view of `data` with the given row stride in bytes. Nothing is
  // checked here; the kernels reject shapes they cannot work on.
  GrayBuffer(uint8_t* data, int width, int height, int stride);
  // A view with row stride = width.
  GrayBuffer(uint8_t* data, int width, int height);
  // Owns width x height uninitialised bytes, row stride = width.
  GrayBuffer(int width, int height);

  // A copy describes the same pixels and owns none of them.
  GrayBuffer(const GrayBuffer& other);
  GrayBuffer& operator=(const GrayBuffer& other);
  // A move takes over the owned pixels; the source keeps describing them
  // but owns nothing.
  GrayBuffer(GrayBuffer&& other) noexcept;
  GrayBuffer& operator=(GrayBuffer&& other) noexcept;
  ~GrayBuffer();

  // Describes `data` as a width x height plane with the given row stride;
  // owned pixels, if any, stay owned.
  void Initialize(uint8_t* data, int width, int height, int stride);

  // Hands the owned pixel block to the caller (null for a view); the
  // description stays.
  std::unique_ptr<uint8_t[]> ReleasePixels();

  // Crops in place to the inclusive rectangle (x0, y0)-(x1, y1); false,
  // with nothing changed, when a corner lies outside the image.
  [[nodiscard]] bool Crop(int x0, int y0, int x1, int y1);
  // Resamples this image bilinearly into dst's full extent.
  [[nodiscard]] bool Resize(GrayBuffer* dst) const;
  // Turns by 90, 180 or 270 degrees (other angles copy) into dst.
  [[nodiscard]] bool Rotate(int angle, GrayBuffer* dst) const;
  [[nodiscard]] bool FlipHorizontally(GrayBuffer* dst) const;
  [[nodiscard]] bool FlipVertically(GrayBuffer* dst) const;

  int width() const { return buffer_.dim(0).extent(); }
  int height() const { return buffer_.dim(1).extent(); }
  int stride() const { return buffer_.dim(1).stride(); }
  uint8_t* data() const { return buffer_.data(); }

  // The description the kernels receive.
  halide_buffer_t* raw_buffer() { return buffer_.raw_buffer(); }
  const halide_buffer_t* raw_buffer() const { return buffer_.raw_buffer(); }

 private:
  std::unique_ptr<uint8_t[]> owned_pixels_;
  internal::ImageDescription buffer_;
};

namespace internal {

// Crops a 2-dimensional descriptor in place to (x0, y0)-(x1, y1), moving
// its host pointer; mins and strides stay. False, with nothing changed,
// when a corner lies outside it.
bool crop_buffer(int x0, int y0, int x1, int y1, halide_buffer_t* buffer);

}  // namespace internal
}  // namespace lumora_vision::image

#endif  // LUMORA_VISION_IMAGE_GRAY_BUFFER_H_
