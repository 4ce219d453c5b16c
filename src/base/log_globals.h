// Process-wide logging settings in the form later Abseil releases keep them
// (the packaged Abseil has no logging library): the standard-error threshold,
// the runtime minimum level, the buffering level, a backtrace location, the
// prefix switch, verbosity and the settings of stack traces in log messages.
// The logging flags push their values here; raw logging and the message
// counters read them.
//
// They do not lower the logging core's own minimum (base_logging::MinLogLevel,
// FATAL in this library): LOG statements below it stay silent whatever these
// say.
//
// The Set* functions notify the listener; the Raw* setters do not (the flag
// callbacks use those, so that a listener writing back into a flag settles).
#ifndef BASE_LOG_GLOBALS_H_
#define BASE_LOG_GLOBALS_H_

#include <string>

#include "absl/base/log_severity.h"
#include "absl/strings/string_view.h"

namespace base_logging {

absl::LogSeverityAtLeast StderrThreshold();
void SetStderrThreshold(absl::LogSeverityAtLeast severity);
void RawSetStderrThreshold(absl::LogSeverityAtLeast severity);

absl::LogSeverityAtLeast RuntimeMinLogLevel();
void SetRuntimeMinLogLevel(absl::LogSeverityAtLeast severity);
void RawSetRuntimeMinLogLevel(absl::LogSeverityAtLeast severity);

int LogBufferingLevel();
void SetLogBufferingLevel(int level);
void RawSetLogBufferingLevel(int level);

bool ShouldPrependLogPrefix();
void EnableLogPrefix(bool on);
void RawEnableLogPrefix(bool on);

// The location whose log lines carry a stack trace ("" and 0 when none).
void SetLogBacktraceLocation(absl::string_view file, int line);
void ClearLogBacktraceLocation();
bool ShouldLogBacktraceAt(absl::string_view file, int line);

// The global verbosity and the per-module levels ("mod=2,other*=1").
int GlobalVLogLevel();
void UpdateGlobalVLogLevel(int level);
void UpdateVLogModules(absl::string_view modules);
std::string VLogModules();

bool SymbolizeLogStackTraces();
void EnableSymbolizeLogStackTraces(bool on);
int MaxFramesInLogStackTrace();
void SetMaxFramesInLogStackTrace(int frames);

// Called after the Set* functions change a setting.
using LoggingGlobalsListener = void (*)();
void SetLoggingGlobalsListener(LoggingGlobalsListener listener);

// Marks logging as set up; raw logging drops INFO and WARNING below the
// standard-error threshold only from then on.
void InitializeLog();
bool IsInitialized();

}  // namespace base_logging

#endif  // BASE_LOG_GLOBALS_H_
