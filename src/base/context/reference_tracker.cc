#include "base/context/reference_tracker.h"

#include "absl/base/attributes.h"
#include "absl/base/internal/raw_logging.h"
#include "base/current_stack_trace.h"

namespace base {

// Not inlined, so that the stack starts at the caller that takes the reference.
ABSL_ATTRIBUTE_NOINLINE void ReferenceTracker::Ref(const void* referrer) {
  // The stack is taken before the lock, so the lock is held only briefly.
  // Abseil's packaged x86-64 walk follows frame pointers and finds no frames
  // in optimised code.
  void* frames[30];
  const int depth = GetStackFrames(frames, 30, /*skip_count=*/0);
  std::vector<const void*> trace(frames, frames + depth);
  absl::base_internal::SpinLockHolder hold(&lock_);
  if (!references_.emplace(referrer, std::move(trace)).second) {
    ABSL_RAW_LOG(FATAL, "Already have a ref from %p", referrer);
  }
}

void ReferenceTracker::Unref(const void* referrer) {
  absl::base_internal::SpinLockHolder hold(&lock_);
  if (references_.erase(referrer) == 0) ABSL_RAW_LOG(FATAL, "No ref from %p", referrer);
}

void ReferenceTracker::GetReferenceTraces(std::vector<std::vector<const void*>>* traces) const {
  absl::base_internal::SpinLockHolder hold(&lock_);
  for (const auto& [referrer, trace] : references_) traces->push_back(trace);
}

}  // namespace base
