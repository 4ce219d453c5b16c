// errno values as canonical status codes and statuses.
#ifndef UTIL_TASK_CONTRIB_STATUS_MACROS_ERRNO_MAPPING_H_
#define UTIL_TASK_CONTRIB_STATUS_MACROS_ERRNO_MAPPING_H_

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "base/source_location.h"
#include "util/task/status_builder.h"

namespace util {

// 0 maps to OK, an unknown value to UNKNOWN.
absl::StatusCode ErrnoToCanonicalCode(int error_number);

// The mapped code with "<message>: <system error text>".
absl::Status ErrnoToCanonicalStatus(int error_number, absl::string_view message);

// A builder at `location` over ErrnoToCanonicalStatus(error_number, message).
StatusBuilder ErrnoToCanonicalStatusBuilder(
    int error_number, absl::string_view message,
    absl::SourceLocation location = absl::SourceLocation::current());

}  // namespace util

#endif  // UTIL_TASK_CONTRIB_STATUS_MACROS_ERRNO_MAPPING_H_
