// Records who holds references on an object, with the stack that took each
// one, for hunting reference-count bugs.
#ifndef BASE_CONTEXT_REFERENCE_TRACKER_H_
#define BASE_CONTEXT_REFERENCE_TRACKER_H_

#include <vector>

#include "absl/base/const_init.h"
#include "absl/base/internal/spinlock.h"
#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"

namespace base {

class ReferenceTracker {
 public:
  // Records `referrer` with the caller's stack; a second reference from the
  // same referrer ends the process.
  void Ref(const void* referrer);
  // Forgets `referrer`; ends the process when it holds no reference.
  void Unref(const void* referrer);
  // Appends the stack of every recorded reference.
  void GetReferenceTraces(std::vector<std::vector<const void*>>* traces) const;

 private:
  mutable absl::base_internal::SpinLock lock_{absl::kConstInit,
                                              absl::base_internal::SCHEDULE_KERNEL_ONLY};
  absl::flat_hash_map<const void*, std::vector<const void*>> references_
      ABSL_GUARDED_BY(lock_);
};

}  // namespace base

#endif  // BASE_CONTEXT_REFERENCE_TRACKER_H_
