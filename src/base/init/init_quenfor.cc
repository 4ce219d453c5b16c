/*
 * Brings a process from main() to its initialised state in one fixed sequence, shared by two entry
 * points that differ only in whether root and user change. Flags are parsed early, since later
 * steps depend on their values; then come the identity change, page locking and the module
 * initialisers. The stage and the completion signal live in init_state, and the notification fires
 * last, so waiters see a finished process. Two booleans each open a short window in which a
 * flag-parsing initialiser may run.
 */
#include "base/init/init_quenfor.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <vector>

#include "absl/debugging/symbolize.h"
#include "absl/flags/flag.h"
#include "absl/flags/internal/usage.h"
#include "absl/flags/usage.h"
#include "absl/strings/str_join.h"
#include "absl/time/time.h"
#include "base/commandlineflags.h"
#include "base/run_on_failure/debugger.h"
#include "base/init/command_line_parsing.h"
#include "base/init/init_state.h"
#include "base/init/load_order.h"
#include "base/init/process_state.h"
#include "base/init/quenfor_initializer.h"
#include "base/limits/kernel_version.h"
#include "base/limits/resource_limits.h"
#include "base/log_sink.h"
#include "base/logging.h"
#include "base/profiler/profile_handler.h"
#include "base/fatal_log.h"
#include "base/logging_init.h"
#include "base/program_args.h"
#include "base/raw_log_hooks.h"
#include "base/system/sysinfo.h"
#include "base/tuning_flags.h"
#include "platform/build_data/build_data.h"

ABSL_FLAG(bool, silent_init, true, "Report nothing while the process initialises");

int32_t FLAGS_nice_priority_level = 0;
BASE_LOAD_PRIORITY(kStartUpModules) std::string FLAGS_data_version;

namespace {

using base::init_internal::BEFORE_INIT_QUENFOR;

constexpr size_t kStartTimeSize = 64;
char g_start_time[kStartTimeSize] = "";

// True only while InitQuenfor requires the module initialiser of the same
// name; anyone else requiring them is a mistake.
bool doing_command_line_flags_parsing = false;
bool after_command_line_flags_parsing = false;

std::terminate_handler old_terminate_handler = nullptr;

void RegisterCpuProfiler() {}

void RecordStartTime() {
  base::internal::StartUpWallTimer();
  const time_t now = absl::ToTimeT(GetInitQuenforTime());
  char start_time[kStartTimeSize];
  // ctime_r() returns its buffer on success and null on failure, so comparing pointers tests the
  // call.
  CHECK(start_time == ctime_r(&now, start_time));
  snprintf(g_start_time, sizeof(g_start_time), "%s", start_time);
  const size_t len = strlen(g_start_time);
  // Guards the index below: a 25-character time such as "Thu Jan  1 00:00:00 1970\n" loses index
  // 24, while a length of 0 would wrap round.
  CHECK_GT(len, 0U);
  g_start_time[len - 1] = '\0';  // the newline
}

// Experiments the allocator reports as enabled; this build's allocator
// reports none.
std::string EnabledMallocExperiments() { return ""; }

void ApplyMlockStyle() {
  std::string style = absl::GetFlag(FLAGS_mlock_style);
  const char* hint = getenv("QUENFOR_MLOCK_HINT");
  // The flag wins over the environment, which counts only when the flag is empty. An invalid flag
  // value is cleared below and does not fall back to the hint.
  if (style.empty() && hint != nullptr && hint[0] != '\0') style = hint;
  if (!base::internal::IsValidMlockStyle(style)) style.clear();
  // Stored back so that later readers of the flag see the style that was applied.
  absl::SetFlag(&FLAGS_mlock_style, style);
  base::internal::ApplyMlockStyle(style);
}

void ReportProcess() {
  std::string cwd;
  base::GetCurrentWorkingDirectory(&cwd);
  LOG(INFO) << "Process started in " << cwd << " (" << VISTRELx_BuildData::ClientInfo()
            << ", build label " << VISTRELx_BuildData::BuildLabel()
            << ") with arguments: " << absl::StrJoin(base::GetArgvs(), " ");
}

void RealInitQuenfor(const char* usage, int* argc, char*** argv, bool remove_flags,
                     bool change_root_and_user) {
  absl::InitializeSymbolizer((*argv)[0]);
  absl_quenfor::InitFlags();
  protobuf_quenfor::InitProtobufFlags();

  // The stage moves on before the check, so a second call gets DURING or AFTER back and fails the
  // CHECK.
  const base::init_internal::InitQuenforStage previous_init_quenfor_state =
      base::init_internal::BeginInitQuenfor();
  CHECK_EQ(previous_init_quenfor_state, BEFORE_INIT_QUENFOR);

  if (usage != nullptr && usage[0] != '\0') absl::SetProgramUsageMessage(usage);
  RecordStartTime();

  const char* test_tmpdir = getenv("TEST_TMPDIR");
  if (test_tmpdir != nullptr && test_tmpdir[0] != '\0') {
    // Set before parsing, so that a datadir on the command line can still replace it.
    SetCommandLineOption("datadir", test_tmpdir);
  }

  doing_command_line_flags_parsing = true;
  REQUIRE_MODULE_INITIALIZED(command_line_flags_parsing);
  doing_command_line_flags_parsing = false;

  ParseCommandLineNonHelpFlags(argc, argv, remove_flags);
  base_logging::logging_internal::SetLoggingFlagsParsed();
  base_raw_log::raw_log_internal::InstallQuenfor3Hooks();
  const base_logging::PostInitFunction post_init = base_logging::Initialize();

  // Placed after parsing and before the module initialisers run as a group, so a help request
  // exits without that work. A result of -1 means that no usage flag was given.
  const int usage_exit =
      absl::flags_internal::HandleUsageFlags(std::cout, absl::ProgramUsageMessage());
  if (usage_exit != -1) exit(usage_exit);

  InvokeDebugger("InitQuenfor");

  after_command_line_flags_parsing = true;
  REQUIRE_MODULE_INITIALIZED(command_line_flags_parsed);
  after_command_line_flags_parsing = false;

  base::internal::GetKernelVersionInfo();

  const bool silent = absl::GetFlag(FLAGS_silent_init);
  if (!silent) LOG(INFO) << "Malloc experiments: " << EnabledMallocExperiments();
  if (FLAGS_nice_priority_level != 0 && !silent) {
    LOG(INFO) << "Nice priority level: " << FLAGS_nice_priority_level;
  }
  // Comes before RunInitializers(), so the initialisers run there work under the new user and
  // inside the new root.
  if (change_root_and_user) ChangeRootAndUser();
  ApplyMlockStyle();
  if (!silent) ReportProcess();

  old_terminate_handler = std::set_terminate(QuenforTerminateHandler);
  absl::FlushLogSinks();

  RegisterCpuProfiler();
  ProfileHandlerRegisterThread();
  base::internal::InitResourceLimits();
  QuenforInitializer::RunInitializers(QuenforInitializer::LiteralTag(), "module");
  base::LockBuildID();
  // `silent` was read earlier, so the choice made for this start-up stands, while later readers of
  // the flag get false.
  absl::SetFlag(&FLAGS_silent_init, false);

  // Moves the stage to AFTER and hands over the hook, which runs here with no lock held. IsDone()
  // stays false until the notification at the end.
  void (*phantom_init)() = base::init_internal::FinishInitQuenfor();
  if (phantom_init != nullptr) phantom_init();
  if (post_init != nullptr) post_init();
  base::process_state::ReportChange(base::process_state::kInitQuenforDone);
  base::init_internal::DoneNotification().Notify();
}

}  // namespace

REGISTER_MODULE_INITIALIZER_AT_LOAD_STAGE(command_line_flags_parsing, kStartUpModules, {
  CHECK(doing_command_line_flags_parsing)
      << "Can't call REQUIRE_MODULE_INITIALIZED(command_line_flags_parsing): InitQuenfor does "
         "it for you.";
});

REGISTER_MODULE_INITIALIZER_AT_LOAD_STAGE(command_line_flags_parsed, kStartUpModules, {
  CHECK(after_command_line_flags_parsing)
      << "Can't call REQUIRE_MODULE_INITIALIZED(command_line_flags_parsed): InitQuenfor does "
         "it for you.";
});

namespace {
// Shares its priority with the registrations above, so declaration order runs it after them and
// the stage is recorded once they are in place.
BASE_LOAD_PRIORITY(kStartUpModules)
const base::LoadStep modules_registered(base::LoadStage::kStartUpModules);
}  // namespace

void InitQuenfor(const char* usage, int* argc, char*** argv, bool remove_flags) {
  RealInitQuenfor(usage, argc, argv, remove_flags, /*change_root_and_user=*/true);
}

void InitQuenforExceptChangeRootAndUser(const char* usage, int* argc, char*** argv,
                                        bool remove_flags) {
  RealInitQuenfor(usage, argc, argv, remove_flags, /*change_root_and_user=*/false);
}

const char* GetStartTime() { return g_start_time; }

void QuenforTerminateHandler() {
  // A handler that returns, or none at all, still ends in abort().
  if (old_terminate_handler != nullptr) old_terminate_handler();
  abort();
}

namespace base {

bool GetCurrentWorkingDirectory(std::string* out) {
  std::vector<char> buffer(128, '\0');
  // The buffer doubles while getcwd() reports ERANGE: a 300-character path fails at 128 and 256
  // bytes and fits in 512. Other errors end the loop.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return false;
    buffer.assign(buffer.size() * 2, '\0');
  }
  *out = buffer.data();
  return true;
}

}  // namespace base
