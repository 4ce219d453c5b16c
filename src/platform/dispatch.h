// Serial work queues and the application's main queue.
//
// A serial queue runs the blocks submitted to it one after another, in
// submission order, on a thread of its own. The main queue holds blocks for
// the application's main thread, which runs them by draining the queue from
// its own loop (or a host plugs its loop in with VRQSetMainQueueHost).
#ifndef PLATFORM_DISPATCH_H_
#define PLATFORM_DISPATCH_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using VRQBlock = std::function<void()>;

class VRQSerialQueue {
 public:
  explicit VRQSerialQueue(std::string label);
  // Runs every block already submitted, then ends the queue's thread. A block
  // that drops the last reference to the queue's owner may destroy the queue
  // from its own thread; the thread is then detached instead of joined.
  ~VRQSerialQueue();

  VRQSerialQueue(const VRQSerialQueue&) = delete;
  VRQSerialQueue& operator=(const VRQSerialQueue&) = delete;

  void Async(VRQBlock block);
  const std::string& label() const { return label_; }
  // Whether the calling thread is this queue's thread.
  bool IsCurrent() const;

 private:
  // Shared with the queue's thread, which may outlive the queue object.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<VRQBlock> blocks;
    bool stopping = false;
  };
  static void Run(std::shared_ptr<State> state);

  const std::string label_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// The thread that counts as the application's main thread: the thread that
// loaded the library, unless a host names another one.
bool VRQIsMainThread();
void VRQSetMainThread(std::thread::id id);

// Runs `block` once on the main thread: at once when called there, otherwise
// through the main queue.
void VRQSafeDispatchOnMain(VRQBlock block);
// Adds `block` to the main queue (or hands it to the host's loop).
void VRQDispatchAsyncOnMain(VRQBlock block);

// Runs the blocks waiting on the main queue; returns how many ran. Call it
// from the main thread's loop.
int VRQDrainMainQueue();
// Drains the main queue until `done` answers true or `timeout` passes;
// returns the last answer of `done`.
bool VRQRunMainQueueUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds timeout);

// A host with its own event loop takes main-queue blocks through `post`,
// which must run each block once on the main thread. An empty function
// returns to the built-in queue.
void VRQSetMainQueueHost(std::function<void(VRQBlock)> post);

inline constexpr int64_t VRQMillisecondsPerSecond = 1000;

// Seconds since boot, monotonic.
double VRQSystemUptime();

#endif  // PLATFORM_DISPATCH_H_
