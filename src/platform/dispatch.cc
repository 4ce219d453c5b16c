#include "platform/dispatch.h"

#include <algorithm>
#include <atomic>
#include <utility>

VRQSerialQueue::VRQSerialQueue(std::string label)
    : label_(std::move(label)),
      state_(std::make_shared<State>()),
      thread_(&VRQSerialQueue::Run, state_) {}

VRQSerialQueue::~VRQSerialQueue() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_one();
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Destroyed by one of its own blocks: the thread finishes the remaining
    // blocks on the shared state and ends by itself.
    thread_.detach();
  } else {
    thread_.join();
  }
}

void VRQSerialQueue::Async(VRQBlock block) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->blocks.push_back(std::move(block));
  }
  state_->wake.notify_one();
}

bool VRQSerialQueue::IsCurrent() const {
  return thread_.get_id() == std::this_thread::get_id();
}

void VRQSerialQueue::Run(std::shared_ptr<State> state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    state->wake.wait(lock,
                     [&] { return state->stopping || !state->blocks.empty(); });
    if (state->blocks.empty()) return;
    VRQBlock block = std::move(state->blocks.front());
    state->blocks.pop_front();
    lock.unlock();
    block();
    // The block's captures go before the lock is taken again: releasing
    // them may destroy the queue, whose destructor takes the lock.
    block = nullptr;
    lock.lock();
  }
}

namespace {

struct MainQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<VRQBlock> blocks;
  std::function<void(VRQBlock)> host;
  std::atomic<std::thread::id> main_thread{std::this_thread::get_id()};
};

MainQueue& TheMainQueue() {
  static MainQueue* queue = new MainQueue;
  return *queue;
}

// Static initialisation runs on the thread that loads the library.
[[maybe_unused]] const bool kMainThreadRecorded = (TheMainQueue(), true);

}  // namespace

bool VRQIsMainThread() {
  return TheMainQueue().main_thread.load() == std::this_thread::get_id();
}

void VRQSetMainThread(std::thread::id id) { TheMainQueue().main_thread = id; }

void VRQDispatchAsyncOnMain(VRQBlock block) {
  MainQueue& queue = TheMainQueue();
  std::function<void(VRQBlock)> host;
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    host = queue.host;
    if (!host) queue.blocks.push_back(std::move(block));
  }
  if (host) {
    host(std::move(block));
  } else {
    queue.wake.notify_all();
  }
}

void VRQSafeDispatchOnMain(VRQBlock block) {
  if (VRQIsMainThread()) {
    block();
  } else {
    VRQDispatchAsyncOnMain(std::move(block));
  }
}

int VRQDrainMainQueue() {
  MainQueue& queue = TheMainQueue();
  std::deque<VRQBlock> ready;
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    ready.swap(queue.blocks);
  }
  for (VRQBlock& block : ready) block();
  return static_cast<int>(ready.size());
}

bool VRQRunMainQueueUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds timeout) {
  MainQueue& queue = TheMainQueue();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // `done` may turn true from another thread without a block arriving, so
  // it is asked again at least every few milliseconds.
  constexpr auto kPoll = std::chrono::milliseconds(2);
  for (;;) {
    VRQDrainMainQueue();
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::unique_lock<std::mutex> lock(queue.mutex);
    queue.wake.wait_until(lock, std::min(deadline, now + kPoll),
                          [&] { return !queue.blocks.empty(); });
  }
}

void VRQSetMainQueueHost(std::function<void(VRQBlock)> post) {
  MainQueue& queue = TheMainQueue();
  std::lock_guard<std::mutex> lock(queue.mutex);
  queue.host = std::move(post);
}

double VRQSystemUptime() {
  using Seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<Seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
