// A sampling CPU profiler over the profile handler.
//
// Every tick captures the interrupted thread's stack and adds it to a
// ProfileData. Profiling runs either into a file (ProfilerStart ...
// ProfilerStop) or into memory (ProfilerStartCollecting ...
// ProfilerStopCollecting). Starting claims the profiling signal for the
// profile handler and registers the calling thread; it fails, with a logged
// reason, when another handler owns the signal.
#ifndef BASE_PROFILER_CPU_PROFILER_H_
#define BASE_PROFILER_CPU_PROFILER_H_

#include <signal.h>

#include <cstdint>

#include "absl/base/internal/spinlock.h"
#include "absl/synchronization/mutex.h"
#include "base/profiler/profile_data.h"
#include "base/profiler/profile_handler.h"

struct ProfilerOptions {
  // Non-zero: sample this tick (called in signal context).
  int (*filter_in_thread)(void* arg);
  void* filter_in_thread_arg;
};

struct ProfilerState {
  bool enabled;
  int64_t start_time;  // seconds since the epoch
  char profile_name[1024];
  int32_t samples_gathered;
  // Entries the profile's full storage could not keep, and their samples.
  int64_t lost_entries;
  int64_t lost_samples;
};

bool ProfilerStart(const char* file);
bool ProfilerStartWithOptions(const char* file, const ProfilerOptions* options);
bool ProfilerStartCollecting(const ProfilerOptions* options);
void ProfilerStop();
// The caller owns the result; null when nothing was being collected.
base::ProfileData::CpuProfile* ProfilerStopCollecting();
void ProfilerGetCurrentState(ProfilerState* state);
bool ProfilingIsEnabledForAllThreads();
void ProfilerRegisterThread();

class CpuProfiler {
 public:
  CpuProfiler() = default;
  ~CpuProfiler();  // stops profiling first
  CpuProfiler(const CpuProfiler&) = delete;
  CpuProfiler& operator=(const CpuProfiler&) = delete;

  bool Start(const char* file, const ProfilerOptions* options);
  bool StartCollecting(const ProfilerOptions* options);
  void Stop();
  std::unique_ptr<base::ProfileData::CpuProfile> StopCollecting();
  bool Enabled();
  void GetCurrentState(ProfilerState* state);

  // The process-wide profiler, created on first use and never freed.
  static CpuProfiler* InitInstance();
  static void StopProfilerInstance();

  static absl::Mutex instance_mutex_;
  static CpuProfiler* instance_ ABSL_GUARDED_BY(instance_mutex_);

 private:
  static constexpr int kMaxFrames = 1000;

  static void prof_handler(int signal_number, siginfo_t* info, void* ucontext,
                           void* cpu_profiler);
  bool StartLocked(const char* file, const ProfilerOptions* options);
  void EnableHandler();
  void DisableHandler();

  absl::base_internal::SpinLock lock_;
  base::ProfileData collector_;
  int (*filter_)(void*) = nullptr;
  void* filter_arg_ = nullptr;
  ProfileHandlerToken* prof_handler_token_ = nullptr;
  // Used by one tick at a time: the profile handler serialises callbacks.
  void* stack_[kMaxFrames];
};

#endif  // BASE_PROFILER_CPU_PROFILER_H_
