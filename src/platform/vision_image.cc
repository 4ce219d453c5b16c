#include "platform/vision_image.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace {

// A row length in bytes, or 0 (which no plane can hold) when it is not a
// positive int: sizes near the int range must not wrap into a small stride.
int RowBytesOrInvalid(int64_t bytes) {
  return bytes > 0 && bytes <= std::numeric_limits<int>::max()
             ? static_cast<int>(bytes)
             : 0;
}

// Half of `size`, rounded up, without overflowing at the top of the range.
int HalfRoundedUp(int size) { return size / 2 + size % 2; }

}  // namespace

VRQStillImage::VRQStillImage(int width, int height, int bytesPerPixel,
                             std::vector<uint8_t> pixels,
                             VRQColorModel colorModel)
    : width_(width),
      height_(height),
      bytesPerPixel_(bytesPerPixel),
      pixels_(std::move(pixels)),
      colorModel_(colorModel) {}

bool VRQStillImage::hasBitmap() const {
  if (width_ <= 0 || height_ <= 0) return false;
  if (bytesPerPixel_ != 1 && bytesPerPixel_ != 4) return false;
  const uint64_t needed =
      static_cast<uint64_t>(width_) * height_ * bytesPerPixel_;
  return pixels_.size() >= needed;
}

VRQPixelBuffer::VRQPixelBuffer(uint32_t pixelFormat, int width, int height,
                               std::vector<Plane> planes)
    : pixelFormat_(pixelFormat),
      width_(width),
      height_(height),
      planes_(std::move(planes)) {}

std::shared_ptr<VRQPixelBuffer> VRQPixelBuffer::CreatePacked32(
    uint32_t pixelFormat, int width, int height, std::vector<uint8_t> bytes,
    int bytesPerRow) {
  Plane plane;
  plane.bytes = std::move(bytes);
  plane.width = width;
  plane.height = height;
  // Only 0 asks for packed rows; a negative stride stays invalid, so the
  // buffer is refused when it is read rather than read as packed.
  plane.bytesPerRow =
      bytesPerRow != 0 ? bytesPerRow : RowBytesOrInvalid(int64_t{width} * 4);
  std::vector<Plane> planes;
  planes.push_back(std::move(plane));
  return std::make_shared<VRQPixelBuffer>(pixelFormat, width, height,
                                          std::move(planes));
}

std::shared_ptr<VRQPixelBuffer> VRQPixelBuffer::CreateBiPlanar420(
    bool fullRange, int width, int height, std::vector<uint8_t> luma,
    std::vector<uint8_t> chroma) {
  std::vector<Plane> planes(2);
  planes[0].bytes = std::move(luma);
  planes[0].width = width;
  planes[0].height = height;
  planes[0].bytesPerRow = RowBytesOrInvalid(width);
  planes[1].bytes = std::move(chroma);
  planes[1].width = HalfRoundedUp(width);
  planes[1].height = HalfRoundedUp(height);
  planes[1].bytesPerRow = RowBytesOrInvalid(int64_t{planes[1].width} * 2);
  return std::make_shared<VRQPixelBuffer>(
      fullRange ? kVRQPixelFormat420FullRange : kVRQPixelFormat420VideoRange,
      width, height, std::move(planes));
}

std::shared_ptr<VRQVisionImage> VRQVisionImage::initWithMLImage(
    const ZQRImage& image) {
  if (image.image() != nullptr)
    return std::make_shared<VRQVisionImage>(image.image());
  return std::make_shared<VRQVisionImage>(image.pixelBuffer());
}

std::shared_ptr<const VRQImageInfo> VRQVisionImage::imageInfoProto() const {
  auto info = std::make_shared<VRQImageInfo>();
  if (image_ != nullptr) {
    info->source = VRQImageInfo::Source::kStillImage;
    info->width = image_->width();
    info->height = image_->height();
    return info;
  }
  const VRQPixelBuffer* buffer = pixelBuffer_.get();
  info->source = VRQImageInfo::Source::kPixelBuffer;
  if (sampleBuffer_ != nullptr) {
    info->source = VRQImageInfo::Source::kSampleBuffer;
    buffer = sampleBuffer_->imageBuffer().get();
  }
  if (buffer != nullptr) {
    info->width = buffer->width();
    info->height = buffer->height();
    info->pixelFormat = buffer->pixelFormat();
  }
  return info;
}
