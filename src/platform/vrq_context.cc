/*
 * Creates the process-wide default context on the first call and never deletes it, so it stays
 * usable during static destruction.
 */
#include "platform/vrq_context.h"

std::shared_ptr<VRQContext> VRQContext::defaultContext() {
  static auto* context =
      new std::shared_ptr<VRQContext>(std::make_shared<VRQContext>("default"));
  return *context;
}
