// Flag-file text and debugger commands are untrusted text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "base/run_on_failure/debugger.h"
#include "base/init/command_line_parsing.h"

// One flag each of integer, boolean and string type, so the fuzzed text has known targets whose
// values can be compared afterwards.
ABSL_FLAG(int32_t, fuzz_int, 0, "");
ABSL_FLAG(bool, fuzz_bool, false, "");
ABSL_FLAG(std::string, fuzz_string, "", "");

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  base::internal::DebuggerCommandFollowsAllowedPattern(text);

  // Reading files and printing help end the process by design.
  for (const char* exiting : {"flagfile", "help", "version", "only_check_args"}) {
    if (text.find(exiting) != std::string::npos) return 0;
  }
  // Puts the flags back on return, so text accepted for one input does not carry over to the next.
  absl::FlagSaver saver;
  // The value 7 differs from the default of 0, so a change of fuzz_int taken from the environment
  // would show in the comparison.
  setenv("FLAGS_fuzz_int", "7", 1);
  const int32_t int_before = absl::GetFlag(FLAGS_fuzz_int);
  const bool bool_before = absl::GetFlag(FLAGS_fuzz_bool);
  const std::string string_before = absl::GetFlag(FLAGS_fuzz_string);
  if (!ReadFlagsFromString(text, "fuzz", /*errors_are_fatal=*/false)) {
    // A refused call changes nothing.
    if (absl::GetFlag(FLAGS_fuzz_int) != int_before ||
        absl::GetFlag(FLAGS_fuzz_bool) != bool_before ||
        absl::GetFlag(FLAGS_fuzz_string) != string_before) {
      abort();
    }
  }
  return 0;
}
