/*
 * Adapts Abseil's errno mapping into codes, statuses and builders, each status passing through
 * ErrnoToCanonicalStatus.
 */
#include "util/task/contrib/status_macros/errno_mapping.h"

#include "util/task/status_type.h"

namespace util {

absl::StatusCode ErrnoToCanonicalCode(int error_number) {
  return absl::ErrnoToStatusCode(error_number);
}

absl::Status ErrnoToCanonicalStatus(int error_number, absl::string_view message) {
  absl::Status status = absl::ErrnoToStatus(error_number, message);
  // ABSL_LOC is expanded here, so it marks this function; the builder variant takes the caller's
  // location as a separate argument.
  AddSourceLocation(&status, ABSL_LOC);
  return status;
}

StatusBuilder ErrnoToCanonicalStatusBuilder(int error_number,
                                            absl::string_view message,
                                            absl::SourceLocation location) {
  return StatusBuilder(ErrnoToCanonicalStatus(error_number, message), location);
}

}  // namespace util
