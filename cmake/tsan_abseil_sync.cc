// Abseil's mutex as ThreadSanitizer should see it, for the test programs of a
// -DSANITIZE=thread build (cmake/Testing.cmake links this file into each).
//
// Debian's Abseil is not built with the sanitizer, so the lock and unlock of
// an absl::Mutex are invisible to it: everything one thread writes under a
// mutex and another reads under the same mutex looks like a data race, and
// so does every Await condition, which Abseil may evaluate on another thread.
// The definitions below take the place of the library's entry points (the
// program's own definition wins over the shared library's, for the library's
// internal calls too), tell the sanitizer what an instrumented Abseil would
// tell it, and then call the library's function.

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "absl/base/internal/low_level_scheduling.h"
#include "absl/base/options.h"
#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"

namespace {

static_assert(ABSL_OPTION_USE_INLINE_NAMESPACE == 1,
              "the mangled names below start with Abseil's inline namespace");

#define VRQ_TSAN_STRINGIFY_INNER(x) #x
#define VRQ_TSAN_STRINGIFY(x) VRQ_TSAN_STRINGIFY_INNER(x)

enum class Member { kMutable, kConst };

// The library's definition of a member function whose mangled name is
// _ZN[K]4absl<namespace><tail>.
template <typename Fn>
Fn Real(const char* tail, Member member = Member::kMutable) {
  const std::string ns = VRQ_TSAN_STRINGIFY(ABSL_OPTION_INLINE_NAMESPACE_NAME);
  const std::string name = std::string(member == Member::kConst ? "_ZNK" : "_ZN") + "4absl" +
                           std::to_string(ns.size()) + ns + tail;
  void* fn = dlsym(RTLD_NEXT, name.c_str());
  if (fn == nullptr) {
    std::fprintf(stderr, "tsan_abseil_sync: %s is not in any loaded library\n", name.c_str());
    std::abort();
  }
  return reinterpret_cast<Fn>(fn);
}

// Explicit instantiation may name private members: the shim reads the state
// words that an instrumented Abseil reads itself.
template <auto kMember, typename Tag>
struct PrivateMember {
  friend constexpr auto MemberOf(Tag) { return kMember; }
};
struct MutexWord {
  friend constexpr auto MemberOf(MutexWord);
};
struct NotifiedFlag {
  friend constexpr auto MemberOf(NotifiedFlag);
};
template struct PrivateMember<&absl::Mutex::mu_, MutexWord>;
template struct PrivateMember<&absl::Notification::notified_yet_, NotifiedFlag>;

// How deep the calling thread is in regions the annotations hide from the
// sanitizer (between a pre and a post annotation of a lock, unlock or
// signal, less the diverted parts). Abseil's back-off runs inside such a
// region, and may be reached outside one through an entry point these
// definitions do not take over.
thread_local int hidden_depth = 0;

void PreLock(absl::Mutex* mu, unsigned mode) {
  __tsan_mutex_pre_lock(mu, mode);
  ++hidden_depth;
}
void PostLock(absl::Mutex* mu, unsigned mode) {
  --hidden_depth;
  __tsan_mutex_post_lock(mu, mode, 0);
}
void PreUnlock(absl::Mutex* mu, unsigned mode) {
  __tsan_mutex_pre_unlock(mu, mode);
  ++hidden_depth;
}
void PostUnlock(absl::Mutex* mu, unsigned mode) {
  --hidden_depth;
  __tsan_mutex_post_unlock(mu, mode);
}

// Await and CondVar waits keep the mode the mutex is held in; Abseil marks
// exclusive holding with this bit of the state word.
constexpr intptr_t kMuWriter = 0x0008;

unsigned HeldMode(const absl::Mutex* mu) {
  const intptr_t word = (mu->*MemberOf(MutexWord{})).load(std::memory_order_relaxed);
  return (word & kMuWriter) != 0 ? 0 : __tsan_mutex_read_lock;
}

// A wait on a held mutex is its unlock followed by its lock. Whatever runs in
// between, such as conditions Abseil evaluates for this thread, happens while
// the lock is in Abseil's hands, and the annotations keep it out of sight.
template <typename Wait>
auto Rewait(absl::Mutex* mu, Wait wait) {
  const unsigned mode = HeldMode(mu);
  PreUnlock(mu, mode);
  auto result = wait();
  PostUnlock(mu, mode);
  PreLock(mu, mode);
  PostLock(mu, mode);
  return result;
}

template <typename Lock>
auto Locking(absl::Mutex* mu, unsigned mode, Lock lock) {
  PreLock(mu, mode);
  auto result = lock();
  PostLock(mu, mode);
  return result;
}

template <typename Unlock>
void Unlocking(absl::Mutex* mu, unsigned mode, Unlock unlock) {
  PreUnlock(mu, mode);
  unlock();
  PostUnlock(mu, mode);
}

bool TryLocking(absl::Mutex* mu, unsigned mode, bool (*try_lock)(absl::Mutex*)) {
  __tsan_mutex_pre_lock(mu, mode | __tsan_mutex_try_lock);
  ++hidden_depth;
  const bool locked = try_lock(mu);
  --hidden_depth;
  __tsan_mutex_post_lock(
      mu, mode | __tsan_mutex_try_lock | (locked ? 0 : __tsan_mutex_try_lock_failed), 0);
  return locked;
}

const void* NotifiedAddress(const absl::Notification* n) {
  return &(n->*MemberOf(NotifiedFlag{}));
}

using MutexFn = void (*)(absl::Mutex*);
using TryFn = bool (*)(absl::Mutex*);
using CondFn = void (*)(absl::Mutex*, const absl::Condition&);
using CondDeadlineFn = bool (*)(absl::Mutex*, const absl::Condition&, absl::Time);
using CvWaitFn = void (*)(absl::CondVar*, absl::Mutex*);
using CvDeadlineFn = bool (*)(absl::CondVar*, absl::Mutex*, absl::Time);

}  // namespace

namespace absl {
ABSL_NAMESPACE_BEGIN

Mutex::~Mutex() {
  static const auto real = Real<MutexFn>("5MutexD1Ev");
  real(this);
  __tsan_mutex_destroy(this, __tsan_mutex_not_static);
}

void Mutex::Lock() {
  static const auto real = Real<MutexFn>("5Mutex4LockEv");
  Locking(this, 0, [&] { real(this); return 0; });
}

void Mutex::ReaderLock() {
  static const auto real = Real<MutexFn>("5Mutex10ReaderLockEv");
  Locking(this, __tsan_mutex_read_lock, [&] { real(this); return 0; });
}

void Mutex::Unlock() {
  static const auto real = Real<MutexFn>("5Mutex6UnlockEv");
  Unlocking(this, 0, [&] { real(this); });
}

void Mutex::ReaderUnlock() {
  static const auto real = Real<MutexFn>("5Mutex12ReaderUnlockEv");
  Unlocking(this, __tsan_mutex_read_lock, [&] { real(this); });
}

bool Mutex::TryLock() {
  static const auto real = Real<TryFn>("5Mutex7TryLockEv");
  return TryLocking(this, 0, real);
}

bool Mutex::ReaderTryLock() {
  static const auto real = Real<TryFn>("5Mutex13ReaderTryLockEv");
  return TryLocking(this, __tsan_mutex_read_lock, real);
}

void Mutex::LockWhen(const Condition& cond) {
  static const auto real = Real<CondFn>("5Mutex8LockWhenERKNS0_9ConditionE");
  Locking(this, 0, [&] { real(this, cond); return 0; });
}

void Mutex::ReaderLockWhen(const Condition& cond) {
  static const auto real = Real<CondFn>("5Mutex14ReaderLockWhenERKNS0_9ConditionE");
  Locking(this, __tsan_mutex_read_lock, [&] { real(this, cond); return 0; });
}

// The timeout forms go through the deadline forms here, so that each wait is
// annotated once whether or not the library's timeout form calls its own
// deadline form.
bool Mutex::LockWhenWithDeadline(const Condition& cond, Time deadline) {
  static const auto real =
      Real<CondDeadlineFn>("5Mutex20LockWhenWithDeadlineERKNS0_9ConditionENS0_4TimeE");
  return Locking(this, 0, [&] { return real(this, cond, deadline); });
}

bool Mutex::LockWhenWithTimeout(const Condition& cond, Duration timeout) {
  return LockWhenWithDeadline(cond, Now() + timeout);
}

bool Mutex::ReaderLockWhenWithDeadline(const Condition& cond, Time deadline) {
  static const auto real =
      Real<CondDeadlineFn>("5Mutex26ReaderLockWhenWithDeadlineERKNS0_9ConditionENS0_4TimeE");
  return Locking(this, __tsan_mutex_read_lock, [&] { return real(this, cond, deadline); });
}

bool Mutex::ReaderLockWhenWithTimeout(const Condition& cond, Duration timeout) {
  return ReaderLockWhenWithDeadline(cond, Now() + timeout);
}

void Mutex::Await(const Condition& cond) {
  static const auto real = Real<CondFn>("5Mutex5AwaitERKNS0_9ConditionE");
  Rewait(this, [&] { real(this, cond); return 0; });
}

bool Mutex::AwaitWithDeadline(const Condition& cond, Time deadline) {
  static const auto real =
      Real<CondDeadlineFn>("5Mutex17AwaitWithDeadlineERKNS0_9ConditionENS0_4TimeE");
  return Rewait(this, [&] { return real(this, cond, deadline); });
}

bool Mutex::AwaitWithTimeout(const Condition& cond, Duration timeout) {
  return AwaitWithDeadline(cond, Now() + timeout);
}

void CondVar::Wait(Mutex* mu) {
  static const auto real = Real<CvWaitFn>("7CondVar4WaitEPNS0_5MutexE");
  Rewait(mu, [&] { real(this, mu); return 0; });
}

bool CondVar::WaitWithDeadline(Mutex* mu, Time deadline) {
  static const auto real =
      Real<CvDeadlineFn>("7CondVar16WaitWithDeadlineEPNS0_5MutexENS0_4TimeE");
  return Rewait(mu, [&] { return real(this, mu, deadline); });
}

bool CondVar::WaitWithTimeout(Mutex* mu, Duration timeout) {
  return WaitWithDeadline(mu, Now() + timeout);
}

// Waking waiters touches only Abseil's own queues, kept out of sight.
void CondVar::Signal() {
  static const auto real = Real<void (*)(CondVar*)>("7CondVar6SignalEv");
  __tsan_mutex_pre_signal(this, 0);
  ++hidden_depth;
  real(this);
  --hidden_depth;
  __tsan_mutex_post_signal(this, 0);
}

void CondVar::SignalAll() {
  static const auto real = Real<void (*)(CondVar*)>("7CondVar9SignalAllEv");
  __tsan_mutex_pre_signal(this, 0);
  ++hidden_depth;
  real(this);
  --hidden_depth;
  __tsan_mutex_post_signal(this, 0);
}

// A thread blocks and is woken through these two, from inside the regions
// above. What they run is seen again: the rescheduling hooks of
// base/synchronization_hooks.h run there, and hand threads to one another
// with synchronisation of their own.
void Mutex::IncrementSynchSem(Mutex* mu, base_internal::PerThreadSynch* w) {
  static const auto real = Real<void (*)(Mutex*, base_internal::PerThreadSynch*)>(
      "5Mutex17IncrementSynchSemEPS1_PNS0_13base_internal14PerThreadSynchE");
  __tsan_mutex_pre_divert(mu, 0);
  --hidden_depth;
  real(mu, w);
  ++hidden_depth;
  __tsan_mutex_post_divert(mu, 0);
}

bool Mutex::DecrementSynchSem(Mutex* mu, base_internal::PerThreadSynch* w,
                              synchronization_internal::KernelTimeout t) {
  static const auto real = Real<bool (*)(Mutex*, base_internal::PerThreadSynch*,
                                         synchronization_internal::KernelTimeout)>(
      "5Mutex17DecrementSynchSemEPS1_PNS0_13base_internal14PerThreadSynchENS0_"
      "24synchronization_internal13KernelTimeoutE");
  __tsan_mutex_pre_divert(mu, 0);
  --hidden_depth;
  const bool woken = real(mu, w, t);
  ++hidden_depth;
  __tsan_mutex_post_divert(mu, 0);
  return woken;
}

// Abseil's back-off between attempts on a contended lock word spins, then
// yields, then sleeps, and the yield and the sleep go through the
// rescheduling hooks too: under a cooperative domain the thread hands its
// slot to another unit and waits to be given one back, by the same
// synchronisation as above. Without this it would all run hidden, and the
// unit's next look at its own scheduling state would seem unordered after
// the write of whoever handed it the slot.
namespace synchronization_internal {

int MutexDelay(int32_t c, int mode) {
  static const auto real = Real<int (*)(int32_t, int)>("24synchronization_internal10MutexDelayEii");
  if (hidden_depth <= 0) return real(c, mode);
  __tsan_mutex_pre_divert(nullptr, 0);
  --hidden_depth;
  const int next = real(c, mode);
  ++hidden_depth;
  __tsan_mutex_post_divert(nullptr, 0);
  return next;
}

}  // namespace synchronization_internal

// HasBeenNotified() is inline, so its acquiring load of the flag is seen by
// the sanitizer while the library's store is not: the notifier releases the
// flag's address itself, and the waits acquire it on their way out.
void Notification::Notify() {
  static const auto real = Real<void (*)(Notification*)>("12Notification6NotifyEv");
  __tsan_release(const_cast<void*>(NotifiedAddress(this)));
  real(this);
}

void Notification::WaitForNotification() const {
  static const auto real =
      Real<void (*)(const Notification*)>("12Notification19WaitForNotificationEv", Member::kConst);
  real(this);
  __tsan_acquire(const_cast<void*>(NotifiedAddress(this)));
}

bool Notification::WaitForNotificationWithDeadline(Time deadline) const {
  static const auto real = Real<bool (*)(const Notification*, Time)>(
      "12Notification31WaitForNotificationWithDeadlineENS0_4TimeE", Member::kConst);
  const bool notified = real(this, deadline);
  if (notified) __tsan_acquire(const_cast<void*>(NotifiedAddress(this)));
  return notified;
}

bool Notification::WaitForNotificationWithTimeout(Duration timeout) const {
  static const auto real = Real<bool (*)(const Notification*, Duration)>(
      "12Notification30WaitForNotificationWithTimeoutENS0_8DurationE", Member::kConst);
  const bool notified = real(this, timeout);
  if (notified) __tsan_acquire(const_cast<void*>(NotifiedAddress(this)));
  return notified;
}

ABSL_NAMESPACE_END
}  // namespace absl
