// The kit's analytics logger: plain events are handed to the transport at
// once; throttled events are grouped by the key their provider gives, the
// first event of a key in each window passes and the rest are counted and
// later sent as one aggregated event that the provider builds.
#ifndef PLATFORM_ANALYTICS_LOGGER_H_
#define PLATFORM_ANALYTICS_LOGGER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/analytics_messages.h"
#include "platform/vrq_context.h"

// Answers the logger's questions about the throttled events of one sender.
// Called on any thread.
class VRQAnalyticsLoggerAggregationProvider {
 public:
  virtual ~VRQAnalyticsLoggerAggregationProvider() = default;
  // The key that `event` aggregates under, or null.
  virtual std::shared_ptr<const VRQLogMessage>
  aggregatedLogEventKeyFromLogEvent(
      const std::shared_ptr<const VRQSdkLogEvent>& event) const = 0;
  // One event standing for `count` events of `key`, or null.
  virtual std::shared_ptr<const VRQSdkLogEvent>
  aggregatedLogEventFromLogEventKey(
      const std::shared_ptr<const VRQLogMessage>& key, int64_t count,
      const std::shared_ptr<const VRQDurationStats>& durationStats) const = 0;
  virtual int32_t aggregationEventNameFromCommonLogEvent(
      const std::shared_ptr<const VRQSdkLogEvent>& event) const = 0;
  virtual std::optional<uint64_t> durationMsFromLogEvent(
      const std::shared_ptr<const VRQSdkLogEvent>& event) const = 0;
};

class VRQAnalyticsLogger {
 public:
  using Transport = std::function<void(
      const std::shared_ptr<const VRQSdkLogEvent>& event, int32_t name)>;

  VRQAnalyticsLogger(
      std::string sdkVersion, int loggerType,
      std::chrono::steady_clock::duration window = std::chrono::seconds(60));
  virtual ~VRQAnalyticsLogger();

  // One logger per context name, SDK version and logger type.
  static std::shared_ptr<VRQAnalyticsLogger> statsLoggerForContext(
      const std::shared_ptr<VRQContext>& context, const std::string& sdkVersion,
      int loggerType);

  virtual void logEvent(std::shared_ptr<const VRQSdkLogEvent> event,
                        int32_t name);
  // The provider is held weakly: the aggregate of a provider that is gone
  // is dropped.
  virtual void logThrottledEvent(
      std::shared_ptr<const VRQSdkLogEvent> event, int32_t name,
      std::weak_ptr<const VRQAnalyticsLoggerAggregationProvider> provider);

  // Sends the aggregates of every window, finished or not.
  void flush();
  // Where events leave the logger; none by default (nothing leaves).
  void setTransport(Transport transport);

  const std::string& sdkVersion() const { return sdkVersion_; }
  int loggerType() const { return loggerType_; }

 private:
  struct Window;
  void Send(const std::shared_ptr<const VRQSdkLogEvent>& event, int32_t name);
  // Sends the aggregates of windows that ended before `now` (all when
  // `now` is empty).
  void SendAggregates(std::optional<std::chrono::steady_clock::time_point> now);

  const std::string sdkVersion_;
  const int loggerType_;
  const std::chrono::steady_clock::duration window_;
  std::mutex mutex_;
  Transport transport_;
  std::map<std::string, Window> windows_;
};

#endif  // PLATFORM_ANALYTICS_LOGGER_H_
