// An interleaved 8-bit RGB or RGBA image that views caller memory or owns
// its pixels, described by a Halide buffer so the image kernels can crop,
// resize, turn, mirror and convert it.
#ifndef LUMORA_VISION_IMAGE_RGB_BUFFER_H_
#define LUMORA_VISION_IMAGE_RGB_BUFFER_H_

#include <cstdint>
#include <memory>

#include "HalideRuntime.h"
#include "lumora_vision/image/image_description.h"

namespace lumora_vision::image {

class GrayBuffer;
class YuvBuffer;

// Three dimensions: x (stride = channels), y (the row stride in bytes) and
// the channel (stride 1, 3 channels or 4 with alpha). The conversions read
// channels 0, 1, 2 as red, green, blue and write channel 3 as alpha.
class RgbBuffer {
 public:
  // A view of a dense image, row stride = channels x width. Nothing is
  // checked here; the kernels reject shapes they cannot work on.
  RgbBuffer(uint8_t* data, int width, int height, bool alpha);
  // A view with the given row stride in bytes.
  RgbBuffer(uint8_t* data, int width, int height, int stride, bool alpha);
  // Owns width x height x channels uninitialised bytes, dense.
  RgbBuffer(int width, int height, bool alpha);

  // A copy describes the same pixels and owns none of them.
  RgbBuffer(const RgbBuffer& other);
  RgbBuffer& operator=(const RgbBuffer& other);
  // A move takes over the owned pixels; the source keeps describing them
  // but owns nothing.
  RgbBuffer(RgbBuffer&& other) noexcept;
  RgbBuffer& operator=(RgbBuffer&& other) noexcept;
  ~RgbBuffer();

  // Describes `data` as a dense interleaved image; owned pixels, if any,
  // stay owned.
  void Initialize(uint8_t* data, int width, int height, bool alpha);

  // Crops in place to the inclusive rectangle (x0, y0)-(x1, y1); false,
  // with nothing changed, when a corner lies outside the image.
  [[nodiscard]] bool Crop(int x0, int y0, int x1, int y1);
  // Resamples bilinearly into dst's full extent. False, with nothing
  // written, when dst has more channels than this image.
  [[nodiscard]] bool Resize(RgbBuffer* dst) const;
  // Turns by 90, 180 or 270 degrees (other angles copy) into dst.
  [[nodiscard]] bool Rotate(int angle, RgbBuffer* dst) const;
  [[nodiscard]] bool FlipHorizontally(RgbBuffer* dst) const;
  [[nodiscard]] bool FlipVertically(RgbBuffer* dst) const;
  // Luma and half-size chroma (from the top-left pixel of each 2 x 2 block).
  [[nodiscard]] bool Convert(YuvBuffer* dst) const;
  // Luma only; dst may be smaller than this image.
  [[nodiscard]] bool Convert(GrayBuffer* dst) const;
  // Between 3 and 4 channels: an added alpha is opaque, a dropped one lost.
  [[nodiscard]] bool Convert(RgbBuffer* dst) const;

  int width() const { return buffer_.dim(0).extent(); }
  int height() const { return buffer_.dim(1).extent(); }
  int stride() const { return buffer_.dim(1).stride(); }
  int channels() const { return buffer_.dim(2).extent(); }
  uint8_t* data() const { return buffer_.data(); }

  // The description the kernels receive.
  halide_buffer_t* raw_buffer() { return buffer_.raw_buffer(); }
  const halide_buffer_t* raw_buffer() const { return buffer_.raw_buffer(); }

 private:
  void Describe(uint8_t* data, int width, int height, int stride, bool alpha);

  std::unique_ptr<uint8_t[]> owned_pixels_;
  internal::ImageDescription buffer_;
};

}  // namespace lumora_vision::image

#endif  // LUMORA_VISION_IMAGE_RGB_BUFFER_H_
