/*
 * Thins out repeated events by grouping them into time windows kept in one map under a mutex. A
 * throttled event first sends the aggregates of ended windows, then gets its key from the provider
 * and either opens a window and is sent, or is only counted in the open one. No timer runs, so an
 * ended window waits for the next throttled event or a flush. Provider and transport are called
 * with the mutex released, so they may call back into the logger.
 */
#include "platform/analytics_logger.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"

struct VRQAnalyticsLogger::Window {
  std::chrono::steady_clock::time_point start;
  int32_t name = 0;
  // Holding the key also keeps its address from being reused while the window is in the map, which
  // KeyIdentity relies on for keys it tells apart by address.
  std::shared_ptr<const VRQLogMessage> key;
  std::weak_ptr<const VRQAnalyticsLoggerAggregationProvider> provider;
  std::shared_ptr<const VRQSdkLogEvent> sample;
  // Events held back in this window, and their durations.
  int64_t held = 0;
  // The first event was sent on its own, so its duration is not in here.
  VRQDurationStats stats;
};

namespace {

// Events aggregate together when their keys hold the same values.
std::string KeyIdentity(const VRQLogMessage& key) {
  if (const auto* detection =
          dynamic_cast<const VRQAggregatedLogEventKey*>(&key)) {
    std::string formats;
    if (detection->options != nullptr) {
      formats = absl::StrJoin(detection->options->formatArray, ",");
    }
    // The null test keeps absent options apart from an empty format list: the text ends in "|0|"
    // for the one and "|1|" for the other.
    return absl::StrCat("detection|", detection->errorCode, "|",
                        detection->isColdCall, "|", detection->hasResult, "|",
                        detection->options != nullptr, "|", formats);
  }
  return absl::StrCat("object|", reinterpret_cast<uintptr_t>(&key));
}

}  // namespace

VRQAnalyticsLogger::VRQAnalyticsLogger(
    std::string sdkVersion, int loggerType,
    std::chrono::steady_clock::duration window)
    : sdkVersion_(std::move(sdkVersion)),
      loggerType_(loggerType),
      window_(window) {}

// Defined here because destroying the map needs the complete Window. Counts still held are not
// sent; call flush() first to keep them.
VRQAnalyticsLogger::~VRQAnalyticsLogger() = default;

std::shared_ptr<VRQAnalyticsLogger> VRQAnalyticsLogger::statsLoggerForContext(
    const std::shared_ptr<VRQContext>& context, const std::string& sdkVersion,
    int loggerType) {
  // Never deleted, so calls made while the process exits still find the mutex and the map.
  static auto* mutex = new std::mutex;
  static auto* loggers =
      new std::map<std::string, std::shared_ptr<VRQAnalyticsLogger>>;
  const std::string key =
      absl::StrCat(context != nullptr ? context->name() : "", "|", sdkVersion,
                   "|", loggerType);
  std::lock_guard<std::mutex> lock(*mutex);
  auto& logger = (*loggers)[key];
  if (logger == nullptr) {
    logger = std::make_shared<VRQAnalyticsLogger>(sdkVersion, loggerType);
  }
  return logger;
}

void VRQAnalyticsLogger::setTransport(Transport transport) {
  std::lock_guard<std::mutex> lock(mutex_);
  transport_ = std::move(transport);
}

void VRQAnalyticsLogger::Send(
    const std::shared_ptr<const VRQSdkLogEvent>& event, int32_t name) {
  // Calling a copy outside the lock lets the transport log again or be replaced without deadlock.
  Transport transport;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    transport = transport_;
  }
  if (transport && event != nullptr) transport(event, name);
}

void VRQAnalyticsLogger::logEvent(std::shared_ptr<const VRQSdkLogEvent> event,
                                  int32_t name) {
  Send(event, name);
}

void VRQAnalyticsLogger::logThrottledEvent(
    std::shared_ptr<const VRQSdkLogEvent> event, int32_t name,
    std::weak_ptr<const VRQAnalyticsLoggerAggregationProvider> provider) {
  const auto now = std::chrono::steady_clock::now();
  // Comes before the lookup below, so an event arriving after its window ended opens a new one
  // instead of joining the old count.
  SendAggregates(now);
  const auto answering = provider.lock();
  if (answering == nullptr || event == nullptr) return;
  std::shared_ptr<const VRQLogMessage> key =
      answering->aggregatedLogEventKeyFromLogEvent(event);
  if (key == nullptr) return;
  const uint64_t duration =
      answering->durationMsFromLogEvent(event).value_or(0);
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string identity = absl::StrCat(name, "|", KeyIdentity(*key));
    auto [it, inserted] = windows_.try_emplace(identity);
    Window& window = it->second;
    if (inserted) {
      window.start = now;
      window.name = name;
      window.key = key;
      window.provider = provider;
      window.sample = event;
      first = true;
    } else {
      VRQDurationStats& stats = window.stats;
      // minMs starts at 0, so the first held duration must replace it: holding 3 then 9 gives
      // minimum 3, maximum 9, total 12.
      stats.minMs =
          stats.count == 0 ? duration : std::min(stats.minMs, duration);
      stats.maxMs = std::max(stats.maxMs, duration);
      stats.totalMs += duration;
      ++stats.count;
      ++window.held;
    }
  }
  // Send takes the mutex itself, so this has to wait until the lock above is released.
  if (first) Send(event, name);
}

void VRQAnalyticsLogger::flush() { SendAggregates(std::nullopt); }

void VRQAnalyticsLogger::SendAggregates(
    std::optional<std::chrono::steady_clock::time_point> now) {
  std::vector<Window> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = windows_.begin(); it != windows_.end();) {
      // An age equal to the window length already counts as ended.
      if (!now.has_value() || *now - it->second.start >= window_) {
        ended.push_back(std::move(it->second));
        it = windows_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const Window& window : ended) {
    if (window.held == 0) continue;
    const auto provider = window.provider.lock();
    if (provider == nullptr) continue;
    auto stats = std::make_shared<const VRQDurationStats>(window.stats);
    std::shared_ptr<const VRQSdkLogEvent> aggregate =
        provider->aggregatedLogEventFromLogEventKey(window.key, window.held,
                                                    stats);
    if (aggregate == nullptr) continue;
    Send(aggregate,
         provider->aggregationEventNameFromCommonLogEvent(window.sample));
  }
}
