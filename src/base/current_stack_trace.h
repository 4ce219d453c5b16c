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

// For a signal handler: stores at most `max_depth` return addresses of the
// code the signal interrupted, from the caller of the interrupted function
// outwards; the handler's frames and the interrupted function's own, whose
// program counter the signal context holds, are left out. Stores each
// frame's size in bytes in `sizes` when not null, 0 when unknown, and in
// `*dropped` when not null a lower bound on the frames left over. Returns how
// many were stored, 0 outside a signal handler. Works without frame pointers.
int GetInterruptedStackFrames(void** result, int* sizes, int max_depth, int* dropped);

// The symbol of the function holding the call that `return_address` returns
// past; empty when it is unknown.
std::string SymbolOfCall(const void* return_address);

// "Stack trace:\n" followed by one line per frame of the caller's stack, its
// own frame skipped: "    @ 0x<address>  <symbol>".
std::string CurrentStackTrace();

}  // namespace base

#endif  // BASE_CURRENT_STACK_TRACE_H_
