/*
 * Turns cycle-clock readings into elapsed times. Init fills the shared conversion factors once,
 * and ElapsedSeconds calls it before scaling a cycle count; the factor getters do not, so code
 * that reads a factor directly must call Init first. The scoped timer uses the wall clock and
 * needs no factors.
 */
#include "util/time/timer.h"

#include "absl/base/internal/cycleclock.h"
#include "absl/time/clock.h"
#include "base/logging.h"
#include "util/time/once.h"
#include "util/time/walltime.h"

std::atomic<uint32_t> g_cycle_timer_once{0};

double CycleTimerRoot::cycles_per_second_ = 0;
double CycleTimerRoot::seconds_per_cycle_ = 0;
double CycleTimerRoot::cycles_per_ms_ = 0;
double CycleTimerRoot::ms_per_cycle_ = 0;
double CycleTimerRoot::cycles_per_usec_ = 0;
double CycleTimerRoot::usec_per_cycle_ = 0;

void CycleTimerRoot::Init() {
  // Acquire ordering is what lets a thread that sees kOnceDone go on to read the plain, non-atomic
  // factors.
  if (g_cycle_timer_once.load(std::memory_order_acquire) == kOnceDone) return;
  QuenforOnceInternalInit(&g_cycle_timer_once, ProtectedInit, nullptr, nullptr,
                          absl::base_internal::SCHEDULE_KERNEL_ONLY);
}

void CycleTimerRoot::ProtectedInit() {
  const double cps = absl::base_internal::CycleClock::Frequency();
  CHECK(cps > 0.0) << "cps = " << cps;
  cycles_per_second_ = cps;
  seconds_per_cycle_ = 1.0 / cps;
  cycles_per_ms_ = cps / 1000.0;
  ms_per_cycle_ = 1000.0 / cps;
  cycles_per_usec_ = cps / 1000000.0;
  usec_per_cycle_ = 1000000.0 / cps;
}

ElapsedTimer::ElapsedTimer(bool start) {
  if (start) Start();
}

void ElapsedTimer::Start() {
  // For example, starting at cycle 1000 gives -1000, stopping at 1300 gives 300, starting again at
  // 2000 gives -1700 and stopping at 2100 gives 400. A second Start while running changes nothing.
  if (!IsRunning()) state_ -= absl::base_internal::CycleClock::Now();
}

void ElapsedTimer::Stop() {
  if (IsRunning()) state_ += absl::base_internal::CycleClock::Now();
}

void ElapsedTimer::Reset() { state_ = 0; }

int64_t ElapsedTimer::ElapsedCycles() const {
  return IsRunning() ? state_ + absl::base_internal::CycleClock::Now() : state_;
}

double ElapsedTimer::ElapsedSeconds() const {
  CycleTimerRoot::Init();
  return static_cast<double>(ElapsedCycles()) * CycleTimerRoot::seconds_per_cycle();
}

ScopedWallTime::ScopedWallTime(double* accumulator)
    : accumulator_(accumulator), start_(base::ToWallTime(absl::Now())) {}

ScopedWallTime::~ScopedWallTime() {
  *accumulator_ += base::ToWallTime(absl::Now()) - start_;
}
