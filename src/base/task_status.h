// A status text left for a supervising environment: the file STATUS in the
// directory named by QUENFOR_STATUS_DIR, optionally followed by a link that
// carries a symbolised stack trace of the caller.
#ifndef BASE_TASK_STATUS_H_
#define BASE_TASK_STATUS_H_

#include "absl/strings/string_view.h"

namespace base {

class TaskStatus {
 public:
  // Replaces the status file with `status` (plus the stack-trace link when
  // `link` is set and Abseil has a debug stack-trace hook). Returns true when
  // the file is in place, or when QUENFOR_STATUS_DIR is unset (nothing to
  // do); false when anything could not be written. errno is left as it was.
  static bool CreateStatusFile(absl::string_view status, bool link);

  // Writes the stack-trace link to `fd` through Abseil's debug stack-trace
  // hook; nothing when there is none.
  static void RunSymbolizeUrlEmitter(int fd);
};

}  // namespace base

#endif  // BASE_TASK_STATUS_H_
