// Paths and reads under the process file system, with the `procfs_prefix`
// flag in front of every path so that a test or a container can point the
// queries at another tree.
#ifndef BASE_SYSTEM_PROCFS_H_
#define BASE_SYSTEM_PROCFS_H_

#include <string>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"

ABSL_DECLARE_FLAG(std::string, procfs_prefix);

namespace base::internal {

// The current prefix followed by `path` (which starts with "/proc").
std::string ProcfsPath(absl::string_view path);

// Reads the whole file at ProcfsPath(path) into `*contents`; false (with
// errno set) when it cannot be opened or read.
bool ReadProcfsFile(absl::string_view path, std::string* contents);

// "/proc/<pid>/<name>" (without the prefix); pid 0 stands for the calling
// process.
std::string ProcPidPath(int pid, absl::string_view name);

}  // namespace base::internal

#endif  // BASE_SYSTEM_PROCFS_H_
