/*
 * Turns pixel buffers and still images into packed 8-bit gray or 32-bit RGBA rows. For a pixel
 * buffer, the format and plane count are checked first, then PlaneHolds confirms that sizes,
 * stride and byte count agree, and only then is the output allocated and filled. The row loops
 * have no bounds checks of their own and rely on that order. Input rows advance by the plane's
 * stride, output rows by the width alone. Still images go through hasBitmap instead, and nothing
 * is kept between calls.
 */
#include "platform/image_utility.h"

#include <algorithm>

namespace {

// The weights sum to 256, so the shift divides them out and equal channels come back unchanged;
// adding 128 rounds to nearest. Pure red gives (77 * 255 + 128) >> 8 = 77 and white gives 255, so
// byte inputs always fit the result.
uint8_t Luma(int r, int g, int b) {
  return static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

// Whether `plane` holds `width` x `height` elements of `bytesPerElement`
// bytes within its rows.
bool PlaneHolds(const VRQPixelBuffer::Plane& plane, int width, int height,
                int bytesPerElement) {
  // A positive height also keeps height - 1 below from turning into a huge unsigned number.
  if (width <= 0 || height <= 0 || plane.bytesPerRow <= 0) return false;
  // Widened before multiplying, because a width near INT_MAX times 4 would overflow an int.
  const uint64_t rowBytes = static_cast<uint64_t>(width) * bytesPerElement;
  if (static_cast<uint64_t>(plane.bytesPerRow) < rowBytes) return false;
  // The last row needs no padding: two rows of 8 bytes at stride 12 take 12 + 8 = 20 bytes, not
  // 24.
  const uint64_t needed =
      static_cast<uint64_t>(plane.bytesPerRow) * (height - 1) + rowBytes;
  return plane.bytes.size() >= needed;
}

// Byte offsets of red, green and blue in a 32-bit pixel of `format`.
bool ChannelOrder(uint32_t format, int* r, int* g, int* b) {
  switch (format) {
    case kVRQPixelFormat32BGRA:
      *r = 2;
      *g = 1;
      *b = 0;
      return true;
    case kVRQPixelFormat32RGBA:
      *r = 0;
      *g = 1;
      *b = 2;
      return true;
    case kVRQPixelFormat32ARGB:
      *r = 1;
      *g = 2;
      *b = 3;
      return true;
    default:
      return false;
  }
}

// The full-range and video-range codes differ only in bit 0x10, so clearing it maps both to the
// full-range one.
bool IsBiPlanar420(uint32_t format) {
  return (format & ~0x10u) == kVRQPixelFormat420FullRange;
}

// Chroma can push a channel outside a byte; without the clamp, the cast would wrap 433 to 177.
uint8_t Clamp(int value) {
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

std::optional<VRQImageUtility::GrayData> VRQImageUtility::grayPixelDataFromBGRA(
    const VRQPixelBuffer* buffer) {
  if (buffer == nullptr || buffer->pixelFormat() != kVRQPixelFormat32BGRA ||
      buffer->planes().size() != 1) {
    return std::nullopt;
  }
  const auto& plane = buffer->planes()[0];
  const int width = buffer->width();
  const int height = buffer->height();
  if (!PlaneHolds(plane, width, height, 4)) return std::nullopt;
  GrayData gray(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row =
        plane.bytes.data() + static_cast<size_t>(y) * plane.bytesPerRow;
    uint8_t* out = gray.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x)
      out[x] = Luma(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
  }
  return gray;
}

std::optional<VRQImageUtility::GrayData>
VRQImageUtility::grayPixelDataFromYCbCr(const VRQPixelBuffer* buffer) {
  if (buffer == nullptr || !IsBiPlanar420(buffer->pixelFormat()) ||
      buffer->planes().size() != 2) {
    return std::nullopt;
  }
  const auto& plane = buffer->planes()[0];
  const int width = buffer->width();
  const int height = buffer->height();
  // Only the luma plane is measured, so a short chroma plane does not stop this conversion.
  if (!PlaneHolds(plane, width, height, 1)) return std::nullopt;
  GrayData gray(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // Copied row by row because the stride may exceed the width. Video-range values stay
    // unstretched: 16 remains 16 here, while pixelBufferTo32RGBA turns it into 0.
    std::copy_n(plane.bytes.data() + static_cast<size_t>(y) * plane.bytesPerRow,
                width, gray.data() + static_cast<size_t>(y) * width);
  }
  return gray;
}

std::shared_ptr<VRQStillImage> VRQImageUtility::pixelBufferTo32RGBA(
    const VRQPixelBuffer* buffer) {
  if (buffer == nullptr || buffer->planes().empty()) return nullptr;
  const int width = buffer->width();
  const int height = buffer->height();
  const auto& planes = buffer->planes();
  std::vector<uint8_t> rgba;
  int r = 0, g = 0, b = 0;
  // A false answer only means the format is not packed 32-bit; the 4:2:0 branch still gets its
  // turn.
  if (ChannelOrder(buffer->pixelFormat(), &r, &g, &b)) {
    if (planes.size() != 1 || !PlaneHolds(planes[0], width, height, 4))
      return nullptr;
    rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = planes[0].bytes.data() +
                           static_cast<size_t>(y) * planes[0].bytesPerRow;
      uint8_t* out = rgba.data() + static_cast<size_t>(y) * width * 4;
      for (int x = 0; x < width; ++x) {
        out[4 * x] = row[4 * x + r];
        out[4 * x + 1] = row[4 * x + g];
        out[4 * x + 2] = row[4 * x + b];
        // The source's alpha is dropped and every pixel becomes opaque.
        out[4 * x + 3] = 255;
      }
    }
  } else if (IsBiPlanar420(buffer->pixelFormat())) {
    // An odd size rounds up so that the last column or row has its own chroma: width 3 needs 2
    // pairs. Halving first avoids the overflow of width + 1 at INT_MAX.
    const int chromaWidth = width / 2 + width % 2;
    const int chromaHeight = height / 2 + height % 2;
    if (planes.size() != 2 || !PlaneHolds(planes[0], width, height, 1) ||
        !PlaneHolds(planes[1], chromaWidth, chromaHeight, 2)) {
      return nullptr;
    }
    // Video-range luma loses its offset of 16 and is scaled by 298 / 256, so 16 becomes 0 and 235
    // becomes (219 * 298 + 128) >> 8 = 255.
    const bool fullRange = buffer->pixelFormat() == kVRQPixelFormat420FullRange;
    rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      const uint8_t* luma = planes[0].bytes.data() +
                            static_cast<size_t>(y) * planes[0].bytesPerRow;
      const uint8_t* chroma =
          planes[1].bytes.data() +
          static_cast<size_t>(y / 2) * planes[1].bytesPerRow;
      uint8_t* out = rgba.data() + static_cast<size_t>(y) * width * 4;
      for (int x = 0; x < width; ++x) {
        // BT.601 in fixed point (scaled by 256).
        const int luma256 = fullRange ? luma[x] * 256 : (luma[x] - 16) * 298;
        // Pixels 0 and 1 share the bytes at 0 and 1, pixels 2 and 3 those at 2 and 3. Subtracting
        // 128 makes the neutral value 0, which leaves a pixel gray.
        const int cb = chroma[2 * (x / 2)] - 128;
        const int cr = chroma[2 * (x / 2) + 1] - 128;
        out[4 * x] = Clamp((luma256 + 359 * cr + 128) >> 8);
        out[4 * x + 1] = Clamp((luma256 - 88 * cb - 183 * cr + 128) >> 8);
        out[4 * x + 2] = Clamp((luma256 + 454 * cb + 128) >> 8);
        out[4 * x + 3] = 255;
      }
    }
  } else {
    return nullptr;
  }
  return std::make_shared<VRQStillImage>(width, height, 4, std::move(rgba),
                                         VRQColorModel::kRGB);
}

std::optional<VRQImageUtility::GrayData> VRQImageUtility::grayPixelData(
    const VRQStillImage* image, int orientation, double* width,
    double* height) {
  if (image == nullptr || !image->hasBitmap() || orientation != 1)
    return std::nullopt;
  const int w = image->width();
  const int h = image->height();
  const size_t count = static_cast<size_t>(w) * h;
  const uint8_t* pixels = image->pixels().data();
  GrayData gray(count);
  if (image->bytesPerPixel() == 1) {
    std::copy_n(pixels, count, gray.data());
  } else {
    // hasBitmap admits only 1 or 4 bytes per pixel, so these pixels have four bytes, red first;
    // alpha is ignored.
    for (size_t i = 0; i < count; ++i) {
      gray[i] = Luma(pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2]);
    }
  }
  // Written only on success, so a refused image leaves the caller's sizes untouched.
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return gray;
}
