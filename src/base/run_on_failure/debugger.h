// The debugger command that may be started when the process fails.
//
// The command comes from the flag --debugger_command, which this build
// refuses to set to anything but the empty command (a non-empty one ends the
// process as soon as it is set). QUENFOR_DEBUG_ON_FAILURE names a debugger
// program for the failure signal handler instead.
#ifndef BASE_RUN_ON_FAILURE_DEBUGGER_H_
#define BASE_RUN_ON_FAILURE_DEBUGGER_H_

#include <string>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"

ABSL_DECLARE_FLAG(std::string, debugger_command);

// Runs the debugger command for `invoker_name` (which must not be null).
void InvokeDebugger(const char* invoker_name);
// Starting a debugger is not possible in this build: does nothing.
void InvokeDebuggerWithCommand(const char* invoker_name, const char* command);

namespace base::internal {

// The invoker name of the failure signal handler, compared by identity.
extern const char kFailureSignalHandlerInvoker[];

// Whether every space-separated piece of `command` is a permitted agent
// token or agent option with a plain value. The empty command is allowed.
bool DebuggerCommandFollowsAllowedPattern(absl::string_view command);

}  // namespace base::internal

#endif  // BASE_RUN_ON_FAILURE_DEBUGGER_H_
