// Where log files and temporary files would go. No log file is written by
// this library; these only compute the candidates.
#ifndef BASE_LOGGING_DIRECTORIES_H_
#define BASE_LOGGING_DIRECTORIES_H_

#include <string>
#include <vector>

namespace base::internal {

// TEST_TMPDIR, TMPDIR and TMP (when set and not empty), then
// "/export/hda3/tmp" and "/tmp"; each ends in "/".
std::vector<std::string> TempDirectories();
// The entries of TempDirectories() that exist.
std::vector<std::string> ExistingTempDirectories();

}  // namespace base::internal

namespace base_logging::logging_internal {

// The log_dir flag alone when it is not empty, else TempDirectories(); fixed
// by the first call.
std::vector<std::string> LoggingDirectories();

}  // namespace base_logging::logging_internal

#endif  // BASE_LOGGING_DIRECTORIES_H_
