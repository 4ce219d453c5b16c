/*
 * Drives the logger with a small provider and a transport that records what leaves it. One-hour
 * windows stay open for a whole test, so only a flush releases their aggregates, while a
 * zero-length window has ended by the next call. The expected counts follow from which events pass
 * at once and which are held.
 */
#include "platform/analytics_logger.h"

#include <chrono>
#include <memory>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Keys events by their error code; aggregates carry the count in eventName.
class CountingProvider : public VRQAnalyticsLoggerAggregationProvider {
 public:
  std::shared_ptr<const VRQLogMessage> aggregatedLogEventKeyFromLogEvent(
      const std::shared_ptr<const VRQSdkLogEvent>& event) const override {
    const auto& common =
        event->onDeviceBarcodeDetectionLogEvent->inferenceCommonLogEvent;
    // Returning no key makes the logger drop the event before it asks for a duration.
    if (common == nullptr) return nullptr;
    auto key = std::make_shared<VRQAggregatedLogEventKey>();
    // The other key fields keep their defaults, so two events share a window exactly when their
    // error codes and event names match.
    key->errorCode = common->errorCode;
    return key;
  }
  std::shared_ptr<const VRQSdkLogEvent> aggregatedLogEventFromLogEventKey(
      const std::shared_ptr<const VRQLogMessage>& key, int64_t count,
      const std::shared_ptr<const VRQDurationStats>& stats) const override {
    auto aggregated =
        std::make_shared<VRQAggregatedOnDeviceBarcodeDetectionLogEvent>();
    aggregated->logEventKey =
        std::dynamic_pointer_cast<const VRQAggregatedLogEventKey>(key);
    // The count travels in eventCount; the outer event's eventName stays unset.
    aggregated->eventCount = count;
    aggregated->inferenceDurationStats = stats;
    auto outer = std::make_shared<VRQSdkLogEvent>();
    outer->aggregatedOnDeviceBarcodeDetectionLogEvent = aggregated;
    return outer;
  }
  int32_t aggregationEventNameFromCommonLogEvent(
      const std::shared_ptr<const VRQSdkLogEvent>&) const override {
    return 202;
  }
  std::optional<uint64_t> durationMsFromLogEvent(
      const std::shared_ptr<const VRQSdkLogEvent>& event) const override {
    // The logger asks for the key first and stops at null, so inferenceCommonLogEvent is set
    // whenever it calls this.
    return event->onDeviceBarcodeDetectionLogEvent->inferenceCommonLogEvent
        ->durationMs;
  }
};

// With `withCommon` false the inner event has no common part, which is the case the provider
// refuses.
std::shared_ptr<const VRQSdkLogEvent> Event(int32_t errorCode,
                                            uint64_t durationMs,
                                            bool withCommon = true) {
  auto detection = std::make_shared<VRQOnDeviceBarcodeDetectionLogEvent>();
  if (withCommon) {
    auto common = std::make_shared<VRQInferenceCommonLogEvent>();
    common->errorCode = errorCode;
    common->durationMs = durationMs;
    detection->inferenceCommonLogEvent = common;
  }
  auto outer = std::make_shared<VRQSdkLogEvent>();
  outer->onDeviceBarcodeDetectionLogEvent = detection;
  return outer;
}

struct Sent {
  std::shared_ptr<const VRQSdkLogEvent> event;
  int32_t name;
};

TEST(AnalyticsLoggerTest, ThrottlesPerKeyAndAggregatesTheRest) {
  VRQAnalyticsLogger logger("6.0.0", 6, std::chrono::hours(1));
  std::vector<Sent> sent;
  logger.setTransport([&](const auto& event, int32_t name) {
    sent.push_back({event, name});
  });
  auto provider = std::make_shared<CountingProvider>();
  // A plain event opens no window, so it does not affect the throttled ones below.
  logger.logEvent(Event(0, 1), 22);
  logger.logThrottledEvent(Event(0, 5), 21, provider);
  logger.logThrottledEvent(Event(0, 3), 21, provider);
  logger.logThrottledEvent(Event(0, 9), 21, provider);
  logger.logThrottledEvent(Event(9999, 1), 21, provider);
  // A key that the provider refuses drops the event.
  logger.logThrottledEvent(Event(0, 1, false), 21, provider);
  // The plain event, the first of code 0 and the first of code 9999 have passed; the durations 3
  // and 9 are held.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].name, 22);
  EXPECT_EQ(sent[1].name, 21);
  EXPECT_EQ(sent[2].name, 21);
  logger.flush();
  // Only code 0 adds an aggregate: the window of code 9999 held nothing beyond the event already
  // sent.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3].name, 202);
  const auto& aggregate =
      *sent[3].event->aggregatedOnDeviceBarcodeDetectionLogEvent;
  EXPECT_EQ(aggregate.eventCount, 2);
  EXPECT_EQ(aggregate.logEventKey->errorCode, 0);
  // The duration 5 belongs to the event that passed, so the statistics cover 3 and 9 only.
  EXPECT_EQ(aggregate.inferenceDurationStats->minMs, 3u);
  EXPECT_EQ(aggregate.inferenceDurationStats->maxMs, 9u);
  EXPECT_EQ(aggregate.inferenceDurationStats->totalMs, 12u);
  // A new window starts after the flush.
  logger.logThrottledEvent(Event(0, 5), 21, provider);
  // Flushing removed the window of code 0, so this event counts as a first one again and passes at
  // once.
  EXPECT_EQ(sent.size(), 5u);
}

TEST(AnalyticsLoggerTest, EndedWindowsAreSentWithTheNextEvent) {
  VRQAnalyticsLogger logger("6.0.0", 6, std::chrono::nanoseconds(0));
  std::vector<Sent> sent;
  logger.setTransport([&](const auto& event, int32_t name) {
    sent.push_back({event, name});
  });
  auto provider = std::make_shared<CountingProvider>();
  logger.logThrottledEvent(Event(0, 5), 21, provider);
  logger.logThrottledEvent(Event(0, 5), 21, provider);
  // The second call ends the first window, which held nothing and so yields no aggregate, then
  // opens its own. Both events pass as first ones.
  EXPECT_EQ(sent.size(), 2u);
}

TEST(AnalyticsLoggerTest, AggregatesOfAGoneProviderAreDropped) {
  VRQAnalyticsLogger logger("6.0.0", 6, std::chrono::hours(1));
  int sent = 0;
  logger.setTransport([&](const auto&, int32_t) { ++sent; });
  auto provider = std::make_shared<CountingProvider>();
  logger.logThrottledEvent(Event(0, 5), 21, provider);
  logger.logThrottledEvent(Event(0, 5), 21, provider);
  // This drops the last strong reference, since the logger keeps only a weak one. The held event
  // then has nobody to build its aggregate, and the count stays at the one event that passed.
  provider.reset();
  logger.flush();
  EXPECT_EQ(sent, 1);
}

TEST(AnalyticsLoggerTest, OneStatsLoggerPerContextVersionAndType) {
  auto context = std::make_shared<VRQContext>("a");
  // The registry behind this call lasts for the whole process, so these loggers outlive the test
  // and a later call with the same three values gets them back.
  auto logger = VRQAnalyticsLogger::statsLoggerForContext(context, "6.0.0", 6);
  EXPECT_EQ(VRQAnalyticsLogger::statsLoggerForContext(context, "6.0.0", 6),
            logger);
  EXPECT_NE(VRQAnalyticsLogger::statsLoggerForContext(context, "6.0.0", 7),
            logger);
  EXPECT_NE(VRQAnalyticsLogger::statsLoggerForContext(
                std::make_shared<VRQContext>("b"), "6.0.0", 6),
            logger);
  EXPECT_EQ(logger->sdkVersion(), "6.0.0");
  EXPECT_EQ(logger->loggerType(), 6);
}

}  // namespace
