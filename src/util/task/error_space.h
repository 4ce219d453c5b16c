// Error spaces: named sets of integer error codes with their text and their
// canonical status code, and the process-wide registry that resolves a space
// name back to its space.
//
// A space is a constant record of three functions (no virtual table), one per
// space class T, made by ErrorSpaceImpl<T> from T's static functions
//   static absl::string_view space_name();
//   static std::string code_to_string(int code);
//   static absl::StatusCode canonical_code(int code);
// Spaces are identified by the address of that record. Register a space at
// load with UTIL_REGISTER_ERROR_SPACE(T) in one source file.
#ifndef UTIL_TASK_ERROR_SPACE_H_
#define UTIL_TASK_ERROR_SPACE_H_

#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace util {

struct ErrorSpace {
  using SpaceNameFunction = absl::string_view (*)(const ErrorSpace*);
  using CodeToStringFunction = std::string (*)(const ErrorSpace*, int);
  using CanonicalCodeFunction = absl::StatusCode (*)(const ErrorSpace*, int);
  using GetBaseFunction = const ErrorSpace* (*)();

  SpaceNameFunction space_name;
  CodeToStringFunction code_to_string;
  CanonicalCodeFunction canonical_code;

  absl::string_view SpaceName() const { return space_name(this); }
  std::string String(int code) const { return code_to_string(this, code); }
  absl::StatusCode CanonicalCode(int code) const {
    return canonical_code(this, code);
  }

  // Registers the space `get_base` returns; always true, so the result can
  // initialise a load-time registration token. Until the first Find the
  // function is only queued, so no space code runs during load.
  static bool Register(GetBaseFunction get_base);
  // Registers `space` under `name` at run time; a later registration under
  // the same name replaces an earlier one. The name "generic" is ignored.
  static void Register(absl::string_view name, const ErrorSpace* space);
  // The space registered under `name`, or null. Spaces registered at load
  // win over run-time ones of the same name.
  static const ErrorSpace* Find(absl::string_view name);

  template <typename T>
  static const ErrorSpace* GetBase();
};

template <typename T>
struct ErrorSpaceImpl {
  static absl::string_view SpaceNameImpl(const ErrorSpace*) {
    return T::space_name();
  }
  static std::string CodeToStringImpl(const ErrorSpace*, int code) {
    return T::code_to_string(code);
  }
  static absl::StatusCode CanonicalCodeImpl(const ErrorSpace*, int code) {
    return T::canonical_code(code);
  }
};

namespace internal_status {
template <typename T>
struct ErrorSpaceInstance {
  static constexpr ErrorSpace value = {&ErrorSpaceImpl<T>::SpaceNameImpl,
                                       &ErrorSpaceImpl<T>::CodeToStringImpl,
                                       &ErrorSpaceImpl<T>::CanonicalCodeImpl};
};
}  // namespace internal_status

template <typename T>
const ErrorSpace* ErrorSpace::GetBase() {
  return &internal_status::ErrorSpaceInstance<T>::value;
}

// The generic space: its codes are the canonical codes themselves.
class GenericErrorSpace {
 public:
  static absl::string_view space_name() { return "generic"; }
  static std::string code_to_string(int code);
  static absl::StatusCode canonical_code(int code);
};

// The POSIX space: its codes are errno values.
class PosixErrorSpaceImpl {
 public:
  static absl::string_view space_name() { return "util::PosixErrorSpace"; }
  static std::string code_to_string(int code);
  static absl::StatusCode canonical_code(int code);
};

const ErrorSpace* CanonicalErrorSpace();
const ErrorSpace* PosixErrorSpace();

namespace status_internal {
// The space that stands for a name no registered space answers to.
const ErrorSpace* UnknownErrorSpaceInstance();
}  // namespace status_internal

}  // namespace util

#define UTIL_ERROR_SPACE_CONCAT_INNER(a, b) a##b
#define UTIL_ERROR_SPACE_CONCAT(a, b) UTIL_ERROR_SPACE_CONCAT_INNER(a, b)
// Registers the space class T while the program loads.
#define UTIL_REGISTER_ERROR_SPACE(T)                                   \
  [[maybe_unused]] static const bool UTIL_ERROR_SPACE_CONCAT(          \
      util_error_space_registered_, __COUNTER__) =                     \
      ::util::ErrorSpace::Register(&::util::ErrorSpace::GetBase<T>)

#endif  // UTIL_TASK_ERROR_SPACE_H_
