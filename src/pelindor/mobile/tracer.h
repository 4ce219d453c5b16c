// The per-call recorder of latencies, events and debug images.
#ifndef PELINDOR_MOBILE_TRACER_H_
#define PELINDOR_MOBILE_TRACER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/time/time.h"
#include "absl/types/span.h"

namespace pelindor {

struct LatencyEntry {
  std::string name;
  absl::Duration duration;
};

struct DebugImage {
  std::string name;
  // width × height bytes, rows packed with stride width.
  std::vector<uint8_t> pixels;
  int width = 0;
  int height = 0;
};

class Tracer {
 public:
  virtual ~Tracer() = default;

  virtual void LogLatency(std::string name, absl::Duration duration) = 0;
  // In recording order.
  virtual absl::Span<const LatencyEntry> GetLatencyLogs() const = 0;
  virtual void LogEvent(std::string&& event) = 0;
  virtual absl::Span<const std::string> GetEvents() const = 0;
  virtual void LogDebugImage(DebugImage&& image) = 0;
  virtual absl::Span<const DebugImage> GetDebugImages() const = 0;
  // Whether the tracer records anything.
  virtual bool enabled() = 0;
  // Forgets everything recorded.
  virtual void Clear() = 0;
};

// Discards everything: the tracer of the scan path.
class NullTracer : public Tracer {
 public:
  void LogLatency(std::string name, absl::Duration duration) override {}
  absl::Span<const LatencyEntry> GetLatencyLogs() const override { return {}; }
  void LogEvent(std::string&& event) override {}
  absl::Span<const std::string> GetEvents() const override { return {}; }
  void LogDebugImage(DebugImage&& image) override {}
  absl::Span<const DebugImage> GetDebugImages() const override { return {}; }
  bool enabled() override { return false; }
  void Clear() override {}
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_TRACER_H_
