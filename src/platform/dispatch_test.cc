/*
 * Exercises the serial queue, the main queue and the uptime clock with real threads. The tests run
 * on the thread that loaded the program, which therefore counts as the main thread, and atomics or
 * joins carry results back to it. The main queue and its host are shared by the whole process, so
 * a test has to leave the queue empty and the host unset for the next one.
 */
#include "platform/dispatch.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace {

constexpr auto kWait = std::chrono::seconds(10);

TEST(DispatchTest, SerialQueueRunsBlocksInOrderOnItsThread) {
  VRQSerialQueue queue("test.queue");
  EXPECT_EQ(queue.label(), "test.queue");
  std::vector<int> order;
  std::atomic<bool> onQueue{true};
  std::atomic<int> done{0};
  for (int i = 0; i < 100; ++i) {
    queue.Async([&, i] {
      if (!queue.IsCurrent() || VRQIsMainThread()) onQueue = false;
      order.push_back(i);
      ++done;
    });
  }
  // The vector has no lock: the block increments done after its push_back, so seeing 100 here
  // makes all the pushes visible and the reads below race-free.
  ASSERT_TRUE(VRQRunMainQueueUntil([&] { return done == 100; }, kWait));
  EXPECT_TRUE(onQueue);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(queue.IsCurrent());
}

TEST(DispatchTest, DestroyedQueueFinishesItsBlocks) {
  std::atomic<int> done{0};
  {
    VRQSerialQueue queue("test.queue");
    for (int i = 0; i < 10; ++i) queue.Async([&] { ++done; });
  }
  // No wait is needed, because the destructor joins the thread after the last block.
  EXPECT_EQ(done, 10);
}

TEST(DispatchTest, QueueDestroyedByItsOwnBlock) {
  // The outer shared_ptr lets the block keep the holder alive while it resets the queue inside.
  auto queue = std::make_shared<std::unique_ptr<VRQSerialQueue>>(
      std::make_unique<VRQSerialQueue>("test.queue"));
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<int> done{0};
  // Both blocks are queued before the first one may destroy the queue.
  (*queue)->Async([queue, open] {
    open.wait();
    queue->reset();
  });
  (*queue)->Async([&] { ++done; });
  gate.set_value();
  // The detached thread cannot be joined, so the test polls the counter.
  ASSERT_TRUE(VRQRunMainQueueUntil([&] { return done == 1; }, kWait));
}

TEST(DispatchTest, MainQueueRunsBlocksOnTheMainThread) {
  EXPECT_TRUE(VRQIsMainThread());
  int ranAtOnce = 0;
  VRQSafeDispatchOnMain([&] { ++ranAtOnce; });
  EXPECT_EQ(ranAtOnce, 1);

  std::atomic<int> onMain{0};
  std::thread([&] {
    EXPECT_FALSE(VRQIsMainThread());
    for (int i = 0; i < 5; ++i) {
      VRQSafeDispatchOnMain([&] {
        if (VRQIsMainThread()) ++onMain;
      });
    }
  }).join();
  EXPECT_EQ(onMain, 0);
  EXPECT_EQ(VRQDrainMainQueue(), 5);
  EXPECT_EQ(onMain, 5);
  EXPECT_EQ(VRQDrainMainQueue(), 0);
}

TEST(DispatchTest, HostLoopTakesMainQueueBlocks) {
  std::vector<VRQBlock> posted;
  VRQSetMainQueueHost(
      [&](VRQBlock block) { posted.push_back(std::move(block)); });
  int ran = 0;
  std::thread([&] { VRQSafeDispatchOnMain([&] { ++ran; }); }).join();
  VRQSetMainQueueHost(nullptr);
  ASSERT_EQ(posted.size(), 1u);
  // Zero shows that a block given to the host is not queued as well.
  EXPECT_EQ(VRQDrainMainQueue(), 0);
  posted[0]();
  EXPECT_EQ(ran, 1);
}

TEST(DispatchTest, UptimeIsMonotonic) {
  const double first = VRQSystemUptime();
  EXPECT_GE(VRQSystemUptime(), first);
  EXPECT_EQ(VRQMillisecondsPerSecond, 1000);
}

}  // namespace
