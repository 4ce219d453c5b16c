/*
 * Holds process-wide logging settings and hands them to whoever asks. Numbers and switches are
 * separate atomics, read and written without a lock; the backtrace location and the module list
 * share one mutex. The setters for the standard-error threshold, minimum level, buffering level
 * and prefix store through their Raw twin and then call the listener, while the other setters
 * change their value silently.
 */
#include "base/log_globals.h"

#include <atomic>

#include "absl/base/const_init.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/synchronization/mutex.h"

namespace base_logging {
namespace {

std::atomic<int> stderr_threshold{static_cast<int>(absl::LogSeverityAtLeast::kError)};
std::atomic<int> runtime_min_log_level{0};
std::atomic<int> log_buffering_level{0};
std::atomic<bool> log_prefix{true};
std::atomic<int> global_vlog_level{0};
std::atomic<bool> symbolize_log_stack_traces{true};
std::atomic<int> max_frames_in_log_stack_trace{64};
// Null means that nobody is notified.
std::atomic<LoggingGlobalsListener> listener{nullptr};
std::atomic<bool> initialized{false};

// Guards BacktraceFile(), backtrace_line and Modules(). Constant initialization makes it usable
// from static constructors that run before this file's own.
ABSL_CONST_INIT absl::Mutex text_mutex(absl::kConstInit);
// Never destroyed: read from static destructors too.
std::string& BacktraceFile() {
  static auto* file = new std::string;
  return *file;
}
// Zero means that no location is set.
int backtrace_line = 0;
std::string& Modules() {
  static auto* modules = new std::string;
  return *modules;
}

// Loads the pointer once, so a listener cleared by another thread between the test and the call
// cannot turn this into a null call. Setters call it after storing, so the listener reads the new
// value.
void Notify() {
  if (LoggingGlobalsListener function = listener.load()) function();
}

}  // namespace

absl::LogSeverityAtLeast StderrThreshold() {
  return static_cast<absl::LogSeverityAtLeast>(stderr_threshold.load());
}
void RawSetStderrThreshold(absl::LogSeverityAtLeast severity) {
  stderr_threshold.store(static_cast<int>(severity));
}
void SetStderrThreshold(absl::LogSeverityAtLeast severity) {
  RawSetStderrThreshold(severity);
  Notify();
}

absl::LogSeverityAtLeast RuntimeMinLogLevel() {
  return static_cast<absl::LogSeverityAtLeast>(runtime_min_log_level.load());
}
void RawSetRuntimeMinLogLevel(absl::LogSeverityAtLeast severity) {
  runtime_min_log_level.store(static_cast<int>(severity));
}
void SetRuntimeMinLogLevel(absl::LogSeverityAtLeast severity) {
  RawSetRuntimeMinLogLevel(severity);
  Notify();
}

int LogBufferingLevel() { return log_buffering_level.load(); }
void RawSetLogBufferingLevel(int level) { log_buffering_level.store(level); }
void SetLogBufferingLevel(int level) {
  RawSetLogBufferingLevel(level);
  Notify();
}

bool ShouldPrependLogPrefix() { return log_prefix.load(); }
void RawEnableLogPrefix(bool on) { log_prefix.store(on); }
void EnableLogPrefix(bool on) {
  RawEnableLogPrefix(on);
  Notify();
}

// File and line change under one lock, so a reader cannot pair a new file with an old line.
void SetLogBacktraceLocation(absl::string_view file, int line) {
  absl::MutexLock lock(&text_mutex);
  BacktraceFile().assign(file.data(), file.size());
  backtrace_line = line;
}

void ClearLogBacktraceLocation() { SetLogBacktraceLocation("", 0); }

bool ShouldLogBacktraceAt(absl::string_view file, int line) {
  absl::MutexLock lock(&text_mutex);
  return backtrace_line != 0 && line == backtrace_line && file == BacktraceFile();
}

int GlobalVLogLevel() { return global_vlog_level.load(); }
void UpdateGlobalVLogLevel(int level) { global_vlog_level.store(level); }

// Keeps the text as given; nothing is parsed or checked here.
void UpdateVLogModules(absl::string_view modules) {
  absl::MutexLock lock(&text_mutex);
  Modules().assign(modules.data(), modules.size());
}

// Returns a copy made while the lock is held, so a later update cannot change it under the caller.
std::string VLogModules() {
  absl::MutexLock lock(&text_mutex);
  return Modules();
}

bool SymbolizeLogStackTraces() { return symbolize_log_stack_traces.load(); }
void EnableSymbolizeLogStackTraces(bool on) { symbolize_log_stack_traces.store(on); }
int MaxFramesInLogStackTrace() { return max_frames_in_log_stack_trace.load(); }
void SetMaxFramesInLogStackTrace(int frames) { max_frames_in_log_stack_trace.store(frames); }

void SetLoggingGlobalsListener(LoggingGlobalsListener function) { listener.store(function); }

// One-way: no function here sets it back to false.
void InitializeLog() { initialized.store(true); }
bool IsInitialized() { return initialized.load(); }

}  // namespace base_logging
