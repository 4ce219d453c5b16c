#include "base/limits/resource_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "base/limits/physical_memory_limit.h"
#include "base/limits/section_classifier.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using program_image_remapper::classification::ClassifySection;
using program_image_remapper::classification::MemoryImportance;
using program_image_remapper::classification::Section;
using testing::HasSubstr;
using testing::MatchesRegex;

class RecordingMLock : public MLockWrapper {
 public:
  explicit RecordingMLock(int fail_with = 0) : fail_with_(fail_with) {}
  int MLock(void* address, size_t length) override {
    calls.emplace_back(reinterpret_cast<uintptr_t>(address), length);
    if (fail_with_ == 0) return 0;
    errno = fail_with_;
    return -1;
  }
  std::vector<std::pair<uintptr_t, size_t>> calls;

 private:
  int fail_with_;
};

TEST(ResourceLimitsTest, MlockStyles) {
  for (const char* valid : {"", "none", "all", "startup", "executable", "executable-hot",
                            "executable-all"}) {
    EXPECT_TRUE(internal::IsValidMlockStyle(valid)) << valid;
  }
  // Matching is exact: a different case, a trailing dash, a leading space or a bare "hot" is
  // refused.
  for (const char* invalid : {"ALL", "executable-", " none", "hot"}) {
    EXPECT_FALSE(internal::IsValidMlockStyle(invalid)) << invalid;
  }
}

TEST(ResourceLimitsTest, ClassifiesSections) {
  struct Case {
    const char* name;
    MemoryImportance importance;
  };
  // "_cold" is exactly the five-character suffix and counts as cold, while "cold" lacks the
  // underscore and falls through to kDefault. ".text.foo_cold" shows that the suffix matters
  // whatever comes before it.
  const Case cases[] = {
      {"_cold", MemoryImportance::kUnimportant},
      {".text.foo_cold", MemoryImportance::kUnimportant},
      {"cold", MemoryImportance::kDefault},
      {".text.unlikely", MemoryImportance::kUnimportant},
      {".eh_frame_hdr", MemoryImportance::kUnimportant},
      {".text", MemoryImportance::kHot},
      {"quenfor_malloc", MemoryImportance::kHot},
      {".data", MemoryImportance::kDefault},
      {".note.gnu.build-id", MemoryImportance::kBuildId},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifySection(c.name), c.importance) << c.name;
  // This writes the process-wide flag, so it has to go back to true afterwards; the table above
  // relies on that value for the build-id case.
  program_image_remapper::classification::LockBuildIdForTesting(false);
  EXPECT_EQ(ClassifySection(".note.gnu.build-id"), MemoryImportance::kUnimportant);
  program_image_remapper::classification::LockBuildIdForTesting(true);
}

TEST(ResourceLimitsTest, SortsAndCoalescesSections) {
  using program_image_remapper::classification::SortAndCoalesce;
  // Reduces sections to start and end, so that the comparisons ignore `merge_gap`.
  auto ends = [](const std::vector<Section>& sections) {
    std::vector<std::pair<uintptr_t, uintptr_t>> out;
    for (const Section& s : sections) out.emplace_back(s.start, s.end);
    return out;
  };
  using Ranges = std::vector<std::pair<uintptr_t, uintptr_t>>;
  // Sorted, these are 10-20, 20-30 and 30-40. Each starts exactly where the one before ends, so a
  // gap of 0 is enough to join them.
  EXPECT_EQ(ends(SortAndCoalesce({{30, 40, 0}, {10, 20, 0}, {20, 30, 0}})), (Ranges{{10, 40}}));
  // One unit apart with a gap of 0: 21 is not 20, so both stay.
  EXPECT_EQ(ends(SortAndCoalesce({{10, 20, 0}, {21, 30, 0}})), (Ranges{{10, 20}, {21, 30}}));
  // The distance 24 - 20 = 4 is below the gap of 5, so they merge.
  EXPECT_EQ(ends(SortAndCoalesce({{10, 20, 0}, {24, 30, 5}})), (Ranges{{10, 30}}));
  // The distance 25 - 20 = 5 is not below 5: the gap is an exclusive bound.
  EXPECT_EQ(ends(SortAndCoalesce({{10, 20, 0}, {25, 30, 5}})), (Ranges{{10, 20}, {25, 30}}));
  EXPECT_TRUE(SortAndCoalesce({}).empty());
}

TEST(ResourceLimitsTest, LocksBuildIdSectionsByPage) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // With nothing registered, locking succeeds without a call, and a null `error` is accepted.
  RecordingMLock none;
  EXPECT_TRUE(internal::LockBuildIDPages(&none, nullptr));
  EXPECT_TRUE(none.calls.empty());

  // An invented address: the recording wrapper does no more than store it, so nothing has to be
  // mapped there.
  const uintptr_t base = 1000 * page;
  // The first two sections lie in the same page and must yield one request. The third is a single
  // byte three pages further on, and is expected as a whole page starting at base + 3 * page.
  std::vector<Section> sections = {{base + 16, base + 48, 0}, {base + 64, base + 96, 0},
                                   {base + 3 * page + 8, base + 3 * page + 9, 0}};
  program_image_remapper::classification::SwapElementsForTesting(sections,
                                                                 MemoryImportance::kBuildId);
  // The swap hands back what was registered before, so an empty vector shows that the test started
  // from an empty registry.
  EXPECT_TRUE(sections.empty());
  RecordingMLock recording;
  EXPECT_TRUE(internal::LockBuildIDPages(&recording, nullptr));
  EXPECT_EQ(recording.calls,
            (std::vector<std::pair<uintptr_t, size_t>>{{base, page}, {base + 3 * page, page}}));

  // ENOMEM is 12 on Linux, which is the number the pattern expects in brackets at the end.
  RecordingMLock failing(ENOMEM);
  std::string error;
  EXPECT_FALSE(internal::LockBuildIDPages(&failing, &error));
  EXPECT_THAT(error, MatchesRegex("Could not lock 0x[0-9a-f]+ bytes starting at 0x[0-9a-f]+: "
                                  ".* \\[12\\]"));
  // Two ranges were due, but the first failure ends the work.
  EXPECT_EQ(failing.calls.size(), 1u);

  // The second swap returns the three sections and leaves no build-id entry behind for other
  // tests.
  program_image_remapper::classification::SwapElementsForTesting(sections,
                                                                 MemoryImportance::kBuildId);
  EXPECT_EQ(sections.size(), 3u);
  EXPECT_TRUE(program_image_remapper::classification::GetSections(MemoryImportance::kBuildId)
                  .empty());
}

TEST(ResourceLimitsTest, SectionStartingInALockedPageKeepsItsTailPages) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t base = 1000 * page;
  struct Case {
    std::vector<Section> sections;
    std::vector<std::pair<uintptr_t, size_t>> locked;
  };
  // Expected lengths run from the page of the first start to the last end rounded up to a page. In
  // the first case the end at 2 * page + 8 rounds up to 3 * page, although the second section
  // starts in a page that is already covered. In the second case the end at 2 * page is already a
  // boundary, so the length stays at two pages.
  const Case cases[] = {
      // Starts inside the first page, ends two pages later.
      {{{base + 16, base + 48, 0}, {base + 64, base + 2 * page + 8, 0}}, {{base, 3 * page}}},
      // Contained in the first range: nothing more to lock.
      {{{base + 16, base + 2 * page, 0}, {base + page + 8, base + page + 16, 0}},
       {{base, 2 * page}}},
      // Starts on the page where the last range ends.
      {{{base + 16, base + page, 0}, {base + page + 8, base + 2 * page + 1, 0}},
       {{base, 3 * page}}},
      // A later, separate section is still a range of its own.
      {{{base + 16, base + 48, 0},
        {base + 64, base + page + 8, 0},
        {base + 5 * page, base + 5 * page + 1, 0}},
       {{base, 2 * page}, {base + 5 * page, page}}},
  };
  for (const Case& c : cases) {
    // A copy, because the swap overwrites its argument and the table is const.
    std::vector<Section> sections = c.sections;
    program_image_remapper::classification::SwapElementsForTesting(sections,
                                                                   MemoryImportance::kBuildId);
    RecordingMLock recording;
    EXPECT_TRUE(internal::LockBuildIDPages(&recording, nullptr));
    EXPECT_EQ(recording.calls, c.locked) << "first section ends at +" << c.sections[0].end - base;
    // Must run before the next case, or its sections would be added to these. EXPECT failures do
    // not leave the loop, so this is reached after a mismatch too.
    program_image_remapper::classification::SwapElementsForTesting(sections,
                                                                   MemoryImportance::kBuildId);
  }
}

TEST(ResourceLimitsTest, LocksMappedFilesFromPageStarts) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  RecordingMLock recording;
  // The ranges come from the files mapped into the running test, so their number and addresses
  // vary. The loop therefore checks just alignment and length.
  ASSERT_TRUE(internal::LockPages(internal::MappingType::kHot, &recording, nullptr));
  // Without this, an empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(recording.calls.empty());
  for (const auto& [start, length] : recording.calls) {
    EXPECT_EQ(start % page, 0u);
    EXPECT_GT(length, 0u);
  }

  RecordingMLock failing(ENOMEM);
  std::string error;
  EXPECT_FALSE(internal::LockPages(internal::MappingType::kAll, &failing, &error));
  EXPECT_THAT(error, MatchesRegex("Could not lock page starting at 0x[0-9a-f]+: .* \\[12\\]"));
  // As with build-id pages, the first refusal stops the walk over the mappings.
  EXPECT_EQ(failing.calls.size(), 1u);
}

TEST(ResourceLimitsTest, RealLockingSucceedsOrExplainsWhy) {
  std::string error;
  // The system may refuse to lock memory, for example under a low RLIMIT_MEMLOCK. Either outcome
  // passes, as long as a failure comes with its message.
  if (!LockHotExecutablePages(&error)) {
    EXPECT_THAT(error, HasSubstr("Could not lock page starting at"));
  }
  LockBuildID();  // nothing registered: locks nothing
}

// Limits are set in child processes: they cannot be undone.
class ResourceLimitsChildTest : public testing::Test {
 protected:
  // In this style the child runs the test binary afresh up to the death-test statement instead of
  // continuing from a bare fork, which matters once the parent has threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// True when both the soft and the hard limit equal `expected`, in bytes.
bool AddressSpaceLimitIs(rlim_t expected) {
  struct rlimit r;
  return getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur == expected && r.rlim_max == expected;
}

TEST_F(ResourceLimitsChildTest, VirtualMemoryLimit) {
  struct rlimit before;
  getrlimit(RLIMIT_AS, &before);
  // Zero and negative values mean no limit: the child compares both limits with those read at the
  // start of the test.
  for (int32_t unset : {0, -5}) {
    EXPECT_EXIT(
        {
          absl::SetFlag(&FLAGS_virtual_memory_limit_mb, unset);
          internal::InitResourceLimits();
          struct rlimit after;
          getrlimit(RLIMIT_AS, &after);
          _exit(after.rlim_cur == before.rlim_cur && after.rlim_max == before.rlim_max ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
  // 1 << 20 megabytes of 1 << 20 bytes each make 1 << 40 bytes, large enough for the child to
  // carry on.
  EXPECT_EXIT(
      {
        absl::SetFlag(&FLAGS_virtual_memory_limit_mb, 1 << 20);
        internal::InitResourceLimits();
        _exit(AddressSpaceLimitIs(rlim_t{1} << 40) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ResourceLimitsChildTest, RefusedLimitIsFatal) {
  if (geteuid() == 0) GTEST_SKIP() << "root may raise its own hard limit";
  // Lowers the hard limit to 1 << 44 bytes first, then asks for 1 << 30 megabytes, which is 1 <<
  // 50 = 1125899906842624 bytes. An unprivileged process may not raise its hard limit, so the
  // request is refused and the process must die with that number in its message.
  auto raise_above_hard_limit = [] {
    struct rlimit low;
    low.rlim_cur = low.rlim_max = rlim_t{1} << 44;
    setrlimit(RLIMIT_AS, &low);
    absl::SetFlag(&FLAGS_virtual_memory_limit_mb, 1 << 30);
    internal::InitResourceLimits();
  };
  EXPECT_DEATH(raise_above_hard_limit(),
               "cannot set virtual memory limit to 1125899906842624 bytes: ");
}

TEST(PhysicalMemoryLimitTest, LimitFromMemoryFractionAndProcessId) {
  struct Case {
    int64_t memory;
    double fraction;
    bool vary_by_pid;
    int pid;
    int64_t expected;
  };
  constexpr int64_t kGiB = int64_t{1} << 30;
  // Half of 8 GiB is 4 GiB, which is capped at 2147483647. With `vary_by_pid`, process ids 4, 5, 6
  // and 7 give factors of 1, 0.95, 0.9 and 0.85. The last case shows that the cap comes before the
  // factor: the result is 0.85 of the cap, not of 4 GiB.
  const Case cases[] = {
      {8 * kGiB, 0.5, false, 6, 2147483647},
      {2 * kGiB, 0.5, true, 6, static_cast<int64_t>(0.9 * kGiB)},
      {2 * kGiB, 0.5, true, 4, kGiB},
      {2 * kGiB, 0.5, true, 5, static_cast<int64_t>(0.95 * kGiB)},
      {2 * kGiB, 0.5, true, 7, static_cast<int64_t>(0.85 * kGiB)},
      {8 * kGiB, 0.5, true, 7, static_cast<int64_t>(0.85 * 2147483647.0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::PhysicalMemoryLimitFor(c.memory, c.fraction, c.vary_by_pid, c.pid),
              c.expected)
        << c.memory << " " << c.fraction << " " << c.pid;
  }
}

TEST_F(ResourceLimitsChildTest, PhysicalMemoryLimitIsApplied) {
  EXPECT_GT(GetPhysicalMemoryLimit(), 0);
  // Applied in a child so that the limit does not bind the remaining tests. Even with a fraction
  // of 1.0 the result must not exceed 2147483647.
  EXPECT_EXIT(
      {
        const int result = LimitPhysicalMemory(1.0, false);
        const int64_t limit = GetPhysicalMemoryLimit();
        _exit(result == 0 && limit > 0 && limit <= 2147483647 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // A fraction below 0.01 ends the process instead of returning an error.
  EXPECT_DEATH(LimitPhysicalMemory(0.005, false), "fraction >= 0.01");
}

}  // namespace
}  // namespace base
