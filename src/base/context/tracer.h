// The abstract recorder a trace context can carry: the identifiers of the
// trace it records, its own copy of the trace mask, an initiator identifier,
// a sampling value and the trace's start and stop times, with the interface
// through which entries, annotations and consumers reach it.
//
// References: trace contexts hold counted references. The release that drops
// the count to zero stops the tracer (StopUnreferenced, then
// NotifyTraceConsumers) and releases again; a tracer is deleted by the
// release that finds its stop marker set. A concrete tracer must set the
// marker (or hand out a new reference) while stopping. The shared no-op
// tracer is never counted and never deleted.
#ifndef BASE_CONTEXT_TRACER_H_
#define BASE_CONTEXT_TRACER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "absl/flags/declare.h"
#include "absl/functional/function_ref.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "base/source_location.h"

ABSL_DECLARE_FLAG(bool, tracer_debug_refcounts);

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

class IOBuffer;

namespace base {

class TraceContext;
class TraceEntrySource;
class TraceConsumer;
class TraceEntrySink;
class AnnotationMap;
class TypedAnnotationMap;
class TraceBuffer;
class ChildSampler;

enum class TraceBufferAccess { kRead, kWrite };

class Tracer {
 public:
  Tracer();
  // Takes the context's identifiers and effective mask; when tracing is on in
  // that mask, the initiator of the context's tracer (1 when it has none).
  explicit Tracer(const TraceContext& context);
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;
  // Ends the process when references remain.
  virtual ~Tracer();

  virtual void Attach(TraceEntrySource* source) = 0;
  virtual bool IsInteresting() const;
  virtual void Detach(TraceEntrySource* source, bool flush) = 0;
  virtual void SetMaxBytesToKeep(int bytes) = 0;
  virtual void SetMaxBytesToKeepPerEntry(int bytes) = 0;
  virtual void SetSourceLocation(uint64_t location);
  virtual std::optional<uint64_t> source_location() const;
  virtual std::string ToString() const = 0;
  virtual void EmitPreformattedHTML(IOBuffer* out) const;
  virtual void EmitTraceEntrySources(TraceEntrySink* sink) const = 0;
  virtual std::string name() const = 0;
  virtual void SetErrorStatus();
  virtual bool GetErrorStatus() const;
  virtual AnnotationMap* GetAnnotationMap() = 0;
  virtual TraceBuffer* GetTraceBuffer(TraceBufferAccess access);
  virtual TypedAnnotationMap* GetTypedAnnotationMap();
  virtual void AttachTraceConsumer(TraceConsumer* consumer) = 0;
  virtual void SetChildSampler(std::unique_ptr<ChildSampler> sampler);
  virtual const ChildSampler* GetChildSampler() const;
  virtual void ChannelPrintFormattedStringImpl(
      int channel, absl::FunctionRef<absl::string_view(char*, size_t)> format,
      absl::SourceLocation location) = 0;
  virtual void NotifyTraceConsumers() = 0;
  virtual void ChannelPrintLiteralImpl(int channel, const char* text,
                                       absl::SourceLocation location) = 0;
  virtual void ChannelPrintStringViewImpl(int channel, absl::string_view text,
                                          absl::SourceLocation location) = 0;
  virtual void ChannelPrintProtoImpl(int channel, const google::protobuf::Message& message,
                                     absl::SourceLocation location) = 0;
  // Zeroes every member, as a new tracer.
  virtual void ResetForReuse();
  virtual void StopUnreferenced() = 0;

  // Zeroes every member.
  void InternalInit();

  // References.
  void Ref();
  // `owner` names the holder for reference tracking; it has no other effect.
  void Unref(const void* owner);
  void UnrefSlow();
  uint32_t ref_count() const { return ref_count_.load(std::memory_order_acquire); }

  uint64_t rpc_id() const { return rpc_id_; }
  uint64_t parent_rpc_id() const { return parent_rpc_id_; }
  uint64_t global_id() const { return global_id_; }
  void set_rpc_id(uint64_t id) { rpc_id_ = id; }
  void set_parent_rpc_id(uint64_t id) { parent_rpc_id_ = id; }
  void set_global_id(uint64_t id) { global_id_ = id; }

  uint32_t mask() const { return mask_.load(std::memory_order_acquire); }
  void set_mask(uint32_t mask) { mask_.store(mask, std::memory_order_release); }
  // mask = set | (mask & ~clear), atomically.
  void UpdateMask(uint32_t set, uint32_t clear);

  uint64_t inverse_sampling_probability() const { return inverse_sampling_probability_; }
  void set_inverse_sampling_probability(uint64_t value) {
    inverse_sampling_probability_ = value;
  }

  // Initiator identifiers: the low 32 bits carry a user id or a string
  // hash, the bits above are tags. 0 and 1 stand for no initiator.
  uint64_t initiator_id() const { return initiator_id_.load(std::memory_order_acquire); }
  // The effective user, tagged as set here (bits 32 and 33).
  void set_initiator_id();
  // `id` without the set-here tag (bit 33).
  void set_inherited_initiator_id(uint64_t id);
  // The effective user, tagged as an invalid inheritance (bits 32 and 36).
  void set_invalid_inherited_initiator_id();
  // `hash` tagged as a string (bits 32, 33 and 35), keeping bit 34 and the
  // tags from bit 36 up.
  void set_initiator_id_string(uint32_t hash);
  void enable_query_cost_tracing();
  void set_high_value_trace();

  absl::Time Now() const;
  absl::Time start_time() const { return start_time_; }
  // Starts the trace again: clears the stop time and the stop marker.
  void SetStartTime(absl::Time start);
  // The first stop wins.
  void SetStopTime(absl::Time stop);
  int64_t stop_time_ns() const { return stop_time_ns_; }
  double ElapsedSeconds() const;
  uint64_t stop_marker() const { return stop_marker_; }
  void set_stop_marker(uint64_t marker) { stop_marker_ = marker; }

  void GetTraceContextStackTraces(std::vector<std::vector<const void*>>* traces) const;

 private:
  void ZeroMembers();

  uint64_t rpc_id_ = 0;
  uint64_t parent_rpc_id_ = 0;
  uint64_t global_id_ = 0;
  std::atomic<uint64_t> initiator_id_{0};
  std::atomic<uint32_t> mask_{0};
  uint64_t inverse_sampling_probability_ = 0;
  absl::Time start_time_ = absl::UnixEpoch();
  int64_t stop_time_ns_ = 0;
  uint64_t stop_marker_ = 0;
  std::atomic<uint32_t> ref_count_{0};
};

// The shared tracer that records nothing; created once, never destroyed, and
// never counted: Ref and Unref on it do nothing.
Tracer* GetNoopTracer();

// Receives trace entries.
class TraceEntrySink {
 public:
  virtual ~TraceEntrySink();
  virtual void Emit(int channel, absl::Time time, absl::string_view text) = 0;
  // Has `fill` write the text, then emits it.
  void EmitLazy(int channel, absl::Time time, void (*fill)(void* arg, std::string* text),
                void* arg);
};

class TraceEntrySource {
 public:
  virtual ~TraceEntrySource();
  virtual void EmitEntries(TraceEntrySink* sink) = 0;
  virtual void Flush() = 0;
};

class TraceConsumer {
 public:
  virtual ~TraceConsumer();
  virtual void Consume(const Tracer& tracer) = 0;
  virtual void Abandon() = 0;
};

}  // namespace base

#endif  // BASE_CONTEXT_TRACER_H_
