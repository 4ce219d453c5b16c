/*
 * Holds the program's arguments in process-wide variables and derives the joined command line,
 * names and byte sum from them. SetArgv lets its first call through to ResetArgv, which does all
 * the storing and can be called again to replace everything. The getters then read those variables
 * and give empty results before that.
 */
#include "base/program_args.h"

#include <cstring>

#include "absl/flags/internal/program_name.h"
#include "absl/strings/str_join.h"

namespace base {
namespace {

// Kept for the life of the process: callers hold on to the returned texts.
char* program_name = nullptr;
char* command_line = nullptr;
int32_t argv_sum = 0;
bool argv_set = false;
bool argv_reset = false;

std::vector<std::string>& Arguments() {
  // Allocated once and never destroyed, so the list stays usable while static objects are torn
  // down at exit.
  static auto* arguments = new std::vector<std::string>;
  return *arguments;
}

char* CopyOf(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

void SetArgv(int argc, const char** argv) {
  if (argv_set) return;
  argv_set = true;
  ResetArgv(argc, argv);
}

// `argv` may be null only when `argc` is 0. Null entries are stored as "". Abseil receives the
// same name.
void ResetArgv(int argc, const char** argv) {
  const std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  absl::flags_internal::SetProgramInvocationName(name);
  if (argv_reset) delete[] program_name;
  program_name = CopyOf(name);

  std::vector<std::string>& arguments = Arguments();
  arguments.clear();
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");

  const std::string joined = absl::StrJoin(arguments, " ");
  if (argv_reset) delete[] command_line;
  command_line = CopyOf(joined);

  int32_t sum = 0;
  // The cast fixes the sign on platforms where plain char is unsigned: byte 0xFF adds -1, not 255.
  for (char c : joined) sum += static_cast<signed char>(c);
  argv_sum = sum;
  argv_reset = true;
}

const std::vector<std::string>& GetArgvs() { return Arguments(); }

std::string GetArgv() { return command_line != nullptr ? command_line : ""; }

const char* GetArgv0() { return program_name != nullptr ? program_name : ""; }

const char* ProgramInvocationName() { return GetArgv0(); }

const char* ProgramInvocationShortName() {
  const char* name = GetArgv0();
  const char* slash = std::strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

int32_t GetArgvSum() { return argv_sum; }

}  // namespace base
