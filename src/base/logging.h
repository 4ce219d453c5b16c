// The project's logging core: LOG, VLOG, CHECK and their relatives.
//
// Lines go to standard error and to every registered absl::LogSink, with the
// prefix "Lmmdd hh:mm:ss.uuuuuu tid file:line] ". Lines below the minimum
// severity are dropped; the library's default minimum is FATAL, so it is
// silent unless something ends the process. FATAL lines always go out and
// then end the process through the failure hooks and abort(); QFATAL does the
// same without the hooks' stack dump.
#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

#include "absl/base/log_severity.h"
#include "base/log_sink.h"
#include "base/source_location.h"

namespace base_logging {

// The least severity that is written. Changing it is thread-safe.
absl::LogSeverityAtLeast MinLogLevel();
void SetMinLogLevel(absl::LogSeverityAtLeast severity);

// The verbosity up to which VLOG(n) lines are produced (default -1: none).
int VLogLevel();
void SetVLogLevel(int level);

// Called, in registration order, after a FATAL line is written and before the
// process aborts. Hooks must not log at FATAL themselves.
using FatalHook = void (*)(const absl::LogEntry& entry);
void AddFatalHook(FatalHook hook);

// Replaces what ends the process after a fatal line (default: std::abort).
using AbortFunction = void (*)();
void SetAbortFunction(AbortFunction function);

class LogMessage {
 public:
  LogMessage(const char* file, int line, absl::LogSeverity severity);
  LogMessage(absl::SourceLocation location, absl::LogSeverity severity);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  ~LogMessage();

  std::ostream& stream() { return stream_; }

  // Sends the line to `sink` as well as to the standard destinations, or to
  // `sink` alone. A null sink adds nothing.
  LogMessage& ToSinkAlso(absl::LogSink* sink);
  LogMessage& ToSinkOnly(absl::LogSink* sink);
  LogMessage& WithVerbosity(int verbosity);
  // A fatal line that skips the fatal hooks (no stack dump).
  LogMessage& Quiet();

 protected:
  [[noreturn]] void Die();
  void Flush();

 private:
  const char* file_;
  int line_;
  absl::LogSeverity severity_;
  int verbosity_ = absl::LogEntry::kNoVerbosityLevel;
  absl::LogSink* sink_ = nullptr;
  bool sink_only_ = false;
  bool quiet_ = false;
  bool flushed_ = false;
  std::ostringstream stream_;
};

// A FATAL message whose destructor is known not to return.
class LogMessageFatal : public LogMessage {
 public:
  LogMessageFatal(const char* file, int line);
  LogMessageFatal(const char* file, int line, const std::string& failure);
  [[noreturn]] ~LogMessageFatal();
};

class LogMessageQuietFatal : public LogMessage {
 public:
  LogMessageQuietFatal(const char* file, int line);
  LogMessageQuietFatal(const char* file, int line, const std::string& failure);
  [[noreturn]] ~LogMessageQuietFatal();
};

// Swallows a stream in the branch of a conditional macro that does nothing.
struct Voidify {
  void operator&(std::ostream&) {}
};

// Whether a line of `severity` would be written.
bool ShouldLog(absl::LogSeverity severity);

// The letter that starts a log line of `severity`: I, W, E or F ('U' for a
// value outside the enumeration).
char SeverityLetter(absl::LogSeverity severity);

// Writes `value` for a CHECK_op failure text; chars as numbers when they are
// not printable, pointers and null pointers readably.
template <typename T>
void PrintCheckValue(std::ostream& os, const T& value) {
  if constexpr (std::is_same_v<T, std::nullptr_t>) {
    os << "nullptr";
  } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
                       std::is_same_v<T, unsigned char>) {
    if (value >= 32 && value < 127) {
      os << "'" << static_cast<char>(value) << "'";
    } else {
      os << "char value " << static_cast<int>(value);
    }
  } else if constexpr (std::is_enum_v<T>) {
    os << static_cast<std::underlying_type_t<T>>(value);
  } else {
    os << value;
  }
}

// Builds "expr (v1 vs. v2)" for a failed CHECK_op; returns null on success.
template <typename A, typename B>
std::string* MakeCheckOpString(const A& a, const B& b, const char* expr) {
  std::ostringstream os;
  os << expr << " (";
  PrintCheckValue(os, a);
  os << " vs. ";
  PrintCheckValue(os, b);
  os << ")";
  return new std::string(os.str());
}

#define BASE_LOGGING_DEFINE_CHECK_OP(name, op)                              \
  template <typename A, typename B>                                         \
  inline std::string* name##Impl(const A& a, const B& b, const char* expr) { \
    if (a op b) return nullptr;                                             \
    return MakeCheckOpString(a, b, expr);                                   \
  }
BASE_LOGGING_DEFINE_CHECK_OP(Check_EQ, ==)
BASE_LOGGING_DEFINE_CHECK_OP(Check_NE, !=)
BASE_LOGGING_DEFINE_CHECK_OP(Check_LE, <=)
BASE_LOGGING_DEFINE_CHECK_OP(Check_LT, <)
BASE_LOGGING_DEFINE_CHECK_OP(Check_GE, >=)
BASE_LOGGING_DEFINE_CHECK_OP(Check_GT, >)
#undef BASE_LOGGING_DEFINE_CHECK_OP

// Owns the failure text of a CHECK_op for the duration of the fatal message.
class CheckOpResult {
 public:
  explicit CheckOpResult(std::string* text) : text_(text) {}
  ~CheckOpResult() { delete text_; }
  explicit operator bool() const { return text_ != nullptr; }
  const std::string& text() const { return *text_; }

 private:
  std::string* text_;
};

std::string StatusCheckFailure(const char* expr, const std::string& status_text);

}  // namespace base_logging

#define BASE_LOG_SEVERITY_INFO ::absl::LogSeverity::kInfo
#define BASE_LOG_SEVERITY_WARNING ::absl::LogSeverity::kWarning
#define BASE_LOG_SEVERITY_ERROR ::absl::LogSeverity::kError
#define BASE_LOG_SEVERITY_FATAL ::absl::LogSeverity::kFatal
#define BASE_LOG_SEVERITY_DFATAL ::absl::kLogDebugFatal

#define BASE_LOG_INFO \
  ::base_logging::LogMessage(__FILE__, __LINE__, BASE_LOG_SEVERITY_INFO)
#define BASE_LOG_WARNING \
  ::base_logging::LogMessage(__FILE__, __LINE__, BASE_LOG_SEVERITY_WARNING)
#define BASE_LOG_ERROR \
  ::base_logging::LogMessage(__FILE__, __LINE__, BASE_LOG_SEVERITY_ERROR)
#define BASE_LOG_FATAL ::base_logging::LogMessageFatal(__FILE__, __LINE__)
#define BASE_LOG_QFATAL ::base_logging::LogMessageQuietFatal(__FILE__, __LINE__)
#define BASE_LOG_DFATAL \
  ::base_logging::LogMessage(__FILE__, __LINE__, BASE_LOG_SEVERITY_DFATAL)

// LOG(INFO) << ...; severities INFO, WARNING, ERROR, FATAL, QFATAL, DFATAL.
#define LOG(severity) BASE_LOG_##severity.stream()
#define LOG_IF(severity, condition) \
  !(condition) ? (void)0 : ::base_logging::Voidify() & LOG(severity)
#define VLOG_IS_ON(level) ((level) <= ::base_logging::VLogLevel())
#define VLOG(level)                                                     \
  !VLOG_IS_ON(level)                                                    \
      ? (void)0                                                         \
      : ::base_logging::Voidify() &                                     \
            ::base_logging::LogMessage(__FILE__, __LINE__,              \
                                       ::absl::LogSeverity::kInfo)      \
                .WithVerbosity(level)                                   \
                .stream()

// CHECK(cond) << ...: ends the process with "Check failed: cond ...".
#define CHECK(condition)                                              \
  (condition) ? (void)0                                               \
              : ::base_logging::Voidify() &                           \
                    ::base_logging::LogMessageFatal(                  \
                        __FILE__, __LINE__, "Check failed: " #condition " ") \
                        .stream()
// QCHECK: the same without the stack dump.
#define QCHECK(condition)                                             \
  (condition) ? (void)0                                               \
              : ::base_logging::Voidify() &                           \
                    ::base_logging::LogMessageQuietFatal(             \
                        __FILE__, __LINE__, "Check failed: " #condition " ") \
                        .stream()

#define BASE_CHECK_OP(name, op, a, b)                                       \
  while (::base_logging::CheckOpResult base_check_result{                   \
      ::base_logging::name##Impl((a), (b), #a " " #op " " #b)})             \
  ::base_logging::LogMessageFatal(__FILE__, __LINE__,                       \
                                  "Check failed: " + base_check_result.text() + " ") \
      .stream()

#define CHECK_EQ(a, b) BASE_CHECK_OP(Check_EQ, ==, a, b)
#define CHECK_NE(a, b) BASE_CHECK_OP(Check_NE, !=, a, b)
#define CHECK_LE(a, b) BASE_CHECK_OP(Check_LE, <=, a, b)
#define CHECK_LT(a, b) BASE_CHECK_OP(Check_LT, <, a, b)
#define CHECK_GE(a, b) BASE_CHECK_OP(Check_GE, >=, a, b)
#define CHECK_GT(a, b) BASE_CHECK_OP(Check_GT, >, a, b)

// CHECK_OK(expr): expr yields something with ok() and ToString().
#define CHECK_OK(expr)                                                     \
  while (const auto& base_check_status = (expr); !base_check_status.ok()) \
  ::base_logging::LogMessageFatal(                                         \
      __FILE__, __LINE__,                                                  \
      ::base_logging::StatusCheckFailure(#expr, base_check_status.ToString())) \
      .stream()

#define CHECK_NOTNULL(ptr) (CHECK((ptr) != nullptr), (ptr))

#ifdef NDEBUG
#define DCHECK(condition) \
  while (false) CHECK(condition)
#define DCHECK_EQ(a, b) \
  while (false) CHECK_EQ(a, b)
#define DCHECK_NE(a, b) \
  while (false) CHECK_NE(a, b)
#define DCHECK_LE(a, b) \
  while (false) CHECK_LE(a, b)
#define DCHECK_LT(a, b) \
  while (false) CHECK_LT(a, b)
#define DCHECK_GE(a, b) \
  while (false) CHECK_GE(a, b)
#define DCHECK_GT(a, b) \
  while (false) CHECK_GT(a, b)
#else
#define DCHECK(condition) CHECK(condition)
#define DCHECK_EQ(a, b) CHECK_EQ(a, b)
#define DCHECK_NE(a, b) CHECK_NE(a, b)
#define DCHECK_LE(a, b) CHECK_LE(a, b)
#define DCHECK_LT(a, b) CHECK_LT(a, b)
#define DCHECK_GE(a, b) CHECK_GE(a, b)
#define DCHECK_GT(a, b) CHECK_GT(a, b)
#endif

#endif  // BASE_LOGGING_H_
