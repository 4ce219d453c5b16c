// What the runtime does when a fatal log message is about to end the process:
// it marks the process as dying and keeps a copy of the message, which can be
// printed again later (for example after other output has buried it). Also
// the process-wide mark that the logging flags have been parsed.
#ifndef BASE_FATAL_LOG_H_
#define BASE_FATAL_LOG_H_

#include "absl/base/config.h"
#include "base/log_sink.h"

// Called by the logging core for every fatal message, before anything else
// happens to it.
extern "C" void ABSL_INTERNAL_C_SYMBOL(AbslInternalOnFatalLogMessage)(
    const absl::LogEntry& entry);

namespace base_logging::logging_internal {

// Writes the kept fatal message to standard error again, if there is one.
void ReprintFatalMessage();

void SetLoggingFlagsParsed();
bool LoggingFlagsParsed();

}  // namespace base_logging::logging_internal

#endif  // BASE_FATAL_LOG_H_
