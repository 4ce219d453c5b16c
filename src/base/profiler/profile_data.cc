/*
 * Counts identical stacks in a fixed hash table and spills entries into an append-only profile
 * made of large blocks. Add() finds or makes room for a stack, evicting the least counted entry of
 * a full bucket; stopping flushes what remains and hands the profile over or writes it out. A
 * non-null profile_ is what marks collection as running, so it is set last on start and given up
 * last on stop. The code has no locking of its own: callers must keep ticks away while collection
 * is being stopped.
 */
#include "base/profiler/profile_data.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "absl/base/internal/raw_logging.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/profiler/memory_map.h"

namespace base {
namespace {

// Seconds since the epoch. The wall-time helpers of the text utilities
// depend on this library, so they cannot be used here.
double WallTimeNow() { return absl::ToDoubleSeconds(absl::Now() - absl::UnixEpoch()); }

// Profile file words.
constexpr uint64_t kHeaderCount = 0;
// The number of header words after this one: version, period and padding.
constexpr uint64_t kHeaderWords = 3;
constexpr uint64_t kHeaderVersion = 0;
constexpr uint64_t kHeaderPadding = 0;
// Shaped like a record of count 0, depth 1 and program counter 0. Only entries with a positive
// count are stored, so no record can be mistaken for it.
constexpr uint64_t kTrailer[3] = {0, 1, 0};

// The first failure clears `ok`, and later calls then write nothing, so a sequence of writes needs
// only one check at the end.
bool WriteWords(FileWriteContext* context, const uint64_t* words, size_t count) {
  if (!context->ok) return false;
  if (fwrite(words, sizeof(uint64_t), count, static_cast<FILE*>(context->file)) != count) {
    context->ok = false;
  }
  return context->ok;
}

}  // namespace

// The constructor can't report failure: region_ stays null when the mapping fails, and reserved()
// tells.
ProfileData::CpuProfile::CpuProfile(int32_t period_usec, int32_t storage_blocks)
    : period_(period_usec), storage_blocks_(storage_blocks), lost_stack_{LostMarker()} {
  // Virtual space only: pages are committed as they are written.
  void* region = mmap(nullptr, sizeof(Block) * storage_blocks_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region != MAP_FAILED) region_ = static_cast<Block*>(region);
}

ProfileData::CpuProfile::~CpuProfile() {
  if (region_ != nullptr) munmap(region_, sizeof(Block) * storage_blocks_);
}

bool ProfileData::CpuProfile::Append(int64_t count, int64_t depth, const void* const* stack) {
  const int64_t words = depth + 2;
  // An entry is never split across blocks. At depth 64 it takes 66 words, so a block holds 1985 of
  // them and leaves 62 words unused. The new block isn't checked for size, so depth + 2 must not
  // exceed kBlockWords.
  if (newest_ == nullptr || kBlockWords - newest_->used < words) {
    // After this loss a shorter entry may still be kept if it fits the rest of the newest block.
    if (region_ == nullptr || blocks_taken_ == storage_blocks_) {
      ++lost_entries_;
      lost_samples_ += count;
      return false;
    }
    Block* block = &region_[blocks_taken_++];
    block->next = newest_;
    block->used = 0;
    newest_ = block;
  }
  uint64_t* out = &newest_->words[newest_->used];
  out[0] = static_cast<uint64_t>(count);
  out[1] = static_cast<uint64_t>(depth);
  for (int64_t i = 0; i < depth; ++i) {
    out[2 + i] = reinterpret_cast<uintptr_t>(stack[i]);
  }
  newest_->used += static_cast<int32_t>(words);
  return true;
}

void ProfileData::CpuProfile::Iterate(void* context,
                                      void (*fn)(void* context, const Entry& entry)) const {
  for (const Block* block = newest_; block != nullptr; block = block->next) {
    // Entries have no separator; the stored depth alone leads to the next one, so it must match
    // the words Append() wrote.
    int32_t at = 0;
    while (at < block->used) {
      Entry entry{};
      entry.count = static_cast<int64_t>(block->words[at]);
      entry.depth = static_cast<int32_t>(block->words[at + 1]);
      entry.weight = entry.count * period_;
      entry.stack = reinterpret_cast<const void* const*>(&block->words[at + 2]);
      fn(context, entry);
      at += entry.depth + 2;
    }
  }
  if (lost_samples_ > 0) {
    Entry lost{};
    lost.count = lost_samples_;
    lost.weight = lost_samples_ * period_;
    lost.depth = 1;
    lost.stack = lost_stack_;
    fn(context, lost);
  }
}

ProfileData::ProfileData(int32_t storage_blocks) : storage_blocks_(storage_blocks) {}

ProfileData::~ProfileData() { Stop(); }

void ProfileData::Removed() {
  ABSL_RAW_LOG(ERROR, "ProfileData::Removed should not be called");
}

const void* ProfileData::RemovedMarker() {
  return reinterpret_cast<const char*>(&ProfileData::Removed) + 1;
}

void ProfileData::LostSamples() {
  ABSL_RAW_LOG(ERROR, "ProfileData::LostSamples should not be called");
}

const void* ProfileData::LostMarker() {
  // One past the start, like a return address into the function.
  return reinterpret_cast<const char*>(&ProfileData::LostSamples) + 1;
}

// At depth 100, slots 0 to 31 stay, slot 32 gets the marker and frames 69 to 99 move to slots 33
// to 63. The ranges can overlap, at depth 65 for example, hence memmove().
int ProfileData::CompactStackTrace(void** stack, int depth) {
  if (depth <= kMaxStackDepth) return depth;
  constexpr int kKeptHead = kMaxStackDepth / 2;
  constexpr int kKeptTail = kMaxStackDepth - kKeptHead - 1;
  stack[kKeptHead] = const_cast<void*>(RemovedMarker());
  memmove(&stack[kKeptHead + 1], &stack[depth - kKeptTail], kKeptTail * sizeof(void*));
  return kMaxStackDepth;
}

bool ProfileData::StartCollecting(const Options& options) {
  if (enabled()) return false;
  ABSL_RAW_CHECK(0 != options.frequency(), "Frequency cannot be zero.");
  // Integer division: a frequency of 3000 gives a period of 333 microseconds.
  auto profile = std::make_unique<CpuProfile>(1000000 / options.frequency(), storage_blocks_);
  if (!profile->reserved()) return false;
  start_time_ = WallTimeNow();
  samples_gathered_ = 0;
  evictions_ = 0;
  total_bytes_ = 0;
  // The parentheses zero the table, and Add() takes a count of zero for a free slot.
  table_ = new Bucket[kBuckets]();
  period_usec_ = profile->period();
  // From here enabled() is true and Add() uses the table, so everything else must be in place
  // first.
  profile_ = std::move(profile);
  return true;
}

bool ProfileData::Start(const char* file, const Options& options) {
  // On failure it returns before unlink(), so an existing file survives a refused start.
  if (enabled() || !StartCollecting(options)) return false;
  file_name_ = strdup(file);
  unlink(file);
  return true;
}

void ProfileData::Add(int depth, const void* const* stack, int count) {
  if (!enabled()) return;
  ABSL_RAW_CHECK(depth > 0, "ProfileData::Add depth <= 0");
  // Frames past the 64th are cut off here without a marker; a caller that wants the outermost
  // frames kept must run CompactStackTrace() first.
  const int d = depth < kMaxStackDepth ? depth : kMaxStackDepth;
  uint64_t h = 0;
  for (int i = 0; i < d; ++i) {
    const uint64_t pc = reinterpret_cast<uintptr_t>(stack[i]);
    // The rotation by 8 bits makes the hash depend on the order of the frames.
    h = pc * 41 + ((h << 8) | (h >> 56));
  }
  samples_gathered_ += count;

  Bucket& bucket = table_[h % kBuckets];
  for (Entry& e : bucket.entry) {
    // Free slots have depth 0 and `d` is at least 1, so they can't match.
    if (e.depth == d && memcmp(e.stack, stack, d * sizeof(stack[0])) == 0) {
      e.count += count;
      return;
    }
  }
  // Counts 7, 2, 0, 5 pick the free third slot and evict nothing; 7, 2, 9, 5 evict the second. On
  // a tie the earlier slot goes.
  Entry* victim = &bucket.entry[0];
  for (Entry& e : bucket.entry) {
    if (e.count < victim->count) victim = &e;
  }
  if (victim->count > 0) {
    ++evictions_;
    Evict(*victim);
  }
  victim->count = count;
  victim->depth = d;
  memcpy(victim->stack, stack, d * sizeof(stack[0]));
}

// A stack that returns after its eviction gets a new table entry, so one profile can hold several
// records for the same stack, and readers have to add them up.
void ProfileData::Evict(const Entry& entry) {
  if (profile_->Append(entry.count, entry.depth, entry.stack)) {
    total_bytes_ += (entry.depth + 2) * static_cast<int64_t>(sizeof(uint64_t));
  }
}

void ProfileData::FlushTable() {
  if (!enabled()) return;
  for (int b = 0; b < kBuckets; ++b) {
    for (Entry& e : table_[b].entry) {
      if (e.count > 0) {
        Evict(e);
        e.count = 0;
        e.depth = 0;
      }
    }
  }
}

// Leaves profile_ to the caller, and evictions_ and total_bytes_ readable until the next start.
void ProfileData::FreeCollection() {
  delete[] table_;
  table_ = nullptr;
  free(file_name_);
  file_name_ = nullptr;
  start_time_ = 0;
  period_usec_ = 0;
}

std::unique_ptr<ProfileData::CpuProfile> ProfileData::StopCollecting() {
  if (!enabled()) return nullptr;
  // Must precede FreeCollection(), which deletes the table that still holds unflushed counts.
  FlushTable();
  FreeCollection();
  // The move empties profile_, which ends collection.
  return std::move(profile_);
}

void ProfileData::Reset() {
  if (!enabled()) return;
  FreeCollection();
  profile_.reset();
}

void ProfileData::Stop() {
  if (!enabled()) return;
  // The name is freed with the collection; keep our own copy.
  const std::unique_ptr<char, decltype(&free)> file(file_name_ ? strdup(file_name_) : nullptr,
                                                    &free);
  const std::unique_ptr<CpuProfile> profile = StopCollecting();
  // Collection into memory has no file name, so the profile is discarded here.
  if (file == nullptr) return;
  FILE* out = fopen(file.get(), "wb");
  if (out == nullptr) return;

  FileWriteContext context{out, true};
  const uint64_t header[5] = {kHeaderCount, kHeaderWords, kHeaderVersion,
                              static_cast<uint64_t>(profile->period()), kHeaderPadding};
  WriteWords(&context, header, 5);
  profile->Iterate(&context, FWriteEntry);
  WriteWords(&context, kTrailer, 3);
  if (context.ok) context.ok = WriteMemoryMap(out);
  // fclose() flushes the last buffered bytes and can fail where the writes did not. Either failure
  // removes the file, so no truncated profile stays behind.
  const bool closed = fclose(out) == 0;
  if (!context.ok || !closed) unlink(file.get());
}

void ProfileData::GetCurrentState(State* state) const {
  if (enabled()) {
    state->enabled = true;
    state->start_time = start_time_;
    state->samples_gathered = samples_gathered_;
    const char* name = file_name_ != nullptr ? file_name_ : "";
    strncpy(state->profile_name, name, kMaxNameLength);
    // strncpy() adds no terminator when the name fills the buffer; longer names are cut to 1023
    // characters.
    state->profile_name[kMaxNameLength - 1] = '\0';
    state->lost_entries = profile_->lost_entries();
    state->lost_samples = profile_->lost_samples();
  } else {
    state->enabled = false;
    state->start_time = 0;
    state->samples_gathered = 0;
    state->profile_name[0] = '\0';
    state->lost_entries = 0;
    state->lost_samples = 0;
  }
}

// Passed to Iterate(), which has no way to stop early; after a failed write the remaining calls do
// nothing.
void FWriteEntry(void* context, const ProfileData::CpuProfile::Entry& entry) {
  auto* file_context = static_cast<FileWriteContext*>(context);
  const uint64_t counts[2] = {static_cast<uint64_t>(entry.count),
                              static_cast<uint64_t>(entry.depth)};
  if (!WriteWords(file_context, counts, 2)) return;
  // Entry stacks point into the profile's 8-byte words.
  WriteWords(file_context, reinterpret_cast<const uint64_t*>(entry.stack),
             static_cast<size_t>(entry.depth));
}

}  // namespace base
