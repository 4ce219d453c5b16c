// A counted handle on an object of the statistics library. The object is
// opaque here: only its reference count and its deletion are used.
#ifndef BASE_CONTEXT_VANDREL_HANDLE_H_
#define BASE_CONTEXT_VANDREL_HANDLE_H_

#include <atomic>
#include <cstdint>

class VandrelHandle;

namespace base {

// The counted object behind a handle; made with a count of 1.
class VandrelObject {
 public:
  VandrelObject() = default;
  VandrelObject(const VandrelObject&) = delete;
  VandrelObject& operator=(const VandrelObject&) = delete;
  virtual ~VandrelObject();

  int64_t ref_count() const { return ref_count_.load(std::memory_order_acquire); }

 private:
  friend class ::VandrelHandle;
  std::atomic<int64_t> ref_count_{1};
};

}  // namespace base

class VandrelHandle {
 public:
  // What a released handle slot holds once its owner is destroyed, so that a
  // use after destruction shows in a crash report.
  static constexpr uintptr_t kDestroyedMarker = 0xFFFFFFFFF00BAD00u;

  VandrelHandle() = default;
  // Takes over the creation reference of `object` (which may be null).
  static VandrelHandle Adopt(base::VandrelObject* object);

  VandrelHandle(const VandrelHandle& other);
  VandrelHandle(VandrelHandle&& other) noexcept;
  VandrelHandle& operator=(const VandrelHandle& other);
  VandrelHandle& operator=(VandrelHandle&& other) noexcept;
  ~VandrelHandle();

  base::VandrelObject* get() const { return object_; }
  bool empty() const { return object_ == nullptr; }
  void Swap(VandrelHandle* other);
  // Releases the reference and leaves the handle empty.
  void Reset();

 private:
  static void Ref(base::VandrelObject* object);
  static void Unref(base::VandrelObject* object);

  base::VandrelObject* object_ = nullptr;
};

#endif  // BASE_CONTEXT_VANDREL_HANDLE_H_
