/*
 * Tells the caller whether a message was supplied with the change.
 */
#include "base/init/process_state.h"

namespace base::process_state {

bool ReportChange(Change /*change*/, absl::string_view message) { return !message.empty(); }

}  // namespace base::process_state
