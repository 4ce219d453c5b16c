// The per-call context handed from stage to stage.
#ifndef PELINDOR_MOBILE_CONTEXT_H_
#define PELINDOR_MOBILE_CONTEXT_H_

#include <memory>
#include <utility>

#include "pelindor/mobile/tracer.h"

namespace pelindor {

struct Context {
  Context() : tracer(std::make_unique<NullTracer>()) {}
  explicit Context(std::unique_ptr<Tracer> tracer) : tracer(std::move(tracer)) {}

  // The call's tracer, owned by the context.
  std::unique_ptr<Tracer> tracer;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_CONTEXT_H_
