/*
 * Keeps a lock-protected copy of the prefix flag and uses it to build and read paths under /proc.
 * A flag callback registered at load refreshes the copy, ProcfsPath puts it in front of a path,
 * and ReadProcfsFile opens the result.
 */
#include "base/system/procfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "absl/base/const_init.h"
#include "absl/base/internal/spinlock.h"
#include "absl/flags/flag.h"
#include "absl/strings/str_cat.h"
#include "base/flag_callback.h"
#include "base/init/load_order.h"

namespace {

// Readers copy the prefix under the spin lock; the string is created the
// first time the flag becomes non-empty and is only emptied afterwards, so a
// reader never sees it freed.
absl::base_internal::SpinLock prefix_lock(absl::kConstInit,
                                          absl::base_internal::SCHEDULE_KERNEL_ONLY);
std::string* procfs_prefix_copy = nullptr;

// Reads the flag before taking the spin lock, so the lock covers only the update of the copy.
void CopyProcfsPrefix() {
  std::string value = absl::GetFlag(FLAGS_procfs_prefix);
  absl::base_internal::SpinLockHolder hold(&prefix_lock);
  if (value.empty()) {
    if (procfs_prefix_copy != nullptr) procfs_prefix_copy->clear();
    return;
  }
  if (procfs_prefix_copy == nullptr) procfs_prefix_copy = new std::string;
  // After the swap, value holds the old text; it is destroyed after the lock holder, so that
  // memory is freed outside the lock.
  procfs_prefix_copy->swap(value);
}

}  // namespace

ABSL_FLAG(std::string, procfs_prefix, "", "Prefix for /proc paths");

namespace {
BASE_LOAD_PRIORITY(kProcfsPrefixFlag)
const base::LoadStep procfs_prefix_callback(base::LoadStage::kProcfsPrefixFlag, [] {
  base::InstallFlagCallback(FLAGS_procfs_prefix, &CopyProcfsPrefix);
});
}  // namespace

namespace base::internal {

std::string ProcfsPath(absl::string_view path) {
  std::string result;
  {
    absl::base_internal::SpinLockHolder hold(&prefix_lock);
    if (procfs_prefix_copy != nullptr) result = *procfs_prefix_copy;
  }
  absl::StrAppend(&result, path);
  return result;
}

// Leaves the prefix out because ReadProcfsFile adds it; adding it here too would apply it twice.
std::string ProcPidPath(int pid, absl::string_view name) {
  if (pid == 0) return absl::StrCat("/proc/self/", name);
  return absl::StrCat("/proc/", pid, "/", name);
}

bool ReadProcfsFile(absl::string_view path, std::string* contents) {
  const std::string full_path = ProcfsPath(path);
  const int fd = open(full_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  contents->clear();
  char chunk[4096];
  // Reads until end of file, since files under /proc usually report a size of zero.
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close() may change errno, and callers describe the read error from it.
      const int saved = errno;
      close(fd);
      errno = saved;
      return false;
    }
    if (n == 0) break;
    contents->append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

}  // namespace base::internal
