/*
 * Runs a process-wide CPU profiler that samples call stacks on profiling-signal ticks and passes
 * them to a collector, which writes a file or keeps the profile in memory. The free functions
 * reach a single instance: the start functions create it, the others only look it up. Starting
 * enables the collector first and the signal callback last, and stopping reverses that order.
 * Control calls are serialised by lock_, while the tick callback runs without it.
 */
#include "base/profiler/cpu_profiler.h"

#include <cstdlib>
#include <cstring>

#include "absl/base/internal/raw_logging.h"
#include "absl/debugging/internal/examine_stack.h"
#include "base/current_stack_trace.h"
#include "base/init/load_order.h"

namespace {

using absl::base_internal::SpinLockHolder;

}  // namespace

BASE_LOAD_PRIORITY(kCpuProfilerLock)
ABSL_CONST_INIT absl::Mutex CpuProfiler::instance_mutex_(absl::kConstInit);
namespace {
BASE_LOAD_PRIORITY(kCpuProfilerLock)
const base::LoadStep instance_mutex_registered(base::LoadStage::kCpuProfilerLock);
}  // namespace
// Null until the first start request. Nothing here deletes the instance, so a pointer read under
// the mutex stays usable after the mutex is released.
CpuProfiler* CpuProfiler::instance_ = nullptr;

CpuProfiler::~CpuProfiler() { Stop(); }

// The caller must hold lock_. A null file selects collection in memory. Returns false, leaving the
// callback unregistered, if a profile is already running, the signal cannot be claimed or the
// collector does not start.
bool CpuProfiler::StartLocked(const char* file, const ProfilerOptions* options) {
  if (collector_.enabled()) return false;
  // A profile that was asked for must receive ticks, so the request itself
  // lets the profile handler take the signal, unless another handler has it.
  if (!ProfileHandlerClaimSignal()) {
    ABSL_RAW_LOG(ERROR, "Not profiling: the profiling signal has a handler of its own");
    return false;
  }
  // The process timer runs once a thread is registered; on Linux it measures
  // every thread's time.
  ProfileHandlerRegisterThread();
  // The unwinder sets itself up on first use, which must not happen in a
  // signal handler.
  void* warm_up[1];
  base::GetStackFrames(warm_up, 1, 0);
  ProfileHandlerState handler_state;
  ProfileHandlerGetState(&handler_state);
  base::ProfileData::Options collector_options;
  // The collector is told the handler's actual tick rate, so that the profile describes the
  // interval at which samples really arrive.
  collector_options.set_frequency(handler_state.frequency);
  const bool started = file != nullptr ? collector_.Start(file, collector_options)
                                       : collector_.StartCollecting(collector_options);
  if (!started) return false;
  // Cleared first so that a filter from an earlier profile does not carry over when this one has
  // none.
  filter_ = nullptr;
  filter_arg_ = nullptr;
  if (options != nullptr && options->filter_in_thread != nullptr) {
    filter_ = options->filter_in_thread;
    filter_arg_ = options->filter_in_thread_arg;
  }
  // Must come last: a tick can arrive as soon as the callback is registered, and it reads the
  // filter and the collector without taking lock_.
  EnableHandler();
  return true;
}

bool CpuProfiler::Start(const char* file, const ProfilerOptions* options) {
  SpinLockHolder hold(&lock_);
  return StartLocked(file, options);
}

bool CpuProfiler::StartCollecting(const ProfilerOptions* options) {
  SpinLockHolder hold(&lock_);
  return StartLocked(nullptr, options);
}

void CpuProfiler::Stop() {
  SpinLockHolder hold(&lock_);
  if (!collector_.enabled()) return;
  // No tick may reach the collector while it writes its file.
  DisableHandler();
  collector_.Stop();
}

// Returns null if no profile is running. As in Stop(), the callback is removed before the
// collector is asked for its data.
std::unique_ptr<base::ProfileData::CpuProfile> CpuProfiler::StopCollecting() {
  SpinLockHolder hold(&lock_);
  if (!collector_.enabled()) return nullptr;
  DisableHandler();
  return collector_.StopCollecting();
}

bool CpuProfiler::Enabled() {
  SpinLockHolder hold(&lock_);
  return collector_.enabled();
}

void CpuProfiler::GetCurrentState(ProfilerState* state) {
  base::ProfileData::State collector_state;
  {
    SpinLockHolder hold(&lock_);
    collector_.GetCurrentState(&collector_state);
  }
  state->enabled = collector_state.enabled;
  state->start_time = static_cast<int64_t>(collector_state.start_time);
  state->samples_gathered = collector_state.samples_gathered;
  state->lost_entries = collector_state.lost_entries;
  state->lost_samples = collector_state.lost_samples;
  // The destination's size sets the length copied, so the collector's name array must be at least
  // that large.
  memcpy(state->profile_name, collector_state.profile_name, sizeof(state->profile_name));
}

void CpuProfiler::EnableHandler() {
  // A non-null token means the callback is registered; this check and the one in DisableHandler()
  // keep the two calls strictly paired.
  ABSL_RAW_CHECK(prof_handler_token_ == nullptr, "SIGPROF handler already registered");
  prof_handler_token_ = ProfileHandlerRegisterCallback(prof_handler, this);
  ABSL_RAW_CHECK(prof_handler_token_ != nullptr, "Failed to set up SIGPROF handler");
}

void CpuProfiler::DisableHandler() {
  ABSL_RAW_CHECK(prof_handler_token_ != nullptr, "SIGPROF handler is not registered");
  ProfileHandlerUnregisterCallback(prof_handler_token_);
  prof_handler_token_ = nullptr;
}

// Runs in signal context and must not take lock_: the tick may have interrupted the very thread
// that holds it, which would then wait for itself.
void CpuProfiler::prof_handler(int /*signal_number*/, siginfo_t* info, void* ucontext,
                               void* cpu_profiler) {
  auto* profiler = static_cast<CpuProfiler*>(cpu_profiler);
  if (profiler->filter_ != nullptr && profiler->filter_(profiler->filter_arg_) == 0) return;

  // The buffer belongs to the profiler rather than the interrupted thread's stack, so runs of this
  // callback must not overlap.
  void** stack = profiler->stack_;
  stack[0] = ucontext != nullptr ? absl::debugging_internal::GetProgramCounter(ucontext) : nullptr;
  // Walks the unwind tables from the signal frame: optimised code keeps no
  // frame pointers to follow.
  const int frames =
      base::GetInterruptedStackFrames(stack + 1, nullptr, kMaxFrames - 1, nullptr);
  void** used = stack;
  int depth = frames + 1;
  // The interrupted frame itself may come first.
  if (frames > 0 && stack[1] == stack[0]) {
    used = stack + 1;
    depth = frames;
  }
  depth = base::ProfileData::CompactStackTrace(used, depth);
  // A per-thread timer's tick can stand for several periods.
  profiler->collector_.Add(depth, used,
                           base::posix_timer_internal::PosixTimer::GetSignalOccurrences(info));
}

CpuProfiler* CpuProfiler::InitInstance() {
  absl::MutexLock hold(&instance_mutex_);
  if (instance_ == nullptr) {
    instance_ = new CpuProfiler;
    // Registered only when the instance is created, so it runs once, and a profile still active at
    // normal exit is stopped.
    atexit(StopProfilerInstance);
  }
  return instance_;
}

void CpuProfiler::StopProfilerInstance() {
  CpuProfiler* instance;
  {
    absl::MutexLock hold(&instance_mutex_);
    // Only the pointer is read under the mutex; Stop() then takes lock_ without instance_mutex_
    // being held.
    instance = instance_;
  }
  ABSL_RAW_CHECK(instance != nullptr, "StopProfilerInstance called without InitInstance");
  instance->Stop();
}

// A null file is accepted and collects in memory, just as ProfilerStartCollecting() does.
bool ProfilerStart(const char* file) { return ProfilerStartWithOptions(file, nullptr); }

bool ProfilerStartWithOptions(const char* file, const ProfilerOptions* options) {
  return CpuProfiler::InitInstance()->Start(file, options);
}

bool ProfilerStartCollecting(const ProfilerOptions* options) {
  return CpuProfiler::InitInstance()->StartCollecting(options);
}

namespace {

// Never creates an instance, so stopping or querying before any start does not set up a profiler
// or its exit handler.
CpuProfiler* ExistingInstance() {
  absl::MutexLock hold(&CpuProfiler::instance_mutex_);
  return CpuProfiler::instance_;
}

}  // namespace

void ProfilerStop() {
  CpuProfiler* instance = ExistingInstance();
  if (instance == nullptr) {
    ABSL_RAW_LOG(WARNING, "ProfilerStop called before ProfilerStart");
    return;
  }
  instance->Stop();
}

base::ProfileData::CpuProfile* ProfilerStopCollecting() {
  CpuProfiler* instance = ExistingInstance();
  if (instance == nullptr) {
    ABSL_RAW_LOG(WARNING, "ProfilerStop called before ProfilerStart");
    return nullptr;
  }
  // Ownership passes to the caller, who must delete the profile. The result is also null when an
  // instance exists but no profile is running.
  return instance->StopCollecting().release();
}

void ProfilerGetCurrentState(ProfilerState* state) {
  CpuProfiler* instance = ExistingInstance();
  if (instance == nullptr) {
    // Without an instance the state is all zero bytes, which reads as disabled with no samples.
    memset(state, 0, sizeof(*state));
    return;
  }
  instance->GetCurrentState(state);
}

bool ProfilingIsEnabledForAllThreads() {
  CpuProfiler* instance = ExistingInstance();
  return instance != nullptr && instance->Enabled();
}

void ProfilerRegisterThread() { ProfileHandlerRegisterThread(); }
