/*
 * Builds lists of candidate directories from environment variables, fixed paths and the log_dir
 * flag. LoggingDirectories() falls back on TempDirectories() when log_dir is empty, and keeps its
 * first result for the life of the process. Nothing here creates a directory.
 */
#include "base/logging_directories.h"

#include <unistd.h>

#include <cstdlib>

#include "absl/flags/flag.h"
#include "absl/synchronization/mutex.h"
#include "base/init/load_order.h"
#include "base/logging_flags.h"

namespace base::internal {

std::vector<std::string> TempDirectories() {
  std::vector<std::string> directories;
  // Unset and empty variables are skipped, and a slash is added where missing: "/u" becomes "/u/",
  // "/t/" stays. Duplicates are kept.
  auto add = [&directories](const char* candidate) {
    if (candidate == nullptr || *candidate == '\0') return;
    std::string directory = candidate;
    if (directory.back() != '/') directory += '/';
    directories.push_back(std::move(directory));
  };
  for (const char* variable : {"TEST_TMPDIR", "TMPDIR", "TMP"}) add(std::getenv(variable));
  add("/export/hda3/tmp");
  add("/tmp");
  return directories;
}

std::vector<std::string> ExistingTempDirectories() {
  std::vector<std::string> existing;
  for (std::string& directory : TempDirectories()) {
    // F_OK asks whether the path exists, not whether it can be written.
    if (access(directory.c_str(), F_OK) == 0) existing.push_back(std::move(directory));
  }
  return existing;
}

}  // namespace base::internal

namespace base_logging::logging_internal {
namespace {

// Its destruction is registered at load.
BASE_LOAD_TIME_LOCK(directories_mutex, kLoggingDirectoriesLock);

}  // namespace

// The list is built under the lock and callers get a copy. A log_dir value is used as given, with
// no slash added.
std::vector<std::string> LoggingDirectories() {
  static std::vector<std::string>* directories = nullptr;
  absl::MutexLock lock(&directories_mutex);
  if (directories == nullptr) {
    const std::string log_dir = absl::GetFlag(FLAGS_log_dir);
    directories = log_dir.empty()
                      ? new std::vector<std::string>(base::internal::TempDirectories())
                      : new std::vector<std::string>{log_dir};
  }
  return *directories;
}

}  // namespace base_logging::logging_internal
