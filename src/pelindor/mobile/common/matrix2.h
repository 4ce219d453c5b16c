// A row-major two-dimensional array (row stride = width) that either owns its
// elements or views someone else's: the source and target of warps.
#ifndef PELINDOR_MOBILE_COMMON_MATRIX2_H_
#define PELINDOR_MOBILE_COMMON_MATRIX2_H_

#include <cstddef>
#include <utility>

#include "base/logging.h"

namespace pelindor {

template <typename T>
class Matrix2 {
 public:
  Matrix2() = default;
  // An owned matrix of zeros.
  Matrix2(int width, int height) { Reset(width, height); }
  // A view of width × height elements at `data`, which must outlive it.
  Matrix2(int width, int height, T* data)
      : width_(width), height_(height), data_(data), owned_(false) {
    CHECK(width >= 0 && height >= 0);
    CHECK(data != nullptr || static_cast<size_t>(width) * height == 0);
  }
  Matrix2(const Matrix2&) = delete;
  Matrix2& operator=(const Matrix2&) = delete;
  Matrix2(Matrix2&& other) noexcept { *this = std::move(other); }
  Matrix2& operator=(Matrix2&& other) noexcept {
    if (this != &other) {
      Free();
      width_ = std::exchange(other.width_, 0);
      height_ = std::exchange(other.height_, 0);
      data_ = std::exchange(other.data_, nullptr);
      owned_ = std::exchange(other.owned_, false);
    }
    return *this;
  }
  ~Matrix2() { Free(); }

  // Drops the current elements and owns width × height new zero elements.
  void Reset(int width, int height) {
    CHECK(width >= 0 && height >= 0);
    Free();
    width_ = width;
    height_ = height;
    data_ = new T[static_cast<size_t>(width) * height]();
    owned_ = true;
  }

  int width() const { return width_; }
  int height() const { return height_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  bool owns_data() const { return owned_; }

  T& operator()(int x, int y) { return data_[static_cast<size_t>(y) * width_ + x]; }
  const T& operator()(int x, int y) const {
    return data_[static_cast<size_t>(y) * width_ + x];
  }

 private:
  void Free() {
    if (owned_) delete[] data_;
    data_ = nullptr;
    owned_ = false;
  }

  int width_ = 0;
  int height_ = 0;
  T* data_ = nullptr;
  bool owned_ = false;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_MATRIX2_H_
