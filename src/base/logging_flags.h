// The flags that configure logging. Each pushes its value into the logging
// settings (log_globals.h) when it changes and once when the library loads,
// so the defaults below, some taken from the environment, are in force from
// the start. Malformed QUENFOR_LOGTOSTDERR, QUENFOR_ALSOLOGTOSTDERR or
// QUENFOR_STDERRTHRESHOLD stop the process while it loads.
#ifndef BASE_LOGGING_FLAGS_H_
#define BASE_LOGGING_FLAGS_H_

#include <cstdint>
#include <string>

#include "absl/flags/declare.h"

ABSL_DECLARE_FLAG(bool, logtostderr);
ABSL_DECLARE_FLAG(bool, alsologtostderr);
ABSL_DECLARE_FLAG(int32_t, stderrthreshold);
ABSL_DECLARE_FLAG(int32_t, minloglevel);
ABSL_DECLARE_FLAG(int32_t, logbuflevel);
ABSL_DECLARE_FLAG(bool, threaded_logging);
ABSL_DECLARE_FLAG(std::string, log_backtrace_at);
ABSL_DECLARE_FLAG(bool, log_prefix);
ABSL_DECLARE_FLAG(int32_t, v);
ABSL_DECLARE_FLAG(std::string, vmodule);
ABSL_DECLARE_FLAG(std::string, log_dir);
ABSL_DECLARE_FLAG(std::string, log_link);

namespace base_logging {

// Whether log files are wanted (none is ever written by this library).
void EnableLogToFiles(bool on);
bool LogToFiles();

// Writes the current logging settings back into minloglevel, logbuflevel and
// log_prefix; called after the settings change through their public setters.
void SyncLoggingFlags();

// Sends everything to standard error when `to_stderr`; otherwise, once
// neither logtostderr nor alsologtostderr is set, keeps only ERROR and above
// (or a higher threshold already set).
void DeduceStderrThreshold(bool to_stderr);

}  // namespace base_logging

#endif  // BASE_LOGGING_FLAGS_H_
