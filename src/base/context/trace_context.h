// The trace a thread's work belongs to: request identifiers, a trace mask, a
// short status text, an optional counted tracer and a statistics handle.
// While a tracer is attached its mask is authoritative; detaching it copies
// its mask back into the context.
#ifndef BASE_CONTEXT_TRACE_CONTEXT_H_
#define BASE_CONTEXT_TRACE_CONTEXT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/context/tracer.h"
#include "base/context/vandrel_handle.h"

namespace base {

enum TraceLevel : int { kTraceOff = 0, kTraceTransient = 1, kTraceOn = 2 };

class TraceContext {
 public:
  static constexpr uint32_t kTraceMaskRPCTracingOn = 0x1;
  static constexpr uint32_t kTraceMaskNonUniform = 0x2;
  static constexpr uint32_t kTraceMaskVerboseTrace = 0x8;
  static constexpr uint32_t kTraceMaskClientRootedTrace = 0x40;
  static constexpr uint32_t kTraceMaskTransientTracingOn = 0x800;
  static constexpr uint32_t kTraceMaskTransientTracingOffset = 11;
  static constexpr uint32_t kTraceMaskQuenforWideFaultInjection = 0x2000;
  static constexpr uint32_t kTraceMaskPaxtorTracingOn = 0x4000;
  static constexpr uint32_t kTraceMaskTagOffset = 24;
  static constexpr uint32_t kTraceMaskTagWidth = 8;
  // Either bit means tracing is on for the initiator and the sampling value.
  static constexpr uint32_t kTracingOnBits = 0x8001;

  TraceContext() = default;
  // Copies `other`, taking references on its tracer and handle.
  explicit TraceContext(const TraceContext* other);
  TraceContext(const TraceContext& other) : TraceContext(&other) {}
  TraceContext(TraceContext&& other) noexcept;
  TraceContext& operator=(const TraceContext& other);
  ~TraceContext();

  uint64_t rpc_id() const { return rpc_id_; }
  uint64_t parent_rpc_id() const { return parent_rpc_id_; }
  uint64_t global_id() const { return global_id_; }
  // Each detaches the tracer first.
  void set_rpc_id(uint64_t id);
  void set_parent_rpc_id(uint64_t id);
  void set_global_id(uint64_t id);

  // The attached tracer's mask, else the context's own.
  uint32_t mask() const;
  // The context's own mask slot.
  uint32_t own_mask() const { return static_cast<uint32_t>(mask_); }
  // The attached tracer's mask; a tracer must be attached.
  uint32_t TracerMask() const { return tracer_->mask(); }
  // mask = set | (mask & ~clear), in the context and in an attached tracer.
  void UpdateMask(uint32_t set, uint32_t clear);
  void SetTraceLevel(TraceLevel level);

  const char* thread_status() const { return thread_status_; }
  void set_thread_status(const char* status) { thread_status_ = status; }

  Tracer* tracer() const { return tracer_; }
  // Detaches the tracer: its mask moves into the context and its reference is
  // released.
  void AbandonTracer();
  // Holds a reference on `tracer` instead of the current one.
  void ReplaceTracer(Tracer* tracer);
  // Hands the identifiers and effective mask to `tracer`, then attaches it.
  void AdoptTracer(Tracer* tracer);
  void RefTracer() { tracer_->Ref(); }
  std::optional<uint64_t> initiator_id() const;
  std::optional<uint64_t> inverse_sampling_probability() const;

  const VandrelHandle& vandrel_handle() const { return vandrel_handle_; }
  VandrelHandle* mutable_vandrel_handle() { return &vandrel_handle_; }

  // `target` takes our tracer (with a reference), identifiers, mask, status
  // and handle.
  void CopyTo(TraceContext* target) const;
  // Copies the current thread's trace context into this one.
  void FromThread();
  // Exchanges everything without touching any count.
  void Swap(TraceContext* other);
  // `to` already holds `from`'s tracer pointer: `from` forgets it.
  static void MoveTracer(TraceContext* from, TraceContext* to);
  static void SwapRefs(TraceContext*, TraceContext*) {}
  static void ChangeRefOwner(TraceContext*, TraceContext*) {}
  // Detaches the tracer, zeroes identifiers, mask and status, empties the
  // handle.
  void Reset();

  // "[rpc_id: 0x.., parent_rpc_id: 0x.., global_id: 0x.., mask: 0x..]"
  std::string DebugString() const;
  // The same text without allocating, cut to fit `len` bytes with its NUL.
  void SignalSafeDebugString(char* buf, size_t len) const;

  static Tracer* GetNoopTracer() { return base::GetNoopTracer(); }

  // The trace half of Context::RestoreFrom: exchanges the tracers, copies
  // identifiers, mask and status, and takes `other`'s handle (releasing ours).
  void RestoreTraceFrom(TraceContext* other);

 protected:
  // Move assignment of the trace half: detaches our tracer, then takes
  // `other`'s slots, tracer and handle.
  void TakeTraceFrom(TraceContext* other);

 private:
  uint64_t rpc_id_ = 0;
  uint64_t parent_rpc_id_ = 0;
  uint64_t global_id_ = 0;
  uint64_t mask_ = 0;  // low 32 bits used
  const char* thread_status_ = nullptr;
  Tracer* tracer_ = nullptr;
  VandrelHandle vandrel_handle_;
};

}  // namespace base

#endif  // BASE_CONTEXT_TRACE_CONTEXT_H_
