// What a thread is working on: the trace it belongs to, the security context
// it acts under and the deadline of the work. Every thread has a current
// context, created on first use; scope objects install a whole context or
// change one part of the current one and restore the previous state when
// they end. Exchanges never change reference counts, so a scope always
// restores exactly the objects it displaced.
#ifndef BASE_CONTEXT_CONTEXT_H_
#define BASE_CONTEXT_CONTEXT_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "absl/time/time.h"
#include "base/context/trace_context.h"

namespace security::context {
// Opaque here: only deletion is used.
class SecurityContext {
 public:
  virtual ~SecurityContext();
};
}  // namespace security::context

namespace base {

// A shared security context with its own count; made with a count of 1.
class RefcountedSecurity {
 public:
  explicit RefcountedSecurity(security::context::SecurityContext* context)
      : context_(context) {}
  RefcountedSecurity(const RefcountedSecurity&) = delete;
  RefcountedSecurity& operator=(const RefcountedSecurity&) = delete;

  security::context::SecurityContext* context() const { return context_; }
  int32_t ref_count() const { return ref_count_.load(std::memory_order_acquire); }
  void Ref() { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the held context and the holder with the last reference.
  void Unref();

 private:
  ~RefcountedSecurity();

  security::context::SecurityContext* context_;
  std::atomic<int32_t> ref_count_{1};
};

class Context : public TraceContext {
 public:
  enum Initializer { kEmpty = 0, kCopyCurrent = 1, kCurrentSecurityAndDeadline = 2 };
  enum ThreadInitType { THREAD_INIT };
  enum DefaultInitType { DEFAULT_INIT };

  // An owned security object that a builder turns into a shared one.
  class InternalSecurityBase {
   public:
    virtual ~InternalSecurityBase();
    // Gives up the security context it carries (null when none).
    virtual security::context::SecurityContext* ReleaseSecurityContext() = 0;
  };

  // An empty context: no trace, no security, no deadline.
  Context() = default;
  // Copies the trace context (with references), adopts the reference on
  // `security` and takes `deadline`.
  Context(const TraceContext* trace, RefcountedSecurity* security, absl::Time deadline);
  // kEmpty: empty; kCopyCurrent: the current thread's whole context; other
  // values: an empty trace with the current security and deadline.
  explicit Context(Initializer initializer);
  explicit Context(ThreadInitType);
  explicit Context(DefaultInitType) {}
  Context(const Context& other);
  Context(Context&& other) noexcept;
  Context& operator=(const Context& other);
  Context& operator=(Context&& other) noexcept;
  ~Context();

  // Exchanges everything without touching a count.
  void Swap(Context* other);
  // Takes back what `other` holds: tracer, identifiers and handle (when the
  // two differ), security and deadline; `other` keeps what this held.
  void RestoreFrom(Context* other);
  void SwapSecurity(RefcountedSecurity** security) { std::swap(security_, *security); }
  void SwapDeadline(absl::Time* deadline) { std::swap(deadline_, *deadline); }
  void SwapVandrelHandle(VandrelHandle* handle) { mutable_vandrel_handle()->Swap(handle); }

  absl::Time deadline() const { return deadline_; }
  security::context::SecurityContext* security() const {
    return security_ != nullptr ? security_->context() : nullptr;
  }

 private:
  friend class SecurityAccess;

  RefcountedSecurity* security_ = nullptr;
  absl::Time deadline_ = absl::InfiniteFuture();
};

// The calling thread's context, created on first use.
Context* CurrentContext();
// The current status text, or null when this thread has no context yet (no
// context is created).
const char* CurrentThreadStatus();
void SetCurrentThreadStatus(const char* status);
// The current trace context, or null when this thread has none; never
// allocates.
const TraceContext* CurrentTraceContextNoAlloc();
void SwapCurrentContext(Context* context);
void RestoreCurrentContext(Context* context);
void SwapCurrentTraceContext(TraceContext* trace);
void RestoreCurrentTraceContextFrom(TraceContext* trace);
// An empty context shared by the whole process.
const Context& BackgroundContext();
// Notification points for a change of the current trace context or handle.
void CurrentTraceContextChanging(TraceContext* from, TraceContext* to);
void CurrentVandrelHandleChanging(TraceContext* trace, VandrelHandle* handle);

namespace internal {
class MutableCurrentContext {
 public:
  static TraceContext* MutableCurrentTrace();
};
}  // namespace internal

class SecurityAccess {
 public:
  // A new holder of `context` with a count of 1.
  static RefcountedSecurity* RefSecurity(security::context::SecurityContext* context);
  static void UnrefSecurity(RefcountedSecurity* security);
  static RefcountedSecurity* RefIfNotNull(RefcountedSecurity* security);
  // The holder, without a new reference.
  static RefcountedSecurity* GetSecurity(const Context& context) { return context.security_; }
  static security::context::SecurityContext* ExtractSecurityContext(
      const RefcountedSecurity* security);
  static void SwapCurrentSecurity(RefcountedSecurity** security);
};

class VandrelAccess {
 public:
  static VandrelHandle* GetCurrentHandle();
  static void SwapCurrentHandle(VandrelHandle* handle);
};

// Derives a context from `base`, replacing its security, trace part or
// deadline.
class ContextBuilder {
 public:
  explicit ContextBuilder(const Context& base) : base_(&base) {}
  ContextBuilder(const ContextBuilder&) = delete;
  ContextBuilder& operator=(const ContextBuilder&) = delete;
  ~ContextBuilder();

  void set_security_context(std::unique_ptr<security::context::SecurityContext>&& context);
  void set_security_context(std::unique_ptr<Context::InternalSecurityBase> security);
  void adopt_security_context(security::context::SecurityContext* context);
  // Kept by pointer: `trace` must outlive Build().
  void set_trace_context(const TraceContext& trace) { trace_ = &trace; }
  void set_deadline(absl::Time deadline);

  // A new context owned by the caller.
  std::unique_ptr<Context> Build();
  Context BuildValue();

 private:
  RefcountedSecurity* TakeSecurity();

  const Context* base_;
  Context::InternalSecurityBase* security_ = nullptr;
  bool security_set_ = false;
  bool deadline_set_ = false;
  const TraceContext* trace_ = nullptr;
  absl::Time deadline_;
};

// Installs `context` as the current one for the scope's life.
class WithContext {
 public:
  explicit WithContext(const Context& context);
  explicit WithContext(Context&& context);
  WithContext(const WithContext&) = delete;
  WithContext& operator=(const WithContext&) = delete;
  ~WithContext();

 private:
  Context saved_;
};

// Shortens the current deadline to `deadline` for the scope's life; a later
// deadline changes nothing.
class WithDeadline {
 public:
  explicit WithDeadline(absl::Time deadline);
  WithDeadline(const WithDeadline&) = delete;
  WithDeadline& operator=(const WithDeadline&) = delete;
  ~WithDeadline();

 private:
  absl::Time deadline_;
  bool applied_ = false;
};

class WithVandrelHandle {
 public:
  explicit WithVandrelHandle(const VandrelHandle& handle);
  explicit WithVandrelHandle(VandrelHandle&& handle);
  WithVandrelHandle(const WithVandrelHandle&) = delete;
  WithVandrelHandle& operator=(const WithVandrelHandle&) = delete;
  ~WithVandrelHandle();

 private:
  VandrelHandle handle_;
};

class WithThreadStatus {
 public:
  explicit WithThreadStatus(const char* status);
  WithThreadStatus(const WithThreadStatus&) = delete;
  WithThreadStatus& operator=(const WithThreadStatus&) = delete;
  ~WithThreadStatus();

 private:
  const char* previous_;
};

}  // namespace base

#endif  // BASE_CONTEXT_CONTEXT_H_
