// The sample store of the CPU profiler.
//
// Ticks add stacks to a fixed table that counts identical stacks; entries
// evicted from the table, and at the end all remaining ones, are appended to
// a CpuProfile. Stop() writes that profile to a file: a header of five
// 8-byte words (0, 3, 0, period in microseconds, 0), one record per entry
// (count, depth, then the program counters, all 8-byte words), the trailer
// 0, 1, 0, and then the process's memory map as text.
//
// Add() runs in signal context: it allocates nothing and takes no lock. The
// profile's storage is reserved when collection starts. Entries that find it
// full are lost; their samples are reported in the state and, as one record
// whose stack is LostMarker(), at the end of the profile and its file.
#ifndef BASE_PROFILER_PROFILE_DATA_H_
#define BASE_PROFILER_PROFILE_DATA_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace base {

class ProfileData {
 public:
  static constexpr int kMaxStackDepth = 64;
  static constexpr int kBuckets = 1024;
  static constexpr int kAssociativity = 4;
  static constexpr int kMaxNameLength = 1024;
  // Blocks of profile storage reserved per collection (1 MiB each).
  static constexpr int32_t kStorageBlocks = 256;

  class Options {
   public:
    int32_t frequency() const { return frequency_; }
    void set_frequency(int32_t frequency) { frequency_ = frequency; }

   private:
    int32_t frequency_ = 1;
  };

  struct State {
    bool enabled;
    double start_time;
    char profile_name[kMaxNameLength];
    int32_t samples_gathered;
    // Entries the full storage could not keep, and their samples.
    int64_t lost_entries;
    int64_t lost_samples;
  };

  // A finished or growing profile: entries of (count, depth, stack).
  class CpuProfile {
   public:
    struct Entry {
      int64_t weight;  // count times the period
      int64_t count;
      int32_t depth;
      const void* const* stack;
      int64_t reserved[2];
    };

    // Reserves `storage_blocks` blocks of storage; check reserved() before
    // use.
    CpuProfile(int32_t period_usec, int32_t storage_blocks);
    ~CpuProfile();
    CpuProfile(const CpuProfile&) = delete;
    CpuProfile& operator=(const CpuProfile&) = delete;

    bool reserved() const { return region_ != nullptr; }
    int32_t period() const { return period_; }
    // Blocks newest first, entries of a block in the order appended; then,
    // when entries were lost, one entry of all their samples with the single
    // frame LostMarker().
    void Iterate(void* context, void (*fn)(void* context, const Entry& entry)) const;
    // Signal-safe. False (and the entry counted as lost) when full.
    bool Append(int64_t count, int64_t depth, const void* const* stack);
    int64_t lost_entries() const { return lost_entries_; }
    int64_t lost_samples() const { return lost_samples_; }

   private:
    static constexpr int kBlockWords = 131072;
    struct Block {
      Block* next;
      int32_t used;  // words
      uint64_t words[kBlockWords];
    };

    int32_t period_;
    int32_t storage_blocks_;
    Block* region_ = nullptr;  // storage_blocks_ blocks, handed out in order
    int32_t blocks_taken_ = 0;
    Block* newest_ = nullptr;
    int64_t lost_entries_ = 0;
    int64_t lost_samples_ = 0;
    // The stack of the lost-samples entry.
    const void* lost_stack_[1];
  };

  explicit ProfileData(int32_t storage_blocks = kStorageBlocks);
  ~ProfileData();  // stops, writing the file when still collecting one
  ProfileData(const ProfileData&) = delete;
  ProfileData& operator=(const ProfileData&) = delete;

  // Starts collecting into `file`, deleting any file of that name; false when
  // already collecting.
  bool Start(const char* file, const Options& options);
  bool StartCollecting(const Options& options);

  // Counts `count` samples of the stack. Signal-safe.
  void Add(int depth, const void* const* stack, int count);
  // Moves every table entry into the profile.
  void FlushTable();
  // Ends collection and hands over the profile; null when not collecting.
  std::unique_ptr<CpuProfile> StopCollecting();
  // Ends collection and writes the profile file.
  void Stop();
  // Ends collection, discarding everything.
  void Reset();

  bool enabled() const { return profile_ != nullptr; }
  void GetCurrentState(State* state) const;
  int32_t evictions() const { return evictions_; }
  int64_t total_bytes() const { return total_bytes_; }

  // Stacks deeper than kMaxStackDepth keep their first 32 frames, the
  // removed-frames marker and their last 31 frames. Returns the new depth.
  static int CompactStackTrace(void** stack, int depth);
  static int GetMaxStoredStackDepth() { return kMaxStackDepth; }
  // Stands for the frames CompactStackTrace dropped; never meant to run.
  static void Removed();
  static const void* RemovedMarker();
  // Stands for the samples of entries the full storage lost; never meant to
  // run.
  static void LostSamples();
  static const void* LostMarker();

 private:
  struct Entry {
    int64_t count;
    int64_t depth;
    const void* stack[kMaxStackDepth];
  };
  struct Bucket {
    Entry entry[kAssociativity];
  };

  void Evict(const Entry& entry);
  void FreeCollection();

  int32_t storage_blocks_;
  Bucket* table_ = nullptr;
  int32_t samples_gathered_ = 0;
  int32_t evictions_ = 0;
  int64_t total_bytes_ = 0;
  char* file_name_ = nullptr;
  double start_time_ = 0;
  std::unique_ptr<CpuProfile> profile_;
  int32_t period_usec_ = 0;
};

// Writes one entry to the file of a FileWriteContext; a failed write clears
// its ok flag and stops further writes.
struct FileWriteContext {
  void* file;  // FILE*
  bool ok;
};
void FWriteEntry(void* context, const ProfileData::CpuProfile::Entry& entry);

}  // namespace base

#endif  // BASE_PROFILER_PROFILE_DATA_H_
