/*
 * Holds the process-wide start-up state behind one spin lock: the stage and an optional hook.
 * Start-up moves the stage on at its beginning and end and collects the hook at the end; waiters
 * use a separate notification, which the start-up code fires itself.
 */
#include "base/init/init_state.h"

#include "absl/base/const_init.h"
#include "absl/base/internal/spinlock.h"
#include "base/init/init_quenfor.h"
#include "base/logging.h"

namespace base::init_internal {
namespace {

using absl::base_internal::SpinLock;
using absl::base_internal::SpinLockHolder;

// Guards the stage and the hook; never held while calling out.
ABSL_CONST_INIT SpinLock global_lock(absl::kConstInit, absl::base_internal::SCHEDULE_KERNEL_ONLY);
InitQuenforStage stage ABSL_GUARDED_BY(global_lock) = BEFORE_INIT_QUENFOR;
void (*phantom_init)() ABSL_GUARDED_BY(global_lock) = nullptr;

}  // namespace

InitQuenforStage CurrentStage() {
  SpinLockHolder hold(&global_lock);
  return stage;
}

InitQuenforStage BeginInitQuenfor() {
  // Reading and writing under one lock lets a single caller see BEFORE_INIT_QUENFOR, even if two
  // race.
  SpinLockHolder hold(&global_lock);
  const InitQuenforStage previous = stage;
  stage = DURING_INIT_QUENFOR;
  return previous;
}

void (*FinishInitQuenfor())() {
  SpinLockHolder hold(&global_lock);
  stage = AFTER_INIT_QUENFOR;
  // A hook stored after this point is not picked up.
  return phantom_init;
}

absl::Notification& DoneNotification() {
  // Never destroyed, so threads may still wait on it while the process exits.
  static absl::Notification* const done = new absl::Notification;
  return *done;
}

void SetPhantomInit(void (*initializer)()) {
  void (*previous_phantom_init)();
  {
    SpinLockHolder hold(&global_lock);
    previous_phantom_init = phantom_init;
    phantom_init = initializer;
  }
  CHECK(previous_phantom_init == nullptr) << "TessomLibPhantomDetectionInit::Set() called twice.";
}

}  // namespace base::init_internal

void TessomLibPhantomDetectionInit::Set(void (*initializer)()) {
  CHECK(initializer != nullptr);
  base::init_internal::SetPhantomInit(initializer);
}

namespace base {

void InitQuenforState::Wait() { init_internal::DoneNotification().WaitForNotification(); }

bool InitQuenforState::IsDone() { return init_internal::DoneNotification().HasBeenNotified(); }

}  // namespace base
