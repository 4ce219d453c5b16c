// Test doubles for scanner tests: a scripted recognition engine, a logger
// that records the events it is given, and a log sink that records lines.
#ifndef API_SCANNER_TEST_SUPPORT_H_
#define API_SCANNER_TEST_SUPPORT_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/recognition_engine.h"
#include "platform/analytics_logger.h"
#include "platform/vrq_log.h"

namespace vrq_testing {

// Answers every recognition with the response that `respond` fills, and
// remembers what it was asked.
class FakeRecognitionEngine : public VRQRecognitionEngine {
 public:
  // What one call was asked. Only the first row of pixels is copied, since the caller's buffer
  // need not outlive the call.
  struct Call {
    int width;
    int height;
    bool hasPixels;
    int32_t formats;
    bool hasConverter;
    // Holds width bytes, or nothing when the pixels are null or either dimension is not positive.
    std::vector<uint8_t> firstRow;
  };
  using Respond =
      std::function<void(lumora_vision_pelindor::PelindorResponse*)>;

  explicit FakeRecognitionEngine(Respond respond = nullptr)
      : respond_(std::move(respond)) {}

  void Recognize(const pelindor::Context& context, int width, int height,
                 const uint8_t* luminance,
                 const pelindor::RecognitionOptions& options,
                 lumora_vision_pelindor::PelindorResponse* response) override {
    // Two recognitions on one engine at once would be a fault of the caller.
    if (busy_.exchange(true)) overlapped_ = true;
    {
      // The lock covers only the recording and is released before respond_ runs, so that callback
      // may call calls() without deadlocking.
      std::lock_guard<std::mutex> lock(mutex_);
      Call call{width,
                height,
                luminance != nullptr,
                options.barcode_formats,
                options.encodings_converter != nullptr,
                {}};
      if (luminance != nullptr && width > 0 && height > 0) {
        call.firstRow.assign(luminance, luminance + width);
      }
      calls_.push_back(std::move(call));
    }
    if (luminance == nullptr) {
      response->set_status(lumora_vision_pelindor::INVALID_INPUT);
      response->set_error_message("Input luminance pixels are null.");
    } else {
      // Clearing comes before respond_, so the callback starts from an empty successful response
      // and may replace the status to act out a failure.
      response->Clear();
      response->set_status(lumora_vision_pelindor::SUCCESS);
      if (respond_) respond_(response);
    }
    // Reset only after respond_ has returned, so a slow callback widens the window in which an
    // overlapping call is noticed.
    busy_ = false;
  }

  // Returns a copy, so a test can inspect it while another thread is still recording.
  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  bool overlapped() const { return overlapped_; }

 private:
  Respond respond_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::atomic<bool> busy_{false};
  // Once set it stays set. The overlapping call is noted but still answered, so a test has to
  // check this flag itself.
  std::atomic<bool> overlapped_{false};
};

// Appends one result message of the given numbers with four corners.
inline void AddResult(lumora_vision_pelindor::PelindorResponse* response,
                      lumora_vision_pelindor::BarcodeFormat format,
                      lumora_vision_pelindor::BarcodeValueFormat valueFormat,
                      const std::string& text) {
  auto* barcode = response->add_barcode();
  barcode->set_format(format);
  barcode->set_value_format(valueFormat);
  barcode->set_raw_bytes(text);
  barcode->set_display_value(text);
  // Clockwise from the top left, with y growing downwards: a box 8 wide and 6 high, from (1, 2) to
  // (9, 8).
  for (auto [x, y] : {std::pair{1, 2}, {9, 2}, {9, 8}, {1, 8}}) {
    auto* point = barcode->add_corner_point();
    point->set_x(x);
    point->set_y(y);
  }
}

// Keeps events in order of arrival, with a flag telling throttled ones from plain ones.
class RecordingLogger : public VRQAnalyticsLogger {
 public:
  struct Entry {
    std::shared_ptr<const VRQSdkLogEvent> event;
    int32_t name;
    bool throttled;
    std::shared_ptr<const VRQAnalyticsLoggerAggregationProvider> provider;
  };

  RecordingLogger() : VRQAnalyticsLogger("6.0.0", 6) {}

  void logEvent(std::shared_ptr<const VRQSdkLogEvent> event,
                int32_t name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back({std::move(event), name, false, nullptr});
  }
  void logThrottledEvent(
      std::shared_ptr<const VRQSdkLogEvent> event, int32_t name,
      std::weak_ptr<const VRQAnalyticsLoggerAggregationProvider> provider)
      override {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back({std::move(event), name, true, nullptr});
    // Held weakly so that the logger does not prolong the provider's life; lastProvider() gives
    // null before the first throttled event and once the provider's owners have let go.
    provider_ = std::move(provider);
  }

  std::vector<Entry> entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  std::vector<Entry> detectionEvents() const {
    std::vector<Entry> detections;
    // entries() takes the lock itself and returns a copy. Locking mutex_ in this method as well
    // would deadlock, as std::mutex is not recursive.
    for (const Entry& entry : entries()) {
      if (entry.name == kVRQEventNameBarcodeDetection)
        detections.push_back(entry);
    }
    return detections;
  }
  std::shared_ptr<const VRQAnalyticsLoggerAggregationProvider> lastProvider()
      const {
    std::lock_guard<std::mutex> lock(mutex_);
    return provider_.lock();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::weak_ptr<const VRQAnalyticsLoggerAggregationProvider> provider_;
};

// The defaulted equality lets a test compare whole lists of lines at once.
struct LogLine {
  int level;
  int code;
  std::string text;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

// Records VRQLog lines while it lives.
class RecordingLogSink {
 public:
  RecordingLogSink() {
    // The sink captures this object's address; the mutex member already rules out copying or
    // moving it.
    VRQSetLogSink([this](int level, int code, const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back({level, code, text});
    });
  }
  // Runs before the members are destroyed, so the sink is taken out while they still exist. A sink
  // installed earlier is not restored, so lifetimes of two recorders should not overlap.
  ~RecordingLogSink() { VRQSetLogSink(nullptr); }

  std::vector<LogLine> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

}  // namespace vrq_testing

#endif  // API_SCANNER_TEST_SUPPORT_H_
