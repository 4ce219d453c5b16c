/*
 * Checks two small callback facilities through their public functions: the one-shot default of
 * Closure, and the registry that maps a std::type_index to a log filter. The registry tests walk
 * one type through register, apply, erase and register again, then let several threads change it
 * at once. The parameterized death tests cover misuse that must end the process. The registry is
 * shared by the whole process, so each ordinary test erases what it registered before its local
 * filter goes out of scope.
 */
#include <functional>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "base/callback/closure.h"
#include "base/callback/rpc_log_filter.h"
#include "gtest/gtest.h"

namespace {

struct TypeA {};
struct TypeB {};
struct TypeC {};
struct NeverRegistered {};

class Counter : public Closure {
 public:
  void Run() override { ++runs; }
  int runs = 0;
};

TEST(ClosureTest, OneShotByDefault) {
  Counter counter;
  Closure& closure = counter;
  EXPECT_FALSE(closure.IsRepeatable());
  // Returning at all is the check: an override that rejects one-shot callbacks would end the
  // process here.
  closure.CheckIsRepeatable();
  closure.Run();
  EXPECT_EQ(counter.runs, 1);
}

struct FilterCalls {
  int calls = 0;
  const rpc::Message* last = nullptr;
};

bool RecordAndAccept(void* context, const rpc::Message* message) {
  auto* calls = static_cast<FilterCalls*>(context);
  ++calls->calls;
  calls->last = message;
  return true;
}

// The result may only be compared or stored, never dereferenced, because it really points at an
// int. RecordAndAccept keeps to that.
const rpc::Message* FakeMessage(int* storage) {
  return reinterpret_cast<const rpc::Message*>(storage);
}

TEST(RpcLogFilterTest, RegisterApplyEraseAndRegisterAgain) {
  FilterCalls calls;
  rpc::FilterCallbackCallerInternal filter{&calls, &RecordAndAccept};
  int storage = 0;
  const std::type_index type(typeid(TypeA));
  EXPECT_FALSE(rpc::HasLogFilterInternal(type));
  EXPECT_FALSE(rpc::ApplyLogFilterInternal(type, FakeMessage(&storage)));
  EXPECT_EQ(calls.calls, 0);

  rpc::SetLogFilterInternal(type, &filter);
  EXPECT_TRUE(rpc::HasLogFilterInternal(type));
  EXPECT_FALSE(rpc::HasLogFilterInternal(std::type_index(typeid(TypeB))));
  EXPECT_TRUE(rpc::ApplyLogFilterInternal(type, FakeMessage(&storage)));
  EXPECT_EQ(calls.calls, 1);
  EXPECT_EQ(calls.last, FakeMessage(&storage));

  rpc::EraseFilterOrDieInternal(type);
  EXPECT_FALSE(rpc::HasLogFilterInternal(type));
  EXPECT_FALSE(rpc::ApplyLogFilterInternal(type, FakeMessage(&storage)));
  // Still 1 from the call before the erase, which shows that the filter was not invoked again.
  EXPECT_EQ(calls.calls, 1);

  rpc::SetLogFilterInternal(type, &filter);
  EXPECT_TRUE(rpc::HasLogFilterInternal(type));
  rpc::EraseFilterOrDieInternal(type);
}

// Each writer owns one type, so its 200 set and erase pairs cannot collide with another writer's.
// An update lost between threads would end the process in a later set or erase, or leave one of
// the four types missing at the end.
TEST(RpcLogFilterTest, ConcurrentWritersAndReadersKeepEveryChange) {
  constexpr int kTypes = 4;
  const std::type_index types[kTypes] = {typeid(int), typeid(long), typeid(short),
                                         typeid(char)};
  FilterCalls calls;
  rpc::FilterCallbackCallerInternal filter{&calls, &RecordAndAccept};
  std::vector<std::thread> threads;
  for (int t = 0; t < kTypes; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        rpc::SetLogFilterInternal(types[t], &filter);
        rpc::EraseFilterOrDieInternal(types[t]);
      }
      rpc::SetLogFilterInternal(types[t], &filter);
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 2000; ++i) (void)rpc::HasLogFilterInternal(types[i % kTypes]);
  });
  for (std::thread& thread : threads) thread.join();
  for (const std::type_index& type : types) {
    EXPECT_TRUE(rpc::HasLogFilterInternal(type));
    rpc::EraseFilterOrDieInternal(type);
  }
}

struct MisuseCase {
  // Becomes the test name suffix, so it must be unique and hold only characters gtest accepts.
  const char* name;
  std::function<void()> misuse;
  const char* message;
};

// gtest runs suites whose names end in DeathTest first, so these fork before the test above starts
// threads.
class CallbackMisuseDeathTest : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(CallbackMisuseDeathTest, EndsTheProcess) {
  // The message is a regular expression matched against stderr, hence the escaped parentheses and
  // dots in the cases.
  EXPECT_DEATH(GetParam().misuse(), GetParam().message);
}

// The null context is never used, since no case applies the filter.
rpc::FilterCallbackCallerInternal misuse_filter{nullptr, &RecordAndAccept};

INSTANTIATE_TEST_SUITE_P(
    Cases, CallbackMisuseDeathTest,
    ::testing::Values(
        MisuseCase{"OneShotUsedAsRepeatable",
                   [] { CallbackUtils_::FailIsRepeatable("Closure"); },
                   "A Closure made with NewCallback\\(\\) is not a repeatable callback!"},
        MisuseCase{"RegisteredTwice",
                   [] {
                     // Runs in the death test's child process, so this TypeC entry does not reach
                     // the ErasedTwice case.
                     rpc::SetLogFilterInternal(typeid(TypeC), &misuse_filter);
                     rpc::SetLogFilterInternal(typeid(TypeC), &misuse_filter);
                   },
                   "Filter for .*TypeC.* is already registered\\."},
        MisuseCase{"ErasedWithoutRegistration",
                   [] { rpc::EraseFilterOrDieInternal(typeid(NeverRegistered)); },
                   "Filter for .*NeverRegistered.* is not currently registered\\."},
        MisuseCase{"ErasedTwice",
                   [] {
                     rpc::SetLogFilterInternal(typeid(TypeC), &misuse_filter);
                     rpc::EraseFilterOrDieInternal(typeid(TypeC));
                     rpc::EraseFilterOrDieInternal(typeid(TypeC));
                   },
                   "Filter for .*TypeC.* is not currently registered\\."}),
    [](const ::testing::TestParamInfo<MisuseCase>& info) { return info.param.name; });

}  // namespace
