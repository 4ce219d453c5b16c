// The calling thread's scheduling record and unit, for the domain's code.
#ifndef BASE_SCHEDULING_THREAD_STATE_H_
#define BASE_SCHEDULING_THREAD_STATE_H_

#include "base/scheduling/domain.h"
#include "base/scheduling_state.h"

namespace base::scheduling::internal {

// The calling thread's record, giving the thread an Abseil identity first
// when it has none.
ThreadSchedulingState* ThreadState();

// The unit the calling thread runs as, or null outside any domain.
SchedulableUnit* CurrentUnit();

// Points the synchronisation hooks at DomainDowncalls; idempotent.
void InstallDomainDowncalls();

}  // namespace base::scheduling::internal

#endif  // BASE_SCHEDULING_THREAD_STATE_H_
