/*
 * Times scopes and forwards events to the tracer that the Context holds. The image and grid hooks
 * have empty bodies, so their calls leave no record.
 */
#include "pelindor/mobile/tracing.h"

#include <string>

#include "absl/strings/str_cat.h"

namespace pelindor {

ScopedLatencyLogger::~ScopedLatencyLogger() {
  // The clock is read before the tracer call, so the cost of recording is not counted.
  const absl::Duration elapsed = absl::Now() - start_;
  // The Context must outlive the logger, which keeps only a pointer to it.
  context_->tracer->LogLatency(std::move(name_), elapsed);
}

void LogEvent(const Context& context, const std::string& name,
              const std::string& value) {
  if (!context.tracer->enabled()) return;
  context.tracer->LogEvent(absl::StrCat(name, ":", value));
}

void LogImage(const Context& context, std::string&& name, const Luminance& image) {}

void LogImage(const Context& context, std::string&& name, const BwImage& image) {}

void LogImage(const Context& context, const std::string& name, int count,
              const BwImage& image) {
  LogImage(context, absl::StrCat(name, ":", count), image);
}

void LogGridSampling(const Context& context, const std::string& name,
                     const BwImage& image, int dimension, int module_size,
                     const TransformGrid& grid) {}

}  // namespace pelindor
