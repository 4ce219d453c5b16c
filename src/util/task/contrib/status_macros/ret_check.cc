/*
 * Builds the error returned when a RET_CHECK fails. The comparison macros first format both
 * operands through CheckOpMessageBuilder and the value printers, then hand the heap-allocated text
 * to a RetCheckFailSlowPath overload. The overloads with a condition, text or status all start
 * from the location-only one, which runs the installed action, picks the log severity and writes
 * the common prefix.
 */
#include "util/task/contrib/status_macros/ret_check.h"

#include <atomic>
#include <memory>

#include "absl/flags/flag.h"
#include "base/logging.h"
#include "util/task/status.h"

namespace util {
namespace internal_status_macros_ret_check {
namespace {

// Null until an action is installed. It is constant-initialized, so static constructors may
// install one.
std::atomic<RetCheckFailureAction> failure_action{nullptr};

void PrintCharValue(std::ostream* os, int value, const char* kind) {
  // The printable ASCII range: 65 prints as 'A' in quotes, while 10 prints as "char value 10".
  if (value >= 32 && value <= 126) {
    *os << "'" << static_cast<char>(value) << "'";
  } else {
    *os << kind << " value " << value;
  }
}

template <typename Char>
void PrintCString(std::ostream* os, const Char* value) {
  // Streaming a null character pointer is undefined, so null is spelled out.
  if (value == nullptr) {
    *os << "nullptr";
  } else {
    *os << reinterpret_cast<const char*>(value);
  }
}

}  // namespace

StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location) {
  // The acquire load pairs with the release in InstallRetCheckFailureAction, so whatever the
  // installer set up beforehand is visible to the action.
  if (RetCheckFailureAction action = failure_action.load(std::memory_order_acquire)) {
    action(location);
  }
  // The flag is read at each failure, so a change applies from the next one on.
  const absl::LogSeverity severity = absl::GetFlag(FLAGS_ret_check_abort_on_failure)
                                         ? absl::LogSeverity::kFatal
                                         : absl::LogSeverity::kError;
  return InternalErrorBuilder(location).Log(severity).EmitStackTrace()
         << "RET_CHECK failure (" << location.file_name() << ":" << location.line()
         << ") ";
}

StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location,
                                   const char* condition) {
  return RetCheckFailSlowPath(location) << condition << " ";
}

StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location,
                                   std::string* message) {
  // Frees the text on return, after it has been streamed into the builder.
  std::unique_ptr<std::string> owned(message);
  return RetCheckFailSlowPath(location) << *owned << " ";
}

StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location,
                                   const char* condition, const absl::Status& status) {
  return RetCheckFailSlowPath(location)
         << condition << " returned " << StatusToString(status) << " ";
}

bool InstallRetCheckFailureAction(RetCheckFailureAction action) {
  CHECK(action != nullptr);
  RetCheckFailureAction expected = nullptr;
  // Succeeds only while the slot is null, so of two racing installers one wins and the other ends
  // the process below.
  const bool installed = failure_action.compare_exchange_strong(
      expected, action, std::memory_order_acq_rel);
  CHECK(installed) << "a RET_CHECK failure action is already installed";
  return true;
}

// Opens the parenthesis that NewString closes. Call ForVar1, ForVar2 and NewString once each in
// that order to get text such as "a == b (1 vs. 2)".
CheckOpMessageBuilder::CheckOpMessageBuilder(const char* expression)
    : stream_(new std::ostringstream) {
  *stream_ << expression << " (";
}

CheckOpMessageBuilder::~CheckOpMessageBuilder() { delete stream_; }

std::ostream* CheckOpMessageBuilder::ForVar2() {
  *stream_ << " vs. ";
  return stream_;
}

std::string* CheckOpMessageBuilder::NewString() {
  *stream_ << ")";
  return new std::string(stream_->str());
}

void MakeCheckOpValueString(std::ostream* os, char value) {
  // Going through signed char gives one result whether plain char is signed or not: byte 0xFF
  // prints as "char value -1".
  PrintCharValue(os, static_cast<signed char>(value), "char");
}
void MakeCheckOpValueString(std::ostream* os, signed char value) {
  PrintCharValue(os, value, "signed char");
}
void MakeCheckOpValueString(std::ostream* os, unsigned char value) {
  PrintCharValue(os, value, "unsigned char");
}
void MakeCheckOpValueString(std::ostream* os, std::nullptr_t) { *os << "nullptr"; }
void MakeCheckOpValueString(std::ostream* os, const char* value) {
  PrintCString(os, value);
}
void MakeCheckOpValueString(std::ostream* os, const signed char* value) {
  PrintCString(os, value);
}
void MakeCheckOpValueString(std::ostream* os, const unsigned char* value) {
  PrintCString(os, value);
}
// The non-const pointer overloads are needed because the generic template would otherwise match
// char* better than the const char* overload and skip the null check.
void MakeCheckOpValueString(std::ostream* os, char* value) { PrintCString(os, value); }
void MakeCheckOpValueString(std::ostream* os, signed char* value) {
  PrintCString(os, value);
}
void MakeCheckOpValueString(std::ostream* os, unsigned char* value) {
  PrintCString(os, value);
}

}  // namespace internal_status_macros_ret_check
}  // namespace util
