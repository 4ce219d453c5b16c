/*
 * Implements byte blocks that differ in how their memory is obtained and released, while the base
 * class handles trimming, pinning and accounting. Trimming moves only the visible range; releasing
 * and pinning work from the original pointer and size. Each subclass that frees memory unpins it
 * in its own destructor first, since the base destructor does nothing. Mapped blocks also add to a
 * mutex-guarded total and are released by advising the kernel and then unmapping, in pieces when
 * flags ask for it. A block can end its life inside a cord, which then deletes it.
 */
#include "strings/memblock.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "absl/base/const_init.h"
#include "absl/base/thread_annotations.h"
#include "absl/flags/flag.h"
#include "absl/synchronization/mutex.h"
#include "base/init/load_order.h"
#include "base/logging.h"

ABSL_FLAG(uint64_t, mmappedmemblock_madvdontneed_pages_per_call, 0,
          "Pages advised away per madvise call when a mapped block is released; 0: all at once");
ABSL_FLAG(uint64_t, mmappedmemblock_munmap_pages_per_call, 0,
          "Pages unmapped per munmap call when a mapped block is released; 0: all at once");

namespace VISTRELx_strings {
namespace {

// Usable from the start; its destruction is registered at load.
BASE_LOAD_TIME_LOCK(total_lock, kMemBlockStatisticsLock);
uint64_t total_mmapped ABSL_GUARDED_BY(total_lock) = 0;

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

size_t RoundUpToPage(size_t n, size_t page) { return (n + page - 1) / page * page; }

// Header and bytes in one allocation, for sizes where the header fits in
// the allocator's rounding slack.
class SwissMemblock final : public MemBlock {
 public:
  static MemBlock* Create(size_t size) {
    // Rounding down to 16 loses at most 15 of the 63 added bytes, so at least 48 remain for the
    // header. Size 976 gives 1024; sizes below 9 take 64.
    const size_t alloc = size < 9 ? 64 : (size + 63) & ~size_t{15};
    void* memory = ::operator new(alloc);
    return new (memory) SwissMemblock(static_cast<char*>(memory) + sizeof(SwissMemblock), size);
  }
  ~SwissMemblock() override { MUnlock(); }
  std::pair<int32_t, size_t> GetStats() const override {
    return {-1, std::max<size_t>(orig_size(), 8) + sizeof(MemBlock)};
  }
  // The block and its bytes are one allocation.
  static void operator delete(void* p) { ::operator delete(p); }

 private:
  SwissMemblock(const char* data, size_t size) : MemBlock(data, size) {}
};
static_assert(sizeof(SwissMemblock) <= 48, "the header must fit the allocation slack");

// Advises the kernel that [start, start + size) is no longer needed, in
// pieces of `pages_per_call` pages when non-zero. False when any call failed.
bool AdviseDontNeed(char* start, size_t size, uint64_t pages_per_call) {
  if (size == 0) return true;
  if (pages_per_call == 0) return madvise(start, size, MADV_DONTNEED) == 0;
  // Large-page mappings refuse advice on smaller units: find the real page.
  size_t p = PageSize();
  while (size >= 2 * p && madvise(start + p, p, MADV_DONTNEED) != 0) p *= 2;
  if (size < 2 * p) return madvise(start, size, MADV_DONTNEED) == 0;
  bool ok = madvise(start, p, MADV_DONTNEED) == 0;
  const size_t chunk_size = static_cast<size_t>(pages_per_call) * p;
  // The second unit was advised by the probe and the first just above, so the pieces start at the
  // third. With 10 pages and 3 per call they cover pages 2-4, 5-7 and then the remaining 8-9.
  size_t offset = 2 * p;
  for (; size - offset >= chunk_size; offset += chunk_size) {
    ok &= madvise(start + offset, chunk_size, MADV_DONTNEED) == 0;
    sched_yield();
  }
  if (offset < size) ok &= madvise(start + offset, size - offset, MADV_DONTNEED) == 0;
  return ok;
}

// Unmaps [start, start + size), in pieces of `pages_per_call` pages when
// non-zero, so one huge munmap does not stall the process.
void Unmap(char* start, size_t size, uint64_t pages_per_call) {
  if (pages_per_call == 0) {
    CHECK(munmap(start, size) == 0) << std::strerror(errno);
    return;
  }
  size_t page_size = PageSize();
  // The probe really unmaps the second unit once the size is right. EINVAL means the unit is too
  // small for this mapping, so it is doubled; another error is fatal.
  while (size >= 2 * page_size && munmap(start + page_size, page_size) != 0) {
    CHECK(errno == EINVAL) << std::strerror(errno);
    page_size *= 2;
  }
  // No probe succeeded, so the range is still whole and goes in one call.
  if (size < 2 * page_size) {
    CHECK(munmap(start, size) == 0) << std::strerror(errno);
    return;
  }
  CHECK(munmap(start, page_size) == 0) << std::strerror(errno);
  const size_t chunk_size = static_cast<size_t>(pages_per_call) * page_size;
  // Both leading units are gone by now; the second went in the probe.
  start += 2 * page_size;
  size -= 2 * page_size;
  while (size >= chunk_size) {
    CHECK(munmap(start, chunk_size) == 0) << std::strerror(errno);
    start += chunk_size;
    size -= chunk_size;
  }
  if (size > 0) CHECK(munmap(start, size) == 0) << std::strerror(errno);
}

}  // namespace

std::unique_ptr<MemBlock> MemBlock::New(size_t size) {
  if (size == 0) return std::make_unique<NoCleanupMemBlock>(nullptr, 0);
  // True for 1..976, 1025..2000 and so on, where data plus header still fit within the next
  // multiple of 1024. Sizes such as 977..1024 would spill over it and get a separate buffer.
  if (((size - 1) & 0x3FF) < 976) return std::unique_ptr<MemBlock>(SwissMemblock::Create(size));
  return std::make_unique<NewedMemBlock>(size);
}

// Only the visible range moves; orig_data_ must stay, because the destructors free that pointer.
void MemBlock::DiscardPrefix(size_t n) {
  CHECK(n <= length());
  data_ += n;
  length_ -= n;
}

void MemBlock::DiscardSuffix(size_t n) {
  CHECK(n <= length());
  length_ -= n;
}

bool MemBlock::MLockGeneral(bool retry_on_enomem, size_t chunk, int64_t limit) {
  const size_t page = PageSize();
  // Whole-page chunks make each later piece start at the same offset within a page as the first.
  if (chunk != 0) chunk = RoundUpToPage(chunk, page);
  const size_t end =
      limit < 0 ? orig_size_ : std::min(orig_size_, static_cast<size_t>(limit));
  int retries = 0;
  // Written as a sum because end - locked_ would wrap around if an earlier call had pinned more
  // than this limit.
  while (locked_ + page <= end) {
    size_t piece = end - locked_;
    if (chunk != 0 && chunk < piece) piece = chunk;
    if (mlock(orig_data_ + locked_, piece) == 0) {
      locked_ += piece;
      continue;
    }
    if (!retry_on_enomem || errno != ENOMEM) {
      // This also unpins what earlier calls had locked, since locked_ counts from the start of the
      // block.
      MUnlock();
      return false;
    }
    // Gives up after eight reductions or once a piece is under ten pages, and fails only if
    // nothing is pinned.
    if (retries >= 8 || piece < 10 * page) return locked_ > 0;
    ++retries;
    // A refused piece of 100 pages is retried as 90. Having at least ten pages here keeps the new
    // chunk above zero, which would mean no chunking.
    chunk = RoundUpToPage(piece / 10 * 9, page);
  }
  return true;
}

void MemBlock::MUnlock() {
  if (locked_ == 0) return;
  const int r = munlock(orig_data_, locked_);
  CHECK(r == 0) << " Could not unlock memory " << static_cast<const void*>(orig_data_) << " "
                << locked_ << " " << std::strerror(errno);
  locked_ = 0;
}

std::pair<int32_t, size_t> MemBlock::GetStats() const {
  return {-1, orig_size_ + sizeof(MemBlock)};
}

MallocedMemBlock::MallocedMemBlock(size_t size)
    : MemBlock(static_cast<const char*>(std::malloc(size)), size) {}
MallocedMemBlock::MallocedMemBlock(void* data, size_t size)
    : MemBlock(static_cast<const char*>(data), size) {}
MallocedMemBlock::~MallocedMemBlock() {
  // Unpinning has to come first, while the address range still belongs to this block.
  MUnlock();
  std::free(const_cast<char*>(orig_data()));
}

NewedMemBlock::NewedMemBlock(size_t size) : MemBlock(new char[size], size) {}
NewedMemBlock::NewedMemBlock(char* data, size_t size) : MemBlock(data, size) {}
NewedMemBlock::~NewedMemBlock() {
  MUnlock();
  delete[] orig_data();
}

// The base is initialised before owned_, so the data pointer is read before release() empties the
// unique_ptr. The string object itself never moves, which keeps that pointer valid even for text
// stored inside the object.
StringDataMemBlock::StringDataMemBlock(std::unique_ptr<std::string> owned)
    : MemBlock(owned->data(), owned->size()), owned_(owned.release()) {}
StringDataMemBlock::~StringDataMemBlock() {
  MUnlock();
  delete owned_;
}

namespace {

// Alignment 0 passes the power-of-two check and, like 1, 2 and 4, uses malloc, because
// posix_memalign rejects alignments smaller than a pointer. Memory from both sources may go to
// std::free.
const char* AlignedAllocation(size_t size, size_t alignment) {
  CHECK(0u == (alignment & (alignment - 1)))
      << " alignment (" << alignment << ") is not a power of 2.";
  if (size == 0) return nullptr;
  if (alignment <= 7) return static_cast<const char*>(std::malloc(size));
  void* memory = nullptr;
  if (posix_memalign(&memory, alignment, size) != 0) return nullptr;
  return static_cast<const char*>(memory);
}

}  // namespace

AlignedMemBlock::AlignedMemBlock(size_t size, size_t alignment)
    : MemBlock(AlignedAllocation(size, alignment), size) {
  if (size != 0) CHECK(orig_data() != nullptr) << "out of memory";
  if (alignment != 0) {
    CHECK(0u == (reinterpret_cast<uintptr_t>(data()) & (alignment - 1)));
  }
}

AlignedMemBlock::~AlignedMemBlock() {
  MUnlock();
  std::free(const_cast<char*>(orig_data()));
}

MMappedMemBlock::MMappedMemBlock(void* data, size_t size)
    : MemBlock(static_cast<const char*>(data), size), unmap_on_destruction_(true) {
  absl::MutexLock lock(&total_lock);
  total_mmapped += size;
}

MMappedMemBlock::~MMappedMemBlock() {
  if (unmap_on_destruction_) {
    MUnlock();
    char* start = const_cast<char*>(orig_data());
    // Once the advice has succeeded, a single munmap is used whatever the flag says; the piecewise
    // setting applies only when advising failed.
    const bool advised = AdviseDontNeed(
        start, orig_size(), absl::GetFlag(FLAGS_mmappedmemblock_madvdontneed_pages_per_call));
    const uint64_t unmap_pages = absl::GetFlag(FLAGS_mmappedmemblock_munmap_pages_per_call);
    Unmap(start, orig_size(), advised ? 0 : unmap_pages);
  }
  absl::MutexLock lock(&total_lock);
  // Subtracts the original size, the same amount the constructor added, even if the block was
  // trimmed since.
  total_mmapped -= orig_size();
}

uint64_t MMappedMemBlock::TotalMappedBytes() {
  absl::MutexLock lock(&total_lock);
  return total_mmapped;
}

absl::Cord CordFromMemBlock(std::unique_ptr<const MemBlock> block) {
  // Returning before release() leaves the empty block to its unique_ptr, which deletes it.
  if (block->length() == 0) return absl::Cord();
  const MemBlock* owned = block.release();
  // From here the cord's releaser is the sole owner, and the block must outlive the bytes the cord
  // refers to.
  return absl::MakeCordFromExternal(absl::string_view(owned->data(), owned->length()),
                                    [owned](absl::string_view) { delete owned; });
}

void NoopReleaser(void*) {}
// The pointer must have been a MemBlock* when it was converted to void*, as the cast back does no
// adjustment.
void DeleteMemBlock(void* block) { delete static_cast<MemBlock*>(block); }
void DeleteString(void* s) { delete static_cast<std::string*>(s); }
void DeleteCharArray(void* array) { delete[] static_cast<char*>(array); }

}  // namespace VISTRELx_strings
