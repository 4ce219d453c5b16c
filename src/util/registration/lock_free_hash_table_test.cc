/*
 * Exercises sizing, insertion, growth, erasure and iteration on one thread, then lookups from
 * several threads during growth. Insertion doubles the bucket array when the size before adding
 * reaches 0.7 of the bucket count, and the bucket counts expected after inserts follow from that.
 * One hash functor spreads the keys; the other sends them all to one chain.
 */
#include "util/registration/lock_free_hash_table.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "absl/hash/hash.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::UnorderedElementsAre;

// absl::Hash is seeded per process, so bucket positions and iteration order can differ between
// runs; the tests must not rely on either.
struct Hash {
  uint64_t operator()(absl::string_view key) const {
    return absl::Hash<absl::string_view>()(key);
  }
};
using Table = util_registration::internal::LockFreeHashTable<int, Hash>;

// Every key in one bucket, so chains and shared nodes get long.
struct CollidingHash {
  uint64_t operator()(absl::string_view) const { return 0; }
};
using CollidingTable = util_registration::internal::LockFreeHashTable<int, CollidingHash>;

TEST(LockFreeHashTableTest, CapacityHintRoundsUpToPowerOfTwo) {
  EXPECT_EQ(Table(0).bucket_count(), 1u);
  EXPECT_EQ(Table(1).bucket_count(), 1u);
  EXPECT_EQ(Table(4).bucket_count(), 4u);
  EXPECT_EQ(Table(5).bucket_count(), 8u);
}

TEST(LockFreeHashTableTest, GrowsFrom4To8To16) {
  Table table(4);
  std::vector<uint64_t> counts;
  for (int i = 1; i <= 8; ++i) {
    ASSERT_TRUE(table.insert(absl::StrCat("k", i), i).second);
    counts.push_back(table.bucket_count());
  }
  // The 4th insert sees 3 >= 0.7 * 4, the 7th sees 6 >= 0.7 * 8.
  EXPECT_THAT(counts, ::testing::ElementsAre(4, 4, 4, 8, 8, 8, 16, 16));
  EXPECT_EQ(table.size(), 8u);
  for (int i = 1; i <= 8; ++i) {
    auto it = table.find(absl::StrCat("k", i));
    ASSERT_NE(it, table.end());
    EXPECT_EQ(it->second, i);
  }
  // The first insert sees 0 < 0.7 and stays at one bucket; the second sees 1 >= 0.7 and doubles.
  Table tiny(0);
  tiny.insert("a", 1);
  EXPECT_EQ(tiny.bucket_count(), 1u);
  tiny.insert("b", 2);
  EXPECT_EQ(tiny.bucket_count(), 2u);
}

TEST(LockFreeHashTableTest, InsertingAnExistingKeyKeepsTheValue) {
  Table table(4);
  auto [first, inserted] = table.insert("key", 1);
  EXPECT_TRUE(inserted);
  auto [again, inserted_again] = table.insert("key", 2);
  EXPECT_FALSE(inserted_again);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->second, 1);
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(table.find("other"), table.end());
  EXPECT_EQ(table.find(""), table.end());
}

TEST(LockFreeHashTableTest, ValuesStayValidAcrossGrowthAndErase) {
  CollidingTable table(1);
  const int* first = &table.insert("first", 11).first->second;
  // Growth happens at sizes 1, 2, 3, 6, 12 and 23, ending at 64 buckets; each time the existing
  // nodes, or references to them, are linked and no value is copied, so the pointer holds.
  for (int i = 0; i < 40; ++i) table.insert(absl::StrCat("k", i), i);
  EXPECT_EQ(*first, 11);
  auto it = table.find("first");
  ASSERT_NE(it, table.end());
  EXPECT_EQ(&it->second, first);

  table.erase(&it);
  EXPECT_EQ(it, table.end());
  EXPECT_EQ(table.find("first"), table.end());
  EXPECT_EQ(*first, 11);  // still readable until the table goes
  EXPECT_EQ(table.size(), 40u);
  // Erasing from the middle and the end of a chain keeps the others.
  for (int i : {0, 39, 20}) {
    auto victim = table.find(absl::StrCat("k", i));
    table.erase(&victim);
  }
  for (int i = 0; i < 40; ++i) {
    const bool erased = i == 0 || i == 39 || i == 20;
    EXPECT_EQ(table.find(absl::StrCat("k", i)) == table.end(), erased) << i;
  }
  // The erased node is not revived: a new one is built with 12.
  EXPECT_TRUE(table.insert("first", 12).second);
  EXPECT_EQ(table.find("first")->second, 12);
}

TEST(LockFreeHashTableTest, IterationVisitsEveryKeyOnce) {
  Table table(2);
  for (const char* key : {"a", "b", "c", "d", "e"}) table.insert(key, 0);
  auto it = table.find("c");
  table.erase(&it);
  std::vector<std::string> keys;
  // Five keys from capacity 2 grow the table to 8 buckets, so some chains may hold reference
  // nodes; the iterator resolves these to the entry.
  for (auto i = table.begin(); i != table.end(); ++i) keys.push_back(i->first);
  EXPECT_THAT(keys, UnorderedElementsAre("a", "b", "d", "e"));
  Table empty(4);
  EXPECT_EQ(empty.begin(), empty.end());
}

TEST(LockFreeHashTableDeathTest, EraseWithIteratorFromBeforeGrowthDies) {
  Table table(4);
  table.insert("a", 1);
  auto stale = table.find("a");
  // These inserts grow the table to 16 buckets. The old array is retired, not freed, so its
  // address cannot be reused and the pointer comparison in erase reliably spots the stale
  // iterator.
  for (int i = 0; i < 10; ++i) table.insert(absl::StrCat("k", i), i);
  EXPECT_DEATH(table.erase(&stale), "iter->array_ == AcquireArray\\(\\).*Invalid iterator");
}

// Readers look up keys that are already in while a writer keeps inserting
// and so keeps growing the table; no reader may miss a key or see a torn
// value.
TEST(LockFreeHashTableTest, ReadersDuringGrowth) {
  constexpr int kKeys = 3000;
  constexpr int kReaders = 4;
  Table table(1);
  std::vector<std::string> keys;
  for (int i = 0; i < kKeys; ++i) keys.push_back(absl::StrCat("key-", i));
  std::atomic<int> published{0};
  std::atomic<bool> done{false};
  std::atomic<int> misses{0};
  std::atomic<long> reads{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      unsigned next = static_cast<unsigned>(r) * 7919u;
      while (!done.load(std::memory_order_acquire)) {
        const int count = published.load(std::memory_order_acquire);
        // Nothing is published yet, and the remainder below would divide by zero.
        if (count == 0) continue;
        next = next * 1103515245u + 12345u;
        const int index = static_cast<int>(next % static_cast<unsigned>(count));
        auto it = table.find(keys[index]);
        // find and end may see different arrays if the table grows between them; iterators compare
        // by node alone, so the check still holds.
        if (it == table.end() || it->second != index) misses.fetch_add(1);
        reads.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (int i = 0; i < kKeys; ++i) {
    table.insert(keys[i], i);
    // Stored after the insert with release order, so a reader that loads n can expect keys 0 to n
    // - 1 to be present.
    published.store(i + 1, std::memory_order_release);
  }
  while (reads.load() < 20000) std::this_thread::yield();
  done.store(true, std::memory_order_release);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(misses.load(), 0);
  EXPECT_EQ(table.size(), static_cast<uint64_t>(kKeys));
  // The insert that finds 2868 keys passes 0.7 * 4096 = 2867.2 and doubles to 8192; 3000 stays
  // below the next limit of 5734.4.
  EXPECT_EQ(table.bucket_count(), 8192u);
}

}  // namespace
