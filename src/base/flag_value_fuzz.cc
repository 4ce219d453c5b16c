// Feeds arbitrary text to the old-style flag layer as a value of every
// supported type, in every setting mode, and as a defining file name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/flags/reflection.h"
#include "base/commandlineflags.h"
#include "base/flags_usage_config.h"

namespace {

bool flag_bool = false, default_bool = false;
int32_t flag_int32 = 0, default_int32 = 0;
int64_t flag_int64 = 0, default_int64 = 0;
uint64_t flag_uint64 = 0, default_uint64 = 0;
double flag_double = 0, default_double = 0;
// Strings are constructed at start-up in order of definition, so they must stand above the
// registerers that take their addresses.
std::string flag_string, default_string;
float flag_float = 0, default_float = 0;

FlagRegisterer register_bool("f_bool", "bool", "", "f.cc", &flag_bool, &default_bool);
FlagRegisterer register_int32("f_int32", "int32", "", "f.cc", &flag_int32, &default_int32);
FlagRegisterer register_int64("f_int64", "int64", "", "f.cc", &flag_int64, &default_int64);
FlagRegisterer register_uint64("f_uint64", "uint64", "", "f.cc", &flag_uint64,
                               &default_uint64);
FlagRegisterer register_double("f_double", "double", "", "f.cc", &flag_double,
                               &default_double);
FlagRegisterer register_string("f_string", "string", "", "f.cc", &flag_string,
                               &default_string);
FlagRegisterer register_float("f_float", "float", "", "f.cc", &flag_float, &default_float);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Puts the flags back when the function returns, so that one input's settings do not leak into
  // the next and a crash can be reproduced from its input alone.
  absl::FlagSaver saver;
  for (const char* name :
       {"f_bool", "f_int32", "f_int64", "f_uint64", "f_double", "f_string", "f_float"}) {
    // The result is ignored, as only a crash counts here. This call sees the whole text, while the
    // setter below takes a C string and stops at the first zero byte: the bytes "1", 0, "x" are
    // checked as three characters but set as "1".
    base::IsValidFlagValue(name, text);
    // The modes run one after another on the same flag, each starting from what the one before
    // left.
    for (FlagSettingMode mode : {SET_FLAGS_VALUE, SET_FLAG_IF_DEFAULT, SET_FLAGS_DEFAULT}) {
      const std::string result = SetCommandLineOptionWithMode(name, text.c_str(), mode);
      std::string value;
      // A flag that was just set must also be readable; the trap makes the fuzzer report it as a
      // crash.
      if (!result.empty() && !GetCommandLineOption(name, &value)) __builtin_trap();
    }
  }
  base::CleanFileName(text);
  base::ContainsHelpshortFlags(text);
  return 0;
}
