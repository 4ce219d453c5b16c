/*
 * Turns a streamed message into one formatted line and delivers it to standard error and to the
 * log sinks. A LogMessage collects text, and its destructor calls Flush, which checks the minimum
 * level, builds the entry and sends it out. Fatal messages also run the fatal hooks and then end
 * the process through Die. The sink list and the hook list each have their own mutex, while levels
 * and the abort function are atomics.
 */
#include "base/logging.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "base/fatal_log.h"

namespace absl {

// "a/b.cc" gives "b.cc", and a name without a slash comes back whole. The view points into this
// entry and is valid only while the entry lives.
std::string_view LogEntry::source_basename() const {
  std::string_view file = file_;
  size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

LogEntry LogEntryBuilder::Make(std::string_view file, int line,
                               absl::LogSeverity severity, int verbosity,
                               absl::Time timestamp, std::string text,
                               std::string formatted) {
  LogEntry entry;
  entry.file_ = std::string(file);
  entry.line_ = line;
  entry.severity_ = severity;
  entry.verbosity_ = verbosity;
  entry.timestamp_ = timestamp;
  entry.text_ = std::move(text);
  entry.formatted_ = std::move(formatted);
  return entry;
}

namespace {

// Never destroyed: lines may be written from static destructors.
absl::Mutex& SinkMutex() {
  static auto* mutex = new absl::Mutex;
  return *mutex;
}
std::vector<LogSink*>& Sinks() {
  static auto* sinks = new std::vector<LogSink*>;
  return *sinks;
}

}  // namespace

void AddLogSink(LogSink* sink) {
  absl::MutexLock lock(&SinkMutex());
  Sinks().push_back(sink);
}

// Removes every registration of `sink`, including duplicates; an unknown sink changes nothing. The
// exclusive lock waits for deliveries in progress, so once this returns the registered list no
// longer leads to the sink.
void RemoveLogSink(LogSink* sink) {
  absl::MutexLock lock(&SinkMutex());
  auto& sinks = Sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

// A shared lock is enough, as the list is just read. Sinks must not add or remove sinks from
// Flush, since that needs the same lock exclusively.
void FlushLogSinks() {
  absl::ReaderMutexLock lock(&SinkMutex());
  for (LogSink* sink : Sinks()) sink->Flush();
}

}  // namespace absl

namespace base_logging {
namespace {

// Starts at FATAL, so lower severities stay silent until SetMinLogLevel lowers it.
std::atomic<int> min_log_level{static_cast<int>(absl::LogSeverity::kFatal)};
std::atomic<int> vlog_level{-1};
std::atomic<AbortFunction> abort_function{&std::abort};

absl::Mutex& HookMutex() {
  static auto* mutex = new absl::Mutex;
  return *mutex;
}
std::vector<FatalHook>& FatalHooks() {
  static auto* hooks = new std::vector<FatalHook>;
  return *hooks;
}

// Builds, for example, "E0102 03:04:05.678901 1234 dir/a.cc:7] ": severity letter, month and day,
// UTC time with microseconds, thread id, then the file as passed in, with its directories.
std::string FormatPrefix(absl::Time now, absl::LogSeverity severity,
                         const char* file, int line) {
  absl::TimeZone utc = absl::UTCTimeZone();
  return absl::StrFormat("%c%s %d %s:%d] ", SeverityLetter(severity),
                         absl::FormatTime("%m%d %H:%M:%E6S", now, utc),
                         static_cast<long>(syscall(SYS_gettid)), file, line);
}

}  // namespace

char SeverityLetter(absl::LogSeverity severity) {
  switch (severity) {
    case absl::LogSeverity::kInfo:
      return 'I';
    case absl::LogSeverity::kWarning:
      return 'W';
    case absl::LogSeverity::kError:
      return 'E';
    case absl::LogSeverity::kFatal:
      return 'F';
  }
  // Reached for a value outside the four severities, which a cast can produce.
  return 'U';
}

absl::LogSeverityAtLeast MinLogLevel() {
  return static_cast<absl::LogSeverityAtLeast>(min_log_level.load());
}

void SetMinLogLevel(absl::LogSeverityAtLeast severity) {
  min_log_level.store(static_cast<int>(severity));
}

// Relaxed order suffices because no other data is published through this value.
int VLogLevel() { return vlog_level.load(std::memory_order_relaxed); }
void SetVLogLevel(int level) { vlog_level.store(level); }

void AddFatalHook(FatalHook hook) {
  absl::MutexLock lock(&HookMutex());
  FatalHooks().push_back(hook);
}

// Null restores std::abort, so the stored pointer can be called without a check.
void SetAbortFunction(AbortFunction function) {
  abort_function.store(function ? function : &std::abort);
}

// FATAL passes even when the minimum is set above it, so a dying process still says why.
bool ShouldLog(absl::LogSeverity severity) {
  return severity == absl::LogSeverity::kFatal ||
         static_cast<int>(severity) >= min_log_level.load();
}

LogMessage::LogMessage(const char* file, int line, absl::LogSeverity severity)
    : file_(file), line_(line), severity_(severity) {}

LogMessage::LogMessage(absl::SourceLocation location, absl::LogSeverity severity)
    : LogMessage(location.file_name(), static_cast<int>(location.line()),
                 severity) {}

// There is one sink slot per message: a later ToSinkAlso or ToSinkOnly replaces the earlier
// choice.
LogMessage& LogMessage::ToSinkAlso(absl::LogSink* sink) {
  sink_ = sink;
  sink_only_ = false;
  return *this;
}

LogMessage& LogMessage::ToSinkOnly(absl::LogSink* sink) {
  sink_ = sink;
  sink_only_ = true;
  return *this;
}

// Recorded in the entry for sinks to read; it does not decide whether the message is written.
LogMessage& LogMessage::WithVerbosity(int verbosity) {
  verbosity_ = verbosity;
  return *this;
}

// Skips the fatal hooks; the line is still written and the process still ends.
LogMessage& LogMessage::Quiet() {
  quiet_ = true;
  return *this;
}

// Delivers the message at most once. The flag is set before the level check, so a message dropped
// now is not sent by a later call even if the minimum has been lowered since.
void LogMessage::Flush() {
  if (flushed_) return;
  flushed_ = true;
  if (!ShouldLog(severity_)) return;
  absl::Time now = absl::Now();
  // Trailing newlines are stripped and one is added back, so "done\n\n" still ends up as a single
  // line.
  std::string text = stream_.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::string formatted = FormatPrefix(now, severity_, file_, line_) + text + "\n";
  // `text` and `formatted` are passed as copies, because `formatted` is still needed for the write
  // below.
  absl::LogEntry entry = absl::LogEntryBuilder::Make(
      file_, line_, severity_, verbosity_, now, text, formatted);
  if (severity_ == absl::LogSeverity::kFatal) {
    // Runs before any output, and for quiet messages too.
    ABSL_INTERNAL_C_SYMBOL(AbslInternalOnFatalLogMessage)(entry);
  }
  if (!sink_only_) {
    // The whole line goes out in one call, so stdio output from other threads cannot land in the
    // middle of it.
    std::fwrite(formatted.data(), 1, formatted.size(), stderr);
    std::fflush(stderr);
    // Held while the sinks run, so Send must not call AddLogSink or RemoveLogSink, which would
    // wait for this very lock.
    absl::ReaderMutexLock lock(&absl::SinkMutex());
    for (absl::LogSink* sink : absl::Sinks()) sink->Send(entry);
  }
  // Outside the lock and after the registered sinks. A sink that is both registered and named here
  // receives the entry twice.
  if (sink_ != nullptr) sink_->Send(entry);
  if (severity_ == absl::LogSeverity::kFatal && !quiet_) {
    // The hooks are copied and then run without the lock, so a hook may itself call AddFatalHook;
    // one added that way does not run for this message.
    std::vector<FatalHook> hooks;
    {
      absl::MutexLock lock(&HookMutex());
      hooks = FatalHooks();
    }
    for (FatalHook hook : hooks) hook(entry);
  }
}

// Writes the message if that has not happened yet, then flushes the sinks before the process ends.
// An abort function that returns falls through to std::abort, so this never returns.
void LogMessage::Die() {
  Flush();
  absl::FlushLogSinks();
  abort_function.load()();
  std::abort();
}

// For a fatal message Die calls Flush again, which does nothing the second time.
LogMessage::~LogMessage() {
  Flush();
  if (severity_ == absl::LogSeverity::kFatal) Die();
}

LogMessageFatal::LogMessageFatal(const char* file, int line)
    : LogMessage(file, line, absl::LogSeverity::kFatal) {}

LogMessageFatal::LogMessageFatal(const char* file, int line,
                                 const std::string& failure)
    : LogMessageFatal(file, line) {
  // Goes into the stream first, so text streamed by the caller follows the failure description.
  stream() << failure;
}

// Runs before the base destructor and does not return, so the base destructor is not reached for
// this type.
LogMessageFatal::~LogMessageFatal() { Die(); }

LogMessageQuietFatal::LogMessageQuietFatal(const char* file, int line)
    : LogMessage(file, line, absl::LogSeverity::kFatal) {
  Quiet();
}

LogMessageQuietFatal::LogMessageQuietFatal(const char* file, int line,
                                           const std::string& failure)
    : LogMessageQuietFatal(file, line) {
  stream() << failure;
}

LogMessageQuietFatal::~LogMessageQuietFatal() { Die(); }

// For "Run()" and "NOT_FOUND: x" this gives "Check failed: Run() is OK (NOT_FOUND: x) ". The
// trailing space separates it from text streamed afterwards.
std::string StatusCheckFailure(const char* expr, const std::string& status_text) {
  return absl::StrCat("Check failed: ", expr, " is OK (", status_text, ") ");
}

}  // namespace base_logging
