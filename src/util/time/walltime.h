// Wall time as a double count of seconds since the Unix epoch, and
// conversions between it and the cycle clock.
#ifndef UTIL_TIME_WALLTIME_H_
#define UTIL_TIME_WALLTIME_H_

#include <cstdint>
#include <utility>

#include "absl/time/time.h"

namespace base {

// The infinite future and past give positive and negative infinity.
double ToWallTime(absl::Time t);
// Saturating: values beyond the range, and NaN, give the infinite future
// or past by their sign.
absl::Time FromWallTime(double seconds);

}  // namespace base

// Cycle-clock ticks per second, and its reciprocal.
double WallTime_CPS();
double WallTime_SPC();

class WallTimeConverter {
 public:
  // A cycle-clock reading taken right after the current wall time:
  // (cycles, wall time in seconds).
  static std::pair<int64_t, double> Now();
};

#endif  // UTIL_TIME_WALLTIME_H_
