#include "base/task_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "absl/base/internal/errno_saver.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/strerror.h"
#include "absl/debugging/internal/examine_stack.h"
#include "absl/strings/str_cat.h"
#include "base/stack_dump.h"

namespace base {
namespace {

constexpr absl::string_view kLinkHeader = " <a href=\"";
constexpr absl::string_view kLinkFooter = "\"><b>stack trace</b></a>";

// A descriptor and whether any write to it failed.
struct Output {
  int fd;
  bool failed = false;
};

// Writes all of `text`, resuming after short writes and signals.
bool WriteAll(int fd, absl::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// A writer in the sense of stack_dump.h; `arg` is an Output.
void DebugWriteToFD(const char* text, void* arg) {
  absl::base_internal::ErrnoSaver errno_saver;
  auto* output = static_cast<Output*>(arg);
  if (!WriteAll(output->fd, text)) {
    output->failed = true;
    ABSL_RAW_LOG(ERROR, "Failed to write debug info: %s", std::strerror(errno));
  }
}

// Returns false when a part of the link could not be written.
bool EmitSymbolizeUrl(int fd) {
  absl::base_internal::ErrnoSaver errno_saver;
  auto hook = absl::debugging_internal::GetDebugStackTraceHook();
  if (hook == nullptr) return true;
  Output output{fd};
  if (!WriteAll(fd, kLinkHeader)) {
    output.failed = true;
    ABSL_INTERNAL_LOG(ERROR, absl::StrCat("Failed to write symbolize header: ",
                                          absl::base_internal::StrError(errno)));
  }
  const SavedStackTrace trace = SavedStackTrace::CreateCurrent(1);
  hook(trace.frames, trace.depth, &DebugWriteToFD, &output);
  if (!WriteAll(fd, kLinkFooter)) {
    output.failed = true;
    ABSL_INTERNAL_LOG(ERROR, absl::StrCat("Failed to write symbolize footer: ",
                                          absl::base_internal::StrError(errno)));
  }
  return !output.failed;
}

}  // namespace

void TaskStatus::RunSymbolizeUrlEmitter(int fd) { EmitSymbolizeUrl(fd); }

bool TaskStatus::CreateStatusFile(absl::string_view status, bool link) {
  absl::base_internal::ErrnoSaver errno_saver;
  const char* directory = std::getenv("QUENFOR_STATUS_DIR");
  if (directory == nullptr) return true;
  const std::string path = absl::StrCat(directory, "/STATUS");
  // A name of its own for each call, so that concurrent writers never share
  // a half-written file.
  std::string temporary = absl::StrCat(path, ".new.XXXXXX");
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0644) == 0;
  if (!WriteAll(fd, status)) {
    ABSL_INTERNAL_LOG(ERROR, absl::StrCat("Failed to write status: ",
                                          absl::base_internal::StrError(errno)));
    ok = false;
  }
  if (ok && link) ok = EmitSymbolizeUrl(fd);
  if (close(fd) != 0) ok = false;
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

}  // namespace base
