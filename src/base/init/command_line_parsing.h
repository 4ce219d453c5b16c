// Setting flags from text: flag-file text, the FLAGS_<name> environment
// forms reached through --fromenv and --tryfromenv, and a program's
// command line.
//
// Flag-file text is one setting per line: "--name=value" (one or two
// dashes), "--name" for a bool flag and "--noname" to clear one; lines that
// are empty or start with "#" are ignored. Any other line lists program names
// separated by spaces: the flag lines after it apply only when one of them is
// this program's name or base name.
#ifndef BASE_INIT_COMMAND_LINE_PARSING_H_
#define BASE_INIT_COMMAND_LINE_PARSING_H_

#include <cstdint>
#include <string>

// Applies every setting in `contents`, all or nothing: when one is refused,
// the errors go to standard error and either the process exits with status
// 1 (`errors_are_fatal`) or every flag is put back and false is returned.
// A flag that does not exist is reported but does not fail the call.
// `program_name` is not used.
bool ReadFlagsFromString(const std::string& contents, const char* program_name,
                         bool errors_are_fatal);

// Parse the arguments with Abseil's parser and return the index in the
// resulting argv of the first argument that is not a flag. With
// `remove_flags` argv holds only the program name and the positional
// arguments; without, the flags come first (after the program name) and the
// positional arguments follow. ParseCommandLineFlags also handles help
// requests; ParseCommandLineNonHelpFlags leaves them.
uint32_t ParseCommandLineFlags(int* argc, char*** argv, bool remove_flags);
uint32_t ParseCommandLineNonHelpFlags(int* argc, char*** argv, bool remove_flags);

// Undefined flags on the command line, and in --fromenv lists, stop being
// errors from now on.
void IgnoreUndefinedCommandLineFlags();

namespace base {

// Parses the arguments and removes the flags.
void ParseCommandLine(int* argc, char*** argv);

}  // namespace base

#endif  // BASE_INIT_COMMAND_LINE_PARSING_H_
