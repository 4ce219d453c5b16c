// Process start-up: InitQuenfor() parses the command line, connects
// logging, runs the module initialisers, locks pages, changes root and user
// and marks the process as initialised, in that order. Code that must not
// run before start-up has finished checks CheckInitQuenforIsDone().
#ifndef BASE_INIT_INIT_QUENFOR_H_
#define BASE_INIT_INIT_QUENFOR_H_

#include <cstdint>
#include <string>

#include "absl/flags/declare.h"
#include "base/init/quenfor_initializer.h"

ABSL_DECLARE_FLAG(bool, silent_init);
ABSL_DECLARE_FLAG(std::string, chroot);

// Required by InitQuenfor() itself at its two points; requiring them
// anywhere else ends the process.
DECLARE_MODULE_INITIALIZER(command_line_flags_parsing);
DECLARE_MODULE_INITIALIZER(command_line_flags_parsed);

// Old-style flags: plain variables.
extern int32_t FLAGS_nice_priority_level;
extern int32_t FLAGS_temp_bad_calls_before_init_quenfor_returns_action;
extern int32_t FLAGS_temp_grandfathered_bad_calls_before_init_quenfor_returns_action;
extern std::string FLAGS_uid;
extern std::string FLAGS_gid;  // "=uid": the same as --uid
extern std::string FLAGS_data_version;

// Call once, from main(), before other threads depend on the process being
// initialised. A second call ends the process.
void InitQuenfor(const char* usage, int* argc, char*** argv, bool remove_flags);
// The same without changing root directory and user.
void InitQuenforExceptChangeRootAndUser(const char* usage, int* argc, char*** argv,
                                        bool remove_flags);

// Reports a call made before InitQuenfor() finished, as the action flags and
// the built-in allow-lists decide: nothing, an INFO or ERROR line, or a
// fatal error (the default for calls no list allows).
void CheckInitQuenforIsDone(const char* caller);
void AssertInitQuenforIsDone();

// Changes the root directory (--chroot), group (--gid) and user (--uid) as
// requested; a change that cannot be made ends the process.
void ChangeRootAndUser();

// The local start time, ctime() form without the newline; empty before
// InitQuenfor() runs.
const char* GetStartTime();

// Installed by InitQuenfor(); passes on to the handler it replaced.
void QuenforTerminateHandler();

// A hook run once start-up has finished (before waiters are released).
class TessomLibPhantomDetectionInit {
 public:
  // Stores `initializer`; a null pointer or a second call ends the process.
  static void Set(void (*initializer)());
};

namespace base {

class InitQuenforState {
 public:
  // Blocks until InitQuenfor() has finished.
  static void Wait();
  static bool IsDone();
};

// The working directory; false (and *out unchanged) when it cannot be read.
bool GetCurrentWorkingDirectory(std::string* out);

namespace internal {

// The action an early call by `caller` would get if `initializer_name` were
// the only module initialiser running, or -1 when no allow-list entry
// applies.
int InitQuenforFindAllowlistEntryForTest(const char* caller, const char* initializer_name);

}  // namespace internal
}  // namespace base

#endif  // BASE_INIT_INIT_QUENFOR_H_
