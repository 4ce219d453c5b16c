/*
 * Wraps a started event and gathers its results until they are handed over in one End call. The
 * static starters find the receiver by model namespace and pass the event it returns to the
 * constructor. Failures and the fallback mark build up in results_, and EndEvent delivers them and
 * sets the flag that the destructor insists on.
 */
#include "intelligence/mobile_acceleration/support_library/analytics_adaptor.h"

#include <utility>

#include "base/logging.h"

namespace acceleration {

AnalyticsAdaptor AnalyticsAdaptor::StartEvent(const Acceleration& acceleration,
                                              const EventParams& params) {
  AnalyticsReceiver* receiver =
      AnalyticsReceiver::GetReceiver(acceleration.inference_to_use_for().model_namespace());
  return AnalyticsAdaptor(receiver->Start(acceleration, params));
}

AnalyticsAdaptor AnalyticsAdaptor::StartCompilation(const Acceleration& acceleration) {
  return StartEvent(acceleration, EventParams{EVENT_TYPE_BARCODE_DETECTION, 1, -1});
}

AnalyticsAdaptor AnalyticsAdaptor::StartExecution(const Acceleration& acceleration) {
  return StartEvent(acceleration, EventParams{EVENT_TYPE_BARCODE_DETECTION, 2, -1});
}

AnalyticsAdaptor::AnalyticsAdaptor(std::unique_ptr<StartedEvent> event)
    : event_(std::move(event)) {}

AnalyticsAdaptor::AnalyticsAdaptor(AnalyticsAdaptor&& other) noexcept
    : event_(std::move(other.event_)),
      results_(std::move(other.results_)),
      event_has_ended_(other.event_has_ended_) {
  // The moved-from adaptor holds no event and has nothing left to end.
  other.event_has_ended_ = true;
}

AnalyticsAdaptor::~AnalyticsAdaptor() {
  // The check looks at the flag, not the event, so an adaptor holding a null event must be ended
  // too.
  CHECK(event_has_ended_) << "The started analytics event has not ended yet.";
}

absl::Status AnalyticsAdaptor::operator()(const absl::Status& status) {
  // An OK status leaves earlier codes in place, so a step that succeeded after a fallback still
  // reports what caused it.
  if (!status.ok()) SetError(status);
  EndEvent("");
  return status;
}

absl::Status AnalyticsAdaptor::operator()(util::StatusBuilder builder) {
  return (*this)(absl::Status(std::move(builder)));
}

void AnalyticsAdaptor::SetError(const absl::Status& status) {
  const int code = static_cast<int>(status.code());
  if (results_.fallback_happened) {
    results_.fallback_error_code = code;
  } else {
    // A later failure in the same phase overwrites the earlier code.
    results_.error_code = code;
  }
}

void AnalyticsAdaptor::FallbackDidHappen(const absl::Status& status) {
  // The code must be recorded before the flag is set, or it would land in fallback_error_code.
  // With INTERNAL here and UNKNOWN afterwards, error_code is 13 and fallback_error_code is 2.
  SetError(status);
  results_.fallback_happened = true;
}

void AnalyticsAdaptor::EndEvent(const std::string& message) {
  results_.message = message;
  // Every call with an event reaches End, so call this once per adaptor.
  if (event_ != nullptr) event_->End(results_);
  event_has_ended_ = true;
}

}  // namespace acceleration
