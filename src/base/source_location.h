// A source location (file name and line) captured at a call site.
//
// Abseil 20220623 has no source-location type; this is the project's own,
// with the interface of the later Abseil one so call sites read the same.
#ifndef BASE_SOURCE_LOCATION_H_
#define BASE_SOURCE_LOCATION_H_

#include <cstdint>

namespace absl {

class SourceLocation {
 public:
  constexpr SourceLocation() = default;

  // The location of the caller: the default arguments are evaluated there.
  static constexpr SourceLocation current(
      std::uint_least32_t line = __builtin_LINE(),
      const char* file_name = __builtin_FILE()) {
    return SourceLocation(line, file_name);
  }

  constexpr SourceLocation(std::uint_least32_t line, const char* file_name)
      : line_(line), file_name_(file_name) {}

  constexpr std::uint_least32_t line() const { return line_; }
  constexpr const char* file_name() const { return file_name_; }

 private:
  std::uint_least32_t line_ = 0;
  const char* file_name_ = "";
};

}  // namespace absl

// The location of the line where the macro is written.
#define ABSL_LOC ::absl::SourceLocation(__LINE__, __FILE__)

#endif  // BASE_SOURCE_LOCATION_H_
