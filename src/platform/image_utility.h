// Gray conversions of the kit's images: 8-bit luminance of width x height
// bytes, rows packed (row stride = width). Each answers nothing when the
// image is not of the expected kind or its pixels do not fill its sizes.
#ifndef PLATFORM_IMAGE_UTILITY_H_
#define PLATFORM_IMAGE_UTILITY_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/vision_image.h"

class VRQImageUtility {
 public:
  using GrayData = std::vector<uint8_t>;

  // Luma of a 32-bit BGRA buffer.
  static std::optional<GrayData> grayPixelDataFromBGRA(
      const VRQPixelBuffer* buffer);
  // The luma plane of a bi-planar 4:2:0 buffer, as it is.
  static std::optional<GrayData> grayPixelDataFromYCbCr(
      const VRQPixelBuffer* buffer);
  // A 32-bit RGBA still image of a buffer in any format this kit reads
  // (BGRA, RGBA, ARGB, bi-planar 4:2:0).
  static std::shared_ptr<VRQStillImage> pixelBufferTo32RGBA(
      const VRQPixelBuffer* buffer);
  // Luma of a still image; `width` and `height` receive its sizes.
  // Orientation 1 is the upright image, the only one supported.
  static std::optional<GrayData> grayPixelData(const VRQStillImage* image,
                                               int orientation, double* width,
                                               double* height);
};

#endif  // PLATFORM_IMAGE_UTILITY_H_
