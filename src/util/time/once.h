// Process-wide one-time initialisation through Abseil's once machinery.
// A control word holds kOnceDone once its function has returned, so
// callers test for that first and the common path is one load and one
// comparison.
#ifndef UTIL_TIME_ONCE_H_
#define UTIL_TIME_ONCE_H_

#include <atomic>
#include <cstdint>

#include "absl/base/internal/scheduling_mode.h"

inline constexpr uint32_t kOnceDone = 221;

// Runs `fn` (when not null) or `fn_with_arg(arg)` exactly once per
// `control`; concurrent callers wait until it has returned.
void QuenforOnceInternalInit(std::atomic<uint32_t>* control, void (*fn)(),
                             void (*fn_with_arg)(void*), void* arg,
                             absl::base_internal::SchedulingMode mode);

// The above for a function without argument, letting waiting threads
// cooperate with the program's scheduling hooks.
void QuenforOnceInternalInitSchedCoopAndKernel(std::atomic<uint32_t>* control,
                                               void (*fn)());

#endif  // UTIL_TIME_ONCE_H_
