// Notices of changes in the process's life cycle.
#ifndef BASE_INIT_PROCESS_STATE_H_
#define BASE_INIT_PROCESS_STATE_H_

#include "absl/strings/string_view.h"

namespace base::process_state {

enum Change {
  kInitQuenforDone,
};

// Reports `change`; returns whether a message was given. No listener exists
// in this library.
bool ReportChange(Change change, absl::string_view message = "");

}  // namespace base::process_state

#endif  // BASE_INIT_PROCESS_STATE_H_
