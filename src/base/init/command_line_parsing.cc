/*
 * Applies flag settings from text and rearranges argument arrays around Abseil's parser.
 * ReadFlagsFromString saves the flags' state, then passes the text to a CommandLineFlagParser,
 * which sets each flag as its line is reached and collects errors by flag name.
 * ProcessSingleOption ties the parser together: setting flagfile, fromenv or tryfromenv makes it
 * call back into the other two methods for more settings. Errors are weighed only after the whole
 * text has been read, and the saved state is put back then. The command-line functions store the
 * arguments before they parse, and program-name lines in later texts are compared with that stored
 * name.
 */
#include "base/init/command_line_parsing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "absl/flags/commandlineflag.h"
#include "absl/flags/flag.h"
#include "absl/flags/internal/commandlineflag.h"
#include "absl/flags/internal/parse.h"
#include "absl/flags/internal/private_handle_accessor.h"
#include "absl/flags/internal/usage.h"
#include "absl/flags/parse.h"
#include "absl/flags/reflection.h"
#include "absl/flags/usage.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "base/flags_usage_config.h"
#include "base/logging_init.h"
#include "base/program_args.h"

namespace {

using absl::flags_internal::PrivateHandleAccessor;
using absl::flags_internal::ValueSource;

// Set by IgnoreUndefinedCommandLineFlags and never cleared. base::ParseCommandLine does not
// consult it.
bool ignore_undefined_flags = false;

// Limits both the text given to StatusMessageHook and the buffer for the unknown-flag message,
// where one byte goes to the terminator, leaving 254 characters.
constexpr size_t kErrorBufferSize = 255;
constexpr size_t kReadBlockSize = 8092;

enum ErrorLevel {
  kStatusMessageAndStderr = 0,
  kStderrOnly = 1,
};

void ReportError(ErrorLevel level, const std::string& text) {
  fputs(text.c_str(), stderr);
  if (level == kStatusMessageAndStderr) {
    StatusMessageHook(absl::string_view(text).substr(0, kErrorBufferSize));
  }
  fflush(stderr);
}

// Every registered flag's state, to put back when a call fails part way.
class FlagSnapshot {
 public:
  // Flags for which SaveState returns null are left out, so Restore does not touch them.
  FlagSnapshot() {
    for (const auto& [name, flag] : absl::GetAllFlags()) {
      if (auto state = PrivateHandleAccessor::SaveState(*flag)) {
        states_.push_back(std::move(state));
      }
    }
  }
  void Restore() const {
    for (const auto& state : states_) state->Restore();
  }

 private:
  std::vector<std::unique_ptr<absl::flags_internal::FlagStateInterface>> states_;
};

bool IsProgramName(absl::string_view word) {
  const char* argv0 = base::GetArgv0();
  // Without this check an empty argv[0] would equal the empty word that splitting a line with two
  // spaces in a row produces, and the section would wrongly apply.
  if (argv0 == nullptr || argv0[0] == '\0') return false;
  const absl::string_view name = argv0;
  const size_t slash = name.rfind('/');
  const absl::string_view base_name =
      slash == absl::string_view::npos ? name : name.substr(slash + 1);
  return word == name || word == base_name;
}

class CommandLineFlagParser {
 public:
  explicit CommandLineFlagParser(ValueSource source) : source_(source) {}

  std::string ProcessOptionsFromString(const std::string& contents, const char* label);
  std::string ProcessSingleOption(absl::CommandLineFlag* flag, absl::string_view value);
  std::string ProcessFromenv(const std::vector<std::string>& names, bool errors_are_fatal);

  // Error texts by flag name; an empty text is no error.
  std::map<std::string, std::string>& error_flags() { return error_flags_; }
  const std::map<std::string, std::string>& undefined_names() const { return undefined_names_; }

 private:
  ValueSource source_;
  std::map<std::string, std::string> error_flags_;
  std::map<std::string, std::string> undefined_names_;
};

// Flag lines apply from the start until a program-name line says otherwise. Both state variables
// are local, so a nested flag file starts with its own flags relevant, whatever section its caller
// is in.
std::string CommandLineFlagParser::ProcessOptionsFromString(const std::string& contents,
                                                            const char* label) {
  std::string set_texts;
  bool flags_are_relevant = true;
  bool in_program_name_section = false;
  for (absl::string_view line : absl::StrSplit(contents, '\n')) {
    line = absl::StripLeadingAsciiWhitespace(line);
    if (line.empty() || line[0] == '#') continue;

    if (line[0] == '-') {
      in_program_name_section = false;
      if (!flags_are_relevant) continue;
      line.remove_prefix(1);
      if (!line.empty() && line[0] == '-') line.remove_prefix(1);
      const size_t equals = line.find('=');
      // Without "=", find returns npos and the key is the whole rest of the line.
      const absl::string_view key = line.substr(0, equals);
      absl::CommandLineFlag* flag = absl::FindCommandLineFlag(key);
      if (flag != nullptr) {
        if (equals != absl::string_view::npos) {
          set_texts += ProcessSingleOption(flag, line.substr(equals + 1));
        } else if (flag->IsOfType<bool>()) {
          set_texts += ProcessSingleOption(flag, "1");
        }
        continue;
      }
      // Tried only after the full name was not found, so a flag whose own name starts with "no"
      // takes precedence. "--noparse_test_bool" looks up "parse_test_bool" and sets it to 0; for
      // an int flag the line is reported as unknown.
      if (absl::StartsWith(key, "no")) {
        absl::CommandLineFlag* negated = absl::FindCommandLineFlag(key.substr(2));
        if (negated != nullptr && negated->IsOfType<bool>()) {
          set_texts += ProcessSingleOption(negated, "0");
          continue;
        }
      }
      char message[kErrorBufferSize];
      snprintf(message, sizeof(message), "ERROR: flag '%s' specified in %s does not exist\n",
               std::string(key).c_str(), label);
      // Only printed, not added to error_flags_, so an unknown flag in the text does not make
      // ReadFlagsFromString fail.
      ReportError(kStderrOnly, message);
      continue;
    }

    // Consecutive program-name lines form one section: the first resets relevance, and a match on
    // a later one still turns it on. After a flag line, the next names line starts a new section.
    if (!in_program_name_section) {
      in_program_name_section = true;
      flags_are_relevant = false;
    }
    if (!flags_are_relevant) {
      for (absl::string_view word : absl::StrSplit(line, ' ')) {
        if (IsProgramName(word)) {
          flags_are_relevant = true;
          break;
        }
      }
    }
  }
  return set_texts;
}

std::string CommandLineFlagParser::ProcessSingleOption(absl::CommandLineFlag* flag,
                                                       absl::string_view value) {
  std::string error;
  if (!PrivateHandleAccessor::ParseFrom(*flag, value, absl::flags_internal::SET_FLAGS_VALUE,
                                        source_, error)) {
    // A value refused by a retired flag is dropped without an error.
    if (!flag->IsRetired()) {
      // Errors are listed one per line.
      if (!absl::EndsWith(error, "\n")) error += "\n";
      // One text is kept per flag, so a second error replaces the first. A later valid setting
      // does not remove it: "--parse_test_int=12x" followed by "--parse_test_int=3" still fails
      // the call.
      error_flags_[std::string(flag->Name())] = "ERROR: " + error;
    }
    return "";
  }
  std::string text = absl::StrCat(flag->Name(), " set to ", flag->CurrentValue(), "\n");
  const absl::string_view name = flag->Name();
  if (name == "flagfile") {
    // GetFlag returns a copy, so a --flagfile line inside one of these files can change the flag
    // without disturbing this loop.
    for (const std::string& path : absl::GetFlag(FLAGS_flagfile)) {
      FILE* file = fopen(path.c_str(), "r");
      if (file == nullptr) {
        // An unreadable flag file ends the process here, even when the caller passed
        // errors_are_fatal as false.
        perror(path.c_str());
        exit(1);
      }
      std::string contents;
      char block[kReadBlockSize];
      size_t n;
      while ((n = fread(block, 1, sizeof(block), file)) > 0) contents.append(block, n);
      const bool failed = ferror(file) != 0;
      fclose(file);
      if (failed) {
        perror(path.c_str());
        exit(1);
      }
      text += ProcessOptionsFromString(contents, path.c_str());
    }
  } else if (name == "fromenv") {
    text += ProcessFromenv(absl::GetFlag(FLAGS_fromenv), true);
  } else if (name == "tryfromenv") {
    text += ProcessFromenv(absl::GetFlag(FLAGS_tryfromenv), false);
  }
  return text;
}

std::string CommandLineFlagParser::ProcessFromenv(const std::vector<std::string>& names,
                                                  bool errors_are_fatal) {
  std::string set_texts;
  for (const std::string& name : names) {
    absl::CommandLineFlag* flag = absl::FindCommandLineFlag(name);
    if (flag == nullptr) {
      error_flags_[name] = absl::StrCat(
          "ERROR: ", "Unknown command line flag '", name, "' (via --fromenv or --tryfromenv)\n");
      // Recorded apart from the error text so that ReadFlagsFromString can forgive unknown names
      // without forgiving bad values of existing flags.
      undefined_names_[name] = "";
      continue;
    }
    const std::string variable = "FLAGS_" + name;
    const char* value = getenv(variable.c_str());
    if (value == nullptr) {
      // This is the one difference between fromenv and tryfromenv: a missing variable is an error
      // only for the former.
      if (errors_are_fatal) {
        error_flags_[name] = absl::StrCat("ERROR: ", variable, " not found in environment\n");
      }
      continue;
    }
    if (strcmp(value, "fromenv") == 0 || strcmp(value, "tryfromenv") == 0) {
      error_flags_[name] =
          absl::StrCat("ERROR: ", "infinite recursion on environment flag '", value, "'\n");
      continue;
    }
    if (!flag->IsRetired()) set_texts += ProcessSingleOption(flag, value);
  }
  return set_texts;
}

void ExitOnUsageRequest() {
  // A result of -1 means no usage flag was set; any other value is the exit status once the help
  // has been printed.
  const int exit_code =
      absl::flags_internal::HandleUsageFlags(std::cout, absl::ProgramUsageMessage());
  if (exit_code != -1) exit(exit_code);
}

void StoreArguments(int argc, char** argv) {
  base::InstallFlagsUsageConfig();
  base::SetArgv(argc, const_cast<const char**>(argv));
}

// Moves the positional arguments to the end of the array and makes argv
// start at them.
void KeepOnlyPositional(int* argc, char*** argv, const std::vector<char*>& positional) {
  // `positional` starts with the program name. With argc 5 and three entries, slots 2 to 4 are
  // filled and argv moves forward by 2. Filling the end rather than the front keeps the null
  // pointer that ends main's argv directly after the last argument.
  const int count = static_cast<int>(positional.size());
  char** array = *argv;
  for (int i = 0; i < count; ++i) array[*argc - count + i] = positional[i];
  *argv = array + (*argc - count);
  *argc = count;
}

uint32_t ParseCommandLineFlagsInternal(int* argc, char*** argv, bool remove_flags,
                                       bool handle_usage) {
  StoreArguments(*argc, *argv);
  using absl::flags_internal::OnUndefinedFlag;
  using absl::flags_internal::UsageFlagsAction;
  // The result holds the program name first, then the positional arguments.
  const std::vector<char*> positional = absl::flags_internal::ParseCommandLineImpl(
      *argc, *argv, absl::flags_internal::ArgvListAction::kRemoveParsedArgs,
      handle_usage ? UsageFlagsAction::kHandleUsage : UsageFlagsAction::kIgnoreUsage,
      ignore_undefined_flags ? OnUndefinedFlag::kIgnoreUndefined
                             : OnUndefinedFlag::kAbortIfUndefined);
  if (remove_flags) {
    KeepOnlyPositional(argc, argv, positional);
    return 1;
  }
  // The program name, then the flags in their given order, then the
  // positional arguments in the parser's order.
  const std::vector<char*> given(*argv, *argv + *argc);
  std::vector<char*> reordered = {given[0]};
  for (size_t i = 1; i < given.size(); ++i) {
    // Pointers are compared, not text, so in "--parse_test_int 7 7" the flag's value stays with
    // the flags and only the second 7 counts as positional. This relies on each argument having
    // its own pointer.
    if (std::find(positional.begin(), positional.end(), given[i]) == positional.end()) {
      reordered.push_back(given[i]);
    }
  }
  // Taken before the positional arguments are appended, so it is the index of the first one. For
  // prog, pos1, --a=1, pos2, --b it is 3; with no positional arguments it equals the new argc.
  const uint32_t first_positional = static_cast<uint32_t>(reordered.size());
  reordered.insert(reordered.end(), positional.begin() + 1, positional.end());
  std::copy(reordered.begin(), reordered.end(), *argv);
  *argc = static_cast<int>(reordered.size());
  return first_positional;
}

}  // namespace

bool ReadFlagsFromString(const std::string& contents, const char* /*program_name*/,
                         bool errors_are_fatal) {
  // Must come before parsing, because the parser changes flags as it reads.
  const FlagSnapshot snapshot;
  CommandLineFlagParser parser(ValueSource::kProgrammaticChange);
  parser.ProcessOptionsFromString(contents, "user-provided string");
  // Runs before the errors are weighed, so a help flag in the text ends the process even if other
  // lines were refused.
  ExitOnUsageRequest();

  std::map<std::string, std::string>& errors = parser.error_flags();
  const auto& undefined = parser.undefined_names();
  // Read after parsing, so an --undefok line counts wherever it stands in the text. Clearing
  // leaves an empty text, which adds nothing to the report.
  for (const std::string& name : absl::GetFlag(FLAGS_undefok)) {
    if (undefined.count(name) != 0) errors[name].clear();
    if (undefined.count("no" + name) != 0) errors["no" + name].clear();
  }
  if (ignore_undefined_flags) {
    for (const auto& [name, unused] : undefined) errors[name].clear();
  }

  std::string report;
  for (const auto& [name, text] : errors) report += text;
  if (report.empty()) return true;
  report += "NOTE: command line flags are disabled in this build\n";
  ReportError(kStatusMessageAndStderr, report);
  if (errors_are_fatal) exit(1);
  snapshot.Restore();
  return false;
}

uint32_t ParseCommandLineFlags(int* argc, char*** argv, bool remove_flags) {
  return ParseCommandLineFlagsInternal(argc, argv, remove_flags, /*handle_usage=*/true);
}

uint32_t ParseCommandLineNonHelpFlags(int* argc, char*** argv, bool remove_flags) {
  return ParseCommandLineFlagsInternal(argc, argv, remove_flags, /*handle_usage=*/false);
}

void IgnoreUndefinedCommandLineFlags() { ignore_undefined_flags = true; }

namespace base {

void ParseCommandLine(int* argc, char*** argv) {
  StoreArguments(*argc, *argv);
  // Uses Abseil's public parser, which applies its own handling of undefined flags and help
  // requests.
  KeepOnlyPositional(argc, argv, absl::ParseCommandLine(*argc, *argv));
}

}  // namespace base
