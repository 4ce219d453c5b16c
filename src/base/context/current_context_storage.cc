#include "base/context/current_context_storage.h"

#include "base/context/context.h"

namespace base::internal {
namespace {

struct ThreadContext {
  Context* context = nullptr;
  ~ThreadContext() {
    delete context;
    context = nullptr;
  }
};

thread_local ThreadContext thread_context;

}  // namespace

Context* CurrentContextSlot(bool create) {
  if (thread_context.context == nullptr && create) thread_context.context = new Context();
  return thread_context.context;
}

}  // namespace base::internal
