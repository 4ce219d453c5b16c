// An 8-bit YUV image: a luma plane with a two-channel chroma image at half
// resolution (odd sizes rounded up, one chroma sample per 2 x 2 luma
// block), viewing caller memory or owning its pixels, described by Halide
// buffers so the image kernels can crop, resize, turn, mirror and convert
// it.
#ifndef LUMORA_VISION_IMAGE_YUV_BUFFER_H_
#define LUMORA_VISION_IMAGE_YUV_BUFFER_H_

#include <cstdint>
#include <memory>

#include "HalideRuntime.h"
#include "lumora_vision/image/image_description.h"

namespace lumora_vision::image {

class RgbBuffer;

// The luma is x {width, stride 1}, y {height, row stride}; the chroma is
// x {(width + 1) / 2, pixel stride}, y {(height + 1) / 2, row stride},
// channel {2, channel stride} with channel 0 V and channel 1 U.
class YuvBuffer {
 public:
  // Layouts of a single-block image: the dense luma plane, then the chroma.
  // The values are the FourCC codes read as little-endian integers.
  enum class Format : uint32_t {
    // A V plane, then a U plane, each (width + 1) / 2 by (height + 1) / 2.
    YV12 = 0x32315659,
    // One plane of interleaved V, U pairs.
    NV21 = 0x3132564e,
  };

  // A view of separate planes. The chroma starts at `v` and reaches the U
  // samples `u - v` bytes further, so planar (pixel stride 1), semi-planar
  // (pixel stride 2) and other layouts with one pixel and row stride for
  // both chroma channels fit. Nothing is checked here; the kernels reject
  // shapes they cannot work on.
  YuvBuffer(uint8_t* y, uint8_t* u, uint8_t* v, int width, int height,
            int y_row_stride, int uv_row_stride, int uv_pixel_stride);
  // A view of one block laid out as `format`.
  YuvBuffer(uint8_t* data, int width, int height, Format format);
  // Owns width x height + 2 x ((width + 1) / 2) x ((height + 1) / 2)
  // uninitialised bytes laid out as `format`.
  YuvBuffer(int width, int height, Format format);

  // A copy describes the same pixels and owns none of them.
  YuvBuffer(const YuvBuffer& other);
  YuvBuffer& operator=(const YuvBuffer& other);
  // A move takes over the owned pixels; the source keeps describing them
  // but owns nothing.
  YuvBuffer(YuvBuffer&& other) noexcept;
  YuvBuffer& operator=(YuvBuffer&& other) noexcept;
  ~YuvBuffer();

  // Describes `data` as one block laid out as `format`; owned pixels, if
  // any, stay owned. A format that is neither YV12 nor NV21 describes the
  // luma only and leaves the chroma empty, so every kernel refuses it.
  void Initialize(uint8_t* data, int width, int height, Format format);

  // Crops in place to the inclusive luma rectangle (x0, y0)-(x1, y1) and
  // the chroma samples it starts in. False, with nothing changed, for an
  // odd left or top coordinate or a corner outside the luma or chroma.
  [[nodiscard]] bool Crop(int x0, int y0, int x1, int y1);
  // Resamples luma and chroma bilinearly into dst's full extent.
  [[nodiscard]] bool Resize(YuvBuffer* dst) const;
  // Turns by 90, 180 or 270 degrees (other angles copy) into dst.
  [[nodiscard]] bool Rotate(int angle, YuvBuffer* dst) const;
  [[nodiscard]] bool FlipHorizontally(YuvBuffer* dst) const;
  [[nodiscard]] bool FlipVertically(YuvBuffer* dst) const;
  // To RGB (or RGBA with an opaque alpha); with `halve` dst has half the
  // luma size and reads every second luma pixel of every second row.
  [[nodiscard]] bool Convert(bool halve, RgbBuffer* dst) const;

  int width() const { return luma_.dim(0).extent(); }
  int height() const { return luma_.dim(1).extent(); }

  // The descriptions the kernels receive.
  halide_buffer_t* luma_buffer() { return luma_.raw_buffer(); }
  const halide_buffer_t* luma_buffer() const { return luma_.raw_buffer(); }
  halide_buffer_t* chroma_buffer() { return chroma_.raw_buffer(); }
  const halide_buffer_t* chroma_buffer() const { return chroma_.raw_buffer(); }

 private:
  std::unique_ptr<uint8_t[]> owned_pixels_;
  internal::ImageDescription luma_;
  internal::ImageDescription chroma_;
};

}  // namespace lumora_vision::image

#endif  // LUMORA_VISION_IMAGE_YUV_BUFFER_H_
