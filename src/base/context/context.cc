/*
 * Keeps each thread's current context: contexts are copied, moved, swapped and restored, a builder
 * derives new ones, and scope objects change the current one until they end. A context with
 * security owns one reference on its holder; copying adds a reference, while moves and swaps pass
 * the existing one along. A scope object keeps the displaced state in its own member and puts it
 * back in its destructor, so scopes must end on the thread that opened them, in reverse order.
 */
#include "base/context/context.h"

#include <utility>

#include "base/context/current_context_storage.h"

namespace security::context {
SecurityContext::~SecurityContext() = default;
}  // namespace security::context

namespace base {
namespace {

// The security object a builder makes from a plain security context.
class OwnedSecurity : public Context::InternalSecurityBase {
 public:
  explicit OwnedSecurity(security::context::SecurityContext* context) : context_(context) {}
  ~OwnedSecurity() override { delete context_; }
  security::context::SecurityContext* ReleaseSecurityContext() override {
    // Leaves null behind, so the destructor deletes nothing once the context has been handed over.
    return std::exchange(context_, nullptr);
  }

 private:
  security::context::SecurityContext* context_;
};

}  // namespace

RefcountedSecurity::~RefcountedSecurity() { delete context_; }

void RefcountedSecurity::Unref() {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order makes other threads' earlier writes to the object visible before it is
  // deleted.
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

Context::InternalSecurityBase::~InternalSecurityBase() = default;

Context::Context(const TraceContext* trace, RefcountedSecurity* security, absl::Time deadline)
    : TraceContext(trace), security_(security), deadline_(deadline) {}

Context::Context(Initializer initializer) {
  if (initializer == kEmpty) return;
  const Context* current = CurrentContext();
  // Assigning through the base type copies the trace part alone; security and deadline follow for
  // both remaining modes.
  if (initializer == kCopyCurrent) static_cast<TraceContext&>(*this) = *current;
  security_ = SecurityAccess::RefIfNotNull(current->security_);
  deadline_ = current->deadline_;
}

Context::Context(ThreadInitType) : Context(*CurrentContext()) {}

Context::Context(const Context& other)
    : TraceContext(&other),
      security_(SecurityAccess::RefIfNotNull(other.security_)),
      deadline_(other.deadline_) {}

// The base constructor takes only the trace part of `other`, so its security can still be read
// afterwards. `other` ends without security and its destructor releases nothing.
Context::Context(Context&& other) noexcept
    : TraceContext(std::move(other)),
      security_(std::exchange(other.security_, nullptr)),
      deadline_(other.deadline_) {}

Context& Context::operator=(const Context& other) {
  if (this == &other) return *this;
  TraceContext::operator=(other);
  // The new reference is in place before the old one is dropped, because dropping it may run a
  // SecurityContext destructor. With one holder shared by just these two contexts, the count goes
  // from 2 to 3 and back to 2.
  RefcountedSecurity* old = std::exchange(security_, SecurityAccess::RefIfNotNull(other.security_));
  SecurityAccess::UnrefSecurity(old);
  deadline_ = other.deadline_;
  return *this;
}

Context& Context::operator=(Context&& other) noexcept {
  if (this == &other) return *this;
  TakeTraceFrom(&other);
  // The other releases our old security when it dies.
  std::swap(security_, other.security_);
  deadline_ = other.deadline_;
  return *this;
}

Context::~Context() { SecurityAccess::UnrefSecurity(security_); }

void Context::Swap(Context* other) {
  TraceContext::Swap(other);
  std::swap(security_, other->security_);
  std::swap(deadline_, other->deadline_);
}

// Security is swapped so that each reference keeps exactly one owner, and `other` later releases
// what this context held. The deadline needs no owner and is copied one way.
void Context::RestoreFrom(Context* other) {
  if (other != this) RestoreTraceFrom(other);
  std::swap(security_, other->security_);
  deadline_ = other->deadline_;
}

Context* CurrentContext() { return internal::CurrentContextSlot(/*create=*/true); }

const char* CurrentThreadStatus() {
  const Context* context = internal::CurrentContextSlot(/*create=*/false);
  return context != nullptr ? context->thread_status() : nullptr;
}

void SetCurrentThreadStatus(const char* status) { CurrentContext()->set_thread_status(status); }

const TraceContext* CurrentTraceContextNoAlloc() {
  return internal::CurrentContextSlot(/*create=*/false);
}

void SwapCurrentContext(Context* context) { CurrentContext()->Swap(context); }

void RestoreCurrentContext(Context* context) { CurrentContext()->RestoreFrom(context); }

void SwapCurrentTraceContext(TraceContext* trace) {
  // Context::Swap hides the base version, so the cast is needed to exchange the trace part alone.
  static_cast<TraceContext*>(CurrentContext())->Swap(trace);
}

void RestoreCurrentTraceContextFrom(TraceContext* trace) {
  CurrentContext()->RestoreTraceFrom(trace);
}

const Context& BackgroundContext() {
  // Allocated once and never deleted, so it stays usable while the process shuts down.
  static const Context* const background = new Context();
  return *background;
}

void CurrentTraceContextChanging(TraceContext*, TraceContext*) {}

void CurrentVandrelHandleChanging(TraceContext*, VandrelHandle*) {}

TraceContext* internal::MutableCurrentContext::MutableCurrentTrace() { return CurrentContext(); }

RefcountedSecurity* SecurityAccess::RefSecurity(security::context::SecurityContext* context) {
  return new RefcountedSecurity(context);
}

void SecurityAccess::UnrefSecurity(RefcountedSecurity* security) {
  if (security != nullptr) security->Unref();
}

RefcountedSecurity* SecurityAccess::RefIfNotNull(RefcountedSecurity* security) {
  if (security != nullptr) security->Ref();
  return security;
}

security::context::SecurityContext* SecurityAccess::ExtractSecurityContext(
    const RefcountedSecurity* security) {
  return security != nullptr ? security->context() : nullptr;
}

void SecurityAccess::SwapCurrentSecurity(RefcountedSecurity** security) {
  CurrentContext()->SwapSecurity(security);
}

VandrelHandle* VandrelAccess::GetCurrentHandle() {
  return CurrentContext()->mutable_vandrel_handle();
}

void VandrelAccess::SwapCurrentHandle(VandrelHandle* handle) {
  CurrentContext()->SwapVandrelHandle(handle);
}

ContextBuilder::~ContextBuilder() { delete security_; }

void ContextBuilder::set_security_context(
    std::unique_ptr<security::context::SecurityContext>&& context) {
  adopt_security_context(context.release());
}

void ContextBuilder::set_security_context(std::unique_ptr<Context::InternalSecurityBase> security) {
  delete security_;
  security_ = security.release();
  // Recorded apart from the pointer, so a null given here means no security instead of the base's.
  security_set_ = true;
}

void ContextBuilder::adopt_security_context(security::context::SecurityContext* context) {
  set_security_context(std::make_unique<OwnedSecurity>(context));
}

void ContextBuilder::set_deadline(absl::Time deadline) {
  deadline_ = deadline;
  deadline_set_ = true;
}

RefcountedSecurity* ContextBuilder::TakeSecurity() {
  if (!security_set_) return SecurityAccess::RefIfNotNull(SecurityAccess::GetSecurity(*base_));
  security::context::SecurityContext* context =
      security_ != nullptr ? security_->ReleaseSecurityContext() : nullptr;
  delete std::exchange(security_, nullptr);
  return SecurityAccess::RefSecurity(context);
}

std::unique_ptr<Context> ContextBuilder::Build() {
  // The reference from TakeSecurity() passes to the new context, which adopts it without counting
  // again.
  RefcountedSecurity* security = TakeSecurity();
  return std::make_unique<Context>(trace_ != nullptr ? trace_ : base_, security,
                                   deadline_set_ ? deadline_ : base_->deadline());
}

Context ContextBuilder::BuildValue() {
  RefcountedSecurity* security = TakeSecurity();
  return Context(trace_ != nullptr ? trace_ : base_, security,
                 deadline_set_ ? deadline_ : base_->deadline());
}

WithContext::WithContext(const Context& context) : saved_(context) {
  SwapCurrentContext(&saved_);
}

WithContext::WithContext(Context&& context) : saved_(std::move(context)) {
  SwapCurrentContext(&saved_);
}

// After the exchange saved_ holds the security that was current in the scope, and its own
// destructor releases that reference.
WithContext::~WithContext() { RestoreCurrentContext(&saved_); }

WithDeadline::WithDeadline(absl::Time deadline) : deadline_(deadline) {
  Context* current = CurrentContext();
  // With a current deadline 10 seconds away, 5 seconds is applied and deadline_ then holds the old
  // one; 20 seconds, or an equal deadline, is not.
  if (deadline_ < current->deadline()) {
    current->SwapDeadline(&deadline_);
    applied_ = true;
  }
}

WithDeadline::~WithDeadline() {
  // Without the check, an unapplied later deadline would be swapped in here.
  if (applied_) CurrentContext()->SwapDeadline(&deadline_);
}

WithVandrelHandle::WithVandrelHandle(const VandrelHandle& handle) : handle_(handle) {
  VandrelAccess::SwapCurrentHandle(&handle_);
}

WithVandrelHandle::WithVandrelHandle(VandrelHandle&& handle) : handle_(std::move(handle)) {
  VandrelAccess::SwapCurrentHandle(&handle_);
}

WithVandrelHandle::~WithVandrelHandle() { VandrelAccess::SwapCurrentHandle(&handle_); }

// previous_ is read before the body overwrites the status. Only the pointer is kept, so the
// earlier text must stay valid until this scope ends.
WithThreadStatus::WithThreadStatus(const char* status)
    : previous_(CurrentContext()->thread_status()) {
  CurrentContext()->set_thread_status(status);
}

WithThreadStatus::~WithThreadStatus() { CurrentContext()->set_thread_status(previous_); }

}  // namespace base
