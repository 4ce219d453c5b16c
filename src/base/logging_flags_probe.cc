// Prints the logging and tuning settings as the library left them at load, one
// "name=value" a line, for tests that start it with a chosen environment.
#include <cstdio>
#include <string>

#include "absl/flags/flag.h"
#include "base/log_globals.h"
#include "base/logging_flags.h"
#include "base/tuning_flags.h"

int main() {
  std::printf("stderr_threshold=%d\n", static_cast<int>(base_logging::StderrThreshold()));
  std::printf("log_to_files=%d\n", base_logging::LogToFiles() ? 1 : 0);
  std::printf("logtostderr=%d\n", absl::GetFlag(FLAGS_logtostderr) ? 1 : 0);
  std::printf("alsologtostderr=%d\n", absl::GetFlag(FLAGS_alsologtostderr) ? 1 : 0);
  std::printf("stderrthreshold=%d\n", absl::GetFlag(FLAGS_stderrthreshold));
  std::printf("min_log_level=%d\n", static_cast<int>(base_logging::RuntimeMinLogLevel()));
  std::printf("buffering_level=%d\n", base_logging::LogBufferingLevel());
  std::printf("prefix=%d\n", base_logging::ShouldPrependLogPrefix() ? 1 : 0);
  std::printf("vlog=%d\n", base_logging::GlobalVLogLevel());
  std::printf("vmodule=%s\n", base_logging::VLogModules().c_str());
  std::printf("log_dir=%s\n", absl::GetFlag(FLAGS_log_dir).c_str());
  std::printf("synch_deadlock_detection=%d\n", absl::GetFlag(FLAGS_synch_deadlock_detection));
  return 0;
}
