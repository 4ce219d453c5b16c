/*
 * Applies command-line logging settings, tallies logged messages and bytes by severity, and hands
 * Abseil's internal messages to a hook. The hook is registered at load time, whereas counting
 * starts once Initialize() has added the counting sink, which it does after the settings are in
 * place. The sink writes two counter arrays that LoggedMessages() and LoggedBytes() read, under
 * one mutex and through one severity-to-index mapping.
 */
#include "base/logging_init.h"

#include <algorithm>

#include "absl/base/const_init.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/flags/flag.h"
#include "absl/synchronization/mutex.h"
#include "base/commandlineflags.h"
#include "base/fatal_log.h"
#include "base/init/load_order.h"
#include "base/log_globals.h"
#include "base/log_sink.h"
#include "base/logging.h"
#include "base/logging_flags.h"

namespace base_logging {
namespace {

BASE_LOAD_PRIORITY(kInternalLogHook)
ABSL_CONST_INIT absl::Mutex stats_mutex(absl::kConstInit);
int64_t logged_messages[4] ABSL_GUARDED_BY(stats_mutex) = {};
int64_t logged_bytes[4] ABSL_GUARDED_BY(stats_mutex) = {};

int SeverityIndex(absl::LogSeverity severity) {
  const int index = static_cast<int>(severity);
  if (index < 0) return 0;
  // Keeps the result inside the four-element arrays: severity 7 lands on index 2 (ERROR), so index
  // 3 holds genuine FATAL messages only.
  if (index > 3) return 2;
  return index;
}

class MessageCounterSink : public absl::LogSink {
 public:
  void Send(const absl::LogEntry& entry) override {
    const int index = SeverityIndex(entry.log_severity());
    absl::MutexLock lock(&stats_mutex);
    ++logged_messages[index];
    // The size includes the prefix and the newline, so the total exceeds the length of the message
    // text.
    logged_bytes[index] +=
        static_cast<int64_t>(entry.text_message_with_prefix_and_newline().size());
  }
};

// Every internal message Abseil raises passes through the hook from load on.
BASE_LOAD_PRIORITY(kInternalLogHook)
const base::LoadStep hook_installed(base::LoadStage::kInternalLogHook, [] {
  absl::raw_logging_internal::RegisterInternalLogFunction(&Quenfor3AbseilInternalLog::Hook);
});

}  // namespace

PostInitFunction Initialize() {
  if (!logging_internal::LoggingFlagsParsed()) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "logging_internal::LoggingFlagsParsed()",
                 "base_logging::Initialize() must be called after flag parsing");
  }
  PostInitFunction post_init = InitializeRemoteDebugLogging();
  // The threshold is applied here only when it was given together with one of the two stderr
  // flags; either kind of flag alone leaves this step out.
  if ((base::WasPresentOnCommandLine("logtostderr") ||
       base::WasPresentOnCommandLine("alsologtostderr")) &&
      base::WasPresentOnCommandLine("stderrthreshold")) {
    SetStderrThreshold(
        static_cast<absl::LogSeverityAtLeast>(absl::GetFlag(FLAGS_stderrthreshold)));
  }
  InitializeLog();
  // Allocated once and never deleted, so the registered pointer stays valid while static objects
  // are destroyed at exit.
  static MessageCounterSink* sink = new MessageCounterSink;
  absl::AddLogSink(sink);
  return post_init;
}

int64_t LoggedMessages(absl::LogSeverity severity) {
  absl::MutexLock lock(&stats_mutex);
  return logged_messages[SeverityIndex(severity)];
}

int64_t LoggedBytes(absl::LogSeverity severity) {
  absl::MutexLock lock(&stats_mutex);
  return logged_bytes[SeverityIndex(severity)];
}

}  // namespace base_logging

base_logging::PostInitFunction InitializeRemoteDebugLogging() { return nullptr; }

void StatusMessageHook(absl::string_view) {}

namespace Quenfor3AbseilInternalLog {

void Hook(absl::LogSeverity severity, const char* file, int line,
          const std::string& message) {
  // Below INFO counts as INFO and above FATAL as ERROR: only FATAL itself is
  // shown.
  if (severity != absl::LogSeverity::kFatal) return;
  base_logging::LogMessageFatal(file, line).stream() << message;
}

}  // namespace Quenfor3AbseilInternalLog
