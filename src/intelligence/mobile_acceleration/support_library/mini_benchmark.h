// A mini-benchmark tries accelerations on the device and recommends the
// best one for a model. The implementation is found by name
// ("MiniBenchmarkImpl") in the factory registry; without one, a
// mini-benchmark that recommends nothing stands in.
#ifndef INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_MINI_BENCHMARK_H_
#define INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_MINI_BENCHMARK_H_

#include <cstdint>
#include <memory>
#include <string>

#include "acceleration/acceleration.pb.h"
#include "intelligence/mobile_acceleration/support_library/analytics.h"
#include "util/registration/registry.h"

namespace acceleration {

class MiniBenchmark {
 public:
  // The recommended settings; a message without `tflite_settings` means no
  // recommendation.
  virtual Acceleration GetBestAcceleration() = 0;
  // Starts (or continues) benchmarking.
  virtual void TriggerMiniBenchmark() = 0;
  // Delivers the benchmark's events to `handler`.
  virtual void LogEvents(EventHandler* handler) = 0;
  virtual ~MiniBenchmark() = default;
  virtual void SetEventTimeoutForTesting(int64_t timeout) = 0;
  virtual int NumRemainingAccelerationTests() = 0;
};

inline constexpr char kMiniBenchmarkImplName[] = "MiniBenchmarkImpl";

// The factory signature registered under kMiniBenchmarkImplName: (settings,
// model namespace, model id) to a new mini-benchmark that the caller owns.
using MiniBenchmarkFactoryRegisterer =
    util_registration::FactoryRegisterer<MiniBenchmark*, const MinibenchmarkSettings&,
                                         const std::string&, const std::string&>;

std::unique_ptr<MiniBenchmark> CreateMiniBenchmark(const MinibenchmarkSettings& settings,
                                                   const std::string& model_namespace,
                                                   const std::string& model_id);

}  // namespace acceleration

#endif  // INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_MINI_BENCHMARK_H_
