/*
 * Exercises the receiver registry and the adaptor together, using recording receivers whose shared
 * logs can be read after the adaptor is gone. The cases cover the no-op fallback, where failure
 * codes land around a fallback, when lifecycle notices are sent, and the two misuses that end the
 * process. Since the registry outlives each test, the fixture restores it after every one.
 */
#include "intelligence/mobile_acceleration/support_library/analytics.h"

#include <memory>

#include "gtest/gtest.h"
#include "intelligence/mobile_acceleration/support_library/analytics_adaptor.h"
#include "intelligence/mobile_acceleration/support_library/testing/recording_receiver.h"

namespace acceleration {
namespace {

using testing::EventLog;
using testing::RecordingReceiver;

class AnalyticsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Clearing the receivers does not reset the background flag, so it is set back here. Otherwise
    // a test that ends in the background would change the first notice seen by the next one.
    AnalyticsReceiver::SetProcessLifecycleState(false);
    AnalyticsReceiver::ClearAllReceiversForTesting();
  }
};

Acceleration InNamespace(const std::string& model_namespace) {
  Acceleration acceleration;
  acceleration.mutable_inference_to_use_for()->set_model_namespace(model_namespace);
  return acceleration;
}

TEST_F(AnalyticsTest, UnregisteredNamespacesShareTheNoOpReceiver) {
  AnalyticsReceiver* no_op = AnalyticsReceiver::GetReceiver("");
  EXPECT_EQ(AnalyticsReceiver::GetReceiver("detector"), no_op);
  EXPECT_FALSE(no_op->ShouldDisableDueToCrashes(Acceleration()));
  EXPECT_EQ(no_op->GetStartCount(Acceleration(), EVENT_TYPE_BARCODE_DETECTION), 2147483647);
  EXPECT_TRUE(no_op->GetValidationTestResults(Acceleration()).empty());
  AnalyticsAdaptor event = AnalyticsAdaptor::StartCompilation(Acceleration());
  EXPECT_NE(event.GetEvent(), nullptr);
  // The no-op event must be ended as well, or the adaptor's destructor would end the process.
  event(absl::InternalError("ignored")).IgnoreError();
}

TEST_F(AnalyticsTest, FailuresLandBeforeOrAfterTheFallback) {
  struct Case {
    const char* name;
    void (*steps)(AnalyticsAdaptor&);
    int error_code;
    int fallback_error_code;
    bool fallback_happened;
  };
  // The expected numbers are canonical status codes: 13 INTERNAL, 14 UNAVAILABLE, 2 UNKNOWN, 3
  // INVALID_ARGUMENT and 1 CANCELLED. In the second case 14 is recorded before the fallback mark
  // and 2 after it, so they end up in different fields.
  const Case cases[] = {
      {"fallback then OK",
       [](AnalyticsAdaptor& a) {
         a.FallbackDidHappen(absl::InternalError(""));
         a(absl::OkStatus()).IgnoreError();
       },
       13, 0, true},
      {"fallback then failure",
       [](AnalyticsAdaptor& a) {
         a.FallbackDidHappen(absl::UnavailableError("delegate"));
         a(absl::UnknownError("cpu")).IgnoreError();
       },
       14, 2, true},
      {"failure without fallback",
       [](AnalyticsAdaptor& a) { a(absl::InvalidArgumentError("x")).IgnoreError(); }, 3, 0, false},
      {"builder", [](AnalyticsAdaptor& a) { a(util::CancelledErrorBuilder()).IgnoreError(); }, 1, 0, false},
  };
  auto log = std::make_shared<EventLog>();
  AnalyticsReceiver::RegisterReceiver("ns", std::make_unique<RecordingReceiver>(log));
  for (const Case& c : cases) {
    {
      // The inner scope destroys the adaptor before the checks, so each case also runs the
      // destructor's check, and a count of one end shows that destruction adds no second. The
      // execution number 7 differs from the default -1, which proves the parameters were passed
      // through.
      AnalyticsAdaptor adaptor =
          AnalyticsAdaptor::StartEvent(InNamespace("ns"), EventParams{1, 2, 7});
      c.steps(adaptor);
    }
    // All cases write to one log, so the last event is the one this case started.
    const testing::RecordedEvent event = log->Events().back();
    EXPECT_EQ(event.ends, 1) << c.name;
    EXPECT_EQ(event.params.execution_number, 7) << c.name;
    EXPECT_EQ(event.results.error_code, c.error_code) << c.name;
    EXPECT_EQ(event.results.fallback_error_code, c.fallback_error_code) << c.name;
    EXPECT_EQ(event.results.fallback_happened, c.fallback_happened) << c.name;
    EXPECT_EQ(event.results.message, "") << c.name;
  }
}

TEST_F(AnalyticsTest, LifecycleStateReachesReceiversOnChangeOnly) {
  auto log = std::make_shared<EventLog>();
  AnalyticsReceiver::SetProcessLifecycleState(false);
  AnalyticsReceiver::RegisterReceiver("a", std::make_unique<RecordingReceiver>(log));
  // The single false comes from registration itself. The earlier call changed nothing and had no
  // receiver to tell.
  EXPECT_EQ(log->lifecycle_notifications(), std::vector<bool>({false}));
  AnalyticsReceiver::SetProcessLifecycleState(false);
  AnalyticsReceiver::SetProcessLifecycleState(true);
  AnalyticsReceiver::SetProcessLifecycleState(true);
  EXPECT_TRUE(AnalyticsReceiver::IsProcessInBackground());
  EXPECT_EQ(log->lifecycle_notifications(), std::vector<bool>({false, true}));
  auto later = std::make_shared<EventLog>();
  AnalyticsReceiver::RegisterReceiver("b", std::make_unique<RecordingReceiver>(later));
  // A receiver registered while in the background sees only the current state, not the changes
  // that led to it.
  EXPECT_EQ(later->lifecycle_notifications(), std::vector<bool>({true}));
}

TEST_F(AnalyticsTest, MisuseIsFatal) {
  // This style runs the test again from its start in a fresh process for each death check, so it
  // must be set before the first one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AnalyticsReceiver::RegisterReceiver(
      "taken", std::make_unique<RecordingReceiver>(std::make_shared<EventLog>()));
  EXPECT_DEATH(AnalyticsReceiver::RegisterReceiver(
                   "taken", std::make_unique<RecordingReceiver>(std::make_shared<EventLog>())),
               "AnalyticsReceiver was already registered for namespace=taken");
  // The adaptor goes out of scope at the closing brace without being ended, which triggers the
  // destructor's check.
  EXPECT_DEATH({ AnalyticsAdaptor unended = AnalyticsAdaptor::StartCompilation(Acceleration()); },
               "The started analytics event has not ended yet.");
}

}  // namespace
}  // namespace acceleration
