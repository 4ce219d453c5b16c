#include "base/fatal_log.h"

#include <algorithm>
#include <cstring>

#include "absl/base/internal/raw_logging.h"
#include "base/stack_dump.h"

namespace {

// The last fatal message, newline- and zero-terminated. Written without a
// lock: the process ends after the first fatal message.
constexpr size_t kFatalMessageSize = 512;
char fatal_message[kFatalMessageSize];
bool logging_flags_parsed = false;

}  // namespace

extern "C" void ABSL_INTERNAL_C_SYMBOL(AbslInternalOnFatalLogMessage)(
    const absl::LogEntry& entry) {
  base::SignalThatProcessIsDying();
  const std::string_view text = entry.text_message_with_prefix_and_newline();
  // The line without its final newline, as much as fits with a newline and
  // the terminating zero.
  const size_t length =
      std::min(text.empty() ? 0 : text.size() - 1, kFatalMessageSize - 2);
  std::memcpy(fatal_message, text.data(), length);
  size_t end = length;
  if (end == 0 || fatal_message[end - 1] != '\n') fatal_message[end++] = '\n';
  fatal_message[end] = '\0';
}

namespace base_logging::logging_internal {

void ReprintFatalMessage() {
  if (fatal_message[0] == '\0') return;
  absl::raw_logging_internal::AsyncSignalSafeWriteToStderr(fatal_message,
                                                           std::strlen(fatal_message));
}

void SetLoggingFlagsParsed() { logging_flags_parsed = true; }
bool LoggingFlagsParsed() { return logging_flags_parsed; }

}  // namespace base_logging::logging_internal
