// Image containers: a header describing interleaved pixel rows, a view over
// caller memory and a buffer that owns its header and rows.
#ifndef IMAGE_WIMAGE_WIMAGE_H_
#define IMAGE_WIMAGE_WIMAGE_H_

#include <cstdint>
#include <cstring>
#include <memory>

#include "base/logging.h"

// The header of an image: sample (x, y, c) of sample type T lies at byte
// y * rowStride + (x * nChannels + c) * sizeof(T) from imageData.
struct WImageData {
  uint8_t* imageData = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t nChannels = 0;
  int32_t rowStride = 0;
  // Bits per sample.
  int32_t depth = 0;
};

// A header made by WImageDataUtil::TryAllocate: it owns imageData.
struct WImageAllocatedData : WImageData {
  int64_t allocatedSize = 0;
};

// Plain heap allocation of header rows.
struct WImageStdAllocator {
  static uint8_t* Allocate(size_t size) { return std::allocator<uint8_t>().allocate(size); }
  static void Free(uint8_t* data, size_t size) { std::allocator<uint8_t>().deallocate(data, size); }
};

class WImageDataUtil {
 public:
  static constexpr int64_t kMaxRowSize = 2147483647;

  // Fills `header` for packed rows; false when the row size overflows.
  static bool InitImageHeader(int width, int height, int nchannels, int depth,
                              WImageData* header) {
    const int64_t row_size = RowSize(width, nchannels, depth);
    if (row_size < 0 || row_size >= kMaxRowSize) return false;
    header->width = width;
    header->height = height;
    header->nChannels = nchannels;
    header->depth = depth;
    header->rowStride = static_cast<int32_t>(row_size);
    return true;
  }

  // Sizes (or resizes) an allocated header and its rows, which grow but
  // never shrink; rows are not cleared. False for negative sizes, a row of
  // 2^31 - 1 bytes or more, or rows that cannot be had; a header this call
  // created is then freed and *image_ptr set to null.
  template <typename Allocator>
  static bool TryAllocate(int width, int height, int nchannels, int depth,
                          WImageAllocatedData** image_ptr) {
    const int64_t row_size = RowSize(width, nchannels, depth);
    if (width < 0 || height < 0 || nchannels < 0 || row_size < 0 || row_size >= kMaxRowSize) {
      return false;
    }
    WImageAllocatedData* image = *image_ptr;
    if (image == nullptr) image = new WImageAllocatedData;
    image->width = width;
    image->height = height;
    image->nChannels = nchannels;
    image->depth = depth;
    image->rowStride = static_cast<int32_t>(row_size);
    const int64_t size = static_cast<int64_t>(height) * row_size;
    if (size > image->allocatedSize || image->imageData == nullptr) {
      FreeRows<Allocator>(image);
      // An empty image still gets a block, so that it is a valid image.
      const int64_t block = size > 0 ? size : 1;
      image->imageData = Allocator::Allocate(static_cast<size_t>(block));
      image->allocatedSize = block;
    }
    if (image->imageData == nullptr) {
      delete image;
      *image_ptr = nullptr;
      return false;
    }
    *image_ptr = image;
    return true;
  }

  template <typename Allocator>
  static void Release(WImageAllocatedData** image_ptr) {
    if (*image_ptr == nullptr) return;
    FreeRows<Allocator>(*image_ptr);
    delete *image_ptr;
    *image_ptr = nullptr;
  }

 private:
  static int64_t RowSize(int width, int nchannels, int depth) {
    return static_cast<int64_t>(width) * nchannels * (depth / 8);
  }

  template <typename Allocator>
  static void FreeRows(WImageAllocatedData* image) {
    if (image->imageData != nullptr) {
      Allocator::Free(image->imageData, static_cast<size_t>(image->allocatedSize));
    }
    image->imageData = nullptr;
    image->allocatedSize = 0;
  }
};

// An image of sample type T described by a header it does not own.
template <typename T>
class WImage {
 public:
  virtual ~WImage() = default;

  static constexpr int Depth() { return 8 * static_cast<int>(sizeof(T)); }

  // Uses `image` as the header; its depth must match T.
  void SetData(WImageData* image) {
    if (image != nullptr) CHECK(Depth() == image->depth);
    image_ = image;
  }

  const WImageData* header() const { return image_; }
  int Width() const { return image_ == nullptr ? 0 : image_->width; }
  int Height() const { return image_ == nullptr ? 0 : image_->height; }
  int Channels() const { return image_ == nullptr ? 0 : image_->nChannels; }
  int RowStride() const { return image_ == nullptr ? 0 : image_->rowStride; }

  T* Row(int y) const {
    return reinterpret_cast<T*>(image_->imageData + static_cast<ptrdiff_t>(y) * image_->rowStride);
  }
  T* At(int x, int y, int c = 0) const { return Row(y) + x * image_->nChannels + c; }

  // Sets every sample to zero.
  void SetZero() {
    if (image_ == nullptr || image_->imageData == nullptr) return;
    const size_t row_bytes = static_cast<size_t>(image_->width) * image_->nChannels * sizeof(T);
    if (static_cast<size_t>(image_->rowStride) == row_bytes) {
      std::memset(image_->imageData, 0, row_bytes * image_->height);
      return;
    }
    for (int y = 0; y < image_->height; ++y) std::memset(Row(y), 0, row_bytes);
  }

 protected:
  WImageData* image_ = nullptr;
};

// An image with C channels.
template <typename T, int C>
class WImageC : public WImage<T> {
 public:
  void SetData(WImageData* image) {
    if (image != nullptr) CHECK(image->nChannels == C);
    WImage<T>::SetData(image);
  }
};

// A view of caller memory, which must outlive it.
template <typename T, int C>
class WImageViewC : public WImageC<T, C> {
 public:
  // `row_step` of 0 or less means packed rows.
  WImageViewC(T* data, int width, int height, int row_step) {
    CHECK(width >= 0 && height >= 0) << "Negative size: width: " << width
                                     << ", height: " << height << ", channels: " << C;
    CHECK(WImageDataUtil::InitImageHeader(width, height, C, WImage<T>::Depth(), &header_))
        << "Dimension are too large and result in overflow. width: " << width
        << ", height: " << height << ", channels: " << C;
    header_.imageData = reinterpret_cast<uint8_t*>(data);
    if (row_step > 0) header_.rowStride = row_step;
    this->SetData(&header_);
  }
  WImageViewC(const WImageViewC&) = delete;
  WImageViewC& operator=(const WImageViewC&) = delete;

 private:
  WImageData header_;
};

// An image that owns its header and rows.
template <typename T, int C, typename Allocator = WImageStdAllocator>
class WImageBufferC : public WImageC<T, C> {
 public:
  WImageBufferC() = default;
  WImageBufferC(int width, int height) { Allocate(width, height); }
  WImageBufferC(const WImageBufferC&) = delete;
  WImageBufferC& operator=(const WImageBufferC&) = delete;
  ~WImageBufferC() override { ReleaseImage(); }

  // Packed rows of width x height pixels, reusing the current rows when they
  // are large enough. Sizes that cannot be allocated end the process.
  void Allocate(int width, int height) {
    WImageAllocatedData* image = allocated_;
    CHECK((WImageDataUtil::TryAllocate<Allocator>(width, height, C, WImage<T>::Depth(), &image)));
    CHECK(image->imageData);
    allocated_ = image;
    this->SetData(allocated_);
  }

  void ReleaseImage() {
    WImageDataUtil::Release<Allocator>(&allocated_);
    this->image_ = nullptr;
  }

 private:
  WImageAllocatedData* allocated_ = nullptr;
};

#endif  // IMAGE_WIMAGE_WIMAGE_H_
