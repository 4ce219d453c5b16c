// The old-style flag interface over Abseil's flag registry.
//
// Code that keeps a flag as a plain global variable of its type (plus a
// second variable with the default) enters it into Abseil's registry with a
// FlagRegisterer, and older code reads, sets, describes and validates flags
// by name as text. Flags whose names were stripped at build time (this
// library's own) are in no registry: every by-name call misses them, while
// their defaults and change callbacks still work.
#ifndef BASE_COMMANDLINEFLAGS_H_
#define BASE_COMMANDLINEFLAGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/flags/commandlineflag.h"
#include "absl/strings/string_view.h"
#include "base/source_location.h"

// Setting modes, numbered as Abseil's.
enum FlagSettingMode : int {
  SET_FLAGS_VALUE = 0,
  // Sets the value only while the flag is not modified.
  SET_FLAG_IF_DEFAULT = 1,
  // Sets the default, and the value too while the flag is not modified.
  SET_FLAGS_DEFAULT = 2,
};

struct CommandLineFlagInfo {
  std::string name;
  std::string type;
  std::string description;
  std::string current_value;
  std::string default_value;
  std::string filename;
  bool has_validator_fn = false;
  bool is_default = true;
  const void* flag_ptr = nullptr;  // the current-value storage; null for Abseil flags
};

// Orders by file name, then by flag name.
struct FilenameFlagnameLess {
  bool operator()(const CommandLineFlagInfo& a, const CommandLineFlagInfo& b) const;
};

// Enters the flag whose value lives at `current_storage` and whose default
// lives at `defvalue_storage` into Abseil's registry. `type` is one of
// "bool", "int32", "int64", "uint64", "double", "string" (text up to a last
// ":" is ignored, so "std::string" works); any other type gives an opaque flag
// whose text is empty and which no text can set. The strings and storage must
// outlive the process's use of the flag.
class FlagRegisterer {
 public:
  FlagRegisterer(const char* name, const char* type, const char* help,
                 const char* filename, void* current_storage, void* defvalue_storage);
};

// Attach `validator` to the flag stored at `flag`. Returns false when no such
// flag is registered, or when it already has a different validator (which is
// kept). The same validator again succeeds; a null one removes it.
bool RegisterFlagValidator(const bool* flag, bool (*validator)(const char*, bool),
                           absl::SourceLocation location = absl::SourceLocation::current());
bool RegisterFlagValidator(const int32_t* flag,
                           bool (*validator)(const char*, int32_t),
                           absl::SourceLocation location = absl::SourceLocation::current());
bool RegisterFlagValidator(const int64_t* flag,
                           bool (*validator)(const char*, int64_t),
                           absl::SourceLocation location = absl::SourceLocation::current());
bool RegisterFlagValidator(const uint64_t* flag,
                           bool (*validator)(const char*, uint64_t),
                           absl::SourceLocation location = absl::SourceLocation::current());
bool RegisterFlagValidator(const double* flag, bool (*validator)(const char*, double),
                           absl::SourceLocation location = absl::SourceLocation::current());
bool RegisterFlagValidator(const std::string* flag,
                           bool (*validator)(const char*, const std::string&),
                           absl::SourceLocation location = absl::SourceLocation::current());

bool GetCommandLineOption(const char* name, std::string* value);
// Returns "<name> set to <value>\n", or "" when the flag is unknown or the
// value is refused (the refusal is reported as a usage error).
std::string SetCommandLineOption(const char* name, const char* value);
std::string SetCommandLineOptionWithMode(const char* name, const char* value,
                                         FlagSettingMode mode);
bool GetCommandLineFlagInfo(const char* name, CommandLineFlagInfo* info);
CommandLineFlagInfo GetCommandLineFlagInfoOrDie(const char* name);
// Every registered flag that is not retired, ordered by FilenameFlagnameLess.
void GetAllFlags(std::vector<CommandLineFlagInfo>* output);
// "--name=value\n" for every flag of GetAllFlags.
std::string CommandlineFlagsIntoString();

namespace base {

bool IsAbseilFlag(const absl::CommandLineFlag& flag);
bool FlagHasValidatorFn(const absl::CommandLineFlag& flag);
bool IsValidFlagValue(absl::string_view name, absl::string_view value);
bool WasPresentOnCommandLine(absl::string_view name);

}  // namespace base

#endif  // BASE_COMMANDLINEFLAGS_H_
