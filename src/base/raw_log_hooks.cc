/*
 * Plugs a line filter and an abort handler into Abseil's raw logging. A load step registers both
 * early, through the same once-guarded function that other code may call. After that, each raw
 * line passes the filter, which drops it or puts a prefix in the caller's buffer, and a fatal one
 * ends in the abort hook.
 */
#include "base/raw_log_hooks.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "absl/base/call_once.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/sysinfo.h"
#include "base/init/load_order.h"
#include "base/log_globals.h"
#include "base/logging.h"
#include "base/stack_dump.h"

namespace base_raw_log::raw_log_internal {
namespace {

// Returns a pointer into `file`, so nothing is allocated. Both separators count: "/a/b\c.cc" gives
// "c.cc".
const char* BaseName(const char* file) {
  const char* base = file;
  for (const char* p = file; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

void InstallQuenfor3HooksOnce() {
  absl::raw_logging_internal::RegisterLogFilterAndPrefixHook(&Quenfor3LogFilterAndPrefixHook);
  absl::raw_logging_internal::RegisterAbortHook(&Quenfor3AbortHook);
}

// Every raw log line of the process passes through the hooks from load on.
BASE_LOAD_PRIORITY(kRawLogHooks)
const base::LoadStep hooks_installed(base::LoadStage::kRawLogHooks, &InstallQuenfor3Hooks);

}  // namespace

void InstallQuenfor3Hooks() {
  static absl::once_flag once;
  absl::call_once(once, &InstallQuenfor3HooksOnce);
}

bool Quenfor3LogFilterAndPrefixHook(absl::LogSeverity severity, const char* file,
                                    int line, char** buffer, int* size) {
  const int level = static_cast<int>(severity);
  // The stderr threshold can drop only info and warning lines, and only once logging is
  // initialised, so early messages are not lost to it. The minimum level below applies at any time
  // and to errors too: a minimum of 3 drops an error, level 2.
  if (level < static_cast<int>(base_logging::StderrThreshold()) &&
      (severity == absl::LogSeverity::kInfo || severity == absl::LogSeverity::kWarning) &&
      base_logging::IsInitialized()) {
    return false;
  }
  if (level < static_cast<int>(base_logging::RuntimeMinLogLevel())) return false;

  timespec now = {0, 0};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) now = {0, 0};
  tm civil;
  gmtime_r(&now.tv_sec, &civil);
  // snprintf returns the length it needed without the terminator, so only a result strictly below
  // `*size` means that the whole prefix went in.
  const int written = std::snprintf(
      *buffer, static_cast<size_t>(*size), "%c%02d%02d %02d:%02d:%02d.%06ld %7d %s:%d] RAW: ",
      base_logging::SeverityLetter(severity), civil.tm_mon + 1, civil.tm_mday, civil.tm_hour, civil.tm_min,
      civil.tm_sec, static_cast<long>(now.tv_nsec / 1000),
      static_cast<int>(absl::base_internal::GetTID()), BaseName(file), line);
  // A prefix that does not fit is left out rather than cut.
  if (written > 0 && written < *size) {
    *buffer += written;
    *size -= written;
  }
  return true;
}

void Quenfor3AbortHook(const char*, int, const char*, const char*, const char*) {
  base::DumpStackTrace(1, &base::DebugWriteToStderr, nullptr);
  // The hook is declared noreturn, so it must end the process itself once the stack is out.
  std::abort();
}

}  // namespace base_raw_log::raw_log_internal
