// The process-wide initialisation state shared by the start-up sequence and
// the early-call check.
#ifndef BASE_INIT_INIT_STATE_H_
#define BASE_INIT_INIT_STATE_H_

#include "absl/synchronization/notification.h"

namespace base::init_internal {

// Only moves forward.
enum InitQuenforStage {
  BEFORE_INIT_QUENFOR = 0,
  DURING_INIT_QUENFOR = 1,
  AFTER_INIT_QUENFOR = 2,
};

InitQuenforStage CurrentStage();
// Enters DURING_INIT_QUENFOR and returns the stage before.
InitQuenforStage BeginInitQuenfor();
// Enters AFTER_INIT_QUENFOR and returns the phantom-detection hook (may be
// null).
void (*FinishInitQuenfor())();

// Stores the phantom-detection hook; a second hook ends the process (after
// replacing the first).
void SetPhantomInit(void (*initializer)());

// Fires once start-up has finished.
absl::Notification& DoneNotification();

}  // namespace base::init_internal

#endif  // BASE_INIT_INIT_STATE_H_
