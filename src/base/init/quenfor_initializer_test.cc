/*
 * Exercises the registry through initialisers registered at namespace scope, whose bodies append
 * to a shared log that the tests compare with the expected order. An initialiser that has run
 * stays done for the whole process, so the tests use separate types or names instead of resetting
 * anything. The fatal cases run their failing statement in a death-test child.
 */
#include "base/init/quenfor_initializer.h"

#include <string>
#include <thread>
#include <vector>

#include "absl/synchronization/notification.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

// The vector has no lock; in the threaded test, the registry's waiting and the final join() keep
// the accesses apart.
std::vector<std::string>& Ran() {
  static auto* ran = new std::vector<std::string>;
  return *ran;
}

}  // namespace

// "b" names its dependency "a" before "a" is constructed.
REGISTER_INITIALIZER_DEPENDENCY(deps_first, b, a);
REGISTER_INITIALIZER(deps_first, b, Ran().push_back("deps_first.b"));
REGISTER_INITIALIZER(deps_first, a, Ran().push_back("deps_first.a"));

// Registered as b, then a, so that the expected a, b order can come only from sorting by name.
REGISTER_INITIALIZER(by_name, b, Ran().push_back("by_name.b"));
REGISTER_INITIALIZER(by_name, a, Ran().push_back("by_name.a"));

std::set<absl::string_view> running_during_probe;
REGISTER_MODULE_INITIALIZER(registry_test_probe,
                            QuenforInitializerGetModuleRunning(&running_during_probe));

// Running this type ends the process, so it is touched only inside a death test.
REGISTER_INITIALIZER_DEPENDENCY(cycle, x, y);
REGISTER_INITIALIZER_DEPENDENCY(cycle, y, x);
REGISTER_INITIALIZER(cycle, x, {});
REGISTER_INITIALIZER(cycle, y, {});

namespace {

absl::Notification* other_thread_started = new absl::Notification;
std::thread* other_thread = nullptr;

}  // namespace

// The body of `outer` names the object of `inner`, which is defined further down.
DECLARE_INITIALIZER(nested, inner);
REGISTER_INITIALIZER(nested, outer, {
  Ran().push_back("nested.outer");
  // Another thread asking for the same type must wait for this run.
  other_thread = new std::thread([] {
    // Sent before the call that blocks. If `outer` waited for this thread to finish instead, both
    // would hang, since the thread cannot proceed until the run of `outer` ends.
    other_thread_started->Notify();
    QuenforInitializer::RunInitializers(QuenforInitializer::LiteralTag(), "nested");
    Ran().push_back("nested.other_thread_done");
  });
  other_thread_started->WaitForNotification();
  QUENFOR_INITIALIZER_OBJECT(nested, inner).Require();
  Ran().push_back("nested.outer_done");
});
REGISTER_INITIALIZER(nested, inner, Ran().push_back("nested.inner"));

namespace {

using testing::ElementsAre;

class QuenforInitializerTest : public testing::Test {
 protected:
  // Clears only the log; the done flags of the initialisers persist between tests.
  void SetUp() override { Ran().clear(); }
};

TEST_F(QuenforInitializerTest, DependenciesRunFirstAndEachRunsOnce) {
  QuenforInitializer::RunInitializers(QuenforInitializer::LiteralTag(), "deps_first");
  // Both this call and the Require() below find the work done, so the log must still hold two
  // entries.
  QuenforInitializer::RunInitializers(QuenforInitializer::LiteralTag(), "deps_first");
  QUENFOR_INITIALIZER_OBJECT(deps_first, b).Require();
  EXPECT_THAT(Ran(), ElementsAre("deps_first.a", "deps_first.b"));
  EXPECT_TRUE(QUENFOR_INITIALIZER_OBJECT(deps_first, a).done());
}

TEST_F(QuenforInitializerTest, RunsInNameOrder) {
  QuenforInitializer::RunInitializers(QuenforInitializer::LiteralTag(), "by_name");
  EXPECT_THAT(Ran(), ElementsAre("by_name.a", "by_name.b"));
}

TEST_F(QuenforInitializerTest, UnknownTypeDoesNothing) {
  QuenforInitializer::RunInitializers(QuenforInitializer::LiteralTag(), "no_such_type");
  EXPECT_TRUE(Ran().empty());
}

TEST_F(QuenforInitializerTest, ReportsTheRunningModuleOnlyWhileItRuns) {
  // The stale entry shows that the output set is replaced, not added to.
  std::set<absl::string_view> running = {"stale"};
  QuenforInitializerGetModuleRunning(&running);
  EXPECT_TRUE(running.empty());
  REQUIRE_MODULE_INITIALIZED(registry_test_probe);
  EXPECT_THAT(running_during_probe, ElementsAre("registry_test_probe"));
  QuenforInitializerGetModuleRunning(&running);
  EXPECT_TRUE(running.empty());
}

TEST_F(QuenforInitializerTest, RequireInsideARunRunsAtOnceWhileOtherThreadsWait) {
  // The run of `outer` holds depth 1, and requiring `inner` on the same thread raises it to 2
  // without waiting. The other thread gets through only at depth 0, finds both done and logs last.
  QUENFOR_INITIALIZER_OBJECT(nested, outer).Require();
  other_thread->join();
  EXPECT_THAT(Ran(), ElementsAre("nested.outer", "nested.inner", "nested.outer_done",
                                 "nested.other_thread_done"));
}

// Name order starts with x, which activates y, which asks for x again; hence the message names x.
TEST(QuenforInitializerDeathTest, CycleNamesTheInitializerFirstMetActive) {
  EXPECT_DEATH(QuenforInitializer::RunInitializers(QuenforInitializer::LiteralTag(), "cycle"),
               "Cycle involving initializer 'x'of type cycle");
}

void Nothing() {}

TEST(QuenforInitializerDeathTest, DuplicatesAreFatal) {
  // The statics are constructed only in the child process, so the parent's registry never sees the
  // duplicate.
  EXPECT_DEATH(
      {
        static QuenforInitializer first(QuenforInitializer::LiteralTag(), "dup", "same", Nothing);
        static QuenforInitializer second(QuenforInitializer::LiteralTag(), "dup", "same", Nothing);
      },
      "There is more than one initializer with name 'same'");
}

TEST(QuenforInitializerDeathTest, RunningBeforeConstructionIsFatal) {
  // Only named as a dependency: its object is never constructed.
  alignas(QuenforInitializer) static char storage[sizeof(QuenforInitializer)];
  // Static storage is zeroed, so the cycle check reads an inactive object and the run gets as far
  // as the construction check.
  auto* unconstructed = reinterpret_cast<QuenforInitializer*>(storage);
  // Static because the registry keeps the object's address after the test body returns.
  static QuenforInitializer dependent(QuenforInitializer::LiteralTag(), "early", "dependent",
                                      Nothing);
  static QuenforInitializer::DependencyRegisterer edge(
      QuenforInitializer::LiteralTag(), "early", "dependent", &dependent,
      QuenforInitializer::Dependency{"missing", unconstructed});
  EXPECT_DEATH(QuenforInitializer::RunInitializers(QuenforInitializer::LiteralTag(), "early"),
               "before it has been registered");
}

}  // namespace
