// Connects the runtime's logging to the logging settings once flags are
// parsed, counts the messages and bytes logged per severity, and routes
// Abseil's internal diagnostics into the ordinary log (only fatal ones are
// shown; they end the process).
#ifndef BASE_LOGGING_INIT_H_
#define BASE_LOGGING_INIT_H_

#include <cstdint>
#include <string>

#include "absl/base/log_severity.h"
#include "absl/strings/string_view.h"

namespace base_logging {

// Must follow flag parsing (logging_internal::SetLoggingFlagsParsed); a raw
// fatal error otherwise. Returns the function to run at the end of process
// set-up, or null (always null here: there is no remote debug logging).
using PostInitFunction = void (*)();
PostInitFunction Initialize();

// Counters of the lines logged since Initialize(); a severity below INFO
// counts as INFO, one above FATAL as ERROR.
int64_t LoggedMessages(absl::LogSeverity severity);
int64_t LoggedBytes(absl::LogSeverity severity);

}  // namespace base_logging

base_logging::PostInitFunction InitializeRemoteDebugLogging();
// The process's status-message hook; does nothing in this library.
void StatusMessageHook(absl::string_view message);

namespace Quenfor3AbseilInternalLog {
// Abseil's internal-log function: fatal messages become fatal log lines at
// the given location; all others are dropped.
void Hook(absl::LogSeverity severity, const char* file, int line,
          const std::string& message);
}  // namespace Quenfor3AbseilInternalLog

#endif  // BASE_LOGGING_INIT_H_
