/*
 * Implements the counted life of tracers, their mask and initiator words, their timing, and the
 * shared tracer that records nothing. A new tracer has a count of zero; contexts raise and lower
 * it, and a fall to zero enters UnrefSlow, which stops the tracer and deletes it only once a stop
 * marker is found. The mask, initiator and count are atomic, while identifiers, times and marker
 * are plain fields, so threads that share a tracer must order their access to those themselves.
 */
#include "base/context/tracer.h"

#include "absl/base/internal/raw_logging.h"
#include "absl/flags/flag.h"
#include "base/context/trace_context.h"
#include "base/system/sysinfo.h"

ABSL_FLAG(bool, tracer_debug_refcounts, false,
          "Record who holds references on tracers, for debugging");

namespace base {
namespace {

constexpr uint64_t kInitiatorSet = uint64_t{1} << 32;
constexpr uint64_t kInitiatorSetHere = uint64_t{1} << 33;
constexpr uint64_t kInitiatorKeptBit = uint64_t{1} << 34;
constexpr uint64_t kInitiatorString = uint64_t{1} << 35;
constexpr uint64_t kInitiatorInvalidInheritance = uint64_t{1} << 36;
constexpr uint64_t kQueryCostTracing = uint64_t{1} << 37;
constexpr uint64_t kHighValueTrace = uint64_t{1} << 38;
// Covers bits 36 to 63, so the invalid-inheritance, query-cost and high-value tags survive
// set_initiator_id_string.
constexpr uint64_t kTagsFromBit36 = ~uint64_t{0} << 36;

uint64_t EffectiveUid() {
  // Cut to 32 bits so that the user id cannot reach the tag bits.
  return *internal::GetEffectiveUserId() & 0xFFFFFFFFu;
}

class NoopTracer final : public Tracer {
 public:
  void Attach(TraceEntrySource*) override {}
  void Detach(TraceEntrySource*, bool) override {}
  void SetMaxBytesToKeep(int) override {}
  void SetMaxBytesToKeepPerEntry(int) override {}
  std::string ToString() const override { return std::string(); }
  void EmitTraceEntrySources(TraceEntrySink*) const override {}
  std::string name() const override { return std::string(); }
  AnnotationMap* GetAnnotationMap() override { return nullptr; }
  void AttachTraceConsumer(TraceConsumer*) override {}
  void ChannelPrintFormattedStringImpl(int, absl::FunctionRef<absl::string_view(char*, size_t)>,
                                       absl::SourceLocation) override {}
  void NotifyTraceConsumers() override {}
  void ChannelPrintLiteralImpl(int, const char*, absl::SourceLocation) override {}
  void ChannelPrintStringViewImpl(int, absl::string_view, absl::SourceLocation) override {}
  void ChannelPrintProtoImpl(int, const google::protobuf::Message&,
                             absl::SourceLocation) override {}
  void StopUnreferenced() override {}
};

// Null until GetNoopTracer first runs. The pointer is stored before that function returns, so no
// caller can count the tracer before IsNoopTracer recognises it.
std::atomic<Tracer*> noop_tracer{nullptr};

// The no-op tracer can never stop (nothing sets its marker), so counting it
// would make its last release repeat without end; it is left uncounted.
bool IsNoopTracer(const Tracer* tracer) {
  return tracer == noop_tracer.load(std::memory_order_acquire);
}

}  // namespace

Tracer* GetNoopTracer() {
  static Tracer* const tracer = [] {
    Tracer* created = new NoopTracer;
    noop_tracer.store(created, std::memory_order_release);
    return created;
  }();
  return tracer;
}

Tracer::Tracer() = default;

Tracer::Tracer(const TraceContext& context) {
  rpc_id_ = context.rpc_id();
  parent_rpc_id_ = context.parent_rpc_id();
  global_id_ = context.global_id();
  const uint32_t mask = context.mask();
  mask_.store(mask, std::memory_order_relaxed);
  if ((mask & TraceContext::kTracingOnBits) != 0) {
    const Tracer* tracer = context.tracer();
    // Only the value is inherited; no reference is taken on the context's tracer.
    // TraceContext::initiator_id reports the 1 as no initiator.
    initiator_id_.store(tracer != nullptr ? tracer->initiator_id() : 1,
                        std::memory_order_relaxed);
  }
}

Tracer::~Tracer() {
  if (ref_count_.load(std::memory_order_relaxed) != 0) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "0 == ref_count_.load(std::memory_order_relaxed)",
                 "Deleting a Tracer with a non-zero refcount");
  }
}

bool Tracer::IsInteresting() const {
  return (mask() & TraceContext::kTraceMaskRPCTracingOn) != 0;
}
void Tracer::SetSourceLocation(uint64_t) {}
std::optional<uint64_t> Tracer::source_location() const { return std::nullopt; }
void Tracer::EmitPreformattedHTML(IOBuffer*) const {}
void Tracer::SetErrorStatus() {}
bool Tracer::GetErrorStatus() const { return false; }
TraceBuffer* Tracer::GetTraceBuffer(TraceBufferAccess) { return nullptr; }
TypedAnnotationMap* Tracer::GetTypedAnnotationMap() { return nullptr; }
// The parameter owns the sampler, so a sampler passed here is destroyed rather than kept.
void Tracer::SetChildSampler(std::unique_ptr<ChildSampler>) {}
const ChildSampler* Tracer::GetChildSampler() const { return nullptr; }

// This also zeroes the count, so no references may be held at this point. A later Unref would take
// the count from 0 to 0xFFFFFFFF and miss the 1 that starts the stop.
void Tracer::ZeroMembers() {
  rpc_id_ = 0;
  parent_rpc_id_ = 0;
  global_id_ = 0;
  initiator_id_.store(0, std::memory_order_relaxed);
  mask_.store(0, std::memory_order_relaxed);
  inverse_sampling_probability_ = 0;
  start_time_ = absl::UnixEpoch();
  stop_time_ns_ = 0;
  stop_marker_ = 0;
  ref_count_.store(0, std::memory_order_relaxed);
}

void Tracer::ResetForReuse() { ZeroMembers(); }

void Tracer::InternalInit() { ZeroMembers(); }

void Tracer::Ref() {
  if (IsNoopTracer(this)) return;
  ref_count_.fetch_add(1, std::memory_order_relaxed);
}

void Tracer::Unref(const void*) {
  if (IsNoopTracer(this)) return;
  // fetch_sub returns the count before the decrement, so 1 marks the last holder. The
  // acquire-release order lets that thread see the other holders' earlier writes before it deletes
  // the tracer.
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) UnrefSlow();
}

// Runs at least twice in a normal life. The first fall to zero finds no marker, raises the count
// to 1, stops the tracer and releases again; if stopping set the marker, the nested call deletes.
// If a consumer took a reference, the count goes from 2 to 1 and the tracer lives on until that
// holder's release, which stops it once more. With neither, the nested calls would not end.
void Tracer::UnrefSlow() {
  if (IsNoopTracer(this)) return;
  if (stop_marker_ != 0) {
    delete this;
    return;
  }
  // Keep the tracer alive while it stops; a consumer may take a reference.
  ref_count_.fetch_add(1, std::memory_order_relaxed);
  StopUnreferenced();
  NotifyTraceConsumers();
  Unref(this);
}

void Tracer::UpdateMask(uint32_t set, uint32_t clear) {
  uint32_t old = mask_.load(std::memory_order_relaxed);
  // A failed exchange reloads `old`, so the new mask is computed afresh from what another thread
  // has just stored.
  while (!mask_.compare_exchange_weak(old, set | (old & ~clear), std::memory_order_acq_rel,
                                      std::memory_order_relaxed)) {
  }
}

void Tracer::set_initiator_id() {
  initiator_id_.store(kInitiatorSet | kInitiatorSetHere | EffectiveUid(),
                      std::memory_order_release);
}

void Tracer::set_inherited_initiator_id(uint64_t id) {
  initiator_id_.store(id & ~kInitiatorSetHere, std::memory_order_release);
}

void Tracer::set_invalid_inherited_initiator_id() {
  initiator_id_.store(kInitiatorSet | kInitiatorInvalidInheritance | EffectiveUid(),
                      std::memory_order_release);
}

void Tracer::set_initiator_id_string(uint32_t hash) {
  // The old low half and the bits 32, 33 and 35 are dropped. For example, 0x4400000007 with hash
  // 0xDEADBEEF keeps 0x4400000000 and becomes 0x4FDEADBEEF.
  const uint64_t kept =
      initiator_id_.load(std::memory_order_acquire) & (kInitiatorKeptBit | kTagsFromBit36);
  initiator_id_.store(kept | kInitiatorSet | kInitiatorSetHere | kInitiatorString | hash,
                      std::memory_order_release);
}

void Tracer::enable_query_cost_tracing() {
  // Adds the tag to whatever is there. A later set_initiator_id stores over it, so the order of
  // the two calls matters.
  initiator_id_.fetch_or(kQueryCostTracing, std::memory_order_acq_rel);
}

void Tracer::set_high_value_trace() {
  initiator_id_.fetch_or(kHighValueTrace, std::memory_order_acq_rel);
}

absl::Time Tracer::Now() const { return absl::Now(); }

void Tracer::SetStartTime(absl::Time start) {
  start_time_ = start;
  stop_time_ns_ = 0;
  // With the marker cleared, the next fall to zero goes through stopping again instead of deleting
  // at once.
  stop_marker_ = 0;
}

void Tracer::SetStopTime(absl::Time stop) {
  // A stop time of 0 means still running. Keeping the first value also covers a tracer that is
  // stopped twice because a consumer held on to it.
  if (stop_time_ns_ == 0) stop_time_ns_ = absl::ToUnixNanos(stop);
}

double Tracer::ElapsedSeconds() const {
  const absl::Time end = stop_time_ns_ != 0 ? absl::FromUnixNanos(stop_time_ns_) : absl::Now();
  return absl::ToDoubleSeconds(end - start_time_);
}

void Tracer::GetTraceContextStackTraces(std::vector<std::vector<const void*>>*) const {}

TraceEntrySink::~TraceEntrySink() = default;

void TraceEntrySink::EmitLazy(int channel, absl::Time time,
                              void (*fill)(void* arg, std::string* text), void* arg) {
  std::string text;
  // `fill` runs before this call returns, so `arg` may point to the caller's locals. The sink sees
  // a view of a local string and must copy what it wants to keep.
  fill(arg, &text);
  Emit(channel, time, text);
}

TraceEntrySource::~TraceEntrySource() = default;

TraceConsumer::~TraceConsumer() = default;

}  // namespace base
