// Where each thread's current context lives.
#ifndef BASE_CONTEXT_CURRENT_CONTEXT_STORAGE_H_
#define BASE_CONTEXT_CURRENT_CONTEXT_STORAGE_H_

namespace base {
class Context;
namespace internal {

// The calling thread's context. With `create`, an empty one is made on first
// use; without, null is returned when there is none and nothing allocates.
// The context is destroyed when the thread ends.
Context* CurrentContextSlot(bool create);

}  // namespace internal
}  // namespace base

#endif  // BASE_CONTEXT_CURRENT_CONTEXT_STORAGE_H_
