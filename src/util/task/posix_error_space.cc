/*
 * Gives errno values their text and canonical status code through absl's helpers, and hands out
 * the one record that identifies the POSIX space.
 */
#include "absl/base/internal/strerror.h"
#include "util/task/error_space.h"

namespace util {

std::string PosixErrorSpaceImpl::code_to_string(int code) {
  // Thread-safe, unlike strerror().
  return absl::base_internal::StrError(code);
}

absl::StatusCode PosixErrorSpaceImpl::canonical_code(int code) {
  return absl::ErrnoToStatusCode(code);
}

const ErrorSpace* PosixErrorSpace() {
  return ErrorSpace::GetBase<PosixErrorSpaceImpl>();
}

}  // namespace util
