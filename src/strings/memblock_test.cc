/*
 * Exercises the memory block classes through their public calls: which layout the factory picks,
 * how discards narrow the visible bytes, who frees a buffer, and how a block is handed to a cord.
 * The later tests need the operating system, since they lock pages, read the running total of
 * mapped bytes and check that an unmapped range is really free. That total and the two release
 * flags are process-wide state, so the tests compare against a starting value or put the flags
 * back when done.
 */
#include "strings/memblock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "absl/flags/flag.h"
#include "gtest/gtest.h"

namespace VISTRELx_strings {
namespace {

size_t Page() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// Failure is turned from MAP_FAILED into null, so callers can test the result with an ordinary
// null check. Anonymous pages start out zeroed.
char* MapPages(size_t pages) {
  void* p = mmap(nullptr, pages * Page(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                 -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

TEST(MemBlockTest, NewPicksTheLayoutBySize) {
  std::unique_ptr<MemBlock> empty = MemBlock::New(0);
  EXPECT_EQ(empty->data(), nullptr);
  EXPECT_EQ(empty->length(), 0u);
  EXPECT_NE(dynamic_cast<NoCleanupMemBlock*>(empty.get()), nullptr);

  struct Case { size_t size; bool one_allocation; };
  for (const Case& c : {Case{1, true}, Case{8, true}, Case{976, true}, Case{2000, true},
                        Case{1000, false}, Case{1024, false}, Case{2048, false}}) {
    std::unique_ptr<MemBlock> block = MemBlock::New(c.size);
    ASSERT_EQ(block->length(), c.size);
    // A null cast means the block is not a NewedMemBlock, which is what the one-allocation cases
    // expect. The sizes are not split by a simple limit: 2000 is expected in one allocation, 1000
    // is not.
    EXPECT_EQ(dynamic_cast<NewedMemBlock*>(block.get()) == nullptr, c.one_allocation) << c.size;
    if (c.one_allocation) {
      // The bytes must start directly behind the MemBlock part of the same allocation.
      EXPECT_EQ(block->data(), reinterpret_cast<const char*>(block.get()) + sizeof(MemBlock));
    }
    std::memset(block->mutable_data(), 0xA5, block->length());  // Writable to the end.
    const size_t stats = block->GetStats().second;
    // Single allocations count at least 8 payload bytes: size 1 is expected to report 8 +
    // sizeof(MemBlock), while size 1000 reports 1000 + sizeof(MemBlock).
    EXPECT_EQ(stats, std::max<size_t>(c.size, c.one_allocation ? 8 : 0) + sizeof(MemBlock));
    EXPECT_EQ(block->GetStats().first, -1);
  }
}

TEST(MemBlockTest, DiscardNarrowsTheUsableRange) {
  MallocedMemBlock block(10);
  std::memcpy(block.mutable_data(), "0123456789", 10);
  block.DiscardPrefix(2);
  block.DiscardSuffix(3);
  EXPECT_EQ(std::string(block.data(), block.length()), "23456");
  EXPECT_EQ(block.orig_size(), 10u);
  // Dropping 2 and 3 of the 10 bytes leaves 5, so 6 is the smallest count that must be refused.
  // Death tests run in a child process, so `block` stays as it was for the next line.
  EXPECT_DEATH(block.DiscardPrefix(6), "n <= length\\(\\)");
  EXPECT_DEATH(block.DiscardSuffix(6), "n <= length\\(\\)");
}

TEST(MemBlockTest, OwnersReleaseTheirBuffers) {
  // Leaks or mismatched frees show up under the address sanitizer.
  MallocedMemBlock adopted_malloc(std::malloc(16), 16);
  // An array from new[] must go back through delete[], while the malloc buffer above needs free,
  // so the two owners cannot share one way of releasing.
  NewedMemBlock adopted_new(new char[16], 16);
  StringDataMemBlock from_string(std::make_unique<std::string>("payload"));
  EXPECT_EQ(std::string(from_string.data(), from_string.length()), "payload");
  AlignedMemBlock aligned(100, 64);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned.data()) % 64, 0u);
  // 4 is a power of two but smaller than a 64-bit pointer, an alignment that posix_memalign itself
  // would refuse.
  AlignedMemBlock small_alignment(10, 4);
  EXPECT_NE(small_alignment.data(), nullptr);
  AlignedMemBlock empty(0, 64);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_DEATH(AlignedMemBlock(16, 24), "is not a power of 2");
  DeleteMemBlock(new NewedMemBlock(4));
  DeleteString(new std::string("x"));
  DeleteCharArray(new char[3]);
  DeleteMemBlock(nullptr);
  NoopReleaser(nullptr);
}

TEST(MemBlockTest, CordTakesTheBlock) {
  auto block = std::make_unique<StringDataMemBlock>(std::make_unique<std::string>("hello world"));
  block->DiscardPrefix(6);
  // Read before the move below, which leaves `block` null.
  const char* bytes = block->data();
  absl::Cord cord = CordFromMemBlock(std::move(block));
  EXPECT_EQ(cord, "world");
  // The same address shows that the cord refers to the string's own bytes instead of copying them.
  EXPECT_EQ(cord.TryFlat()->data(), bytes);
  EXPECT_EQ(CordFromMemBlock(MemBlock::New(0)), absl::Cord());
}

TEST(MemBlockTest, LocksWholePagesOnly) {
  const size_t page = Page();
  char* probe = MapPages(1);
  ASSERT_NE(probe, nullptr);
  // Locking can be refused by a resource limit, so one page is tried first and the test is
  // skipped, not failed, where that is the case.
  const bool can_lock = mlock(probe, page) == 0;
  munlock(probe, page);
  munmap(probe, page);
  if (!can_lock) GTEST_SKIP() << "mlock is not permitted here";

  // Two and a half pages, so that the end of the block does not fall on a page boundary.
  const size_t size = 2 * page + page / 2;
  AlignedMemBlock block(size, page);
  EXPECT_TRUE(block.MLockGeneral(false, 0, -1));
  EXPECT_EQ(block.locked_bytes(), size);
  // Each attempt is undone before the next, so every count below starts from zero.
  block.MUnlock();
  EXPECT_EQ(block.locked_bytes(), 0u);
  EXPECT_TRUE(block.MLockGeneral(false, page, -1));
  EXPECT_EQ(block.locked_bytes(), 2 * page);
  block.MUnlock();
  EXPECT_TRUE(block.MLockGeneral(false, 1, static_cast<int64_t>(page)));
  EXPECT_EQ(block.locked_bytes(), page);
  block.MUnlock();
  EXPECT_TRUE(block.MLockGeneral(false, 0, 10));  // Less than a page: nothing to do.
  EXPECT_EQ(block.locked_bytes(), 0u);
}

TEST(MMappedMemBlockTest, TotalFollowsLiveMappings) {
  // Other tests in this process may have mappings alive, so only the difference from this value is
  // checked.
  const uint64_t before = MMappedMemBlock::TotalMappedBytes();
  {
    MMappedMemBlock block(MapPages(3), 3 * Page());
    EXPECT_EQ(MMappedMemBlock::TotalMappedBytes(), before + 3 * Page());
  }
  EXPECT_EQ(MMappedMemBlock::TotalMappedBytes(), before);
}

TEST(MMappedMemBlockTest, ReleasesInPiecesWhenAsked) {
  // The sizes below cover a range shorter than either step (1 page), one equal to a step (2), and
  // one that leaves a remainder for both: 7 = 3 * 2 + 1 = 2 * 3 + 1.
  absl::SetFlag(&FLAGS_mmappedmemblock_madvdontneed_pages_per_call, 2);
  absl::SetFlag(&FLAGS_mmappedmemblock_munmap_pages_per_call, 3);
  for (size_t pages : {1u, 2u, 7u}) {
    char* start = MapPages(pages);
    ASSERT_NE(start, nullptr);
    // Writing makes the kernel back every page with real memory, so there is something to give
    // back.
    std::memset(start, 1, pages * Page());
    { MMappedMemBlock block(start, pages * Page()); }
    // The range is gone: mapping it again at the same place succeeds.
    void* again = mmap(start, pages * Page(), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS |
                       MAP_FIXED_NOREPLACE, -1, 0);
    // MAP_FIXED_NOREPLACE fails if any page of the range is still mapped, so getting `start` back
    // proves that no piece was left behind.
    EXPECT_EQ(again, start) << pages;
    if (again != MAP_FAILED) munmap(again, pages * Page());
  }
  // The flags outlive this test, so they are set to 0 for whatever runs next.
  absl::SetFlag(&FLAGS_mmappedmemblock_madvdontneed_pages_per_call, 0);
  absl::SetFlag(&FLAGS_mmappedmemblock_munmap_pages_per_call, 0);
}

}  // namespace
}  // namespace VISTRELx_strings
