/*
 * Runs the profiler end to end through its free functions: start it, burn CPU until ticks arrive,
 * stop it, then inspect what was collected. One test reads the result back from a file with a
 * small parser; others walk the in-memory profile through a callback. The start and stop calls act
 * on one process-wide profiler, so a test must stop what it started before the next can start. Two
 * cases that need a process without earlier profiling run their body in a death-test child and
 * report through its exit code.
 */
#include "base/profiler/cpu_profiler.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "absl/base/attributes.h"
#include "absl/base/optimization.h"
#include "base/current_stack_trace.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

// Starting a profile is all a program does: it claims the signal and
// starts the timer itself.
class CpuProfilerTest : public testing::Test {
 protected:
  // Must run before a profile is started. At 1000 ticks per second the period is 1000000 / 1000 =
  // 1000 microseconds, the value the file test expects in the header.
  static void SetUpTestSuite() { setenv("CPUPROFILE_FREQUENCY", "1000", 1); }
};

int32_t SamplesGathered() {
  ProfilerState state;
  ProfilerGetCurrentState(&state);
  return state.samples_gathered;
}

// CPU work until the profiler has seen at least one tick.
void BusyUntilSampled() {
  // The volatile sink keeps the compiler from dropping the inner loop, which is what consumes the
  // CPU time that makes ticks arrive.
  volatile uint64_t sink = 0;
  // There is no time limit: with no profile running the count stays at zero and the loop does not
  // end. Callers therefore assert that the start succeeded first.
  for (uint64_t i = 0; SamplesGathered() < 1; ++i) {
    for (int j = 0; j < 10000; ++j) sink = sink + i * j;
    sched_yield();
  }
}

// The process id keeps test processes that run at the same time apart: without TEST_TMPDIR, name
// "p" in process 42 gives "/tmp/p.42".
std::string TempPath(const char* name) {
  const char* dir = getenv("TEST_TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name + "." +
         std::to_string(getpid());
}

std::string ExecutablePath() {
  char path[4096];
  // readlink() does not terminate the string, so the result is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

struct Record {
  uint64_t count;
  std::vector<uint64_t> stack;
};

// Parses a profile file: the header's period, the records and the text
// after the trailer.
struct ParsedProfile {
  uint64_t period = 0;
  std::vector<Record> records;
  std::string map_text;
};

ParsedProfile ReadProfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Word `index` of the file, or 0 when it lies beyond the end, so the header checks can run on a
  // file that is too short.
  auto word = [&](size_t index) {
    uint64_t w = 0;
    if ((index + 1) * 8 <= bytes.size()) memcpy(&w, bytes.data() + index * 8, 8);
    return w;
  };
  ParsedProfile profile;
  // The smallest profile has five header words and three trailer words, 64 bytes.
  EXPECT_GE(bytes.size(), 8u * 8);
  EXPECT_EQ(word(0), 0u);
  EXPECT_EQ(word(1), 3u);
  EXPECT_EQ(word(2), 0u);
  profile.period = word(3);
  EXPECT_EQ(word(4), 0u);
  size_t at = 5;
  // The trailer 0, 1, 0 has the shape of a record with count 0, which no real record has. The size
  // test also ends the loop when the trailer is absent.
  while ((at + 3) * 8 <= bytes.size() && !(word(at) == 0 && word(at + 1) == 1 && word(at + 2) == 0)) {
    Record record{word(at), {}};
    const uint64_t depth = word(at + 1);
    EXPECT_GE(record.count, 1u);
    EXPECT_GE(depth, 1u);
    EXPECT_LE(depth, 64u);
    // The expectations above don't stop the function, so a bad depth has to be caught here before
    // it is used for reading and advancing.
    if (depth < 1 || depth > 64 || (at + 2 + depth) * 8 > bytes.size()) {
      ADD_FAILURE() << "record at word " << at << " runs past the file";
      return profile;
    }
    for (uint64_t i = 0; i < depth; ++i) record.stack.push_back(word(at + 2 + i));
    profile.records.push_back(record);
    // A record at word 5 with depth 3 has its stack in words 7 to 9, and the next record starts at
    // word 10.
    at += 2 + depth;
  }
  // The text starts after the three trailer words. The clamp matters when no trailer was found,
  // since substr() throws for a start beyond the end.
  profile.map_text = bytes.substr(std::min(bytes.size(), (at + 3) * 8));
  return profile;
}

TEST_F(CpuProfilerTest, ProfileOfABusyLoopParsesBack) {
  const std::string path = TempPath("cpu_profiler_test");
  ASSERT_TRUE(ProfilerStart(path.c_str()));
  // A second start must be refused while the first profile is running, and must leave that one
  // intact.
  EXPECT_FALSE(ProfilerStart(path.c_str()));
  EXPECT_TRUE(ProfilingIsEnabledForAllThreads());
  ProfilerState state;
  ProfilerGetCurrentState(&state);
  EXPECT_TRUE(state.enabled);
  EXPECT_EQ(state.profile_name, path);
  EXPECT_GT(state.start_time, 0);
  BusyUntilSampled();
  ProfilerGetCurrentState(&state);
  EXPECT_EQ(state.lost_entries, 0);
  EXPECT_EQ(state.lost_samples, 0);
  // Stopping is what writes the file, so it has to come before ReadProfile().
  ProfilerStop();
  EXPECT_FALSE(ProfilingIsEnabledForAllThreads());

  const ParsedProfile profile = ReadProfile(path);
  unlink(path.c_str());
  EXPECT_EQ(profile.period, 1000u);
  uint64_t samples = 0;
  size_t deepest = 0;
  for (const Record& record : profile.records) {
    samples += record.count;
    deepest = std::max(deepest, record.stack.size());
  }
  EXPECT_GE(samples, 1u);
  // Every sample was taken under this test's body, well inside main().
  EXPECT_GT(deepest, 1u);
  EXPECT_NE(profile.map_text.find(ExecutablePath()), std::string::npos) << profile.map_text;
}

// Three nested functions that each keep their frame: the innermost spins
// until the profiler has taken enough samples.
ABSL_ATTRIBUTE_NOINLINE void BusyInner(int32_t samples) {
  volatile uint64_t sink = 0;
  for (uint64_t i = 0; SamplesGathered() < samples; ++i) {
    for (int j = 0; j < 10000; ++j) sink = sink + i * j;
  }
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
}

ABSL_ATTRIBUTE_NOINLINE void BusyMiddle(int32_t samples) {
  BusyInner(samples);
  // Keeps the call above from becoming a jump that reuses this frame, which would remove this
  // function from the sampled stacks.
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
}

ABSL_ATTRIBUTE_NOINLINE void BusyOuter(int32_t samples) {
  BusyMiddle(samples);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
}

TEST_F(CpuProfilerTest, SamplesCarryTheWholeCallChain) {
  ASSERT_TRUE(ProfilerStartCollecting(nullptr));
  BusyOuter(10);
  std::unique_ptr<base::ProfileData::CpuProfile> profile(ProfilerStopCollecting());
  ASSERT_NE(profile, nullptr);
  std::vector<std::vector<const void*>> stacks;
  // Iterate() takes a plain function pointer, so the lambda can't capture and gets the vector
  // through `context`.
  profile->Iterate(&stacks, [](void* context, const base::ProfileData::CpuProfile::Entry& e) {
    static_cast<std::vector<std::vector<const void*>>*>(context)->emplace_back(
        e.stack, e.stack + e.depth);
  });
  ASSERT_FALSE(stacks.empty());
  // Slot 0 is the interrupted instruction; the rest are return addresses.
  int chains = 0;
  std::string seen;
  for (const std::vector<const void*>& stack : stacks) {
    // Looks for BusyMiddle directly followed by its caller BusyOuter. A tick inside BusyInner
    // itself matches at i = 1; a tick in something BusyInner called matches further on.
    for (size_t i = 1; i + 1 < stack.size(); ++i) {
      if (testing::Matches(testing::HasSubstr("BusyMiddle"))(base::SymbolOfCall(stack[i])) &&
          testing::Matches(testing::HasSubstr("BusyOuter"))(base::SymbolOfCall(stack[i + 1]))) {
        ++chains;
        // A stack counts once, however often the pair occurs in it.
        break;
      }
    }
    seen += std::to_string(stack.size()) + ":";
    for (size_t i = 1; i < stack.size() && i < 6; ++i) seen += " " + base::SymbolOfCall(stack[i]);
    seen += "\n";
  }
  EXPECT_GE(chains, 1) << seen;
}

TEST(CpuProfilerFreshProcessTest, StartFailsWithAReasonWhenTheSignalIsTaken) {
  // The threadsafe style runs the test binary anew for the child, so profiling done by earlier
  // tests doesn't carry over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct sigaction other = {};
        other.sa_handler = [](int) {};
        sigaction(SIGPROF, &other, nullptr);
        const bool refused = !ProfilerStartCollecting(nullptr) && !ProfilingIsEnabledForAllThreads();
        exit(refused ? 0 : 1);
      },
      testing::ExitedWithCode(0), "Not profiling: the profiling signal has a handler of its own");
}

TEST_F(CpuProfilerTest, CollectsInMemoryWithAFilter) {
  // Static because the filter captures nothing, and atomic because it is updated in signal
  // context.
  static std::atomic<int> filter_calls{0};
  ProfilerOptions options{[](void* arg) -> int {
                            filter_calls.fetch_add(1);
                            return *static_cast<int*>(arg);
                          },
                          nullptr};
  int accept = 1;
  options.filter_in_thread_arg = &accept;
  ASSERT_TRUE(ProfilerStartCollecting(&options));
  // Starting again is refused for in-memory collection too.
  EXPECT_FALSE(ProfilerStartCollecting(&options));
  BusyUntilSampled();
  std::unique_ptr<base::ProfileData::CpuProfile> profile(ProfilerStopCollecting());
  ASSERT_NE(profile, nullptr);
  EXPECT_GE(filter_calls.load(), 1);
  int64_t samples = 0;
  profile->Iterate(&samples, [](void* context, const base::ProfileData::CpuProfile::Entry& e) {
    *static_cast<int64_t*>(context) += e.count;
  });
  EXPECT_GE(samples, 1);
  // The first stop handed the profile over, so nothing is left to return.
  EXPECT_EQ(ProfilerStopCollecting(), nullptr);
}

TEST(CpuProfilerFreshProcessTest, StoppingBeforeStartingOnlyWarns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The state is filled with 0xff beforehand, so the zeros checked afterwards must have been
  // written by the call and can't be leftovers.
  EXPECT_EXIT(
      {
        ProfilerState state;
        memset(&state, 0xff, sizeof(state));
        ProfilerGetCurrentState(&state);
        ProfilerStop();
        const bool zero = !state.enabled && state.samples_gathered == 0 &&
                          state.start_time == 0 && state.profile_name[0] == '\0';
        exit(zero && ProfilerStopCollecting() == nullptr && !ProfilingIsEnabledForAllThreads()
                 ? 0
                 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
