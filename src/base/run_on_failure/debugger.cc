/*
 * Keeps the debugger command from a flag and decides, when the process fails, whether a command
 * should be passed on. A flag callback validates each new value and copies it into a fixed buffer
 * under a spin lock, so the failure path needs no flag access or allocation. InvokeDebugger reads
 * that buffer first and falls back to an environment variable only for the failure signal handler.
 * The function that finally receives the command does nothing here.
 */
#include "base/run_on_failure/debugger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "absl/base/const_init.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/spinlock.h"
#include "absl/flags/flag.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"
#include "absl/types/span.h"
#include "base/flag_callback.h"
#include "base/init/load_order.h"
#include "base/logging.h"
#include "platform/build_data/build_data.h"

namespace {

using absl::base_internal::SpinLock;
using absl::base_internal::SpinLockHolder;

constexpr size_t kCommandSize = 1024;

// Constant-initialised, because the flag callback already takes this lock while the library loads,
// possibly before dynamic initialisers in other files have run.
ABSL_CONST_INIT SpinLock debugger_lock(absl::kConstInit,
                                       absl::base_internal::SCHEDULE_KERNEL_ONLY);
char debugger_command[kCommandSize] ABSL_GUARDED_BY(debugger_lock) = "";

// Pieces of a debugger-agent command line that need no value.
constexpr absl::string_view kAgentTokens[] = {
    "--agent", "--attach", "--detach", "--quiet", "--no-wait", "agent/debug_agent",
};
// Agent options written as name=value.
constexpr absl::string_view kAgentOptions[] = {
    "port",   "host",    "pid",     "core",   "log",   "log_dir", "timeout", "name",
    "mode",   "output",  "symbols", "source", "threads", "signal", "label",
};

bool IsOneOf(absl::string_view piece, absl::Span<const absl::string_view> list) {
  for (absl::string_view item : list) {
    if (piece == item) return true;
  }
  return false;
}

// One pair of surrounding quotes is removed before the characters are checked. A lone quote is too
// short for that and is then refused as a character. An empty value passes.
bool IsPlainValue(absl::string_view value) {
  if (value.size() > 1 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  for (char c : value) {
    if (!absl::ascii_isalnum(static_cast<unsigned char>(c)) &&
        strchr("%_-./:", c) == nullptr) {
      return false;
    }
  }
  return true;
}

bool IsAllowedPiece(absl::string_view piece) {
  if (IsOneOf(piece, kAgentTokens)) return true;
  const std::vector<absl::string_view> parts = absl::StrSplit(piece, '=');
  // Exactly one "=" is allowed: "port=80" splits into two parts and passes, "port=a=b" gives three
  // and fails.
  return parts.size() == 2 && IsOneOf(parts[0], kAgentOptions) && IsPlainValue(parts[1]);
}

// Only the presence of the variable counts; an empty value also marks a cluster task.
bool IsClusterTask() { return getenv("KAVRIN_TASK_HANDLE") != nullptr; }

void OnDebuggerCommandChange() {
  const std::string cmd = absl::GetFlag(FLAGS_debugger_command);
  // The pattern matters only for a non-empty command in a verifiable build running in the cluster;
  // elsewhere this check lets anything through to the next one.
  if (!(cmd.empty() || !VISTRELx_BuildData::IsVerifiable() || !IsClusterTask() ||
        base::internal::DebuggerCommandFollowsAllowedPattern(cmd))) {
    LOG(QFATAL) << "Check failed: cmd.empty() || !BuildData::IsVerifiable() || "
                   "getenv(\"KAVRIN_TASK_HANDLE\") == nullptr || "
                   "base::internal::DebuggerCommandFollowsAllowedPattern(cmd) "
                << "--debugger_command is not allowed for verifiable builds running in the "
                   "cluster, except for the permitted debugger-agent commands";
  }
  // Ends the process for every non-empty command, whatever the check above allowed, so what is
  // stored below is the empty string.
  QCHECK(cmd.empty()) << "--debugger_command is not supported on this platform";
  SpinLockHolder hold(&debugger_lock);
  // Strictly less leaves room for the terminator, which the copy includes: at most 1023 characters
  // fit.
  CHECK_LT(cmd.size(), sizeof(debugger_command));
  memcpy(debugger_command, cmd.c_str(), cmd.size() + 1);
}

}  // namespace

ABSL_FLAG(std::string, debugger_command, "",
          "Command run when the process fails or initialises");

namespace {
// The callback checks the default command once while the library loads.
BASE_LOAD_PRIORITY(kDebuggerCommandFlag)
const base::LoadStep debugger_command_callback(base::LoadStage::kDebuggerCommandFlag, [] {
  base::InstallFlagCallback(FLAGS_debugger_command, &OnDebuggerCommandChange);
});
}  // namespace

namespace base::internal {

const char kFailureSignalHandlerInvoker[] = "FailureSignalHandler";

bool DebuggerCommandFollowsAllowedPattern(absl::string_view command) {
  if (command.empty()) return true;
  // Splitting at each single space keeps empty pieces, so two spaces in a row yield "" and the
  // whole command is refused.
  for (absl::string_view piece : absl::StrSplit(command, ' ')) {
    if (!IsAllowedPiece(piece)) return false;
  }
  return true;
}

}  // namespace base::internal

void InvokeDebuggerWithCommand(const char* /*invoker_name*/, const char* /*command*/) {}

void InvokeDebugger(const char* invoker_name) {
  CHECK(invoker_name != nullptr);
  char command[kCommandSize];
  {
    // The command is copied out so that the lock is not held while it is being invoked.
    SpinLockHolder hold(&debugger_lock);
    snprintf(command, sizeof(command), "%s", debugger_command);
  }
  if (command[0] != '\0') {
    InvokeDebuggerWithCommand(invoker_name, command);
    return;
  }
  // Compares addresses, not text: the caller has to pass the kFailureSignalHandlerInvoker array
  // itself, and another string with the same letters does not qualify.
  if (invoker_name != base::internal::kFailureSignalHandlerInvoker) return;
  const char* program = getenv("QUENFOR_DEBUG_ON_FAILURE");
  if (program == nullptr || program[0] == '\0') return;
  if (VISTRELx_BuildData::IsVerifiable() && IsClusterTask()) {
    ABSL_RAW_LOG(ERROR,
                 "Not invoking the debugger command: verifiable builds running in the cluster "
                 "may not start one");
    return;
  }
  // The doubled percent signs leave literal placeholders in the command: "dbg" becomes "dbg %f
  // %p".
  snprintf(command, sizeof(command), "%s %%f %%p", program);
  InvokeDebuggerWithCommand(invoker_name, command);
}
