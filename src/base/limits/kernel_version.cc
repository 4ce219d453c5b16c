/*
 * Obtains the kernel's version line, parses it into numbers and keeps one record for the process.
 * The public getters share that record through GetKernelVersionInfo(), whose first call does the
 * reading. Text that cannot be parsed is still kept as text, with the version marked unknown.
 */
#include "base/limits/kernel_version.h"

#include <sys/utsname.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "absl/strings/str_format.h"
#include "base/logging.h"

namespace base::internal {
namespace {

constexpr int kBufferSize = 1024;
constexpr KernelVersion kUnknownVersion = {-1, -1, -1, -1, -1};

}  // namespace

// A false result can leave *out partly written, because the three version numbers are stored
// before the build number is parsed.
bool ParseKernelVersionString(const std::string& text, KernelVersion* out) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  const size_t space = text.rfind(' ', dot);
  if (space == std::string::npos) return false;

  int major = 0, minor = 0, revision = 0;
  const int numbers = sscanf(text.c_str() + space + 1, "%d.%d.%d", &major, &minor, &revision);
  if (numbers < 2) return false;
  if (numbers == 2) {
    if (major < 0 || minor < 0) return false;
    revision = 0;
  } else if (major < 0 || minor < 0 || revision < 0) {
    return false;
  }
  out->major = major;
  out->minor = minor;
  out->revision = revision;

  const size_t hash = text.find('#', space);
  if (hash == std::string::npos) return true;
  const char* build = text.c_str() + hash + 1;
  // These builds carry no number: build_number becomes 0 and build_revision keeps the caller's
  // value.
  if (strncmp(build, "DEV", 3) == 0 || strncmp(build, "gg", 2) == 0) {
    out->build_number = 0;
    return true;
  }
  int build_number = 0, build_revision = 0;
  // "#3.7" gives 3 and 7. "#1 SMP" matches one number only, so the second scan reads 1 and the
  // revision is 0.
  if (sscanf(build, "%d.%d", &build_number, &build_revision) != 2) {
    build_revision = 0;
    if (sscanf(build, "%d", &build_number) != 1) return false;
  }
  out->build_number = build_number;
  out->build_revision = build_revision;
  return true;
}

KernelVersionInfo* ReadAndParseKernelVersionString(const char* path) {
  auto* info = new KernelVersionInfo{"", kUnknownVersion};
  if (FILE* fp = fopen(path, "r")) {
    char buffer[kBufferSize];
    // Only a file that cannot be opened leads to uname(); one that opens but yields no line is
    // fatal.
    CHECK(fgets(buffer, kBufferSize, fp) != nullptr)
        << strerror(errno) << " Failed to read kernel version string from " << path;
    fclose(fp);
    info->text = buffer;
  } else {
    struct utsname u;
    CHECK(uname(&u) != -1) << strerror(errno) << " Failed to read kernel version from uname";
    // Imitates the shape of /proc/version, so the same parser handles both.
    info->text = absl::StrFormat("%s version %s %s", u.sysname, u.release, u.version);
  }
  // Wipes whatever a failed parse stored, which lets GetKernelVersionIfValid() test `major` alone.
  if (!ParseKernelVersionString(info->text, &info->version)) info->version = kUnknownVersion;
  return info;
}

const KernelVersionInfo& GetKernelVersionInfo() {
  static const KernelVersionInfo* const info = ReadAndParseKernelVersionString("/proc/version");
  return *info;
}

bool GetKernelVersionIfValid(const KernelVersionInfo& info, KernelVersion* out) {
  if (info.version.major < 0) return false;
  *out = info.version;
  return true;
}

}  // namespace base::internal

const std::string& GetKernelVersionString() {
  return base::internal::GetKernelVersionInfo().text;
}

bool GetKernelVersion(KernelVersion* out) {
  return base::internal::GetKernelVersionIfValid(base::internal::GetKernelVersionInfo(), out);
}
