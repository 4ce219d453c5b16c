// The hooks this runtime installs into Abseil's raw logging (the logging that
// works without allocation, used by low-level code here and in Abseil): a
// filter that drops lines below the logging settings and writes the standard
// prefix, and an abort hook that dumps the stack before a raw FATAL ends the
// process. Installed at load.
#ifndef BASE_RAW_LOG_HOOKS_H_
#define BASE_RAW_LOG_HOOKS_H_

#include "absl/base/log_severity.h"

namespace base_raw_log::raw_log_internal {

// Installs both hooks; only the first call in a process has an effect.
void InstallQuenfor3Hooks();

// Returns false to drop the line. Otherwise writes
// "Lmmdd hh:mm:ss.uuuuuu tid file:line] RAW: " (UTC, base name of `file`) at
// `*buffer`, advancing it and reducing `*size`.
bool Quenfor3LogFilterAndPrefixHook(absl::LogSeverity severity, const char* file,
                                    int line, char** buffer, int* size);

[[noreturn]] void Quenfor3AbortHook(const char* file, int line, const char* buffer_start,
                                    const char* prefix_end, const char* buffer_end);

}  // namespace base_raw_log::raw_log_internal

#endif  // BASE_RAW_LOG_HOOKS_H_
