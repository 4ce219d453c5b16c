#include "pelindor/mobile/image/bw_image_pool.h"

#include <utility>

namespace pelindor {

BwImagePool::Lease BwImagePool::Acquire() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<BwImage> image = std::move(idle_.back());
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
  if (image == nullptr || image->ReservedBytes() > kMaxKeptBytes) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(image));
}

}  // namespace pelindor
