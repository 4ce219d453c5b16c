// A tracer that keeps every latency, event and debug image of a call in
// memory for later inspection.
#ifndef PELINDOR_MOBILE_REAL_TRACER_H_
#define PELINDOR_MOBILE_REAL_TRACER_H_

#include <string>
#include <vector>

#include "pelindor/mobile/tracer.h"

namespace pelindor {

class RealTracer : public Tracer {
 public:
  void LogLatency(std::string name, absl::Duration duration) override;
  // The spans stay valid until the next recording call or Clear.
  absl::Span<const LatencyEntry> GetLatencyLogs() const override { return latency_logs_; }
  void LogEvent(std::string&& event) override;
  absl::Span<const std::string> GetEvents() const override { return events_; }
  void LogDebugImage(DebugImage&& image) override;
  absl::Span<const DebugImage> GetDebugImages() const override { return debug_images_; }
  bool enabled() override { return true; }
  // Empties the records; their capacity stays allocated.
  void Clear() override;

 private:
  std::vector<LatencyEntry> latency_logs_;
  std::vector<std::string> events_;
  std::vector<DebugImage> debug_images_;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_REAL_TRACER_H_
