/*
 * Collects latencies, events and debug images in three separate lists, each in call order, until
 * Clear empties them all. Strings and images are moved in.
 */
#include "pelindor/mobile/real_tracer.h"

#include <utility>

namespace pelindor {

void RealTracer::LogLatency(std::string name, absl::Duration duration) {
  latency_logs_.push_back({std::move(name), duration});
}

void RealTracer::LogEvent(std::string&& event) { events_.push_back(std::move(event)); }

void RealTracer::LogDebugImage(DebugImage&& image) {
  debug_images_.push_back(std::move(image));
}

void RealTracer::Clear() {
  latency_logs_.clear();
  events_.clear();
  debug_images_.clear();
}

}  // namespace pelindor
