// The running kernel's version, read once per process from /proc/version
// (or from uname() where that file does not exist).
#ifndef BASE_LIMITS_KERNEL_VERSION_H_
#define BASE_LIMITS_KERNEL_VERSION_H_

#include <cstdint>
#include <string>

// -1 in every field means unknown.
struct KernelVersion {
  int32_t major;
  int32_t minor;
  int32_t revision;
  int32_t build_number;
  int32_t build_revision;
};

// The version line as read.
const std::string& GetKernelVersionString();
// Copies the version into *out and returns true when it is known; else
// returns false and leaves *out alone.
bool GetKernelVersion(KernelVersion* out);

namespace base::internal {

struct KernelVersionInfo {
  std::string text;
  KernelVersion version;
};

// The caller owns the result. An unreadable file or a failing uname() ends
// the process; text that does not parse leaves every version field -1.
KernelVersionInfo* ReadAndParseKernelVersionString(const char* path);

// Reads "major.minor[.revision]" after the last space before the first '.',
// and the build numbers after the first following '#'.
bool ParseKernelVersionString(const std::string& text, KernelVersion* out);

// The process-wide record, read from /proc/version on first use.
const KernelVersionInfo& GetKernelVersionInfo();
bool GetKernelVersionIfValid(const KernelVersionInfo& info, KernelVersion* out);

}  // namespace base::internal

#endif  // BASE_LIMITS_KERNEL_VERSION_H_
