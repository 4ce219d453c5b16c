/*
 * Turns ticks of a process interval timer, and optionally of one CPU-time timer per thread, into
 * calls to a list of callbacks made in signal context. The free functions at the end forward to a
 * single ProfileHandler, which is created on first use. Control calls serialise on control_lock_
 * and, to change the list, first have the signal ignored and then hold signal_lock_; a tick only
 * tries signal_lock_ and counts itself as dropped when it is taken. t_state tells the handler
 * which timer accounts for the current thread. Until allowed_ is set, no handler is installed, no
 * timer is started and thread registration has no effect.
 */
#include "base/profiler/profile_handler.h"

#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "absl/base/attributes.h"
#include "absl/base/call_once.h"
#include "absl/base/internal/errno_saver.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/spinlock.h"
#include "absl/base/internal/sysinfo.h"
#include "absl/debugging/internal/examine_stack.h"
#include "absl/random/random.h"
#include "base/stack_dump.h"

namespace {

using absl::base_internal::SpinLock;
using absl::base_internal::SpinLockHolder;
using base::posix_timer_internal::PosixTimer;

constexpr int kDefaultFrequency = 100;
constexpr int kMaxFrequency = 4000;
// Signals blocked while the profiling handler runs.
constexpr int kMaskedSignal = 29;
// A thread whose own timer fires sees no process-timer ticks in between; this
// many in a row mean its timer has stopped.
constexpr int32_t kStuckTimerTicks = 49;
// Ticks in a row on one program counter before the periods are lengthened,
// and by how much.
constexpr int32_t kStuckPcTicks = 5;
constexpr int64_t kStuckExtensionUsec = 130000;

// Records what successive registrations found out about whether threads share the process timer.
// The second registration decides between shared and separate; after that only Reset changes the
// state, back to untouched.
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
  // The extra %c catches trailing text: "250" converts one item and is accepted, "250x" converts
  // two, and "abc" or an empty text converts none, so those give the default.
  if (sscanf(text, "%u%c", &value, &trailing) != 1) return kDefaultFrequency;
  // %u accepts a minus sign and wraps, so "-5" is read as 4294967291 and becomes -5 again here,
  // which the next check turns into the default.
  const int frequency = static_cast<int>(value);
  if (frequency <= 0) return kDefaultFrequency;
  // A larger request is capped rather than refused: 5000 gives 4000.
  return frequency > kMaxFrequency ? kMaxFrequency : frequency;
}

// What the handler keeps per thread. Constant-initialised with the
// initial-exec model: the signal handler reads it, and a lazily set-up
// thread-local could allocate there.
struct PerThreadState {
  bool registered = false;
  // Written under signal_lock_; says whether `timer` below may be used.
  bool has_timer = false;
  bool period_extended = false;
  // Mirrors has_timer for readers that do not hold signal_lock_, such as the handler before it has
  // tried the lock.
  std::atomic<uint8_t> timer_valid{0};
  // Process-timer ticks seen since the thread's own timer last fired.
  int32_t setitimer_ticks = 0;
  // Occurrences from the thread's own ticks that found signal_lock_ taken, handed to the next tick
  // that gets the lock.
  int32_t pending_occurrences = 0;
  int32_t same_pc_count = 0;
  uintptr_t last_pc = 0;
  PosixTimer timer;
};

ABSL_CONST_INIT thread_local PerThreadState t_state ABSL_ATTRIBUTE_INITIAL_EXEC;

// Deletes the thread's timer when the thread ends; armed at registration.
class ThreadExitCleanup {
 public:
  // Calling this is also the thread's first use of the object, which is what registers its
  // destructor to run at thread exit.
  void Arm() { armed_ = true; }
  ~ThreadExitCleanup();

 private:
  bool armed_ = false;
};

thread_local ThreadExitCleanup t_exit_cleanup;

// Only the unit of the fraction changes: 10000 microseconds become 10000000 nanoseconds.
itimerspec ToTimerSpec(const itimerval& interval) {
  itimerspec timer_value{};
  timer_value.it_interval.tv_sec = interval.it_interval.tv_sec;
  timer_value.it_interval.tv_nsec = interval.it_interval.tv_usec * 1000;
  timer_value.it_value.tv_sec = interval.it_value.tv_sec;
  timer_value.it_value.tv_nsec = interval.it_value.tv_usec * 1000;
  return timer_value;
}

// Seconds and microseconds are split because setitimer rejects a microsecond part of 1000000 or
// more: a period of 1000000 becomes 1 s and 0 us, while 140000 stays 0 s and 140000 us. The first
// expiry comes after one full period.
itimerval Periodic(int64_t period_usec) {
  itimerval interval{};
  interval.it_interval.tv_sec = period_usec / 1000000;
  interval.it_interval.tv_usec = period_usec % 1000000;
  interval.it_value = interval.it_interval;
  return interval;
}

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
  bool ClaimSignal();
  bool EnableStuckPcDetection();
  bool CopyThisThreadTimer(PosixTimer* timer);
  void ForgetThisThreadTimer();

 private:
  ProfileHandler();
  static void SignalHandler(int signal_number, siginfo_t* info, void* ucontext);
  // Step 7 of a tick, under signal_lock_: lengthens the periods while one
  // program counter keeps being hit.
  void CheckStuckPc(PerThreadState& thread, bool from_thread_timer, siginfo_t* info,
                    void* ucontext);

  void EnableHandler();
  void DisableHandler();
  void SetGlobalTimerInterval(const struct itimerval& interval);
  void SetThreadTimerInterval(PerThreadState& thread, const struct itimerspec& timer_value);
  void StartTimer() { SetGlobalTimerInterval(timer_interval_); }
  // An all-zero interval disarms the timer.
  void StopTimer() { SetGlobalTimerInterval(itimerval{}); }
  bool IsTimerRunning();
  void StartThreadTimer(PerThreadState& thread);

  static std::atomic<ProfileHandler*> instance_;

  struct itimerval timer_interval_{};
  struct itimerval stuck_timer_interval_{};
  struct itimerspec thread_timer_spec_{};
  struct itimerspec stuck_thread_timer_spec_{};
  int32_t frequency_ = kDefaultFrequency;
  int32_t timer_type_ = ITIMER_PROF;
  int32_t signal_number_ = SIGPROF;
  // Changed only under control_lock_; ticks walk the list and do not read it.
  int32_t callback_count_ = 0;
  // Set once, by the process's permission or a client's claim; never
  // cleared.
  std::atomic<bool> allowed_{false};
  bool per_thread_timers_ = false;
  bool reset_stuck_timers_ = false;
  std::atomic<bool> detect_stuck_pc_{false};
  // Extension divided by the normal period: 130000 / 10000 = 13 at the default frequency.
  double stuck_period_ratio_ = 0;
  // Needs no atomic because it is touched only under signal_lock_; dropped_ does, since it is
  // raised exactly when that lock was not obtained.
  int64_t interrupts_ = 0;
  std::atomic<int64_t> dropped_{0};
  std::atomic<int64_t> period_extensions_{0};
  TimerSharing timer_sharing_ = kTimersUntouched;
  // Stuck-program-counter state of the last tick, under signal_lock_.
  const PerThreadState* last_thread_ = nullptr;
  bool last_timer_period_extended_ = false;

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
  // Being set is enough; the value is not looked at.
  if (getenv("CPUPROFILE_REALTIME") != nullptr) {
    signal_number_ = SIGALRM;
    timer_type_ = ITIMER_REAL;
  }
  allowed_.store(ShouldInstallDefaultSignalHandler("profiling", signal_number_),
                 std::memory_order_relaxed);
  // This build links no allocator with experiment properties: the
  // environment alone asks for per-thread timers.
  per_thread_timers_ = signal_number_ == SIGPROF && PosixTimer::IsSupported() &&
                       getenv("CPUPROFILE_USE_PER_THREAD_TIMERS") != nullptr;
  reset_stuck_timers_ =
      per_thread_timers_ && getenv("CPUPROFILE_DISABLE_AUTOMATIC_RESET_STUCK_TIMERS") == nullptr;
  frequency_ = ReadFrequency();
  // The frequency lies between 1 and 4000, so the period is between 1000000 and 250 microseconds
  // and the divisions here and below cannot meet a zero.
  const int64_t period_usec = 1000000 / frequency_;
  timer_interval_ = Periodic(period_usec);
  stuck_timer_interval_ = Periodic(period_usec + kStuckExtensionUsec);
  thread_timer_spec_ = ToTimerSpec(timer_interval_);
  stuck_thread_timer_spec_ = ToTimerSpec(stuck_timer_interval_);
  stuck_period_ratio_ = static_cast<double>(kStuckExtensionUsec) / period_usec;
  // The default action of SIGPROF and SIGALRM ends the process, so the signal is ignored before a
  // timer can start.
  if (allowed_.load(std::memory_order_relaxed)) DisableHandler();
}

// Decides in turn whether the tick belongs to this thread's accounting, whether the callback list
// is free, and whether the period needs changing, and only then runs the callbacks. The signal is
// blocked while its handler runs, so a thread's own t_state fields are not changed by a nested
// tick.
void ProfileHandler::SignalHandler(int signal_number, siginfo_t* info, void* ucontext) {
  // The interrupted code may be about to read errno after a failed call.
  absl::base_internal::ErrnoSaver errno_saver;
  ProfileHandler* handler = InstanceIfCreated();
  if (handler == nullptr) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "instance != nullptr",
                 "ProfileHandler is not initialized");
  }
  PerThreadState& thread = t_state;
  const bool from_thread_timer = PosixTimer::SignalFromPosixTimer(info);
  const bool from_process_timer = !from_thread_timer && PosixTimer::SignalFromSetItimer(info);
  const bool own_timer_valid = thread.timer_valid.load(std::memory_order_acquire) != 0;

  // Process-timer ticks serve as a watchdog for the thread's own timer. The first 49 in a row
  // raise the count to 49, and the 50th finds that value and restarts the timer. If the lock is
  // busy the count stays above the limit, so the next such tick tries again.
  if (handler->reset_stuck_timers_) {
    if (from_thread_timer) {
      thread.setitimer_ticks = 0;
    } else if (from_process_timer && own_timer_valid &&
               thread.setitimer_ticks++ >= kStuckTimerTicks) {
      // The thread's own timer has stopped firing: start it afresh.
      if (handler->signal_lock_.TryLock()) {
        handler->SetThreadTimerInterval(thread, handler->thread_timer_spec_);
        thread.setitimer_ticks = 0;
        handler->signal_lock_.Unlock();
      }
    }
  }
  // The thread's own timer accounts for its time.
  if (from_process_timer && own_timer_valid) return;

  // Waiting here could hang for good: the interrupted code on this very thread may be the one
  // holding the lock.
  if (!handler->signal_lock_.TryLock()) {
    handler->dropped_.fetch_add(1, std::memory_order_relaxed);
    // The time these ticks stand for is kept for later instead of being lost with the dropped
    // tick.
    if (from_thread_timer) thread.pending_occurrences += PosixTimer::GetSignalOccurrences(info);
    return;
  }
  if (thread.has_timer) {
    // A thread with its own timer is sampled by that timer alone. A signal that came from neither
    // timer ends here without being counted.
    if (!from_thread_timer) {
      handler->signal_lock_.Unlock();
      return;
    }
    if (thread.pending_occurrences > 0) {
      PosixTimer::AddToSignalOccurrences(info, thread.pending_occurrences);
      thread.pending_occurrences = 0;
    }
  }
  // Comes before the callbacks because it may scale the occurrence count in `info`, which they can
  // read.
  if (handler->detect_stuck_pc_.load(std::memory_order_relaxed)) {
    handler->CheckStuckPc(thread, from_thread_timer, info, ucontext);
  }
  ++handler->interrupts_;
  // The lock stays held during the callbacks, so a callback must not register or unregister
  // callbacks, reset the handler or ask for its state: those calls would wait for this lock
  // forever.
  for (ProfileHandlerToken* token = handler->callbacks_; token != nullptr;
       token = token->next) {
    token->callback(signal_number, info, ucontext, token->callback_arg);
  }
  handler->signal_lock_.Unlock();
}

void ProfileHandler::CheckStuckPc(PerThreadState& thread, bool from_thread_timer,
                                  siginfo_t* info, void* ucontext) {
  // The process timer is lengthened for a single tick, so whichever thread takes the next one
  // restores it.
  if (last_timer_period_extended_) {
    SetGlobalTimerInterval(timer_interval_);
    last_timer_period_extended_ = false;
  }
  // This tick ends the thread's long period. At the default frequency that period was 10000 +
  // 130000 = 140000 microseconds, so the tick counts 13 + 1 = 14 times. The factor goes only to
  // ticks of the thread's own timer.
  if (thread.period_extended) {
    SetThreadTimerInterval(thread, thread_timer_spec_);
    thread.period_extended = false;
    // The lengthened period stood for more time than one tick.
    if (from_thread_timer) PosixTimer::MultiplySignalOccurrences(info, stuck_period_ratio_ + 1);
  } else {
    const auto pc =
        reinterpret_cast<uintptr_t>(absl::debugging_internal::GetProgramCounter(ucontext));
    // A run must stay on one program counter and one thread. The first tick there sets the count
    // to 0, the next five raise it to 5, and the seventh in a row lengthens the periods. A tick
    // from another thread in between starts the count over.
    if (pc != thread.last_pc) {
      thread.last_pc = pc;
      thread.same_pc_count = 0;
    } else if (last_thread_ != &thread) {
      thread.same_pc_count = 0;
    } else if (thread.same_pc_count++ >= kStuckPcTicks) {
      thread.same_pc_count = 0;
      SetGlobalTimerInterval(stuck_timer_interval_);
      // Does nothing for a thread without its own timer; then only the process timer is
      // lengthened.
      SetThreadTimerInterval(thread, stuck_thread_timer_spec_);
      last_timer_period_extended_ = true;
      thread.period_extended = true;
      period_extensions_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  last_thread_ = &thread;
}

// Callers hold control_lock_ and have already updated callback_count_, which decides below whether
// a stopped timer is started again.
void ProfileHandler::EnableHandler() {
  if (!allowed_.load(std::memory_order_relaxed)) return;
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = SignalHandler;
  // SA_RESTART lets most interrupted system calls resume instead of failing with EINTR on each
  // tick.
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  // Ticks can land on threads with small stacks, so the alternate stack is used where the process
  // provides one for this signal.
  if (UseAlternateStackForSignal(signal_number_)) sa.sa_flags |= SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, kMaskedSignal);
  if (sigaction(signal_number_, &sa, nullptr) != 0) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "sigaction(signal_number_, &sa, nullptr) == 0",
                 strerror(errno));
  }
  // The kernel re-arms a periodic wall-clock timer only when its signal is
  // taken from the queue, and drops a signal that is ignored: a tick that
  // fell while the handler was disabled (between a thread's registration
  // and the first callback, or while callbacks change on a loaded machine)
  // left the timer stopped for good. With callbacks to tick, start it again.
  if (timer_type_ == ITIMER_REAL && timer_sharing_ != kTimersUntouched && callback_count_ > 0 &&
      !IsTimerRunning()) {
    StartTimer();
  }
}

// Ignoring the signal also discards one that is pending. It does not wait for a handler already
// running on another thread, which is why callers still take signal_lock_ before they touch the
// list.
void ProfileHandler::DisableHandler() {
  if (!allowed_.load(std::memory_order_relaxed)) return;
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

// Failure is fatal, and without permission the call does nothing, so callers need not check
// allowed_ themselves.
void ProfileHandler::SetGlobalTimerInterval(const struct itimerval& interval) {
  if (!allowed_.load(std::memory_order_relaxed)) return;
  if (setitimer(timer_type_, &interval, nullptr) != 0) {
    ABSL_RAW_LOG(FATAL, "Unable to update timer, with errno: %d", errno);
  }
}

void ProfileHandler::SetThreadTimerInterval(PerThreadState& thread,
                                            const struct itimerspec& timer_value) {
  if (!thread.has_timer) return;
  if (thread.timer.TimerSetTime(timer_value) != 0) {
    ABSL_RAW_LOG(FATAL, "Unable to start per-thread timer, with errno: %d", errno);
  }
}

// A disarmed timer reports no time left, so a remaining time of zero in both parts means stopped.
bool ProfileHandler::IsTimerRunning() {
  struct itimerval current_timer;
  ABSL_RAW_CHECK(0 == getitimer(timer_type_, &current_timer), strerror(errno));
  return current_timer.it_value.tv_sec != 0 || current_timer.it_value.tv_usec != 0;
}

// Creates and arms the timer in a local variable and publishes it to the thread's state only once
// both steps worked. After a failure the state still says the thread has no timer, so nothing
// there needs undoing.
void ProfileHandler::StartThreadTimer(PerThreadState& thread) {
  t_exit_cleanup.Arm();
  PosixTimer timer;
  // The clock measures this thread's CPU time, so its ticks must be delivered to this thread and
  // not to any other in the process.
  timer.SetDeliverToTid(static_cast<pid_t>(absl::base_internal::GetTID()));
  absl::Status status = timer.TimerCreate(CLOCK_THREAD_CPUTIME_ID, signal_number_);
  if (status.ok()) {
    // A random first expiry keeps threads started together from ticking in
    // step.
    const int64_t period_nsec = int64_t{thread_timer_spec_.it_interval.tv_sec} * 1000000000 +
                                thread_timer_spec_.it_interval.tv_nsec;
    absl::BitGen random;
    // The range starts at 1 because a first expiry of zero would disarm the timer. At the default
    // frequency it runs up to 10000000 nanoseconds, one full period.
    const int64_t first_nsec = absl::Uniform<int64_t>(absl::IntervalClosed, random, 1, period_nsec);
    itimerspec timer_value = thread_timer_spec_;
    timer_value.it_value.tv_sec = first_nsec / 1000000000;
    timer_value.it_value.tv_nsec = first_nsec % 1000000000;
    if (timer.TimerSetTime(timer_value) != 0) {
      status = absl::ErrnoToStatus(errno, "Unable to start PerThreadTimer");
      timer.TimerDelete().IgnoreError();
    }
  }
  if (!status.ok()) {
    // The process timer still covers this thread.
    ABSL_RAW_LOG(WARNING, "No per-thread profiling timer: %s", status.ToString().c_str());
    return;
  }
  // A tick that arrives while these fields are being written finds the lock taken, so it cannot
  // see has_timer without a complete `timer`.
  SpinLockHolder signal(&signal_lock_);
  thread.timer = timer;
  thread.has_timer = true;
  thread.timer_valid.store(1, std::memory_order_release);
}

// Gives the thread its own timer if configured, then advances the sharing state. A call made
// before the signal is allowed returns without marking the thread, so the thread can register
// again after a claim.
void ProfileHandler::RegisterThread() {
  PerThreadState& thread = t_state;
  if (!allowed_.load(std::memory_order_acquire) || thread.registered) return;
  thread.registered = true;
  if (per_thread_timers_) StartThreadTimer(thread);
  SpinLockHolder control(&control_lock_);
  switch (timer_sharing_) {
    case kTimersUntouched:
      // Runs even without callbacks, because the second thread tells whether timers are shared by
      // looking for this one running.
      StartTimer();
      timer_sharing_ = kTimersOneSet;
      break;
    case kTimersOneSet:
      // A timer already running here is the first thread's: the kernel
      // shares one process timer between threads.
      if (IsTimerRunning()) {
        timer_sharing_ = kTimersShared;
        // With sharing settled, the timer need not run while nobody listens; RegisterCallback
        // starts it again for the first callback.
        if (callback_count_ == 0) StopTimer();
      } else {
        // The first thread's timer is not visible here, so from now on every registering thread
        // starts one.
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
  // Allocated before any lock is taken, which keeps the allocator out of the locked sections.
  auto* token = new ProfileHandlerToken{callback, arg, nullptr};
  SpinLockHolder control(&control_lock_);
  DisableHandler();
  {
    SpinLockHolder signal(&signal_lock_);
    token->next = callbacks_;
    callbacks_ = token;
  }
  // Only the first callback in the shared state finds the timer stopped; in the other states
  // registration left it running or has not started it yet.
  if (callback_count_ == 0 && timer_sharing_ == kTimersShared) StartTimer();
  // Must precede EnableHandler, which restarts a stopped wall-clock timer only when the count is
  // above zero.
  ++callback_count_;
  EnableHandler();
  return token;
}

// The token must be one that is still in the list; a null, unknown or already removed token is
// fatal. It is freed here, so the caller must not use it afterwards.
void ProfileHandler::UnregisterCallback(ProfileHandlerToken* token) {
  SpinLockHolder control(&control_lock_);
  // Every writer of the list holds both locks, so control_lock_ alone is enough to search it.
  // Pointing at the link instead of the node lets the first entry be removed like any other.
  ProfileHandlerToken** link = &callbacks_;
  while (*link != nullptr && *link != token) link = &(*link)->next;
  if (*link == nullptr) ABSL_RAW_LOG(FATAL, "Invalid token");
  ABSL_RAW_CHECK(callback_count_ > 0, "Invalid callback count");
  DisableHandler();
  {
    SpinLockHolder signal(&signal_lock_);
    *link = token->next;
  }
  // Taking signal_lock_ for the unlink waited for a tick that was walking the list, and later
  // ticks cannot reach the node, so nothing reads it any more.
  delete token;
  --callback_count_;
  if (callback_count_ > 0) {
    // After the last callback this is skipped and the signal stays ignored until another callback
    // is registered.
    EnableHandler();
  } else if (timer_sharing_ == kTimersShared) {
    StopTimer();
  }
}

// Every token handed out earlier is freed, so clients must not unregister theirs afterwards.
void ProfileHandler::Reset() {
  SpinLockHolder control(&control_lock_);
  DisableHandler();
  ProfileHandlerToken* list;
  {
    SpinLockHolder signal(&signal_lock_);
    // The list is detached under the lock and freed outside it, so no tick can see a half-deleted
    // list.
    list = callbacks_;
    callbacks_ = nullptr;
  }
  while (list != nullptr) {
    ProfileHandlerToken* next = list->next;
    delete list;
    list = next;
  }
  callback_count_ = 0;
  // Must come before the state is cleared, since the state decides whether the timer is stopped.
  // The next thread to register starts the sharing check from the beginning.
  if (timer_sharing_ == kTimersShared) StopTimer();
  timer_sharing_ = kTimersUntouched;
}

void ProfileHandler::GetState(ProfileHandlerState* state) {
  SpinLockHolder control(&control_lock_);
  {
    SpinLockHolder signal(&signal_lock_);
    // The lock is needed because interrupts_ is a plain integer. A tick that arrives during this
    // read is itself counted as dropped.
    state->interrupts = interrupts_;
  }
  state->dropped = dropped_.load(std::memory_order_relaxed);
  // With 90 ticks handled and 10 dropped, the caller sees 100 interrupts and 10 dropped.
  state->interrupts += state->dropped;
  state->frequency = frequency_;
  state->callback_count = callback_count_;
  state->period_extensions = period_extensions_.load(std::memory_order_relaxed);
  state->allowed = allowed_.load(std::memory_order_relaxed);
  state->per_thread_timers = per_thread_timers_;
}

bool ProfileHandler::ClaimSignal() {
  SpinLockHolder control(&control_lock_);
  if (allowed_.load(std::memory_order_relaxed)) return true;
  struct sigaction current;
  if (sigaction(signal_number_, nullptr, &current) != 0) return false;
  // SA_SIGINFO tells which of the two handler fields is in use. Default and ignored actions count
  // as free, and so does this handler itself.
  const bool others_handler =
      (current.sa_flags & SA_SIGINFO) != 0
          ? current.sa_sigaction != SignalHandler
          : current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
  if (others_handler) return false;
  // Set before DisableHandler, which returns at once while allowed_ is false. Threads whose
  // registration was turned away earlier have to register again.
  allowed_.store(true, std::memory_order_release);
  // Ticks are ignored until a callback is registered.
  DisableHandler();
  return true;
}

// Takes effect with a later tick and applies to all threads; nothing switches it off again, not
// even Reset.
bool ProfileHandler::EnableStuckPcDetection() {
  if (!PosixTimer::IsSupported()) return false;
  detect_stuck_pc_.store(true, std::memory_order_relaxed);
  return true;
}

// Tries the lock instead of waiting, so it can be called in signal context. False means either no
// timer or a busy lock, which is also the answer inside a callback, since the tick holds the lock.
// A null `timer` only asks whether there is one.
bool ProfileHandler::CopyThisThreadTimer(PosixTimer* timer) {
  if (!signal_lock_.TryLock()) return false;
  const PerThreadState& thread = t_state;
  const bool has_timer = thread.has_timer;
  if (has_timer && timer != nullptr) *timer = thread.timer;
  signal_lock_.Unlock();
  return has_timer;
}

// Clears the flags under the lock before deleting the timer. In the other order a tick between the
// two steps could try to set a timer that no longer exists.
void ProfileHandler::ForgetThisThreadTimer() {
  PerThreadState& thread = t_state;
  bool had_timer;
  {
    SpinLockHolder signal(&signal_lock_);
    thread.timer_valid.store(0, std::memory_order_release);
    had_timer = thread.has_timer;
    thread.has_timer = false;
  }
  if (had_timer) thread.timer.TimerDelete().IgnoreError();
}

ThreadExitCleanup::~ThreadExitCleanup() {
  if (!armed_) return;
  // A thread that is ending must not create the handler just to clean up.
  if (ProfileHandler* handler = ProfileHandler::InstanceIfCreated()) {
    handler->ForgetThisThreadTimer();
  }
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

bool ProfileHandlerClaimSignal() { return ProfileHandler::Instance()->ClaimSignal(); }

bool ProfileHandlerEnableStuckPcDetection() {
  return ProfileHandler::Instance()->EnableStuckPcDetection();
}

namespace base::profile_handler_internal {

// Reads only the thread's own state, so it works before the handler exists, while the function
// below treats a missing handler as fatal.
bool IsThisThreadPerThreadTimerValid() {
  return t_state.timer_valid.load(std::memory_order_acquire) != 0;
}

bool GetThisThreadPerThreadTimer(base::posix_timer_internal::PosixTimer* timer) {
  ProfileHandler* handler = ProfileHandler::InstanceIfCreated();
  if (handler == nullptr) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "instance != nullptr",
                 "ProfileHandler is not initialized");
  }
  return handler->CopyThisThreadTimer(timer);
}

}  // namespace base::profile_handler_internal
