// How stages report latencies, events and debug images to the call's tracer.
#ifndef PELINDOR_MOBILE_TRACING_H_
#define PELINDOR_MOBILE_TRACING_H_

#include <string>
#include <type_traits>
#include <utility>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/luminance.h"

namespace pelindor {

class BwImage;
class TransformGrid;

// Reports the time spent in its scope under `name`, once, also when the scope
// is left by an exception.
class ScopedLatencyLogger {
 public:
  ScopedLatencyLogger(std::string name, const Context& context)
      : name_(std::move(name)), start_(absl::Now()), context_(&context) {}
  ScopedLatencyLogger(const ScopedLatencyLogger&) = delete;
  ScopedLatencyLogger& operator=(const ScopedLatencyLogger&) = delete;
  ~ScopedLatencyLogger();

 private:
  std::string name_;
  absl::Time start_;
  const Context* context_;
};

// Sends "name:value" to the tracer. Neither event form is made for a
// tracer that records nothing (the scan path's): the readers report events
// in their inner loops.
void LogEvent(const Context& context, const std::string& name,
              const std::string& value);

// Sends "name:" and the std::to_string form of `value`.
template <typename T,
          typename = std::enable_if_t<std::is_arithmetic_v<T>>>
void LogEvent(const Context& context, std::string&& name, T value) {
  if (!context.tracer->enabled()) return;
  name += ':';
  name += std::to_string(value);
  context.tracer->LogEvent(std::move(name));
}

// Debug-image hooks; they record nothing.
void LogImage(const Context& context, std::string&& name, const Luminance& image);
void LogImage(const Context& context, std::string&& name, const BwImage& image);
// Names the image "name:count".
void LogImage(const Context& context, const std::string& name, int count,
              const BwImage& image);
void LogGridSampling(const Context& context, const std::string& name,
                     const BwImage& image, int dimension, int module_size,
                     const TransformGrid& grid);

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_TRACING_H_
