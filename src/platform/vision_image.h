// The images an application hands to a scanner: still images, camera pixel
// buffers (32-bit BGRA, bi-planar 4:2:0 Y'CbCr, or any other format), sample
// buffers that carry a pixel buffer, the kit's own image class ZQRImage, and
// VRQVisionImage, the wrapper that scanners accept.
#ifndef PLATFORM_VISION_IMAGE_H_
#define PLATFORM_VISION_IMAGE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/analytics_messages.h"

// Root of the kit's object classes, so that an entry point taking "any
// object" can tell which class it was given.
class VRQObject {
 public:
  virtual ~VRQObject() = default;
};

// Colour-space models of a still image.
enum class VRQColorModel : int32_t {
  kMonochrome = 0,
  kRGB = 1,
  kCMYK = 2,
};

// Four-character pixel formats.
inline constexpr uint32_t kVRQPixelFormat32BGRA = 0x42475241;  // 'BGRA'
inline constexpr uint32_t kVRQPixelFormat32RGBA = 0x52474241;  // 'RGBA'
inline constexpr uint32_t kVRQPixelFormat32ARGB = 0x00000020;
inline constexpr uint32_t kVRQPixelFormat420FullRange = 0x34323066;   // '420f'
inline constexpr uint32_t kVRQPixelFormat420VideoRange = 0x34323076;  // '420v'

// A bitmap of 1 (gray) or 4 (RGBA) bytes per pixel, rows packed.
class VRQStillImage : public VRQObject {
 public:
  VRQStillImage(int width, int height, int bytesPerPixel,
                std::vector<uint8_t> pixels, VRQColorModel colorModel);

  // Whether the image has a bitmap to read: its sizes are positive and its
  // pixels fill them.
  bool hasBitmap() const;
  int width() const { return width_; }
  int height() const { return height_; }
  int bytesPerPixel() const { return bytesPerPixel_; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  VRQColorModel colorModel() const { return colorModel_; }

 private:
  int width_;
  int height_;
  int bytesPerPixel_;
  std::vector<uint8_t> pixels_;
  VRQColorModel colorModel_;
};

class VRQPixelBuffer : public VRQObject {
 public:
  struct Plane {
    std::vector<uint8_t> bytes;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
  };

  VRQPixelBuffer(uint32_t pixelFormat, int width, int height,
                 std::vector<Plane> planes);

  // A one-plane buffer of 4 bytes per pixel in `pixelFormat`'s order;
  // `bytesPerRow` 0 means packed rows. Sizes whose rows do not fit an int,
  // and a negative `bytesPerRow`, make a buffer that scans refuse.
  static std::shared_ptr<VRQPixelBuffer> CreatePacked32(
      uint32_t pixelFormat, int width, int height, std::vector<uint8_t> bytes,
      int bytesPerRow = 0);
  // A luma plane of width x height and a CbCr plane of half the size
  // (rounded up), each with packed rows.
  static std::shared_ptr<VRQPixelBuffer> CreateBiPlanar420(
      bool fullRange, int width, int height, std::vector<uint8_t> luma,
      std::vector<uint8_t> chroma);

  uint32_t pixelFormat() const { return pixelFormat_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<Plane>& planes() const { return planes_; }

 private:
  uint32_t pixelFormat_;
  int width_;
  int height_;
  std::vector<Plane> planes_;
};

class VRQSampleBuffer : public VRQObject {
 public:
  explicit VRQSampleBuffer(std::shared_ptr<VRQPixelBuffer> imageBuffer)
      : imageBuffer_(std::move(imageBuffer)) {}
  // May be null.
  const std::shared_ptr<VRQPixelBuffer>& imageBuffer() const {
    return imageBuffer_;
  }

 private:
  std::shared_ptr<VRQPixelBuffer> imageBuffer_;
};

// The kit's general image class: a still image or a pixel buffer.
class ZQRImage : public VRQObject {
 public:
  explicit ZQRImage(std::shared_ptr<VRQStillImage> image)
      : image_(std::move(image)) {}
  explicit ZQRImage(std::shared_ptr<VRQPixelBuffer> pixelBuffer)
      : pixelBuffer_(std::move(pixelBuffer)) {}

  const std::shared_ptr<VRQStillImage>& image() const { return image_; }
  const std::shared_ptr<VRQPixelBuffer>& pixelBuffer() const {
    return pixelBuffer_;
  }

 private:
  std::shared_ptr<VRQStillImage> image_;
  std::shared_ptr<VRQPixelBuffer> pixelBuffer_;
};

class VRQVisionImage : public VRQObject {
 public:
  explicit VRQVisionImage(std::shared_ptr<VRQStillImage> image)
      : image_(std::move(image)) {}
  explicit VRQVisionImage(std::shared_ptr<VRQSampleBuffer> sampleBuffer)
      : sampleBuffer_(std::move(sampleBuffer)) {}
  explicit VRQVisionImage(std::shared_ptr<VRQPixelBuffer> pixelBuffer)
      : pixelBuffer_(std::move(pixelBuffer)) {}
  // Any of the three may be null.
  VRQVisionImage(std::shared_ptr<VRQStillImage> image,
                 std::shared_ptr<VRQSampleBuffer> sampleBuffer,
                 std::shared_ptr<VRQPixelBuffer> pixelBuffer)
      : image_(std::move(image)),
        sampleBuffer_(std::move(sampleBuffer)),
        pixelBuffer_(std::move(pixelBuffer)) {}

  static std::shared_ptr<VRQVisionImage> initWithMLImage(const ZQRImage& image);

  const std::shared_ptr<VRQStillImage>& image() const { return image_; }
  const std::shared_ptr<VRQSampleBuffer>& sampleBuffer() const {
    return sampleBuffer_;
  }
  const std::shared_ptr<VRQPixelBuffer>& pixelBuffer() const {
    return pixelBuffer_;
  }

  // What usage events record of the image.
  std::shared_ptr<const VRQImageInfo> imageInfoProto() const;

 private:
  std::shared_ptr<VRQStillImage> image_;
  std::shared_ptr<VRQSampleBuffer> sampleBuffer_;
  std::shared_ptr<VRQPixelBuffer> pixelBuffer_;
};

#endif  // PLATFORM_VISION_IMAGE_H_
