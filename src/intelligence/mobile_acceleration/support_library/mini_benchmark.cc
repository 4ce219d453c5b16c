/*
 * Decides at run time which mini-benchmark a caller gets: the one registered under
 * kMiniBenchmarkImplName when the binary links it in, otherwise a no-op object whose empty
 * recommendation leaves the caller's settings in force.
 */
#include "intelligence/mobile_acceleration/support_library/mini_benchmark.h"

namespace acceleration {
namespace {

class NoopMiniBenchmark : public MiniBenchmark {
 public:
  Acceleration GetBestAcceleration() override { return Acceleration(); }
  void TriggerMiniBenchmark() override {}
  void LogEvents(EventHandler*) override {}
  void SetEventTimeoutForTesting(int64_t) override {}
  int NumRemainingAccelerationTests() override { return -1; }
};

}  // namespace

std::unique_ptr<MiniBenchmark> CreateMiniBenchmark(const MinibenchmarkSettings& settings,
                                                   const std::string& model_namespace,
                                                   const std::string& model_id) {
  // Asked first because CreateByNameOrDie aborts the process on a name that is not registered.
  if (util_registration::internal::GetRegistry<MiniBenchmarkFactoryRegisterer::Factory>()
          .Contains(kMiniBenchmarkImplName)) {
    return std::unique_ptr<MiniBenchmark>(MiniBenchmarkFactoryRegisterer::CreateByNameOrDie(
        kMiniBenchmarkImplName, settings, model_namespace, model_id));
  }
  return std::make_unique<NoopMiniBenchmark>();
}

}  // namespace acceleration
