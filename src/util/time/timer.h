// Cycle-clock timers: conversion factors computed once from the cycle
// clock's frequency, a stopwatch, and a scope that adds its wall time to
// an accumulator.
#ifndef UTIL_TIME_TIMER_H_
#define UTIL_TIME_TIMER_H_

#include <atomic>
#include <cstdint>

class CycleTimerRoot {
 public:
  // Computes the factors below once; cheap after the first call.
  static void Init();
  static void ProtectedInit();

  static double cycles_per_second() { return cycles_per_second_; }
  static double seconds_per_cycle() { return seconds_per_cycle_; }
  static double cycles_per_ms() { return cycles_per_ms_; }
  static double ms_per_cycle() { return ms_per_cycle_; }
  static double cycles_per_usec() { return cycles_per_usec_; }
  static double usec_per_cycle() { return usec_per_cycle_; }

 private:
  static double cycles_per_second_;
  static double seconds_per_cycle_;
  static double cycles_per_ms_;
  static double ms_per_cycle_;
  static double cycles_per_usec_;
  static double usec_per_cycle_;
};

extern std::atomic<uint32_t> g_cycle_timer_once;

// A stopwatch over the cycle clock.
class ElapsedTimer {
 public:
  // Starts at once unless told otherwise.
  explicit ElapsedTimer(bool start = true);
  void Start();
  void Stop();
  void Reset();
  bool IsRunning() const { return state_ < 0; }
  int64_t ElapsedCycles() const;
  double ElapsedSeconds() const;

 private:
  // While running: minus the start reading plus the cycles counted before;
  // while stopped: the cycles counted.
  int64_t state_ = 0;
};

// Adds the wall time spent in its scope to `*accumulator` (seconds).
class ScopedWallTime {
 public:
  explicit ScopedWallTime(double* accumulator);
  ~ScopedWallTime();
  ScopedWallTime(const ScopedWallTime&) = delete;
  ScopedWallTime& operator=(const ScopedWallTime&) = delete;

 private:
  double* accumulator_;
  double start_;
};

#endif  // UTIL_TIME_TIMER_H_
