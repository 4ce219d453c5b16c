// How Abseil's flag usage printing sees this runtime's flags: which defining
// files the short and package help list, how file names are shown, and the
// version text; plus the old-style functions that print help on demand.
#ifndef BASE_FLAGS_USAGE_CONFIG_H_
#define BASE_FLAGS_USAGE_CONFIG_H_

#include <string>

#include "absl/strings/string_view.h"

namespace base {

// The file name as shown in help: the part after the last "/quenfor3/", with
// leading slashes removed.
std::string CleanFileName(absl::string_view name);

// Whether the file defines flags of the program itself: its base name is the
// program's short name followed by ".", "-main." or "_main.".
bool ContainsHelpshortFlags(absl::string_view file);

// Whether the file lies in a directory of the program's own package (the
// build target's directory or that of a file that passes the test above).
bool ContainsHelppackageFlags(absl::string_view file);

std::string VersionString();

// Passes the functions above to Abseil's usage printing.
void InstallFlagsUsageConfig();

// Print Abseil's flag help on standard output; an empty usage text stands for
// Abseil's program usage message. None of them ends the process.
void ReportCommandLineHelp(absl::string_view match, absl::string_view usage);
void ReportCommandLineShortHelp(absl::string_view usage);
void ReportCommandLineFullHelp(absl::string_view usage);
void ReportCommandLineHelpMatch(absl::string_view match, absl::string_view usage);

}  // namespace base

#endif  // BASE_FLAGS_USAGE_CONFIG_H_
