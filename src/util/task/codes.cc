/*
 * Converts error codes to and from their names through one table indexed by numeric value. Both
 * directions consult Code_IsValid, so the gap from 17 to 19 has no name and cannot be parsed.
 */
#include "util/task/codes.h"

#include <array>

namespace util {
namespace error {
namespace {

// One more than the highest member, 20, so a valid code is its own index.
constexpr int kNameCount = 21;

// Names by value; the empty entries are values that are not members.
const std::array<std::string, kNameCount>& Names() {
  // Never deleted, so references returned by Code_Name stay usable during exit.
  static const auto* const names = new std::array<std::string, kNameCount>{
      "OK",
      "CANCELLED",
      "UNKNOWN",
      "INVALID_ARGUMENT",
      "DEADLINE_EXCEEDED",
      "NOT_FOUND",
      "ALREADY_EXISTS",
      "PERMISSION_DENIED",
      "RESOURCE_EXHAUSTED",
      "FAILED_PRECONDITION",
      "ABORTED",
      "OUT_OF_RANGE",
      "UNIMPLEMENTED",
      "INTERNAL",
      "UNAVAILABLE",
      "DATA_LOSS",
      "UNAUTHENTICATED",
      "",
      "",
      "",
      "DO_NOT_USE_RESERVED_FOR_FUTURE_EXPANSION_USE_DEFAULT_IN_SWITCH_INSTEAD_",
  };
  return *names;
}

}  // namespace

bool Code_IsValid(int value) {
  return (value >= 0 && value <= 16) || value == 20;
}

const std::string& Code_Name(Code value) {
  const int index = static_cast<int>(value);
  // Borrows an empty gap entry, since the result is a reference; -1 and 42 both end here.
  if (!Code_IsValid(index)) return Names()[17];
  return Names()[index];
}

bool Code_Parse(absl::string_view name, Code* out) {
  for (int value = 0; value < kNameCount; ++value) {
    // Without the validity test an empty name would match entry 17.
    if (Code_IsValid(value) && Names()[value] == name) {
      *out = static_cast<Code>(value);
      return true;
    }
  }
  return false;
}

}  // namespace error
}  // namespace util
