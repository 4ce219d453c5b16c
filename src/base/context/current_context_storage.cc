#include "base/context/current_context_storage.h"

#include "base/context/context.h"
#include "base/per_thread.h"

namespace base::internal {
namespace {

// The slot lives for the process; each thread's context is destroyed when the
// thread ends.
PerThreadVariable<Context> per_thread_context;

}  // namespace

Context* CurrentContextSlot(bool create) {
  return create ? per_thread_context.Get() : per_thread_context.GetIfPresent();
}

}  // namespace base::internal
