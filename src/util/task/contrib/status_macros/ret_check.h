// RET_CHECK: a soft assertion. Where a condition that should hold does not,
// the enclosing function returns an INTERNAL error whose message names the
// source file, the line and the condition, instead of ending the process:
//
//   RET_CHECK(index < size) << "while reading the header";
//   RET_CHECK_EQ(status, kTfLiteOk);
//   RET_CHECK_OK(Prepare());
//
// The message is "RET_CHECK failure (<file>:<line>) <condition> " and then
// the caller's text. Failures are logged at ERROR with the stack trace, or at
// FATAL (ending the process) while --ret_check_abort_on_failure is set.
#ifndef UTIL_TASK_CONTRIB_STATUS_MACROS_RET_CHECK_H_
#define UTIL_TASK_CONTRIB_STATUS_MACROS_RET_CHECK_H_

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

#include "absl/base/optimization.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "base/source_location.h"
#include "util/task/status_builder.h"

namespace util {
namespace internal_status_macros_ret_check {

// The common start of every failure.
StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location);
// A false boolean condition.
StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location,
                                   const char* condition);
// A failed comparison; takes ownership of the MakeCheckOpString text.
StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location,
                                   std::string* message);
// A status that is not OK.
StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location,
                                   const char* condition, const absl::Status& status);

// A process-wide hook told about every failure. It can be installed once;
// a second installation or a null action ends the process.
using RetCheckFailureAction = void (*)(absl::SourceLocation);
bool InstallRetCheckFailureAction(RetCheckFailureAction action);

// Builds "<expression> (<value 1> vs. <value 2>)".
class CheckOpMessageBuilder {
 public:
  explicit CheckOpMessageBuilder(const char* expression);
  CheckOpMessageBuilder(const CheckOpMessageBuilder&) = delete;
  CheckOpMessageBuilder& operator=(const CheckOpMessageBuilder&) = delete;
  ~CheckOpMessageBuilder();

  std::ostream* ForVar1() { return stream_; }
  // Writes " vs. " and returns the stream for the second value.
  std::ostream* ForVar2();
  // Writes ")" and returns the whole text; the caller owns it.
  std::string* NewString();

 private:
  std::ostringstream* stream_;
};

// Characters print quoted when printable, else as their number; character
// pointers print as the C string they point to, or "nullptr".
void MakeCheckOpValueString(std::ostream* os, char value);
void MakeCheckOpValueString(std::ostream* os, signed char value);
void MakeCheckOpValueString(std::ostream* os, unsigned char value);
void MakeCheckOpValueString(std::ostream* os, std::nullptr_t);
void MakeCheckOpValueString(std::ostream* os, const char* value);
void MakeCheckOpValueString(std::ostream* os, const signed char* value);
void MakeCheckOpValueString(std::ostream* os, const unsigned char* value);
void MakeCheckOpValueString(std::ostream* os, char* value);
void MakeCheckOpValueString(std::ostream* os, signed char* value);
void MakeCheckOpValueString(std::ostream* os, unsigned char* value);

template <typename T>
void MakeCheckOpValueString(std::ostream* os, const T& value) {
  if constexpr (std::is_enum_v<T>) {
    *os << static_cast<std::underlying_type_t<T>>(value);
  } else {
    *os << value;
  }
}

template <typename T1, typename T2>
std::string* MakeCheckOpString(const T1& v1, const T2& v2, const char* expression) {
  CheckOpMessageBuilder builder(expression);
  MakeCheckOpValueString(builder.ForVar1(), v1);
  MakeCheckOpValueString(builder.ForVar2(), v2);
  return builder.NewString();
}

#define UTIL_RET_CHECK_DEFINE_OP(name, op)                                  \
  template <typename T1, typename T2>                                       \
  std::string* name##Impl(const T1& v1, const T2& v2, const char* expression) { \
    if (ABSL_PREDICT_TRUE(v1 op v2)) return nullptr;                        \
    return MakeCheckOpString(v1, v2, expression);                           \
  }
UTIL_RET_CHECK_DEFINE_OP(Check_EQ, ==)
UTIL_RET_CHECK_DEFINE_OP(Check_NE, !=)
UTIL_RET_CHECK_DEFINE_OP(Check_LE, <=)
UTIL_RET_CHECK_DEFINE_OP(Check_LT, <)
UTIL_RET_CHECK_DEFINE_OP(Check_GE, >=)
UTIL_RET_CHECK_DEFINE_OP(Check_GT, >)
#undef UTIL_RET_CHECK_DEFINE_OP

inline const absl::Status& AsStatus(const absl::Status& status) { return status; }
template <typename T>
const absl::Status& AsStatus(const absl::StatusOr<T>& status_or) {
  return status_or.status();
}

}  // namespace internal_status_macros_ret_check
}  // namespace util

#define RET_CHECK(condition)                                      \
  while (ABSL_PREDICT_FALSE(!(condition)))                        \
  return ::util::internal_status_macros_ret_check::RetCheckFailSlowPath( \
      ABSL_LOC, #condition)

#define RET_CHECK_FAIL() \
  return ::util::internal_status_macros_ret_check::RetCheckFailSlowPath(ABSL_LOC)

#define UTIL_RET_CHECK_OP(name, op, lhs, rhs)                                   \
  while (std::string* ret_check_failure_text =                                  \
             ::util::internal_status_macros_ret_check::name##Impl(              \
                 (lhs), (rhs), #lhs " " #op " " #rhs))                          \
  return ::util::internal_status_macros_ret_check::RetCheckFailSlowPath(        \
      ABSL_LOC, ret_check_failure_text)

#define RET_CHECK_EQ(lhs, rhs) UTIL_RET_CHECK_OP(Check_EQ, ==, lhs, rhs)
#define RET_CHECK_NE(lhs, rhs) UTIL_RET_CHECK_OP(Check_NE, !=, lhs, rhs)
#define RET_CHECK_LE(lhs, rhs) UTIL_RET_CHECK_OP(Check_LE, <=, lhs, rhs)
#define RET_CHECK_LT(lhs, rhs) UTIL_RET_CHECK_OP(Check_LT, <, lhs, rhs)
#define RET_CHECK_GE(lhs, rhs) UTIL_RET_CHECK_OP(Check_GE, >=, lhs, rhs)
#define RET_CHECK_GT(lhs, rhs) UTIL_RET_CHECK_OP(Check_GT, >, lhs, rhs)

// Takes an absl::Status or an absl::StatusOr.
#define RET_CHECK_OK(status)                                                  \
  for (const ::absl::Status ret_check_status =                                \
           ::util::internal_status_macros_ret_check::AsStatus(status);        \
       ABSL_PREDICT_FALSE(!ret_check_status.ok());)                           \
  return ::util::internal_status_macros_ret_check::RetCheckFailSlowPath(      \
      ABSL_LOC, #status, ret_check_status)

#endif  // UTIL_TASK_CONTRIB_STATUS_MACROS_RET_CHECK_H_
