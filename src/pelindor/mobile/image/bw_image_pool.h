// Binary images lent out for one recognition and taken back with their
// memory, so that the crops of a stream of scans binarize and build their
// run-length rows without allocating. One pool may serve several threads.
#ifndef PELINDOR_MOBILE_IMAGE_BW_IMAGE_POOL_H_
#define PELINDOR_MOBILE_IMAGE_BW_IMAGE_POOL_H_

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {

class BwImagePool {
 public:
  // Images holding more memory than this are freed when returned: a whole
  // camera frame read once should not stay resident for the small crops.
  static constexpr size_t kMaxKeptBytes = size_t{4} << 20;
  // At most this many idle images are kept, holding at most kMaxIdleBytes
  // together. A scan keeps the binary images of every detection's crop
  // until all its detections have been read, a few per crop; fewer would
  // send each scan's later crops to the allocator again.
  static constexpr size_t kMaxIdle = 16;
  static constexpr size_t kMaxIdleBytes = 4 * kMaxKeptBytes;

  // An image on loan; returned to its pool when the lease ends.
  class Lease {
   public:
    Lease(BwImagePool* pool, std::unique_ptr<BwImage> image)
        : pool_(pool), image_(std::move(image)) {}
    Lease(Lease&& other) noexcept : pool_(other.pool_), image_(std::move(other.image_)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_->Release(std::move(image_)); }

    BwImage& operator*() const { return *image_; }
    BwImage* operator->() const { return image_.get(); }

   private:
    BwImagePool* pool_;
    std::unique_ptr<BwImage> image_;
  };

  // An idle image, or a new empty one. Its content is whatever its last
  // user left: callers Reset it (the binarizers do) before use.
  Lease Acquire();

  // The number of idle images.
  size_t IdleCount();

 private:
  void Release(std::unique_ptr<BwImage> image);

  struct Idle {
    std::unique_ptr<BwImage> image;
    size_t bytes;
  };

  std::mutex mutex_;
  std::vector<Idle> idle_;
  // The bytes the idle images hold together.
  size_t idle_bytes_ = 0;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_IMAGE_BW_IMAGE_POOL_H_
