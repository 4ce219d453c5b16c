/*
 * Implements the state that ties a thread's work to a trace, holding at most one counted reference
 * on a tracer. Releasing that reference goes through AbandonTracer, which first saves the tracer's
 * mask in mask_ so that the effective mask survives detaching. Since this writes mask_, code that
 * also assigns mask_ has to detach first and copy afterwards. Moves and swaps carry the reference
 * along with the pointer and leave the count alone.
 */
#include "base/context/trace_context.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "base/context/context.h"

namespace base {

TraceContext::TraceContext(const TraceContext* other)
    : rpc_id_(other->rpc_id_),
      parent_rpc_id_(other->parent_rpc_id_),
      global_id_(other->global_id_),
      mask_(other->mask_),
      thread_status_(other->thread_status_),
      tracer_(other->tracer_),
      vandrel_handle_(other->vandrel_handle_) {
  if (tracer_ != nullptr) tracer_->Ref();
}

// The reference travels with the pointer, so `other` must be left with null; otherwise its
// destructor would release a reference it no longer owns.
TraceContext::TraceContext(TraceContext&& other) noexcept
    : rpc_id_(other.rpc_id_),
      parent_rpc_id_(other.parent_rpc_id_),
      global_id_(other.global_id_),
      mask_(other.mask_),
      thread_status_(other.thread_status_),
      tracer_(std::exchange(other.tracer_, nullptr)),
      vandrel_handle_(std::move(other.vandrel_handle_)) {}

TraceContext& TraceContext::operator=(const TraceContext& other) {
  if (this != &other) other.CopyTo(this);
  return *this;
}

TraceContext::~TraceContext() { AbandonTracer(); }

void TraceContext::set_rpc_id(uint64_t id) {
  AbandonTracer();
  rpc_id_ = id;
}

void TraceContext::set_parent_rpc_id(uint64_t id) {
  AbandonTracer();
  parent_rpc_id_ = id;
}

void TraceContext::set_global_id(uint64_t id) {
  AbandonTracer();
  global_id_ = id;
}

uint32_t TraceContext::mask() const {
  return tracer_ != nullptr ? tracer_->mask() : static_cast<uint32_t>(mask_);
}

void TraceContext::UpdateMask(uint32_t set, uint32_t clear) {
  // `set` wins for a bit named in both. With mask_ 0x9, set 0x800 and clear 0x1 the result is
  // 0x808.
  mask_ = set | (mask_ & ~uint64_t{clear});
  if (tracer_ != nullptr) tracer_->UpdateMask(set, clear);
}

void TraceContext::SetTraceLevel(TraceLevel level) {
  constexpr uint32_t kBoth = kTraceMaskTransientTracingOn | kTraceMaskRPCTracingOn;
  if (level <= kTraceOff) {
    UpdateMask(0, kBoth);
  } else if (level == kTraceOn) {
    UpdateMask(kBoth, 0);
  } else {
    UpdateMask(kTraceMaskTransientTracingOn, kTraceMaskRPCTracingOn);
  }
}

void TraceContext::AbandonTracer() {
  if (tracer_ == nullptr) return;
  mask_ = tracer_->mask();
  // The mask is read before this release, which may delete the tracer. tracer_ is already null
  // when Unref runs, because the last release calls into the tracer, which may attach itself to a
  // context again.
  std::exchange(tracer_, nullptr)->Unref(this);
}

void TraceContext::ReplaceTracer(Tracer* tracer) {
  if (tracer == tracer_) return;
  // Counted before the old tracer goes, so that releasing the old one cannot take the last
  // reference on the new one.
  if (tracer != nullptr) tracer->Ref();
  AbandonTracer();
  tracer_ = tracer;
}

void TraceContext::AdoptTracer(Tracer* tracer) {
  tracer->set_rpc_id(rpc_id_);
  tracer->set_parent_rpc_id(parent_rpc_id_);
  tracer->set_global_id(global_id_);
  // This has to precede ReplaceTracer: until then mask() still answers from the old tracer or the
  // context's own slot.
  tracer->set_mask(mask());
  ReplaceTracer(tracer);
}

std::optional<uint64_t> TraceContext::initiator_id() const {
  if (tracer_ == nullptr || (tracer_->mask() & kTracingOnBits) == 0) return std::nullopt;
  const uint64_t id = tracer_->initiator_id();
  if (id < 2) return std::nullopt;
  return id;
}

std::optional<uint64_t> TraceContext::inverse_sampling_probability() const {
  if (tracer_ == nullptr || (tracer_->mask() & kTracingOnBits) == 0) return std::nullopt;
  return tracer_->inverse_sampling_probability();
}

void TraceContext::CopyTo(TraceContext* target) const {
  if (target == this) return;
  // Comes first because dropping the target's old tracer writes target->mask_; done later, it
  // would overwrite the mask copied below.
  target->ReplaceTracer(tracer_);
  target->rpc_id_ = rpc_id_;
  target->parent_rpc_id_ = parent_rpc_id_;
  target->global_id_ = global_id_;
  target->mask_ = mask_;
  target->thread_status_ = thread_status_;
  target->vandrel_handle_ = vandrel_handle_;
}

void TraceContext::FromThread() { CurrentContext()->CopyTo(this); }

void TraceContext::Swap(TraceContext* other) {
  std::swap(rpc_id_, other->rpc_id_);
  std::swap(parent_rpc_id_, other->parent_rpc_id_);
  std::swap(global_id_, other->global_id_);
  std::swap(mask_, other->mask_);
  std::swap(thread_status_, other->thread_status_);
  std::swap(tracer_, other->tracer_);
  vandrel_handle_.Swap(&other->vandrel_handle_);
}

void TraceContext::MoveTracer(TraceContext* from, TraceContext*) { from->tracer_ = nullptr; }

void TraceContext::RestoreTraceFrom(TraceContext* other) {
  if (other == this) return;
  // No count changes: `other` leaves with our former tracer and the duty to release it.
  std::swap(tracer_, other->tracer_);
  rpc_id_ = other->rpc_id_;
  parent_rpc_id_ = other->parent_rpc_id_;
  global_id_ = other->global_id_;
  mask_ = other->mask_;
  thread_status_ = other->thread_status_;
  vandrel_handle_ = std::move(other->vandrel_handle_);
}

void TraceContext::TakeTraceFrom(TraceContext* other) {
  AbandonTracer();
  rpc_id_ = other->rpc_id_;
  parent_rpc_id_ = other->parent_rpc_id_;
  global_id_ = other->global_id_;
  mask_ = other->mask_;
  thread_status_ = other->thread_status_;
  tracer_ = std::exchange(other->tracer_, nullptr);
  vandrel_handle_ = std::move(other->vandrel_handle_);
}

void TraceContext::Reset() {
  AbandonTracer();
  rpc_id_ = 0;
  parent_rpc_id_ = 0;
  global_id_ = 0;
  mask_ = 0;
  thread_status_ = nullptr;
  vandrel_handle_.Reset();
}

void TraceContext::SignalSafeDebugString(char* buf, size_t len) const {
  if (buf == nullptr || len == 0) return;
  snprintf(buf, len,
           "[rpc_id: 0x%016" PRIx64 ", parent_rpc_id: 0x%016" PRIx64 ", global_id: 0x%016" PRIx64
           ", mask: 0x%08" PRIx32 "]",
           rpc_id_, parent_rpc_id_, global_id_, mask());
}

std::string TraceContext::DebugString() const {
  // The longest text is 112 characters, with 16 digits for each identifier and 8 for the mask, so
  // it fits with its NUL.
  char buf[128];
  SignalSafeDebugString(buf, sizeof(buf));
  return buf;
}

}  // namespace base
