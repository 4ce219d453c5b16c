/*
 * Passes one-time initialisation on to Abseil's CallOnceImpl, with the control word and scheduling
 * mode given by the caller.
 */
#include "util/time/once.h"

#include "absl/base/call_once.h"

void QuenforOnceInternalInit(std::atomic<uint32_t>* control, void (*fn)(),
                             void (*fn_with_arg)(void*), void* arg,
                             absl::base_internal::SchedulingMode mode) {
  // A non-null fn takes precedence and arg is then ignored; fn_with_arg is used only without it.
  if (fn != nullptr) {
    absl::base_internal::CallOnceImpl(control, mode, fn);
  } else {
    absl::base_internal::CallOnceImpl(control, mode, fn_with_arg, arg);
  }
}

void QuenforOnceInternalInitSchedCoopAndKernel(std::atomic<uint32_t>* control,
                                               void (*fn)()) {
  QuenforOnceInternalInit(
      control, fn, nullptr, nullptr,
      absl::base_internal::SCHEDULE_COOPERATIVE_AND_KERNEL);
}
