// The calling thread's stack, as return addresses or as text for failure
// reports.
#ifndef BASE_CURRENT_STACK_TRACE_H_
#define BASE_CURRENT_STACK_TRACE_H_

#include <string>

namespace base {

// Stores at most `max_depth` return addresses of the caller's stack, the
// innermost first, after skipping the caller's own frame and `skip_count`
// more; returns how many were stored. Works without frame pointers.
int GetStackFrames(void** result, int max_depth, int skip_count);

// "Stack trace:\n" followed by one line per frame of the caller's stack, its
// own frame skipped: "    @ 0x<address>  <symbol>".
std::string CurrentStackTrace();

}  // namespace base

#endif  // BASE_CURRENT_STACK_TRACE_H_
