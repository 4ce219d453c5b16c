/*
 * Exercises ProfileData from outside: tests start a collection, feed it made-up stacks, stop it,
 * and check the result either as an in-memory profile or as a file on disk. Records copies a
 * profile into plain vectors, and ReadWords splits a written file into its 64-bit words and the
 * text behind them. Frames are small invented numbers, so expected stacks, counts and words can be
 * written out by hand. Other tests cover full storage, allocation while adding, and calls made
 * outside a collection or with bad arguments.
 */
#include "base/profiler/profile_data.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
// Selects the heap counter in HeapBytesInUse: AddressSanitizer replaces malloc, so the C library's
// own statistics would not see the allocations.
#define PROFILE_DATA_TEST_ASAN 1
#endif
#endif
#ifndef PROFILE_DATA_TEST_ASAN
#include <malloc.h>
#endif

namespace base {
namespace {

struct Record {
  int64_t count;
  int64_t weight;
  std::vector<uintptr_t> stack;
};

// Copies every entry, frames included, so the result outlives the profile; one test passes a
// temporary profile that is gone when the statement ends. The lambda captures nothing because
// Iterate hands the vector back through its context pointer.
std::vector<Record> Records(const ProfileData::CpuProfile& profile) {
  std::vector<Record> records;
  profile.Iterate(&records, [](void* context, const ProfileData::CpuProfile::Entry& entry) {
    Record record{entry.count, entry.weight, {}};
    for (int i = 0; i < entry.depth; ++i) {
      record.stack.push_back(reinterpret_cast<uintptr_t>(entry.stack[i]));
    }
    static_cast<std::vector<Record>*>(context)->push_back(record);
  });
  return records;
}

const void* Pc(uintptr_t value) { return reinterpret_cast<const void*>(value); }

ProfileData::Options Frequency(int frequency) {
  ProfileData::Options options;
  options.set_frequency(frequency);
  return options;
}

// The process id keeps test processes running at the same time from sharing a file.
std::string TempPath(const char* name) {
  const char* dir = getenv("TEST_TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name + "." +
         std::to_string(getpid());
}

// Stops after the first 0, 1, 0 that ends at word 8 or later and puts the remaining bytes in
// `rest`. The minimum of 8 is a five-word header plus the trailer; without it a period of 1 would
// make the header's own 0, 1, 0 look like the end. A file that cannot be read gives no words and
// an empty `rest`.
std::vector<uint64_t> ReadWords(const std::string& path, std::string* rest) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint64_t> words;
  size_t at = 0;
  // Records run up to and including the trailer 0, 1, 0.
  while (at + 8 <= bytes.size()) {
    uint64_t word;
    memcpy(&word, bytes.data() + at, 8);
    words.push_back(word);
    at += 8;
    const size_t n = words.size();
    if (n >= 8 && words[n - 3] == 0 && words[n - 2] == 1 && words[n - 1] == 0) break;
  }
  *rest = bytes.substr(at);
  return words;
}

// Of 100 frames the first 32 and the last 31 survive around one marker: 32 + 1 + 31 = 64. Slot 33
// therefore holds original frame 69 and slot 63 holds frame 99.
TEST(ProfileDataTest, CompactsDeepStacksAroundTheMarker) {
  void* stack[100];
  for (int i = 0; i < 100; ++i) stack[i] = reinterpret_cast<void*>(uintptr_t{1000} + i);
  ASSERT_EQ(ProfileData::CompactStackTrace(stack, 100), 64);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(stack[i], reinterpret_cast<void*>(uintptr_t{1000} + i));
  EXPECT_EQ(stack[32], ProfileData::RemovedMarker());
  for (int i = 0; i < 31; ++i) {
    EXPECT_EQ(stack[33 + i], reinterpret_cast<void*>(uintptr_t{1000} + 69 + i));
  }
  // A stack already at the limit keeps its depth.
  EXPECT_EQ(ProfileData::CompactStackTrace(stack, 64), 64);
  EXPECT_EQ(ProfileData::RemovedMarker(),
            reinterpret_cast<const char*>(&ProfileData::Removed) + 1);
}

TEST(ProfileDataTest, CountsIdenticalStacksAndEvictsTheSmallestCount) {
  ProfileData data;
  ASSERT_TRUE(data.StartCollecting(Frequency(100)));
  EXPECT_FALSE(data.StartCollecting(Frequency(100)));
  const void* repeated[2] = {Pc(7), Pc(8)};
  data.Add(2, repeated, 1);
  data.Add(2, repeated, 1);

  // Single frames that are multiples of 1024 all hash into bucket 0.
  const int64_t counts[4] = {3, 1, 2, 5};
  for (int i = 0; i < 4; ++i) {
    const void* frame = Pc(1024u * (i + 1));
    data.Add(1, &frame, static_cast<int>(counts[i]));
  }
  EXPECT_EQ(data.evictions(), 0);
  // Four entries fit in the bucket without an eviction; the fifth pushes out the one with the
  // smallest count, which is frame 2048 with count 1.
  const void* fifth = Pc(1024u * 5);
  data.Add(1, &fifth, 4);
  EXPECT_EQ(data.evictions(), 1);

  ProfileData::State state;
  data.GetCurrentState(&state);
  EXPECT_TRUE(state.enabled);
  // Samples of the evicted entry still count: the sum is 17.
  EXPECT_EQ(state.samples_gathered, 2 + 3 + 1 + 2 + 5 + 4);
  EXPECT_STREQ(state.profile_name, "");

  const std::unique_ptr<ProfileData::CpuProfile> profile = data.StopCollecting();
  ASSERT_NE(profile, nullptr);
  EXPECT_FALSE(data.enabled());
  EXPECT_EQ(profile->period(), 10000);
  const std::vector<Record> records = Records(*profile);
  // One evicted entry, four left in bucket 0 and the repeated stack make six.
  ASSERT_EQ(records.size(), 6u);
  // The evicted entry was appended first.
  EXPECT_EQ(records[0].count, 1);
  EXPECT_EQ(records[0].stack, std::vector<uintptr_t>{2048});
  // The position of the repeated stack among the records is not fixed, so it is looked up by its
  // frames. Its two Add calls must have merged into one record with count 2.
  int64_t repeated_count = 0;
  int64_t total = 0;
  for (const Record& r : records) {
    EXPECT_EQ(r.weight, r.count * 10000);
    total += r.count;
    if (r.stack == std::vector<uintptr_t>{7, 8}) repeated_count = r.count;
  }
  EXPECT_EQ(repeated_count, 2);
  EXPECT_EQ(total, 17);
  EXPECT_EQ(data.StopCollecting(), nullptr);
}

TEST(ProfileDataTest, DeepStacksAreStoredAtTheMaximumDepth) {
  ProfileData data;
  ASSERT_TRUE(data.StartCollecting(Frequency(100)));
  std::vector<const void*> deep(80);
  for (size_t i = 0; i < deep.size(); ++i) deep[i] = Pc(i + 1);
  data.Add(static_cast<int>(deep.size()), deep.data(), 1);
  const std::vector<Record> records = Records(*data.StopCollecting());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].stack.size(), 64u);
}

TEST(ProfileDataTest, WritesHeaderRecordsTrailerAndMemoryMap) {
  struct Case {
    int frequency;
    uint64_t period;
  };
  // At 100 ticks per second the period is 1000000 / 100 = 10000 microseconds; 1000000 / 3 checks
  // that the fraction is cut off, giving 333333.
  for (const Case c : {Case{100, 10000}, Case{3, 333333}}) {
    const std::string path = TempPath("profile_data_test");
    ProfileData data;
    ASSERT_TRUE(data.Start(path.c_str(), Frequency(c.frequency)));
    ProfileData::State state;
    data.GetCurrentState(&state);
    EXPECT_EQ(state.profile_name, path);
    const void* stack[3] = {Pc(11), Pc(12), Pc(13)};
    data.Add(3, stack, 2);
    data.Stop();
    EXPECT_FALSE(data.enabled());

    std::string map_text;
    const std::vector<uint64_t> words = ReadWords(path, &map_text);
    unlink(path.c_str());
    // Five header words with the period in the fourth, then one record (count 2, depth 3, three
    // frames), then the trailer.
    const std::vector<uint64_t> expected = {0, 3, 0, c.period, 0, 2, 3, 11, 12, 13, 0, 1, 0};
    EXPECT_EQ(words, expected) << "frequency " << c.frequency;
    // This permission field belongs to a private executable mapping, as Linux prints it in a
    // process's memory map.
    EXPECT_NE(map_text.find("r-xp"), std::string::npos);
  }
}

size_t HeapBytesInUse() {
#ifdef PROFILE_DATA_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST(ProfileDataTest, AddingAndEvictingAllocatesNothing) {
  ProfileData data;
  ASSERT_TRUE(data.StartCollecting(Frequency(100)));
  // With 4096 entries kept in the table, at least 20000 - 4096 = 15904 stacks must be evicted,
  // well above the half checked below.
  constexpr int kStacks = 20000;  // evictions fill several profile blocks
  const void* stack[ProfileData::kMaxStackDepth];
  // Taken after StartCollecting, so only what Add allocates can change the figure.
  const size_t before = HeapBytesInUse();
  for (int s = 0; s < kStacks; ++s) {
    for (int i = 0; i < ProfileData::kMaxStackDepth; ++i) {
      // The step of 131 exceeds the 64 frames of a stack, so no two stacks share a frame: the
      // first uses 1 to 64, the second 132 to 195.
      stack[i] = Pc(static_cast<uintptr_t>(s) * 131 + static_cast<uintptr_t>(i) + 1);
    }
    data.Add(ProfileData::kMaxStackDepth, stack, 1);
  }
  EXPECT_EQ(HeapBytesInUse(), before);
  EXPECT_GT(data.evictions(), kStacks / 2);
  EXPECT_GT(data.total_bytes(), int64_t{2} * 1024 * 1024);

  int64_t samples = 0;
  data.StopCollecting()->Iterate(&samples, [](void* context,
                                              const ProfileData::CpuProfile::Entry& entry) {
    *static_cast<int64_t*>(context) += entry.count;
  });
  // Entries still in the table at the stop are part of the profile too, so no sample is missing.
  EXPECT_EQ(samples, kStacks);
}

TEST(ProfileDataTest, EntriesTheFullStorageLosesAreReportedInStateAndFile) {
  const std::string path = TempPath("profile_data_lost");
  ProfileData data(/*storage_blocks=*/1);
  ASSERT_TRUE(data.Start(path.c_str(), Frequency(100)));
  // One block holds under 2000 entries of 64 frames; the table keeps 4096.
  constexpr int kStacks = 10000;
  const void* stack[ProfileData::kMaxStackDepth];
  for (int s = 0; s < kStacks; ++s) {
    for (int i = 0; i < ProfileData::kMaxStackDepth; ++i) {
      stack[i] = Pc(static_cast<uintptr_t>(s) * 131 + static_cast<uintptr_t>(i) + 1);
    }
    data.Add(ProfileData::kMaxStackDepth, stack, 2);
  }
  ProfileData::State state;
  data.GetCurrentState(&state);
  EXPECT_GT(state.lost_entries, 0);
  // Each stack is added once with count 2, so every lost entry costs two samples.
  EXPECT_EQ(state.lost_samples, 2 * state.lost_entries);
  data.Stop();

  std::string map_text;
  const std::vector<uint64_t> words = ReadWords(path, &map_text);
  unlink(path.c_str());
  // Header and trailer take 8 words and the record for lost samples at least 3; the indexing below
  // relies on them.
  ASSERT_GE(words.size(), 8u + 3u);
  // Every sample is in the file: the stored entries' and, in the last
  // record, those of every lost entry (the table's last ones included).
  uint64_t samples = 0;
  size_t at = 5;
  size_t last = at;
  // A record takes two words plus its depth, so a 64-frame one moves `at` by 66. The loop stops in
  // front of the three trailer words, and a wrong depth shows up as a mismatch in the assertion
  // after it.
  while (at + 3 < words.size()) {
    last = at;
    samples += words[at];
    at += 2 + words[at + 1];
  }
  ASSERT_EQ(at + 3, words.size());
  EXPECT_EQ(samples, 2u * kStacks);
  EXPECT_EQ(words[last + 1], 1u);
  EXPECT_EQ(words[last + 2], reinterpret_cast<uintptr_t>(ProfileData::LostMarker()));
  // The state was read before Stop, which still had to move the table's entries into full storage,
  // so the file may report more lost samples than the state did.
  EXPECT_GE(words[last], static_cast<uint64_t>(state.lost_samples));
  EXPECT_EQ(ProfileData::LostMarker(),
            reinterpret_cast<const char*>(&ProfileData::LostSamples) + 1);
}

// Start succeeds even though the path cannot be created; the collection runs and ends normally,
// just without a file.
TEST(ProfileDataTest, UnopenableFileLeavesNothingBehind) {
  ProfileData data;
  const char* path = "/nonexistent-directory/profile";
  ASSERT_TRUE(data.Start(path, Frequency(100)));
  const void* frame = Pc(5);
  data.Add(1, &frame, 1);
  data.Stop();
  EXPECT_FALSE(data.enabled());
  EXPECT_NE(access(path, F_OK), 0);
}

// The old file is written and closed before Start, which must remove it. Stop after Reset must not
// bring a file back, since the collection is already gone.
TEST(ProfileDataTest, StartDeletesAnOldFileAndResetWritesNothing) {
  const std::string path = TempPath("profile_data_reset");
  { std::ofstream(path) << "old"; }
  ProfileData data;
  ASSERT_TRUE(data.Start(path.c_str(), Frequency(100)));
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  data.Reset();
  EXPECT_FALSE(data.enabled());
  data.Stop();
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(ProfileDataTest, AddOutsideCollectionIsIgnored) {
  ProfileData data;
  const void* frame = Pc(5);
  data.Add(1, &frame, 1);
  ProfileData::State state;
  data.GetCurrentState(&state);
  EXPECT_FALSE(state.enabled);
  EXPECT_EQ(state.samples_gathered, 0);
}

// Each statement runs in a child process that is expected to die with the given message, so the
// parent's state is unaffected. The DeathTest suffix makes GoogleTest run this suite ahead of the
// others.
TEST(ProfileDataDeathTest, RejectsEmptyStacksAndZeroFrequency) {
  EXPECT_DEATH(
      {
        ProfileData data;
        data.StartCollecting(Frequency(100));
        data.Add(0, nullptr, 1);
      },
      "Check depth > 0 failed: ProfileData::Add depth <= 0");
  EXPECT_DEATH(
      {
        ProfileData data;
        data.StartCollecting(Frequency(0));
      },
      "Frequency cannot be zero.");
}

}  // namespace
}  // namespace base
