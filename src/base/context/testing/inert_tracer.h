// A tracer for tests that records nothing: every entry point of the tracer
// interface is a no-op, so a test overrides only what it observes.
#ifndef BASE_CONTEXT_TESTING_INERT_TRACER_H_
#define BASE_CONTEXT_TESTING_INERT_TRACER_H_

#include <cstddef>
#include <string>

#include "base/context/tracer.h"

namespace base::testing {

class InertTracer : public Tracer {
 public:
  InertTracer() = default;
  explicit InertTracer(const TraceContext& context) : Tracer(context) {}

  void Attach(TraceEntrySource*) override {}
  void Detach(TraceEntrySource*, bool) override {}
  void SetMaxBytesToKeep(int) override {}
  void SetMaxBytesToKeepPerEntry(int) override {}
  std::string ToString() const override { return ""; }
  void EmitTraceEntrySources(TraceEntrySink*) const override {}
  std::string name() const override { return ""; }
  AnnotationMap* GetAnnotationMap() override { return nullptr; }
  void AttachTraceConsumer(TraceConsumer*) override {}
  void ChannelPrintFormattedStringImpl(int, absl::FunctionRef<absl::string_view(char*, size_t)>,
                                       absl::SourceLocation) override {}
  void ChannelPrintLiteralImpl(int, const char*, absl::SourceLocation) override {}
  void ChannelPrintStringViewImpl(int, absl::string_view, absl::SourceLocation) override {}
  void ChannelPrintProtoImpl(int, const google::protobuf::Message&,
                             absl::SourceLocation) override {}
  void StopUnreferenced() override {}
};

}  // namespace base::testing

#endif  // BASE_CONTEXT_TESTING_INERT_TRACER_H_
