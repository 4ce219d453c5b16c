/*
 * Tests slot numbering, separation between threads, destruction at thread exit and the clearing of
 * cached blocks. Slots are given out on first use and kept for the life of the process, so the
 * numbering test must run before any other test touches a variable.
 */
#include "base/per_thread.h"

#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

// Counts live values, so that tests can see destructors run at thread exit.
std::atomic<int> live_counters{0};
struct Counted {
  Counted() { live_counters.fetch_add(1); }
  ~Counted() { live_counters.fetch_sub(1); }
  int value = 0;
};

PerThreadVariable<Counted> first_variable;
PerThreadVariable<Counted> counted;
PerThreadVariable<Counted> made_during_exit;

// Its destructor makes another variable of the dying thread, which must be
// destroyed by a later pass.
struct MakesAnotherAtExit {
  ~MakesAnotherAtExit() { made_during_exit.Get(); }
};
PerThreadVariable<MakesAnotherAtExit> makes_another;

TEST(PerThreadTest, SlotsStartAtIndexOne) {
  ASSERT_EQ(first_variable.key(), 0);
  first_variable.Get();
  // Index 1 times the 8-byte pointer size gives offset 8; the next variable gets index 2, offset
  // 16.
  EXPECT_EQ(first_variable.key(), 8);
  counted.Get();
  EXPECT_EQ(counted.key(), 16);
}

TEST(PerThreadTest, EachThreadHasItsOwnValueDestroyedAtExit) {
  counted.Get()->value = 7;
  // Taken after this thread's own value exists, so the threads' values are the only difference
  // that could remain after the joins.
  const int before = live_counters.load();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([i] {
      Counted* mine = counted.Get();
      EXPECT_EQ(mine->value, 0);
      mine->value = i;
      EXPECT_EQ(counted.Get(), mine);
      EXPECT_EQ(counted.GetIfPresent(), mine);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(live_counters.load(), before);
  EXPECT_EQ(counted.Get()->value, 7);
}

TEST(PerThreadTest, LookupWithoutCreationMakesNothing) {
  counted.Get();  // the key exists
  std::thread([] {
    EXPECT_EQ(counted.GetIfPresent(), nullptr);
    EXPECT_EQ(PerThread::ThreadBlock(false), nullptr);
  }).join();
}

TEST(PerThreadTest, DestructorsMayMakeVariablesDuringExit) {
  // KeyDest() copies the destructor table before its first pass, so a slot allocated during the
  // exit would have no destructor in that copy. With the tests run in order, this variable has
  // slot 3 and makes_another slot 4: the first pass is already beyond slot 3 when the value
  // appears, and the second pass deletes it.
  made_during_exit.Get();  // its slot and destructor exist before the exit
  const int before = live_counters.load();
  std::thread([] { makes_another.Get(); }).join();
  EXPECT_EQ(live_counters.load(), before);
}

TEST(PerThreadTest, NoCacheEntryOutlivesItsThread) {
  void** block = nullptr;
  std::thread([&] {
    counted.Get();
    block = PerThread::ThreadBlock(false);
    ASSERT_NE(block, nullptr);
    bool cached = false;
    for (const PerThread::CacheEntry& entry : PerThread::per_thread_cache) {
      cached |= entry.block.load() == block;
    }
    EXPECT_TRUE(cached);
  }).join();
  // join() returns after the thread's key destructor has run. The block is freed by then, so its
  // address is only compared, never followed.
  for (const PerThread::CacheEntry& entry : PerThread::per_thread_cache) {
    EXPECT_NE(entry.block.load(), block);
  }
}

}  // namespace
}  // namespace base
