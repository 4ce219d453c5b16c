/*
 * Turns a failed status plus streamed text and logging options into a final absl::Status. A
 * builder holds a Rep only while it carries a non-OK status, so the setters and conversions treat
 * a null Rep as OK and skip their work. Setters merely record options; conversion joins the text
 * to the message, decides whether to log, adds the builder's location and frees the Rep. Sampling
 * counts, next log times and verbose-logging sites are process-wide, so separate builders made at
 * one call site share them.
 */
#include "util/task/status_builder.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "base/current_stack_trace.h"
#include "base/logging.h"
#include "base/vlog_site.h"
#include "util/task/status.h"
#include "util/task/status_type.h"

namespace util {
namespace {

// A call site: the address of its file name string and its line.
using CallSite = std::pair<const char*, uint32_t>;

// Sampling state of the every-N and once-per-period modes; made once, never
// freed, each map guarded by its own mutex held only for one site's update.
struct EveryNSites {
  absl::Mutex mutex;
  absl::flat_hash_map<CallSite, uint32_t> counters ABSL_GUARDED_BY(mutex);
};
struct EveryPeriodSites {
  absl::Mutex mutex;
  // Earliest time at which each site may log again.
  absl::flat_hash_map<CallSite, absl::Time> next_times ABSL_GUARDED_BY(mutex);
};
// One verbose-logging site per file name string; sites are never freed.
struct VLogSites {
  absl::Mutex mutex;
  absl::flat_hash_map<const char*, base_logging::VLogSite*> sites ABSL_GUARDED_BY(mutex);
};

// The heap object is never destroyed, so a builder converted while static objects are being torn
// down still finds its state.
EveryNSites& LogEveryNSites() {
  static auto* const sites = new EveryNSites;
  return *sites;
}
EveryPeriodSites& LogEverySites() {
  static auto* const sites = new EveryPeriodSites;
  return *sites;
}
VLogSites& VerboseSites() {
  static auto* const sites = new VLogSites;
  return *sites;
}

// The verbose-logging site of a file: the file's own level when the module
// settings name it, else the process-wide level.
const base_logging::VLogSite& VLogSiteOf(const char* file) {
  VLogSites& sites = VerboseSites();
  absl::MutexLock lock(&sites.mutex);
  base_logging::VLogSite*& site = sites.sites[file];
  // `site` refers to a map slot that a later insertion may move, so it is used only under the
  // lock. The VLogSite it points to stays put on the heap, which lets the returned reference
  // outlive the lock.
  if (site == nullptr) site = new base_logging::VLogSite(file != nullptr ? file : "");
  return *site;
}

// The two ends differ on purpose of effect: -1 becomes INFO, but 4, one above FATAL, becomes
// ERROR, so an out-of-range number cannot end the process.
absl::LogSeverity NormalizedSeverity(int severity) {
  if (severity < static_cast<int>(absl::LogSeverity::kInfo)) {
    return absl::LogSeverity::kInfo;
  }
  if (severity > static_cast<int>(absl::LogSeverity::kFatal)) {
    return absl::LogSeverity::kError;
  }
  return static_cast<absl::LogSeverity>(severity);
}

absl::Status MakeCodeStatus(absl::StatusCode code, absl::SourceLocation location) {
  return status_internal::MakeStatusWithRawCode(static_cast<int>(code), "", location);
}

}  // namespace

StatusBuilder::Rep::Rep(absl::Status s) : status(std::move(s)) {}

StatusBuilder::Rep::Rep(const Rep& other)
    : status(other.status),
      logging_mode(other.logging_mode),
      log_severity(other.log_severity),
      verbose_level(other.verbose_level),
      every_n(other.every_n),
      period(other.period),
      stream_message(other.stream_message),
      sink(other.sink),
      join_style(other.join_style),
      log_stack_trace(other.log_stack_trace),
      sink_also_to_log(other.sink_also_to_log) {
  // A stream writes through a pointer to its own Rep's stream_message. The copy therefore needs a
  // new stream over its own string; sharing the source's would send later text to the other
  // builder.
  if (other.stream.has_value()) stream.emplace(&stream_message);
}

StatusBuilder::StatusBuilder(const absl::Status& status, absl::SourceLocation location)
    : location_(location) {
  if (!status.ok()) rep_ = std::make_unique<Rep>(status);
}

StatusBuilder::StatusBuilder(absl::Status&& status, absl::SourceLocation location)
    : location_(location) {
  if (!status.ok()) rep_ = std::make_unique<Rep>(std::move(status));
}

StatusBuilder::StatusBuilder(const StatusBuilder& other) : location_(other.location_) {
  if (other.rep_ != nullptr) rep_ = std::make_unique<Rep>(*other.rep_);
}

StatusBuilder& StatusBuilder::operator=(const StatusBuilder& other) {
  if (this == &other) return *this;
  location_ = other.location_;
  rep_ = other.rep_ == nullptr ? nullptr : std::make_unique<Rep>(*other.rep_);
  return *this;
}

StatusBuilder::~StatusBuilder() = default;

// The style is read at conversion, so it also governs text streamed before this call, and the last
// style set wins.
StatusBuilder& StatusBuilder::SetAppend() & {
  if (rep_ != nullptr) rep_->join_style = MessageJoinStyle::kAppend;
  return *this;
}

StatusBuilder& StatusBuilder::SetPrepend() & {
  if (rep_ != nullptr) rep_->join_style = MessageJoinStyle::kPrepend;
  return *this;
}

// A builder has one logging mode at a time: LogError() followed by VLog(2) leaves only the verbose
// mode.
StatusBuilder& StatusBuilder::Log(absl::LogSeverity severity) & {
  if (rep_ == nullptr) return *this;
  rep_->logging_mode = LoggingMode::kLog;
  rep_->log_severity = static_cast<int>(severity);
  return *this;
}

StatusBuilder& StatusBuilder::LogEveryN(absl::LogSeverity severity, int n) & {
  if (rep_ == nullptr) return *this;
  rep_->logging_mode = LoggingMode::kLogEveryN;
  rep_->log_severity = static_cast<int>(severity);
  // Every 0th time has no meaning; it would also divide by zero.
  rep_->every_n = std::max(n, 1);
  return *this;
}

StatusBuilder& StatusBuilder::LogEvery(absl::LogSeverity severity,
                                       absl::Duration period) & {
  if (rep_ == nullptr) return *this;
  rep_->logging_mode = LoggingMode::kLogEveryPeriod;
  rep_->log_severity = static_cast<int>(severity);
  rep_->period = period;
  return *this;
}

StatusBuilder& StatusBuilder::VLog(int verbose_level) & {
  if (rep_ == nullptr) return *this;
  rep_->logging_mode = LoggingMode::kVLog;
  rep_->verbose_level = verbose_level;
  return *this;
}

StatusBuilder& StatusBuilder::EmitStackTrace() & {
  if (rep_ == nullptr) return *this;
  // Only a builder with no logging mode gets the INFO default. A Log call made later replaces mode
  // and severity but keeps the stack trace.
  if (rep_->logging_mode == LoggingMode::kLoggingDisabled) {
    rep_->logging_mode = LoggingMode::kLog;
    rep_->log_severity = static_cast<int>(absl::LogSeverity::kInfo);
  }
  rep_->log_stack_trace = true;
  return *this;
}

// Choosing a sink does not turn logging on; with no logging mode set, the sink is never used. One
// sink is kept, the last one given, and it must still exist at conversion.
StatusBuilder& StatusBuilder::AlsoOutputToSink(absl::LogSink* sink) & {
  if (rep_ == nullptr) return *this;
  rep_->sink = sink;
  rep_->sink_also_to_log = true;
  return *this;
}

StatusBuilder& StatusBuilder::OnlyOutputToSink(absl::LogSink* sink) & {
  if (rep_ == nullptr) return *this;
  rep_->sink = sink;
  rep_->sink_also_to_log = false;
  return *this;
}

// With message "open failed" and text "retry", the styles give "open failed; retry" (annotate),
// "open failedretry" (append) and "retryopen failed" (prepend).
absl::Status StatusBuilder::JoinMessageToStatus(absl::Status status,
                                                const std::string& message,
                                                MessageJoinStyle style) {
  if (message.empty()) return status;
  if (style == MessageJoinStyle::kAnnotate) return util::Annotate(status, message);
  const absl::StatusCode canonical_code = status.code();
  const std::string joined = style == MessageJoinStyle::kPrepend
                                 ? message + std::string(status.message())
                                 : std::string(status.message()) + message;
  absl::Status result = util::SetMessage(status, joined);
  util::SetCanonicalCode(canonical_code, &result);
  return result;
}

// Needs a non-null rep_. The mode's own test comes first, then the severity threshold, so a
// conversion dropped by ShouldLog has already used up its turn in the sampled modes.
void StatusBuilder::ConditionallyLog(const absl::Status& status) const {
  absl::LogSeverity severity = NormalizedSeverity(rep_->log_severity);
  const CallSite site(location_.file_name(), location_.line());
  switch (rep_->logging_mode) {
    case LoggingMode::kLoggingDisabled:
      return;
    case LoggingMode::kVLog:
      if (!VLogSiteOf(location_.file_name()).IsEnabled(rep_->verbose_level)) return;
      // Overrides any severity left by an earlier Log call.
      severity = absl::LogSeverity::kInfo;
      break;
    case LoggingMode::kLogEveryN: {
      EveryNSites& sites = LogEveryNSites();
      absl::MutexLock lock(&sites.mutex);
      // Uses the count before the increment: with n = 3, counts 0, 1, 2, 3 log at 0 and 3. The
      // divisor is at least 1 because LogEveryN sets this mode and every_n together.
      const uint32_t count = sites.counters[site]++;
      if (count % static_cast<uint32_t>(rep_->every_n) != 0) return;
      break;
    }
    case LoggingMode::kLogEveryPeriod: {
      const absl::Time now = absl::Now();
      EveryPeriodSites& sites = LogEverySites();
      absl::MutexLock lock(&sites.mutex);
      // A new site starts at the epoch, so its first conversion logs. With a 10 s period, a line
      // at 100 s sets next to 110 s; 105 s is skipped without moving next, and 110 s logs again.
      absl::Time& next = sites.next_times.try_emplace(site, absl::UnixEpoch())
                             .first->second;
      if (now < next) return;
      next = now + rep_->period;
      break;
    }
    case LoggingMode::kLog:
      break;
  }
  // The sampling locks ended with their case blocks, so no map mutex is held while the line is
  // written.
  if (!base_logging::ShouldLog(severity)) return;

  base_logging::LogMessage message(location_, severity);
  if (rep_->sink_also_to_log) {
    // Also the path when no sink was chosen, in which case the pointer passed is null.
    message.ToSinkAlso(rep_->sink);
  } else {
    message.ToSinkOnly(rep_->sink);
  }
  if (rep_->logging_mode == LoggingMode::kVLog) {
    message.WithVerbosity(rep_->verbose_level);
  }
  message.stream() << status_internal::StatusTypeText(status);
  // The stack is captured here, at conversion, not where EmitStackTrace was called.
  if (rep_->log_stack_trace) message.stream() << "\n" << base::CurrentStackTrace();
}

// Callers check rep_ first. Only the status is moved out of the Rep before logging, since
// ConditionallyLog still reads the mode, severity and sink from it; the reset must come last.
// Logging precedes AddSourceLocation, so the logged status lacks the location added here.
// Afterwards the builder reads as OK.
absl::Status StatusBuilder::CreateStatusAndConditionallyLog() && {
  absl::Status result = JoinMessageToStatus(std::move(rep_->status),
                                            rep_->stream_message, rep_->join_style);
  ConditionallyLog(result);
  AddSourceLocation(&result, location_);
  rep_.reset();
  return result;
}

StatusBuilder::operator absl::Status() && {
  if (rep_ == nullptr) return absl::OkStatus();
  return std::move(*this).CreateStatusAndConditionallyLog();
}

// Each conversion of a kept builder counts as a separate one: converting it twice after LogError()
// can write two lines, and it advances the every-N count twice.
StatusBuilder::operator absl::Status() const& {
  if (rep_ == nullptr) return absl::OkStatus();
  return StatusBuilder(*this).CreateStatusAndConditionallyLog();
}

// Repeats the join and location steps on a copy of the status but bypasses ConditionallyLog, so it
// does not disturb the sampling state either.
std::string StatusBuilder::ToString() const {
  if (rep_ == nullptr) return "OK";
  absl::Status status =
      JoinMessageToStatus(rep_->status, rep_->stream_message, rep_->join_style);
  AddSourceLocation(&status, location_);
  return StatusToString(status);
}

std::ostream& operator<<(std::ostream& os, const StatusBuilder& builder) {
  return os << StatusToString(absl::Status(builder));
}

std::ostream& operator<<(std::ostream& os, StatusBuilder&& builder) {
  // The named parameter is an lvalue; without std::move the copying conversion would run and leave
  // the builder full.
  return os << StatusToString(absl::Status(std::move(builder)));
}

// The default location argument sits on the header declarations, so it is evaluated at the caller.
// Passing it on to both status and builder keeps this file's own position out of them and gives
// each caller its own sampling site.
#define UTIL_STATUS_CODE_BUILDER(name, code)                              \
  StatusBuilder name(absl::SourceLocation location) {                     \
    return StatusBuilder(MakeCodeStatus(absl::StatusCode::code, location), \
                         location);                                       \
  }
UTIL_STATUS_CODE_BUILDER(AbortedErrorBuilder, kAborted)
UTIL_STATUS_CODE_BUILDER(AlreadyExistsErrorBuilder, kAlreadyExists)
UTIL_STATUS_CODE_BUILDER(CancelledErrorBuilder, kCancelled)
UTIL_STATUS_CODE_BUILDER(DataLossErrorBuilder, kDataLoss)
UTIL_STATUS_CODE_BUILDER(DeadlineExceededErrorBuilder, kDeadlineExceeded)
UTIL_STATUS_CODE_BUILDER(FailedPreconditionErrorBuilder, kFailedPrecondition)
UTIL_STATUS_CODE_BUILDER(InternalErrorBuilder, kInternal)
UTIL_STATUS_CODE_BUILDER(InvalidArgumentErrorBuilder, kInvalidArgument)
UTIL_STATUS_CODE_BUILDER(NotFoundErrorBuilder, kNotFound)
UTIL_STATUS_CODE_BUILDER(OutOfRangeErrorBuilder, kOutOfRange)
UTIL_STATUS_CODE_BUILDER(PermissionDeniedErrorBuilder, kPermissionDenied)
UTIL_STATUS_CODE_BUILDER(UnauthenticatedErrorBuilder, kUnauthenticated)
UTIL_STATUS_CODE_BUILDER(ResourceExhaustedErrorBuilder, kResourceExhausted)
UTIL_STATUS_CODE_BUILDER(UnavailableErrorBuilder, kUnavailable)
UTIL_STATUS_CODE_BUILDER(UnimplementedErrorBuilder, kUnimplemented)
UTIL_STATUS_CODE_BUILDER(UnknownErrorBuilder, kUnknown)
#undef UTIL_STATUS_CODE_BUILDER

}  // namespace util
