/*
 * Checks trace contexts, counted handles, contexts and the scopes that install them on a thread,
 * largely by reading reference counts and deletion counters. MakeContext builds a filled context
 * whose security and statistics objects each add one to a caller's atomic when destroyed. Tests
 * that total those deletions close an inner block first, so the contexts holding the objects are
 * gone before the counter is read. The counters are declared ahead of the objects pointing at them
 * and so outlive them. Tests that read a tracer's count hold a reference of their own and drop it
 * last.
 */
#include "base/context/context.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "absl/time/clock.h"
#include "base/context/profiling_hooks.h"
#include "base/context/testing/inert_tracer.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Counts its deletions so that tests can see every reference released.
class CountedSecurity : public security::context::SecurityContext {
 public:
  explicit CountedSecurity(std::atomic<int>* deleted) : deleted_(deleted) {}
  ~CountedSecurity() override { deleted_->fetch_add(1); }

 private:
  // Not owned: the counter must outlive the object, since the destructor writes to it.
  std::atomic<int>* deleted_;
};

class CountedStats : public VandrelObject {
 public:
  explicit CountedStats(std::atomic<int>* deleted) : deleted_(deleted) {}
  ~CountedStats() override { deleted_->fetch_add(1); }

 private:
  std::atomic<int>* deleted_;
};

class PlainTracer : public testing::InertTracer {
 public:
  void NotifyTraceConsumers() override { set_stop_marker(1); }
};

// A context with everything set: identifiers, a tracer, a handle, a security
// context and a deadline.
Context MakeContext(uint64_t rpc_id, Tracer* tracer, VandrelObject* stats,
                    std::atomic<int>* security_deleted, absl::Time deadline) {
  TraceContext trace;
  trace.set_rpc_id(rpc_id);
  trace.set_global_id(rpc_id * 100);
  // The tracer goes in after the identifiers, because setting an identifier can detach it, as the
  // test of the parent identifier below shows.
  trace.ReplaceTracer(tracer);
  *trace.mutable_vandrel_handle() = VandrelHandle::Adopt(stats);
  return Context(&trace,
                 SecurityAccess::RefSecurity(new CountedSecurity(security_deleted)), deadline);
}

TEST(TraceContextTest, EmptyDebugString) {
  TraceContext trace;
  EXPECT_EQ(trace.DebugString(),
            "[rpc_id: 0x0000000000000000, parent_rpc_id: 0x0000000000000000, global_id: "
            "0x0000000000000000, mask: 0x00000000]");
  // Twelve bytes hold the first eleven characters, "[rpc_id: 0x", and the terminating null, so the
  // text is cut short but still ends properly.
  char small[12];
  trace.SignalSafeDebugString(small, sizeof(small));
  EXPECT_STREQ(small, "[rpc_id: 0x");
  trace.set_rpc_id(0xABC);
  trace.UpdateMask(0x41, 0);
  EXPECT_EQ(trace.DebugString(),
            "[rpc_id: 0x0000000000000abc, parent_rpc_id: 0x0000000000000000, global_id: "
            "0x0000000000000000, mask: 0x00000041]");
}

TEST(TraceContextTest, SettingAnIdentifierDetachesTheTracerKeepingItsMask) {
  auto* tracer = new PlainTracer;
  TraceContext trace;
  trace.ReplaceTracer(tracer);
  trace.UpdateMask(0x8, 0);
  tracer->UpdateMask(0x40, 0);
  // own_mask leaves out the tracer's bits, while mask combines both: 0x8 | 0x40 = 0x48.
  EXPECT_EQ(trace.own_mask(), 0x8u);
  EXPECT_EQ(trace.mask(), 0x48u);
  // The test holds no reference of its own, so the tracer may be gone after this call and its
  // pointer is not used again.
  trace.set_parent_rpc_id(5);
  EXPECT_EQ(trace.tracer(), nullptr);
  // With no tracer attached, the 0x40 must now come from the context itself: detaching folds the
  // tracer's bits into it.
  EXPECT_EQ(trace.mask(), 0x48u);
  EXPECT_EQ(trace.parent_rpc_id(), 5u);
}

TEST(TraceContextTest, TraceLevels) {
  struct Case {
    int level;
    uint32_t before;
    uint32_t after;
  };
  // Only bits 0x1 and 0x800 change. Levels 0 and -1 clear both (0x8FF becomes 0x0FE), level 2 sets
  // both, and levels 1 and 7 set 0x800 but clear 0x1, so 0x3 becomes 0x802 with the unrelated 0x2
  // kept.
  const Case cases[] = {{0, 0x801, 0},     {-1, 0x8FF, 0x0FE}, {2, 0, 0x801},
                        {1, 0x1, 0x800},   {7, 0x3, 0x802}};
  for (const Case& c : cases) {
    TraceContext trace;
    trace.UpdateMask(c.before, 0);
    trace.SetTraceLevel(static_cast<TraceLevel>(c.level));
    EXPECT_EQ(trace.mask(), c.after) << c.level;
  }
}

TEST(TraceContextTest, InitiatorAndSamplingNeedATracingTracer) {
  TraceContext trace;
  EXPECT_EQ(trace.initiator_id(), std::nullopt);
  auto* tracer = new PlainTracer;
  tracer->set_inherited_initiator_id(1);
  tracer->set_inverse_sampling_probability(64);
  trace.ReplaceTracer(tracer);
  EXPECT_EQ(trace.initiator_id(), std::nullopt);  // tracing off
  EXPECT_EQ(trace.inverse_sampling_probability(), std::nullopt);
  // Setting 0x8000 on the context alone is enough to turn tracing on; the tracer's own mask is not
  // touched.
  trace.UpdateMask(0x8000, 0);
  EXPECT_EQ(trace.initiator_id(), std::nullopt);  // 1 is no initiator
  EXPECT_EQ(trace.inverse_sampling_probability(), 64u);
  // This value needs more than 32 bits, so an identifier cut to 32 bits would come back as 7 and
  // fail the check.
  tracer->set_inherited_initiator_id(0x100000007u);
  EXPECT_EQ(trace.initiator_id(), 0x100000007u);
}

TEST(VandrelHandleTest, CountsReferences) {
  std::atomic<int> deleted{0};
  auto* stats = new CountedStats(&deleted);
  // Adopt takes over the object's first reference without adding one, so the count is 1 here and
  // the copy into b makes it 2.
  VandrelHandle a = VandrelHandle::Adopt(stats);
  {
    VandrelHandle b(a);
    EXPECT_EQ(stats->ref_count(), 2);
    b = a;  // the same object: nothing changes
    EXPECT_EQ(stats->ref_count(), 2);
    // Going through an alias gives a real self-assignment without the compiler warning that b = b
    // can cause.
    VandrelHandle& self = b;
    b = self;
    EXPECT_EQ(stats->ref_count(), 2);
    // A move hands over b's reference, so the count stays at 2, now held by a and c.
    VandrelHandle c(std::move(b));
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(stats->ref_count(), 2);
  }
  EXPECT_EQ(stats->ref_count(), 1);
  // Assigning an empty handle drops the last reference and destroys the object; stats dangles from
  // here on.
  a = VandrelHandle();
  EXPECT_EQ(deleted.load(), 1);
}

TEST(ContextTest, ScopesNestAndRestore) {
  std::atomic<int> security_deleted{0}, stats_deleted{0};
  auto* outer_tracer = new PlainTracer;
  auto* inner_tracer = new PlainTracer;
  outer_tracer->Ref();  // kept by the test, to read its count
  inner_tracer->Ref();
  const absl::Time d1 = absl::Now() + absl::Hours(1);
  const absl::Time d2 = absl::Now() + absl::Minutes(1);
  {
    Context outer = MakeContext(1, outer_tracer, new CountedStats(&stats_deleted),
                                &security_deleted, d1);
    Context inner = MakeContext(2, inner_tracer, new CountedStats(&stats_deleted),
                                &security_deleted, d2);
    // Kept to show that the installed copy shares the same security object instead of cloning it.
    const security::context::SecurityContext* outer_security = outer.security();
    // Building a context installs nothing; the thread still sees an empty one.
    EXPECT_EQ(CurrentContext()->rpc_id(), 0u);
    {
      WithContext install_outer(outer);
      EXPECT_EQ(CurrentContext()->rpc_id(), 1u);
      EXPECT_EQ(CurrentContext()->tracer(), outer_tracer);
      EXPECT_EQ(CurrentContext()->security(), outer_security);
      EXPECT_EQ(CurrentContext()->deadline(), d1);
      {
        WithContext install_inner(inner);
        EXPECT_EQ(CurrentContext()->rpc_id(), 2u);
        EXPECT_EQ(CurrentContext()->tracer(), inner_tracer);
        EXPECT_EQ(CurrentContext()->deadline(), d2);
        // A new tracer starts at zero references and ReplaceTracer adds one, so the three are the
        // test's, the one in inner and the one in the installed copy.
        EXPECT_EQ(inner_tracer->ref_count(), 3u);
        {
          WithThreadStatus status("busy");
          EXPECT_STREQ(CurrentThreadStatus(), "busy");
        }
        EXPECT_EQ(CurrentThreadStatus(), nullptr);
      }
      EXPECT_EQ(CurrentContext()->rpc_id(), 1u);
      EXPECT_EQ(CurrentContext()->tracer(), outer_tracer);
      EXPECT_EQ(CurrentContext()->security(), outer_security);
      // Leaving the scope released the installed copy's reference; the test and inner still hold
      // theirs.
      EXPECT_EQ(inner_tracer->ref_count(), 2u);
    }
    EXPECT_EQ(CurrentContext()->rpc_id(), 0u);
    EXPECT_EQ(CurrentContext()->tracer(), nullptr);
    EXPECT_EQ(CurrentContext()->security(), nullptr);
    EXPECT_EQ(CurrentContext()->deadline(), absl::InfiniteFuture());
    EXPECT_TRUE(CurrentContext()->vandrel_handle().empty());
    EXPECT_EQ(outer_tracer->ref_count(), 2u);
    // Ending the scopes destroys no security object, because outer and inner are still alive and
    // hold them.
    EXPECT_EQ(security_deleted.load(), 0);
  }
  EXPECT_EQ(security_deleted.load(), 2);
  EXPECT_EQ(stats_deleted.load(), 2);
  EXPECT_EQ(outer_tracer->ref_count(), 1u);
  // Drops the last reference, the test's own, so neither tracer may be used after these two calls.
  outer_tracer->Unref(nullptr);
  inner_tracer->Unref(nullptr);
}

TEST(ContextTest, ScopesOnManyThreadsShareOneTracer) {
  auto* tracer = new PlainTracer;
  // Keeps the count above zero between iterations. Without it, one thread's contexts could release
  // the last reference while another thread is about to use the tracer.
  tracer->Ref();
  std::atomic<int> security_deleted{0}, stats_deleted{0};
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run; the rest can be
    // captured by reference because the threads are joined before those variables go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        Context mine = MakeContext(100 + t, tracer, new CountedStats(&stats_deleted),
                                   &security_deleted, absl::InfiniteFuture());
        WithContext outer(mine);
        {
          Context copy(Context::THREAD_INIT);
          copy.set_rpc_id(200 + t);
          copy.ReplaceTracer(tracer);
          WithContext inner(std::move(copy));
          // Declared after inner, so it is undone first. Its time is earlier than the infinite
          // deadline in force, so it takes effect, and it differs in each iteration, so a value
          // left from the previous one would show.
          WithDeadline deadline(absl::UnixEpoch() + absl::Seconds(i + 1));
          EXPECT_EQ(CurrentContext()->rpc_id(), 200u + t);
          EXPECT_EQ(CurrentContext()->deadline(), absl::UnixEpoch() + absl::Seconds(i + 1));
        }
        EXPECT_EQ(CurrentContext()->rpc_id(), 100u + t);
        EXPECT_EQ(CurrentContext()->deadline(), absl::InfiniteFuture());
      }
      // With the scopes unwound, the thread's own context is empty again.
      EXPECT_EQ(CurrentContext()->rpc_id(), 0u);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Read only after the joins, when no thread can still change the counts; the one left is the
  // test's.
  EXPECT_EQ(tracer->ref_count(), 1u);
  // Each iteration makes one security object and one statistics object, so 4 threads times 300
  // gives 1200 deletions of each.
  EXPECT_EQ(security_deleted.load(), kThreads * 300);
  EXPECT_EQ(stats_deleted.load(), kThreads * 300);
  tracer->Unref(nullptr);
}

TEST(ContextTest, LaterDeadlineChangesNothing) {
  const absl::Time soon = absl::Now() + absl::Seconds(10);
  WithDeadline first(soon);
  EXPECT_EQ(CurrentContext()->deadline(), soon);
  {
    // A deadline scope can only bring the deadline forward: an hour after soon is later than soon,
    // so soon stays in force, and ending this scope must not disturb it either.
    WithDeadline later(soon + absl::Hours(1));
    EXPECT_EQ(CurrentContext()->deadline(), soon);
  }
  EXPECT_EQ(CurrentContext()->deadline(), soon);
}

TEST(ContextTest, HandleScopeReleasesWhatItInstalled) {
  std::atomic<int> deleted{0};
  auto* stats = new CountedStats(&deleted);
  {
    // The scope owns the only reference, so stats is valid just inside this block.
    WithVandrelHandle scope(VandrelHandle::Adopt(stats));
    EXPECT_EQ(VandrelAccess::GetCurrentHandle()->get(), stats);
  }
  EXPECT_TRUE(VandrelAccess::GetCurrentHandle()->empty());
  EXPECT_EQ(deleted.load(), 1);
}

TEST(ContextTest, InitializersAndCopies) {
  std::atomic<int> security_deleted{0}, stats_deleted{0};
  const absl::Time deadline = absl::Now() + absl::Hours(2);
  {
    WithContext scope(MakeContext(9, nullptr, new CountedStats(&stats_deleted),
                                  &security_deleted, deadline));
    Context empty(Context::kEmpty);
    EXPECT_EQ(empty.rpc_id(), 0u);
    EXPECT_EQ(empty.security(), nullptr);
    Context whole(Context::kCopyCurrent);
    EXPECT_EQ(whole.rpc_id(), 9u);
    EXPECT_EQ(whole.vandrel_handle().get(), CurrentContext()->vandrel_handle().get());
    Context security_only(Context::kCurrentSecurityAndDeadline);
    EXPECT_EQ(security_only.rpc_id(), 0u);
    EXPECT_TRUE(security_only.vandrel_handle().empty());
    EXPECT_EQ(security_only.security(), CurrentContext()->security());
    EXPECT_EQ(security_only.deadline(), deadline);
    // The three holders are the installed context, whole and security_only; empty holds none.
    EXPECT_EQ(SecurityAccess::GetSecurity(*CurrentContext())->ref_count(), 3);

    Context assigned;
    assigned = whole;
    Context& alias = assigned;
    // Self-assignment must not release the security object or the handle before taking them again;
    // the later checks read the same values back.
    assigned = alias;
    Context moved(std::move(assigned));
    EXPECT_EQ(moved.rpc_id(), 9u);
    // The moved-from context gave its reference away, so destroying it releases nothing a second
    // time.
    EXPECT_EQ(assigned.security(), nullptr);
    Context target;
    target = std::move(moved);
    EXPECT_EQ(target.deadline(), deadline);
  }
  // However many contexts shared them, the one security object and the one statistics object are
  // each destroyed exactly once.
  EXPECT_EQ(security_deleted.load(), 1);
  EXPECT_EQ(stats_deleted.load(), 1);
}

TEST(ContextTest, BuilderReplacesOnlyWhatIsSet) {
  std::atomic<int> security_deleted{0}, stats_deleted{0};
  const absl::Time deadline = absl::Now() + absl::Hours(3);
  Context base = MakeContext(4, nullptr, new CountedStats(&stats_deleted), &security_deleted,
                             deadline);
  {
    // With nothing set, the builder passes on the base's values, sharing its security object.
    ContextBuilder same(base);
    std::unique_ptr<Context> built = same.Build();
    EXPECT_EQ(built->rpc_id(), 4u);
    EXPECT_EQ(built->security(), base.security());
    EXPECT_EQ(built->deadline(), deadline);
  }
  {
    TraceContext trace;
    trace.set_rpc_id(8);
    ContextBuilder builder(base);
    builder.set_trace_context(trace);
    builder.set_deadline(absl::UnixEpoch());
    builder.adopt_security_context(new CountedSecurity(&security_deleted));
    // Replacing the security object destroys the adopted one at once, since the builder held its
    // only reference.
    builder.set_security_context(std::make_unique<CountedSecurity>(&security_deleted));
    EXPECT_EQ(security_deleted.load(), 1);  // the first one was replaced
    Context built = builder.BuildValue();
    EXPECT_EQ(built.rpc_id(), 8u);
    EXPECT_EQ(built.deadline(), absl::UnixEpoch());
    EXPECT_NE(built.security(), nullptr);
    EXPECT_NE(built.security(), base.security());
  }
  // The second object went with the built context and the builder; the base's own is still alive,
  // so the total is 2 and not 3.
  EXPECT_EQ(security_deleted.load(), 2);
  {
    // A builder that never builds must still release what it adopted, which raises the total to 3.
    ContextBuilder unused(base);
    unused.adopt_security_context(new CountedSecurity(&security_deleted));
  }
  EXPECT_EQ(security_deleted.load(), 3);
}

TEST(ContextTest, ReadingWithoutAllocatingCreatesNothing) {
  // A new thread is used because earlier tests have already given the main thread a context.
  std::thread([] {
    EXPECT_EQ(CurrentThreadStatus(), nullptr);
    EXPECT_EQ(CurrentTraceContextNoAlloc(), nullptr);
    EXPECT_EQ(GetVandrelRootIdentifierSignalSafe(), nullptr);
    // Asked again to show that the root query above did not create a context as a side effect.
    EXPECT_EQ(CurrentTraceContextNoAlloc(), nullptr);
    // Setting a status needs somewhere to store it, so this is the first call here that creates
    // the thread's context.
    SetCurrentThreadStatus("now");
    EXPECT_NE(CurrentTraceContextNoAlloc(), nullptr);
    EXPECT_STREQ(CurrentThreadStatus(), "now");
    EXPECT_EQ(GetVandrelRootIdentifierSignalSafe(), nullptr);
  }).join();
}

TEST(ContextTest, BackgroundContextIsSharedAndEmpty) {
  EXPECT_EQ(&BackgroundContext(), &BackgroundContext());
  EXPECT_EQ(BackgroundContext().rpc_id(), 0u);
  EXPECT_EQ(BackgroundContext().security(), nullptr);
  EXPECT_EQ(BackgroundContext().deadline(), absl::InfiniteFuture());
}

TEST(ContextTest, StatisticsEntryPointsAnswerNothing) {
  std::atomic<int> deleted{0};
  WithVandrelHandle scope(VandrelHandle::Adopt(new CountedStats(&deleted)));
  EXPECT_EQ(GetVandrelRootIdentifierSignalSafe(), nullptr);
  // The root query takes a temporary copy of the handle; a count of 1 shows that it was released.
  EXPECT_EQ(VandrelAccess::GetCurrentHandle()->get()->ref_count(), 1);
  stats_vandrel::RootInfo info;
  EXPECT_EQ(stats_vandrel::weak::GetRootInfoSignalSafe(&info), nullptr);
  EXPECT_TRUE(stats_vandrel::weak::GetVandrelHandleForMemoryStats().empty());
}

TEST(ProfileDeathTest, DestroyingThroughTheInterfaceEndsTheProcess) {
  struct EmptyProfile : Profile {
    void Iterate(void*, Callback) const override {}
  };
  // The statement runs in a child process, so the test process itself survives; the text is
  // matched against what the child prints on dying.
  EXPECT_DEATH(
      {
        Profile* profile = new EmptyProfile;
        EXPECT_EQ(profile->period(), 0);
        delete profile;
      },
      "never destroyed");
}

}  // namespace
}  // namespace base
