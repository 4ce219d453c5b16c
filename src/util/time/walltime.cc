/*
 * Converts between absl::Time and double seconds, and pairs the wall clock with cycle readings.
 */
#include "util/time/walltime.h"

#include <cmath>
#include <limits>

#include "absl/base/internal/cycleclock.h"
#include "absl/time/clock.h"

namespace base {

double ToWallTime(absl::Time t) {
  if (t == absl::InfiniteFuture()) return std::numeric_limits<double>::infinity();
  if (t == absl::InfinitePast()) return -std::numeric_limits<double>::infinity();
  // Whole seconds are rounded down, so the rest is never negative: -0.5 s becomes second -1 and a
  // rest of 2000000000 ticks, or 0.5 s.
  const int64_t seconds = absl::ToUnixSeconds(t);
  absl::Duration rest = t - absl::FromUnixSeconds(seconds);
  // absl::Time counts quarter nanoseconds below the second.
  const int64_t ticks = absl::IDivDuration(rest, absl::Nanoseconds(1) / 4, &rest);
  return static_cast<double>(seconds) + static_cast<double>(ticks) * 2.5e-10;
}

absl::Time FromWallTime(double seconds) {
  if (std::isnan(seconds)) {
    return std::signbit(seconds) ? absl::InfinitePast() : absl::InfiniteFuture();
  }
  // absl::Seconds turns a value beyond its range into an infinite duration, and adding that to the
  // epoch gives the infinite time of the same sign.
  return absl::UnixEpoch() + absl::Seconds(seconds);
}

}  // namespace base

double WallTime_CPS() { return absl::base_internal::CycleClock::Frequency(); }

double WallTime_SPC() { return 1.0 / WallTime_CPS(); }

std::pair<int64_t, double> WallTimeConverter::Now() {
  const double wall = base::ToWallTime(absl::Now());
  return {absl::base_internal::CycleClock::Now(), wall};
}
