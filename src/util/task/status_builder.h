// util::StatusBuilder: enriches a status where a failure is reported. It
// keeps the status and the caller's source location; text streamed into it
// with << is joined to the status's message when the builder is converted
// to absl::Status, which may also log the result and records the builder's
// location on it.
//
//   return util::InvalidArgumentErrorBuilder() << "width " << width;
//   return util::StatusBuilder(status).LogError() << "while loading";
#ifndef UTIL_TASK_STATUS_BUILDER_H_
#define UTIL_TASK_STATUS_BUILDER_H_

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "absl/base/log_severity.h"
#include "absl/status/status.h"
#include "absl/time/time.h"
#include "base/log_sink.h"
#include "base/source_location.h"
#include "strings/ostringstream.h"

namespace util {

class [[nodiscard]] StatusBuilder {
 public:
  enum class MessageJoinStyle : int { kAnnotate = 0, kAppend = 1, kPrepend = 2 };

  // An OK builder at no location.
  StatusBuilder() = default;
  // A non-OK status gets text, logging and location; an OK one ignores them.
  explicit StatusBuilder(const absl::Status& status,
                         absl::SourceLocation location = absl::SourceLocation::current());
  explicit StatusBuilder(absl::Status&& status,
                         absl::SourceLocation location = absl::SourceLocation::current());

  StatusBuilder(const StatusBuilder& other);
  StatusBuilder& operator=(const StatusBuilder& other);
  StatusBuilder(StatusBuilder&&) noexcept = default;
  StatusBuilder& operator=(StatusBuilder&&) noexcept = default;
  ~StatusBuilder();

  // Whether the builder holds an OK status.
  bool ok() const { return rep_ == nullptr; }
  absl::SourceLocation source_location() const { return location_; }

  template <typename T>
  StatusBuilder& operator<<(const T& value) & {
    if (rep_ == nullptr) return *this;
    if (!rep_->stream.has_value()) rep_->stream.emplace(&rep_->stream_message);
    *rep_->stream << value;
    return *this;
  }
  template <typename T>
  StatusBuilder&& operator<<(const T& value) && {
    return std::move(*this << value);
  }

  // Text joins with no separator: after (append) or before (prepend) the
  // message. The default joins with "; " like util::Annotate.
  StatusBuilder& SetAppend() &;
  StatusBuilder&& SetAppend() && { return std::move(SetAppend()); }
  StatusBuilder& SetPrepend() &;
  StatusBuilder&& SetPrepend() && { return std::move(SetPrepend()); }

  // Log the built status at `severity` (below INFO counts as INFO, above
  // FATAL as ERROR); FATAL ends the process after the line is written.
  StatusBuilder& Log(absl::LogSeverity severity) &;
  StatusBuilder&& Log(absl::LogSeverity severity) && { return std::move(Log(severity)); }
  StatusBuilder& LogError() & { return Log(absl::LogSeverity::kError); }
  StatusBuilder&& LogError() && { return std::move(LogError()); }
  StatusBuilder& LogWarning() & { return Log(absl::LogSeverity::kWarning); }
  StatusBuilder&& LogWarning() && { return std::move(LogWarning()); }
  StatusBuilder& LogInfo() & { return Log(absl::LogSeverity::kInfo); }
  StatusBuilder&& LogInfo() && { return std::move(LogInfo()); }
  // Log the 1st, (n+1)-th, (2n+1)-th ... conversion at this call site; n
  // below 1 counts as 1.
  StatusBuilder& LogEveryN(absl::LogSeverity severity, int n) &;
  StatusBuilder&& LogEveryN(absl::LogSeverity severity, int n) && {
    return std::move(LogEveryN(severity, n));
  }
  // Log at most once per `period` at this call site.
  StatusBuilder& LogEvery(absl::LogSeverity severity, absl::Duration period) &;
  StatusBuilder&& LogEvery(absl::LogSeverity severity, absl::Duration period) && {
    return std::move(LogEvery(severity, period));
  }
  // Log at INFO when verbose logging is on at `verbose_level`.
  StatusBuilder& VLog(int verbose_level) &;
  StatusBuilder&& VLog(int verbose_level) && { return std::move(VLog(verbose_level)); }
  // Add the current stack trace to the log line (and log at INFO if no
  // logging was asked for).
  StatusBuilder& EmitStackTrace() &;
  StatusBuilder&& EmitStackTrace() && { return std::move(EmitStackTrace()); }
  // Send the log line to `sink` as well as, or instead of, the standard
  // destinations.
  StatusBuilder& AlsoOutputToSink(absl::LogSink* sink) &;
  StatusBuilder&& AlsoOutputToSink(absl::LogSink* sink) && {
    return std::move(AlsoOutputToSink(sink));
  }
  StatusBuilder& OnlyOutputToSink(absl::LogSink* sink) &;
  StatusBuilder&& OnlyOutputToSink(absl::LogSink* sink) && {
    return std::move(OnlyOutputToSink(sink));
  }

  // The built status; the builder holds nothing afterwards.
  operator absl::Status() &&;  // NOLINT: converts implicitly by design.
  // Builds from a copy, leaving this builder as it was.
  operator absl::Status() const&;  // NOLINT

  // Converts the builder and returns adaptor(status).
  template <typename Adaptor>
  auto With(Adaptor&& adaptor) && {
    return std::forward<Adaptor>(adaptor)(absl::Status(std::move(*this)));
  }

  // The text of the status the builder would produce; logs nothing.
  std::string ToString() const;

 private:
  enum class LoggingMode : int {
    kLoggingDisabled = 0,
    kLog = 1,
    kVLog = 2,
    kLogEveryN = 3,
    kLogEveryPeriod = 4,
  };

  struct Rep {
    explicit Rep(absl::Status s);
    Rep(const Rep& other);
    Rep& operator=(const Rep&) = delete;

    absl::Status status;
    LoggingMode logging_mode = LoggingMode::kLoggingDisabled;
    int log_severity = static_cast<int>(absl::LogSeverity::kInfo);
    int verbose_level = 0;
    int every_n = 0;
    absl::Duration period;
    std::string stream_message;
    // Started at the first <<; appends straight to stream_message.
    std::optional<VISTRELx_strings::OStringStream> stream;
    absl::LogSink* sink = nullptr;
    MessageJoinStyle join_style = MessageJoinStyle::kAnnotate;
    bool log_stack_trace = false;
    bool sink_also_to_log = true;
  };

  static absl::Status JoinMessageToStatus(absl::Status status,
                                          const std::string& message,
                                          MessageJoinStyle style);
  void ConditionallyLog(const absl::Status& status) const;
  absl::Status CreateStatusAndConditionallyLog() &&;

  absl::SourceLocation location_;
  std::unique_ptr<Rep> rep_;
};

// Builds the status from a copy of the builder (which may log, as converting
// does) and writes its util::StatusToString text.
std::ostream& operator<<(std::ostream& os, const StatusBuilder& builder);
std::ostream& operator<<(std::ostream& os, StatusBuilder&& builder);

// Builders over a fresh status of one canonical code, with no message.
StatusBuilder AbortedErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder AlreadyExistsErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder CancelledErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder DataLossErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder DeadlineExceededErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder FailedPreconditionErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder InternalErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder InvalidArgumentErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder NotFoundErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder OutOfRangeErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder PermissionDeniedErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder UnauthenticatedErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder ResourceExhaustedErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder UnavailableErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder UnimplementedErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder UnknownErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());

}  // namespace util

#endif  // UTIL_TASK_STATUS_BUILDER_H_
