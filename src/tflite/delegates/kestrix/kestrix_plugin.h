// The "KestrixPlugin" delegate plugin, registered at load. This machine has
// no Kestrix accelerator, so its delegate stands in for one: it claims the
// CONV_2D and PAD nodes that have constant second inputs and runs each run
// of consecutive claimed nodes as one delegate node on the CPU kernels.
//
// A process-wide control lets tests make the plugin and its delegate fail
// the way an accelerator driver can, so that every fallback path of the
// code above it runs for real.
#ifndef TFLITE_DELEGATES_KESTRIX_KESTRIX_PLUGIN_H_
#define TFLITE_DELEGATES_KESTRIX_KESTRIX_PLUGIN_H_

#include <atomic>
#include <cstdint>

namespace tflite::delegates::kestrix {

struct TestControl {
  // The plugin makes no delegate.
  std::atomic<bool> fail_create{false};
  // Applying the delegate to a graph fails.
  std::atomic<bool> fail_prepare{false};
  // The delegate nodes fail when tensors are allocated.
  std::atomic<bool> fail_allocation{false};
  // The delegate nodes fail when invoked.
  std::atomic<bool> fail_invoke{false};
  // Each delegate node sleeps this long when invoked, as a hung driver would.
  std::atomic<int64_t> invoke_sleep_ms{0};
  // Called with `on_invoke_arg` as each delegate node starts, so a test can
  // act in the middle of a run (cancel it, say) without racing the run.
  std::atomic<void (*)(void*)> on_invoke{nullptr};
  std::atomic<void*> on_invoke_arg{nullptr};
  // What the plugin reports as the delegate's errno.
  std::atomic<int> delegate_errno{0};
  // Delegate nodes run so far (counts up; tests read it).
  std::atomic<int> delegate_node_invocations{0};
  // Delegates made so far, and those not yet deleted.
  std::atomic<int> delegates_created{0};
  std::atomic<int> live_delegates{0};
};

// The control; tests only. Reset puts every knob back to its default.
TestControl& GetTestControl();
void ResetTestControl();

}  // namespace tflite::delegates::kestrix

#endif  // TFLITE_DELEGATES_KESTRIX_KESTRIX_PLUGIN_H_
