// An allocator whose containers leave the new elements of a resize without a
// value default-initialised, which for bytes and numbers means unwritten:
// for buffers that are written whole right after they grow, where the zero
// fill of std::allocator was a pass over memory that nothing reads.
#ifndef PELINDOR_MOBILE_COMMON_UNINITIALIZED_ALLOCATOR_H_
#define PELINDOR_MOBILE_COMMON_UNINITIALIZED_ALLOCATOR_H_

#include <memory>
#include <new>
#include <utility>

namespace pelindor {

template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };

  UninitializedAllocator() = default;
  template <typename U>
  explicit UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_UNINITIALIZED_ALLOCATOR_H_
