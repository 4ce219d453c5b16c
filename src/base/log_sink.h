// Log entries and sinks: extra destinations for log lines.
//
// Abseil 20220623 has no logging library; the project's logging core offers
// the sink interface of the later Abseil one.
#ifndef BASE_LOG_SINK_H_
#define BASE_LOG_SINK_H_

#include <string>
#include <string_view>

#include "absl/base/log_severity.h"
#include "absl/time/time.h"

namespace absl {

class LogEntry {
 public:
  static constexpr int kNoVerbosityLevel = -1;

  std::string_view source_filename() const { return file_; }
  std::string_view source_basename() const;
  int source_line() const { return line_; }
  absl::LogSeverity log_severity() const { return severity_; }
  int verbosity() const { return verbosity_; }
  absl::Time timestamp() const { return timestamp_; }
  // The message text without prefix or trailing newline.
  std::string_view text_message() const { return text_; }
  // The whole line as written to standard error, prefix and newline included.
  std::string_view text_message_with_prefix_and_newline() const {
    return formatted_;
  }

 private:
  friend class LogEntryBuilder;
  std::string file_;
  int line_ = 0;
  absl::LogSeverity severity_ = absl::LogSeverity::kInfo;
  int verbosity_ = kNoVerbosityLevel;
  absl::Time timestamp_;
  std::string text_;
  std::string formatted_;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Send(const LogEntry& entry) = 0;
  virtual void Flush() {}
};

// Registers a sink that receives every line written from now on, until it is
// removed. The sink must outlive its registration.
void AddLogSink(LogSink* sink);
void RemoveLogSink(LogSink* sink);
void FlushLogSinks();

// Builds entries; used by the logging core only.
class LogEntryBuilder {
 public:
  static LogEntry Make(std::string_view file, int line, absl::LogSeverity severity,
                       int verbosity, absl::Time timestamp, std::string text,
                       std::string formatted);
};

}  // namespace absl

#endif  // BASE_LOG_SINK_H_
