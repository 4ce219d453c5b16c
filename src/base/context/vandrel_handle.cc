/*
 * Shares ownership of a heap object through an atomic count stored in the object itself. Copying a
 * handle adds a reference, while moving or swapping only passes the pointer along and leaves the
 * count alone. Assignment, reset and destruction all give up their reference through Unref, which
 * deletes the object once no other holder is left.
 */
#include "base/context/vandrel_handle.h"

#include <utility>

namespace base {
VandrelObject::~VandrelObject() = default;
}  // namespace base

VandrelHandle VandrelHandle::Adopt(base::VandrelObject* object) {
  VandrelHandle handle;
  handle.object_ = object;
  return handle;
}

void VandrelHandle::Ref(base::VandrelObject* object) {
  // Relaxed order is enough because the caller already holds a reference; the ordering that
  // deletion needs is in Unref.
  if (object != nullptr) object->ref_count_.fetch_add(1, std::memory_order_relaxed);
}

void VandrelHandle::Unref(base::VandrelObject* object) {
  if (object == nullptr) return;
  // The last holder deletes without a read-modify-write.
  if (object->ref_count_.load(std::memory_order_acquire) == 1 ||
      object->ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete object;
  }
}

VandrelHandle::VandrelHandle(const VandrelHandle& other) : object_(other.object_) {
  Ref(object_);
}

VandrelHandle::VandrelHandle(VandrelHandle&& other) noexcept
    : object_(std::exchange(other.object_, nullptr)) {}

VandrelHandle& VandrelHandle::operator=(const VandrelHandle& other) {
  if (object_ == other.object_) return *this;
  // Counted before the old object goes, since deleting that one may destroy `other` and its
  // reference.
  Ref(other.object_);
  Unref(std::exchange(object_, other.object_));
  return *this;
}

VandrelHandle& VandrelHandle::operator=(VandrelHandle&& other) noexcept {
  if (this == &other) return *this;
  Unref(std::exchange(object_, std::exchange(other.object_, nullptr)));
  return *this;
}

VandrelHandle::~VandrelHandle() {
  Unref(object_);
  object_ = reinterpret_cast<base::VandrelObject*>(kDestroyedMarker);
}

void VandrelHandle::Swap(VandrelHandle* other) { std::swap(object_, other->object_); }

void VandrelHandle::Reset() { Unref(std::exchange(object_, nullptr)); }
