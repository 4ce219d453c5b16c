/*
 * Defines the logging flags and ties them to the live logging settings in both directions.
 * Environment variables supply some of the defaults; callbacks installed at load push the flag
 * values into the settings, at once and again after each change. In the other direction,
 * SyncLoggingFlags() is registered as listener and copies three settings back into their flags.
 * The callbacks use the Raw setters, because the public ones would call the listener again.
 */
#include "base/logging_flags.h"

#include <cstdlib>

#include "absl/base/internal/raw_logging.h"
#include "absl/base/log_severity.h"
#include "absl/flags/flag.h"
#include "absl/flags/marshalling.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "base/flag_callback.h"
#include "base/init/load_order.h"
#include "base/log_globals.h"

namespace base_logging {
namespace {

// Follows the inverse of logtostderr once the callbacks are installed, so with no environment
// variables set it becomes false during load.
bool log_to_files = true;

// A bool default from the environment; unset means true.
bool BoolFromEnv(const char* variable) {
  const char* val = std::getenv(variable);
  if (val == nullptr) return true;
  bool dflt = true;
  std::string err;
  // Takes the spellings of a bool flag, such as "false", "no" or "0"; "maybe" or "2" ends the
  // process. Raw logging reports it, since the logging settings are still being set up at this
  // point.
  if (!absl::ParseFlag(val, &dflt, &err)) {
    ABSL_INTERNAL_LOG(FATAL, absl::StrCat("Check absl::ParseFlag(val, &dflt, &err) failed: ", err));
  }
  return dflt;
}

// Computed once per process; later changes of the environment do not count.
bool LogToStderrDefault() {
  static const bool value = BoolFromEnv("QUENFOR_LOGTOSTDERR");
  return value;
}

bool AlsoLogToStderrDefault() {
  static const bool value = BoolFromEnv("QUENFOR_ALSOLOGTOSTDERR");
  return value;
}

// Either switch defaulting to true gives 0 and leaves QUENFOR_STDERRTHRESHOLD unread, so a
// malformed value there does no harm. With both false, "FATAL" gives 3, "1" gives 1, and an unset
// variable gives 2 (ERROR).
int32_t StderrThresholdDefault() {
  static const int32_t value = [] {
    if (LogToStderrDefault() || AlsoLogToStderrDefault()) return 0;
    const char* env = std::getenv("QUENFOR_STDERRTHRESHOLD");
    if (env == nullptr) return 2;
    absl::LogSeverity value = absl::LogSeverity::kError;
    std::string err;
    if (!absl::ParseFlag(env, &value, &err)) {
      ABSL_INTERNAL_LOG(FATAL,
                        absl::StrCat("Check absl::ParseFlag(env, &value, &err) failed: ",
                                     "Invalid QUENFOR_STDERRTHRESHOLD value: ", err));
    }
    return static_cast<int32_t>(value);
  }();
  return value;
}

// The first variable that is set and not empty wins. An empty result makes LoggingDirectories()
// use the temporary directories instead.
std::string LogDirDefault() {
  for (const char* variable : {"QUENFOR_LOG_DIR", "TEST_TMPDIR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

void SetBacktraceLocation(absl::string_view location) {
  const size_t colon = location.rfind(':');
  int line = 0;
  if (colon == absl::string_view::npos || !absl::SimpleAtoi(location.substr(colon + 1), &line)) {
    ClearLogBacktraceLocation();
    return;
  }
  SetLogBacktraceLocation(location.substr(0, colon), line);
}

}  // namespace

void EnableLogToFiles(bool on) { log_to_files = on; }
bool LogToFiles() { return log_to_files; }

void DeduceStderrThreshold(bool to_stderr) {
  if (to_stderr) {
    RawSetStderrThreshold(absl::LogSeverityAtLeast::kInfo);
    return;
  }
  // While either switch is still on, the threshold stays as it is: turning off logtostderr must
  // not undo alsologtostderr.
  if (absl::GetFlag(FLAGS_logtostderr) || absl::GetFlag(FLAGS_alsologtostderr)) return;
  // 0 and 1 are raised to 2 (ERROR); 3 and above are kept.
  const absl::LogSeverityAtLeast current = StderrThreshold();
  RawSetStderrThreshold(static_cast<int>(current) >= 3 ? current
                                                       : absl::LogSeverityAtLeast::kError);
}

// Each SetFlag also runs that flag's callback, which stores the same value again through a Raw
// setter. A callback moved to a public setter would lead back here without end.
void SyncLoggingFlags() {
  absl::SetFlag(&FLAGS_minloglevel, static_cast<int32_t>(RuntimeMinLogLevel()));
  absl::SetFlag(&FLAGS_logbuflevel, LogBufferingLevel());
  absl::SetFlag(&FLAGS_log_prefix, ShouldPrependLogPrefix());
}

}  // namespace base_logging

ABSL_FLAG(bool, logtostderr, base_logging::LogToStderrDefault(),
          "Log messages go to stderr instead of log files");
ABSL_FLAG(bool, alsologtostderr, base_logging::AlsoLogToStderrDefault(),
          "Log messages go to stderr in addition to log files");
ABSL_FLAG(int32_t, stderrthreshold, base_logging::StderrThresholdDefault(),
          "Log messages at or above this level are copied to stderr");
ABSL_FLAG(int32_t, minloglevel, 0, "Messages logged at a lower level than this are dropped");
ABSL_FLAG(int32_t, logbuflevel, 0, "Buffer log messages logged at this level or lower");
ABSL_FLAG(bool, threaded_logging, true, "Write log files from a separate thread");
ABSL_FLAG(std::string, log_backtrace_at, "",
          "Emit a backtrace when logging at file:linenum");
ABSL_FLAG(bool, log_prefix, true, "Prepend the log prefix to the start of each log line");
ABSL_FLAG(int32_t, v, 0, "Show all VLOG(m) messages for m <= this");
ABSL_FLAG(std::string, vmodule, "", "Per-module verbose levels");
// No callback pushes this one; LoggingDirectories() reads it on its first call.
ABSL_FLAG(std::string, log_dir, base_logging::LogDirDefault(),
          "If specified, log files are written into this directory");
ABSL_FLAG(std::string, log_link, "", "Put additional links to the log files in this directory");

namespace base_logging {
namespace {

// The listener comes first so that it is in place before any callback runs.
// Each callback then runs once as it is installed, in this order: the first
// ones read the logging environment variables.
void InstallLoggingFlagCallbacks() {
  SetLoggingGlobalsListener(&SyncLoggingFlags);
  base::InstallFlagCallback(FLAGS_logtostderr, [] {
    const bool value = absl::GetFlag(FLAGS_logtostderr);
    DeduceStderrThreshold(value);
    EnableLogToFiles(!value);
  });
  base::InstallFlagCallback(FLAGS_alsologtostderr,
                            [] { DeduceStderrThreshold(absl::GetFlag(FLAGS_alsologtostderr)); });
  // Must come after the two switches, whose callbacks also set the threshold. With both false and
  // QUENFOR_STDERRTHRESHOLD=1, they leave at least 2, and this one then puts 1 in force.
  base::InstallFlagCallback(FLAGS_stderrthreshold, [] {
    RawSetStderrThreshold(
        static_cast<absl::LogSeverityAtLeast>(absl::GetFlag(FLAGS_stderrthreshold)));
  });
  base::InstallFlagCallback(FLAGS_minloglevel, [] {
    RawSetRuntimeMinLogLevel(
        static_cast<absl::LogSeverityAtLeast>(absl::GetFlag(FLAGS_minloglevel)));
  });
  base::InstallFlagCallback(FLAGS_logbuflevel,
                            [] { RawSetLogBufferingLevel(absl::GetFlag(FLAGS_logbuflevel)); });
  // The empty default clears the location when this first runs.
  base::InstallFlagCallback(FLAGS_log_backtrace_at,
                            [] { SetBacktraceLocation(absl::GetFlag(FLAGS_log_backtrace_at)); });
  base::InstallFlagCallback(FLAGS_log_prefix,
                            [] { RawEnableLogPrefix(absl::GetFlag(FLAGS_log_prefix)); });
  base::InstallFlagCallback(FLAGS_v, [] { UpdateGlobalVLogLevel(absl::GetFlag(FLAGS_v)); });
  base::InstallFlagCallback(FLAGS_vmodule,
                            [] { UpdateVLogModules(absl::GetFlag(FLAGS_vmodule)); });
}

BASE_LOAD_PRIORITY(kLoggingFlags)
const base::LoadStep logging_flag_callbacks(base::LoadStage::kLoggingFlags,
                                            &InstallLoggingFlagCallbacks);

}  // namespace
}  // namespace base_logging
