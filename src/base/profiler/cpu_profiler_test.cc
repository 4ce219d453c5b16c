#include "base/profiler/cpu_profiler.h"

#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "gtest/gtest.h"

namespace {

class CpuProfilerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    base::profile_handler_internal::AllowSignalHandlerForTesting();
    setenv("CPUPROFILE_FREQUENCY", "1000", 1);
    ProfilerRegisterThread();
  }
};

int32_t SamplesGathered() {
  ProfilerState state;
  ProfilerGetCurrentState(&state);
  return state.samples_gathered;
}

// CPU work until the profiler has seen at least one tick.
void BusyUntilSampled() {
  volatile uint64_t sink = 0;
  for (uint64_t i = 0; SamplesGathered() < 1; ++i) {
    for (int j = 0; j < 10000; ++j) sink = sink + i * j;
    sched_yield();
  }
}

std::string TempPath(const char* name) {
  const char* dir = getenv("TEST_TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name + "." +
         std::to_string(getpid());
}

std::string ExecutablePath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

TEST_F(CpuProfilerTest, ProfileOfABusyLoopParsesBack) {
  const std::string path = TempPath("cpu_profiler_test");
  ASSERT_TRUE(ProfilerStart(path.c_str()));
  EXPECT_FALSE(ProfilerStart(path.c_str()));
  EXPECT_TRUE(ProfilingIsEnabledForAllThreads());
  ProfilerState state;
  ProfilerGetCurrentState(&state);
  EXPECT_TRUE(state.enabled);
  EXPECT_EQ(state.profile_name, path);
  EXPECT_GT(state.start_time, 0);
  BusyUntilSampled();
  ProfilerStop();
  EXPECT_FALSE(ProfilingIsEnabledForAllThreads());

  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path.c_str());
  auto word = [&](size_t index) {
    uint64_t w = 0;
    if ((index + 1) * 8 <= bytes.size()) memcpy(&w, bytes.data() + index * 8, 8);
    return w;
  };
  ASSERT_GE(bytes.size(), 8u * 8);
  EXPECT_EQ(word(0), 0u);
  EXPECT_EQ(word(1), 3u);
  EXPECT_EQ(word(2), 0u);
  EXPECT_EQ(word(3), 1000u);
  EXPECT_EQ(word(4), 0u);

  size_t at = 5;
  uint64_t samples = 0;
  int records = 0;
  while (!(word(at) == 0 && word(at + 1) == 1 && word(at + 2) == 0)) {
    const uint64_t count = word(at);
    const uint64_t depth = word(at + 1);
    ASSERT_GE(count, 1u);
    ASSERT_GE(depth, 1u);
    ASSERT_LE(depth, 64u);
    ASSERT_LE((at + 2 + depth) * 8, bytes.size());
    samples += count;
    ++records;
    at += 2 + depth;
  }
  EXPECT_GE(records, 1);
  EXPECT_GE(samples, 1u);
  const std::string map_text = bytes.substr((at + 3) * 8);
  EXPECT_NE(map_text.find(ExecutablePath()), std::string::npos) << map_text;
}

TEST_F(CpuProfilerTest, CollectsInMemoryWithAFilter) {
  static std::atomic<int> filter_calls{0};
  ProfilerOptions options{[](void* arg) -> int {
                            filter_calls.fetch_add(1);
                            return *static_cast<int*>(arg);
                          },
                          nullptr};
  int accept = 1;
  options.filter_in_thread_arg = &accept;
  ASSERT_TRUE(ProfilerStartCollecting(&options));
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
  EXPECT_EQ(ProfilerStopCollecting(), nullptr);
}

TEST(CpuProfilerFreshProcessTest, StoppingBeforeStartingOnlyWarns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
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
