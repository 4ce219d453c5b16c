// Records the order in which the process runtime's load-time initialisers
// run in a program that links the library statically (whole archive), by
// reading the executable's initialiser array, and checks it.
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "absl/debugging/symbolize.h"
#include "absl/strings/match.h"
#include "gtest/gtest.h"

extern "C" {
// Bounds of the initialiser array, defined by the linker for executables.
extern void (*__init_array_start[])(int, char**, char**) __attribute__((weak));
extern void (*__init_array_end[])(int, char**, char**) __attribute__((weak));
}

namespace {

// The source files whose static initialisers run, in the order they run.
std::vector<std::string> RecordedLoadOrder() {
  static const char kPrefix[] = "_GLOBAL__sub_I_";
  std::vector<std::string> files;
  for (auto* entry = __init_array_start; entry != __init_array_end; ++entry) {
    char name[1024];
    if (!absl::Symbolize(reinterpret_cast<void*>(*entry), name, sizeof(name))) continue;
    if (absl::StartsWith(name, kPrefix)) files.push_back(name + sizeof(kPrefix) - 1);
  }
  return files;
}

struct Group {
  const char* what;
  std::vector<std::string> files;
};

TEST(LoadOrderTest, RuntimeInitialisersRunInTheirOrder) {
  ASSERT_NE(__init_array_start, nullptr);
  const std::vector<std::string> order = RecordedLoadOrder();
  std::string recorded;
  for (const std::string& file : order) recorded += file + " ";
  std::printf("load order: %s\n", recorded.c_str());

  // Start-up module, initialiser registry, profiler, failure module.
  const Group groups[] = {
      {"start-up", {"change_root_and_user.cc", "early_call_check.cc", "init_quenfor.cc"}},
      {"initialiser registry", {"quenfor_initializer.cc"}},
      {"profiler", {"cpu_profiler.cc"}},
      {"failure module", {"debugger.cc", "failure_callbacks.cc"}},
  };
  int previous_last = -1;
  const char* previous = "the start";
  for (const Group& group : groups) {
    int first = static_cast<int>(order.size());
    int last = -1;
    for (const std::string& file : group.files) {
      const auto it = std::find(order.begin(), order.end(), file);
      ASSERT_NE(it, order.end()) << file << " has no load-time initialiser";
      const int at = static_cast<int>(it - order.begin());
      first = std::min(first, at);
      last = std::max(last, at);
    }
    EXPECT_GT(first, previous_last) << group.what << " runs before " << previous << ": "
                                    << recorded;
    previous_last = last;
    previous = group.what;
  }
}

TEST(LoadOrderTest, LoadingArmsNoProfilingTimerOrHandler) {
  for (int signal_number : {SIGPROF, SIGALRM}) {
    struct sigaction current;
    ASSERT_EQ(sigaction(signal_number, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL) << signal_number;
  }
  for (int timer : {ITIMER_PROF, ITIMER_REAL}) {
    struct itimerval value;
    ASSERT_EQ(getitimer(timer, &value), 0);
    EXPECT_EQ(value.it_value.tv_sec, 0);
    EXPECT_EQ(value.it_value.tv_usec, 0);
    EXPECT_EQ(value.it_interval.tv_usec, 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  absl::InitializeSymbolizer(argv[0]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
