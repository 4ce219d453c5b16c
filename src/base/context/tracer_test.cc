/*
 * Tests the counted life of tracers, the values they take from a trace context, their mask, timing
 * and initiator words, and the separate reference tracker. TestTracer makes the life cycle
 * visible: it counts its stops, adds to an outside counter when destroyed, and either sets the
 * stop marker or hands itself to a waiting context. The counter lives outside the tracer because
 * it is read after the tracer is gone. Tracers that are never attached can sit on the stack, as
 * their count stays at zero.
 */
#include "base/context/tracer.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/context/reference_tracker.h"
#include "base/context/testing/inert_tracer.h"
#include "base/context/trace_context.h"
#include "base/current_stack_trace.h"
#include "base/system/sysinfo.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// A tracer that stops when its last reference goes, optionally letting a
// consumer take a reference while it is stopping.
class TestTracer : public testing::InertTracer {
 public:
  explicit TestTracer(std::atomic<int>* deleted) : deleted_(deleted) {}
  TestTracer(const TraceContext& context, std::atomic<int>* deleted)
      : InertTracer(context), deleted_(deleted) {}
  ~TestTracer() override { deleted_->fetch_add(1); }

  void StopUnreferenced() override {
    ++stops;
    SetStopTime(absl::Now());
  }
  void NotifyTraceConsumers() override {
    if (consumer_keeps != nullptr) {
      consumer_keeps->ReplaceTracer(this);
      // Cleared so that the next stop takes the other branch. Otherwise the consumer's own release
      // would attach the tracer to that same context again.
      consumer_keeps = nullptr;
    } else {
      // Without the marker or a new reference, UnrefSlow would stop and release this tracer over
      // and over.
      set_stop_marker(1);
    }
  }

  int stops = 0;
  TraceContext* consumer_keeps = nullptr;

 private:
  std::atomic<int>* deleted_;
};

// The count goes to 1 with `a`, to 2 with the copy and back to 1 when `b` lets go. The destructor
// of `b` then finds no tracer, so only that of `a` brings the count to zero.
TEST(TracerTest, LastReleaseStopsAndDeletesOnce) {
  std::atomic<int> deleted{0};
  auto* tracer = new TestTracer(&deleted);
  {
    TraceContext a;
    a.ReplaceTracer(tracer);
    TraceContext b(&a);
    EXPECT_EQ(tracer->ref_count(), 2u);
    b.AbandonTracer();
    EXPECT_EQ(tracer->ref_count(), 1u);
    EXPECT_EQ(deleted.load(), 0);
  }
  EXPECT_EQ(deleted.load(), 1);
}

TEST(TracerTest, AConsumerMayKeepTheTracerAlive) {
  std::atomic<int> deleted{0};
  auto* tracer = new TestTracer(&deleted);
  auto consumer = std::make_unique<TraceContext>();
  {
    TraceContext holder;
    holder.ReplaceTracer(tracer);
    // Set while `holder` has the only reference. Its destructor drops the count to 0, UnrefSlow
    // raises it to 1, the consumer makes it 2, and the closing release leaves the 1 expected
    // below.
    tracer->consumer_keeps = consumer.get();
  }
  EXPECT_EQ(deleted.load(), 0);
  EXPECT_EQ(tracer->stops, 1);
  EXPECT_EQ(tracer->ref_count(), 1u);
  // This release stops the tracer a second time; now the marker is set and the tracer is deleted.
  consumer.reset();
  EXPECT_EQ(deleted.load(), 1);
}

// Each pass takes two references and gives both back, one pass in three releasing early through
// ReplaceTracer(nullptr). `shared` keeps its own reference throughout, so the count cannot touch
// zero while the threads run. They only read `shared`, whose fields are not atomic; the mask
// updates meet in the tracer's atomic mask.
TEST(TracerTest, ReferencesBalanceUnderConcurrentCopies) {
  std::atomic<int> deleted{0};
  auto* tracer = new TestTracer(&deleted);
  {
    TraceContext shared;
    shared.ReplaceTracer(tracer);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&shared, tracer] {
        for (int i = 0; i < 2000; ++i) {
          TraceContext copy(&shared);
          TraceContext other;
          copy.CopyTo(&other);
          other.UpdateMask(1u << (i % 8), 0);
          if (i % 3 == 0) other.ReplaceTracer(nullptr);
          EXPECT_EQ(copy.tracer(), tracer);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(tracer->ref_count(), 1u);
    EXPECT_EQ(deleted.load(), 0);
  }
  EXPECT_EQ(deleted.load(), 1);
}

TEST(TracerTest, NoopTracerIsSharedAndNeverCountedOrDeleted) {
  Tracer* noop = GetNoopTracer();
  EXPECT_EQ(noop, GetNoopTracer());
  EXPECT_EQ(noop, TraceContext::GetNoopTracer());
  for (int i = 0; i < 3; ++i) {
    TraceContext context;
    context.ReplaceTracer(noop);
    TraceContext copy(&context);
    EXPECT_EQ(copy.tracer(), noop);
  }
  noop->Unref(nullptr);
  // Called directly to check its own guard, since Unref already returns before reaching it for
  // this tracer.
  noop->UnrefSlow();
  EXPECT_EQ(noop->ref_count(), 0u);
  EXPECT_EQ(noop->name(), "");
  EXPECT_EQ(noop->ToString(), "");
  EXPECT_EQ(noop->GetAnnotationMap(), nullptr);
  EXPECT_EQ(GetNoopTracer(), noop);
}

// The statement runs in a child process, so neither the fatal check nor the undeleted memory
// affects the test program itself.
TEST(TracerDeathTest, DeletingAReferencedTracerEndsTheProcess) {
  EXPECT_DEATH(
      {
        std::atomic<int> deleted{0};
        auto* tracer = new TestTracer(&deleted);
        tracer->Ref();
        delete tracer;
      },
      "Deleting a Tracer with a non-zero refcount");
}

TEST(TracerTest, StartAndStopTimes) {
  std::atomic<int> deleted{0};
  TestTracer tracer(&deleted);
  const absl::Time start = absl::FromUnixSeconds(1000);
  tracer.SetStartTime(start);
  tracer.SetStopTime(start + absl::Seconds(3));
  // Ignored, since a stop time is already recorded: 1003 stays and the elapsed time is 3 seconds,
  // not 9.
  tracer.SetStopTime(start + absl::Seconds(9));
  EXPECT_EQ(tracer.stop_time_ns(), absl::ToUnixNanos(start + absl::Seconds(3)));
  EXPECT_EQ(tracer.ElapsedSeconds(), 3.0);
  tracer.set_stop_marker(5);
  tracer.SetStartTime(start);
  EXPECT_EQ(tracer.stop_time_ns(), 0);
  EXPECT_EQ(tracer.stop_marker(), 0u);
  EXPECT_GT(tracer.ElapsedSeconds(), 0.0);  // running: measured against now
  tracer.ResetForReuse();
  EXPECT_EQ(tracer.start_time(), absl::UnixEpoch());
}

TEST(TracerTest, InitiatorIdentifiers) {
  std::atomic<int> deleted{0};
  TestTracer tracer(&deleted);
  const uint64_t uid = *internal::GetEffectiveUserId() & 0xFFFFFFFFu;
  tracer.set_initiator_id();
  EXPECT_EQ(tracer.initiator_id(), 0x300000000u | uid);
  tracer.set_invalid_inherited_initiator_id();
  EXPECT_EQ(tracer.initiator_id(), 0x1100000000u | uid);
  // Bit 33 goes and bit 32 stays, so the leading 3 turns into a 1.
  tracer.set_inherited_initiator_id(0x3000000AAu);
  EXPECT_EQ(tracer.initiator_id(), 0x1000000AAu);
  // Plants bits 38 and 34 and a low value of 7. The string call below must keep the two bits and
  // replace the 7 with the hash.
  tracer.set_inherited_initiator_id(0x4000000000u | 0x400000000u | 7);
  tracer.set_initiator_id_string(0xDEADBEEF);
  EXPECT_EQ(tracer.initiator_id(), 0x4000000000u | 0x400000000u | 0xB00000000u | 0xDEADBEEFu);
  tracer.enable_query_cost_tracing();
  tracer.set_high_value_trace();
  EXPECT_EQ(tracer.initiator_id() & 0x6000000000u, 0x6000000000u);
}

TEST(TracerTest, ConstructionFromATraceContext) {
  std::atomic<int> deleted{0};
  TraceContext context;
  context.set_rpc_id(11);
  context.set_parent_rpc_id(12);
  context.set_global_id(13);
  context.UpdateMask(TraceContext::kTraceMaskRPCTracingOn, 0);
  TestTracer from_context_alone(context, &deleted);
  EXPECT_EQ(from_context_alone.rpc_id(), 11u);
  EXPECT_EQ(from_context_alone.global_id(), 13u);
  EXPECT_EQ(from_context_alone.initiator_id(), 1u);  // tracing on, no tracer to inherit

  auto* parent = new TestTracer(&deleted);
  parent->set_initiator_id_string(77);
  // Hands over the identifiers and mask but leaves the parent's initiator alone, so the child
  // below can inherit the string initiator.
  context.AdoptTracer(parent);
  EXPECT_EQ(parent->rpc_id(), 11u);
  EXPECT_EQ(parent->mask(), TraceContext::kTraceMaskRPCTracingOn);
  TestTracer child(context, &deleted);
  EXPECT_EQ(child.initiator_id(), parent->initiator_id());
  // Reaches the parent's mask too, which is the one the next constructor reads; with tracing off
  // it leaves the initiator at 0.
  context.UpdateMask(0, TraceContext::kTraceMaskRPCTracingOn);
  TestTracer untraced(context, &deleted);
  EXPECT_EQ(untraced.initiator_id(), 0u);
  context.AbandonTracer();
  // The other three tracers are on the stack and still alive here, so the count covers the parent
  // alone.
  EXPECT_EQ(deleted.load(), 1);  // the adopted parent, released by the context
}

// Thread t sets bit t for good and turns bit t + 8 on and off. A plain load and store could write
// back another thread's stale bits; with no update lost, bits 0 to 7 remain and 8 to 15 are clear,
// giving 0xFF.
TEST(TracerTest, ConcurrentMaskUpdatesAreNotLost) {
  std::atomic<int> deleted{0};
  TestTracer tracer(&deleted);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&tracer, t] {
      for (int i = 0; i < 1000; ++i) {
        tracer.UpdateMask(1u << t, 0);
        tracer.UpdateMask(1u << (t + 8), 0);
        tracer.UpdateMask(0, 1u << (t + 8));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(tracer.mask(), 0xFFu);
  EXPECT_TRUE(tracer.IsInteresting());
}

TEST(TracerTest, LazyEntriesAreFilledThenEmitted) {
  struct Sink : TraceEntrySink {
    void Emit(int channel, absl::Time, absl::string_view text) override {
      got = std::to_string(channel) + ":" + std::string(text);
    }
    std::string got;
  } sink;
  int arg = 5;
  sink.EmitLazy(
      3, absl::Now(),
      [](void* a, std::string* text) { *text = "value " + std::to_string(*static_cast<int*>(a)); },
      &arg);
  EXPECT_EQ(sink.got, "3:value 5");
}

TEST(ReferenceTrackerTest, RecordsAndForgetsReferrers) {
  ReferenceTracker tracker;
  int a = 0, b = 0;
  tracker.Ref(&a);
  tracker.Ref(&b);
  std::vector<std::vector<const void*>> traces;
  tracker.GetReferenceTraces(&traces);
  ASSERT_EQ(traces.size(), 2u);
  for (const std::vector<const void*>& trace : traces) {
    ASSERT_FALSE(trace.empty());
    // The recorded stack starts at the caller that took the reference.
    EXPECT_THAT(SymbolOfCall(trace[0]), ::testing::HasSubstr("RecordsAndForgetsReferrers"));
  }
  tracker.Unref(&a);
  // A referrer that has let go may register again under the same address.
  tracker.Ref(&a);
  tracker.Unref(&a);
  tracker.Unref(&b);
  // Emptied first so that the two earlier traces cannot be mistaken for new results.
  traces.clear();
  tracker.GetReferenceTraces(&traces);
  EXPECT_TRUE(traces.empty());
}

TEST(ReferenceTrackerDeathTest, MisuseEndsTheProcess) {
  // Only the address serves as the referrer, so the variable needs no value.
  int a;
  EXPECT_DEATH(
      {
        ReferenceTracker tracker;
        tracker.Ref(&a);
        tracker.Ref(&a);
      },
      "Already have a ref from");
  EXPECT_DEATH(
      {
        ReferenceTracker tracker;
        tracker.Unref(&a);
      },
      "No ref from");
}

}  // namespace
}  // namespace base
