/*
 * Lends out the most recently returned idle image, or a new one, and keeps returned images under
 * one mutex while count and byte limits allow.
 */
#include "pelindor/mobile/image/bw_image_pool.h"

#include <utility>

namespace pelindor {

BwImagePool::Lease BwImagePool::Acquire() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<BwImage> image = std::move(idle_.back().image);
      idle_bytes_ -= idle_.back().bytes;
      idle_.pop_back();
      return Lease(this, std::move(image));
    }
  }
  return Lease(this, std::make_unique<BwImage>());
}

size_t BwImagePool::IdleCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_.size();
}

void BwImagePool::Release(std::unique_ptr<BwImage> image) {
  // A moved-from lease still runs its destructor and passes null here.
  if (image == nullptr) return;
  const size_t bytes = image->ReservedBytes();
  if (bytes > kMaxKeptBytes) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Four idle images of 4 MiB each reach the byte limit, so a fifth is freed.
  if (idle_.size() < kMaxIdle && idle_bytes_ + bytes <= kMaxIdleBytes) {
    idle_.push_back({std::move(image), bytes});
    idle_bytes_ += bytes;
  }
}

}  // namespace pelindor
