// A library (XNNPACK) operator owned by a kernel: the fast path of the
// uint8 and float kernels. Creating one may fail (an unsupported
// configuration or a processor without the needed instructions); the
// kernel then runs its reference code.
#ifndef TFLITE_KERNELS_XNNPACK_OP_H_
#define TFLITE_KERNELS_XNNPACK_OP_H_

#include <array>
#include <cstddef>
#include <memory>

#include <xnnpack.h>

namespace tflite {

// Initialises the library once per process; false when it cannot run here.
bool XnnpackAvailable();

class XnnpackOp {
 public:
  XnnpackOp() = default;
  explicit XnnpackOp(xnn_operator_t op) : op_(op) {}

  bool valid() const { return op_ != nullptr; }
  xnn_operator_t get() const { return op_.get(); }
  void reset(xnn_operator_t op = nullptr) {
    op_.reset(op);
    has_setup_ = false;
  }

  struct SetupKey {
    const void* input = nullptr;
    const void* output = nullptr;
    const void* thread_pool = nullptr;
    std::array<size_t, 8> shape{};
    bool operator==(const SetupKey&) const = default;
  };

  // Whether setup must run again for these buffers, shape and thread pool;
  // records them as the current ones.
  bool NeedsSetup(const SetupKey& key) {
    if (has_setup_ && key == setup_key_) return false;
    setup_key_ = key;
    has_setup_ = true;
    return true;
  }
  void ForgetSetup() { has_setup_ = false; }

 private:
  struct Deleter {
    void operator()(xnn_operator_t op) const { xnn_delete_operator(op); }
  };
  std::unique_ptr<xnn_operator, Deleter> op_;
  SetupKey setup_key_;
  bool has_setup_ = false;
};

}  // namespace tflite

#endif  // TFLITE_KERNELS_XNNPACK_OP_H_
