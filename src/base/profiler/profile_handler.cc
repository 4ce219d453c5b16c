#include "base/profiler/profile_handler.h"

#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "absl/base/call_once.h"
#include "absl/base/internal/errno_saver.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/spinlock.h"
#include "base/stack_dump.h"

namespace {

using absl::base_internal::SpinLock;
using absl::base_internal::SpinLockHolder;

constexpr int kDefaultFrequency = 100;
constexpr int kMaxFrequency = 4000;
// Signals blocked while the profiling handler runs.
constexpr int kMaskedSignal = 29;

std::atomic<bool> g_allow_for_testing{false};

enum TimerSharing {
  kTimersUntouched = 0,  // no thread registered yet
  kTimersOneSet = 1,     // one thread registered and the timer started
  kTimersShared = 2,     // a second thread saw the first one's timer
  kTimersSeparate = 3,   // every thread needs the timer started itself
};

// The first value of CPUPROFILE_FREQUENCY or FREQUENCY that is set; a text
// that is not exactly one positive number gives the default.
int ReadFrequency() {
  const char* text = getenv("CPUPROFILE_FREQUENCY");
  if (text == nullptr) text = getenv("FREQUENCY");
  if (text == nullptr) return kDefaultFrequency;
  unsigned value = 0;
  char trailing = 0;
  if (sscanf(text, "%u%c", &value, &trailing) != 1) return kDefaultFrequency;
  const int frequency = static_cast<int>(value);
  if (frequency <= 0) return kDefaultFrequency;
  return frequency > kMaxFrequency ? kMaxFrequency : frequency;
}

thread_local bool t_registered = false;

class ProfileHandler {
 public:
  static ProfileHandler* Instance();
  // The instance without creating it; safe in signal context.
  static ProfileHandler* InstanceIfCreated() {
    return instance_.load(std::memory_order_acquire);
  }

  void RegisterThread();
  ProfileHandlerToken* RegisterCallback(ProfileHandlerCallback callback, void* arg);
  void UnregisterCallback(ProfileHandlerToken* token);
  void Reset();
  void GetState(ProfileHandlerState* state);

  bool TryLockSignal() { return signal_lock_.TryLock(); }
  void UnlockSignal() { signal_lock_.Unlock(); }

 private:
  ProfileHandler();
  static void SignalHandler(int signal_number, siginfo_t* info, void* ucontext);

  void EnableHandler();
  void DisableHandler();
  void SetGlobalTimerInterval(const struct itimerval& interval);
  void StartTimer() { SetGlobalTimerInterval(timer_interval_); }
  void StopTimer() { SetGlobalTimerInterval(itimerval{}); }
  bool IsTimerRunning();

  static std::atomic<ProfileHandler*> instance_;

  struct itimerval timer_interval_{};
  int32_t frequency_ = kDefaultFrequency;
  int32_t timer_type_ = ITIMER_PROF;
  int32_t signal_number_ = SIGPROF;
  int32_t callback_count_ = 0;
  bool allowed_ = false;
  bool per_thread_timers_ = false;
  int64_t interrupts_ = 0;
  std::atomic<int64_t> dropped_{0};
  std::atomic<int64_t> period_extensions_{0};
  TimerSharing timer_sharing_ = kTimersUntouched;

  // control_lock_ serialises changes; signal_lock_ guards the callback list
  // and is only ever tried, never waited for, in signal context. Order:
  // control_lock_ before signal_lock_.
  SpinLock control_lock_;
  SpinLock signal_lock_;
  ProfileHandlerToken* callbacks_ = nullptr;  // newest first
};

std::atomic<ProfileHandler*> ProfileHandler::instance_{nullptr};

ProfileHandler* ProfileHandler::Instance() {
  static absl::once_flag once;
  // Created once and never freed: a late tick may still look for it.
  absl::call_once(once, [] { instance_.store(new ProfileHandler, std::memory_order_release); });
  return instance_.load(std::memory_order_acquire);
}

ProfileHandler::ProfileHandler() {
  SpinLockHolder control(&control_lock_);
  if (getenv("CPUPROFILE_REALTIME") != nullptr) {
    signal_number_ = SIGALRM;
    timer_type_ = ITIMER_REAL;
  }
  allowed_ = ShouldInstallDefaultSignalHandler("profiling", signal_number_) ||
             g_allow_for_testing.load(std::memory_order_acquire);
  per_thread_timers_ = signal_number_ == SIGPROF &&
                       base::posix_timer_internal::PosixTimer::IsSupported() &&
                       getenv("CPUPROFILE_USE_PER_THREAD_TIMERS") != nullptr;
  frequency_ = ReadFrequency();
  const long period_usec = 1000000 / frequency_;
  timer_interval_.it_interval.tv_sec = period_usec / 1000000;
  timer_interval_.it_interval.tv_usec = period_usec % 1000000;
  timer_interval_.it_value = timer_interval_.it_interval;
  if (allowed_) DisableHandler();
}

void ProfileHandler::SignalHandler(int signal_number, siginfo_t* info, void* ucontext) {
  absl::base_internal::ErrnoSaver errno_saver;
  ProfileHandler* handler = InstanceIfCreated();
  if (handler == nullptr) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "instance != nullptr",
                 "ProfileHandler is not initialized");
  }
  if (!handler->signal_lock_.TryLock()) {
    handler->dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  ++handler->interrupts_;
  for (ProfileHandlerToken* token = handler->callbacks_; token != nullptr;
       token = token->next) {
    token->callback(signal_number, info, ucontext, token->callback_arg);
  }
  handler->signal_lock_.Unlock();
}

void ProfileHandler::EnableHandler() {
  if (!allowed_) return;
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = SignalHandler;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  if (UseAlternateStackForSignal(signal_number_)) sa.sa_flags |= SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, kMaskedSignal);
  if (sigaction(signal_number_, &sa, nullptr) != 0) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "sigaction(signal_number_, &sa, nullptr) == 0",
                 strerror(errno));
  }
}

void ProfileHandler::DisableHandler() {
  if (!allowed_) return;
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = SIG_IGN;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  if (sigaction(signal_number_, &sa, nullptr) != 0) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "sigaction(signal_number_, &sa, nullptr) == 0",
                 strerror(errno));
  }
}

void ProfileHandler::SetGlobalTimerInterval(const struct itimerval& interval) {
  if (!allowed_) return;
  if (setitimer(timer_type_, &interval, nullptr) != 0) {
    ABSL_RAW_LOG(FATAL, "Unable to update timer, with errno: %d", errno);
  }
}

bool ProfileHandler::IsTimerRunning() {
  struct itimerval current_timer;
  ABSL_RAW_CHECK(0 == getitimer(timer_type_, &current_timer), strerror(errno));
  return current_timer.it_value.tv_sec != 0 || current_timer.it_value.tv_usec != 0;
}

void ProfileHandler::RegisterThread() {
  if (!allowed_ || t_registered) return;
  t_registered = true;
  SpinLockHolder control(&control_lock_);
  switch (timer_sharing_) {
    case kTimersUntouched:
      StartTimer();
      timer_sharing_ = kTimersOneSet;
      break;
    case kTimersOneSet:
      // A timer already running here is the first thread's: the kernel
      // shares one process timer between threads.
      if (IsTimerRunning()) {
        timer_sharing_ = kTimersShared;
        if (callback_count_ == 0) StopTimer();
      } else {
        timer_sharing_ = kTimersSeparate;
        StartTimer();
      }
      break;
    case kTimersShared:
      break;
    case kTimersSeparate:
      StartTimer();
      break;
  }
}

ProfileHandlerToken* ProfileHandler::RegisterCallback(ProfileHandlerCallback callback,
                                                      void* arg) {
  auto* token = new ProfileHandlerToken{callback, arg, nullptr};
  SpinLockHolder control(&control_lock_);
  DisableHandler();
  {
    SpinLockHolder signal(&signal_lock_);
    token->next = callbacks_;
    callbacks_ = token;
  }
  if (callback_count_ == 0 && timer_sharing_ == kTimersShared) StartTimer();
  ++callback_count_;
  EnableHandler();
  return token;
}

void ProfileHandler::UnregisterCallback(ProfileHandlerToken* token) {
  SpinLockHolder control(&control_lock_);
  ProfileHandlerToken** link = &callbacks_;
  while (*link != nullptr && *link != token) link = &(*link)->next;
  if (*link == nullptr) ABSL_RAW_LOG(FATAL, "Invalid token");
  ABSL_RAW_CHECK(callback_count_ > 0, "Invalid callback count");
  DisableHandler();
  {
    SpinLockHolder signal(&signal_lock_);
    *link = token->next;
  }
  delete token;
  --callback_count_;
  if (callback_count_ > 0) {
    EnableHandler();
  } else if (timer_sharing_ == kTimersShared) {
    StopTimer();
  }
}

void ProfileHandler::Reset() {
  SpinLockHolder control(&control_lock_);
  DisableHandler();
  ProfileHandlerToken* list;
  {
    SpinLockHolder signal(&signal_lock_);
    list = callbacks_;
    callbacks_ = nullptr;
  }
  while (list != nullptr) {
    ProfileHandlerToken* next = list->next;
    delete list;
    list = next;
  }
  callback_count_ = 0;
  if (timer_sharing_ == kTimersShared) StopTimer();
  timer_sharing_ = kTimersUntouched;
}

void ProfileHandler::GetState(ProfileHandlerState* state) {
  SpinLockHolder control(&control_lock_);
  {
    SpinLockHolder signal(&signal_lock_);
    state->interrupts = interrupts_;
  }
  state->dropped = dropped_.load(std::memory_order_relaxed);
  state->interrupts += state->dropped;
  state->frequency = frequency_;
  state->callback_count = callback_count_;
  state->period_extensions = period_extensions_.load(std::memory_order_relaxed);
  state->allowed = allowed_;
  state->per_thread_timers = per_thread_timers_;
}

}  // namespace

void ProfileHandlerRegisterThread() { ProfileHandler::Instance()->RegisterThread(); }

ProfileHandlerToken* ProfileHandlerRegisterCallback(ProfileHandlerCallback callback,
                                                    void* callback_arg) {
  return ProfileHandler::Instance()->RegisterCallback(callback, callback_arg);
}

void ProfileHandlerUnregisterCallback(ProfileHandlerToken* token) {
  ProfileHandler::Instance()->UnregisterCallback(token);
}

void ProfileHandlerReset() { ProfileHandler::Instance()->Reset(); }

void ProfileHandlerGetState(ProfileHandlerState* state) {
  ProfileHandler::Instance()->GetState(state);
}

bool ProfileHandlerEnableStuckPcDetection() {
  ProfileHandler::Instance();
  return false;
}

namespace base::profile_handler_internal {

bool IsThisThreadPerThreadTimerValid() {
  // No thread owns a per-thread timer in this build.
  return false;
}

bool GetThisThreadPerThreadTimer(base::posix_timer_internal::PosixTimer* /*timer*/) {
  ProfileHandler* handler = ProfileHandler::InstanceIfCreated();
  if (handler == nullptr) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "instance != nullptr",
                 "ProfileHandler is not initialized");
  }
  if (!handler->TryLockSignal()) return false;
  handler->UnlockSignal();
  return false;
}

void AllowSignalHandlerForTesting() {
  g_allow_for_testing.store(true, std::memory_order_release);
}

}  // namespace base::profile_handler_internal
