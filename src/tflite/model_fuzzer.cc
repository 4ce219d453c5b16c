// Load, build, allocate and run arbitrary bytes as a model, on both kernel
// paths. Memory and work are bounded so that only real faults surface.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "tflite/kernels/kernel_util.h"
#include "tflite/model.h"
#include "tflite/kernels/register.h"

namespace {

class SilentReporter : public tflite::ErrorReporter {
 public:
  int Report(const char*, va_list) override { return 0; }
};

int64_t Elements(const TfLiteTensor* t) { return tflite::NumElements(t); }

// Multiply-accumulates (or element copies) the plan would take.
int64_t EstimatedWork(tflite::Interpreter& interpreter) {
  int64_t work = 0;
  for (int index : interpreter.execution_plan()) {
    const auto* entry = interpreter.node_and_registration(index);
    const TfLiteNode& node = entry->first;
    int64_t largest = 1, second = 1;
    for (int i = 0; i < node.inputs->size; ++i) {
      if (node.inputs->data[i] < 0) continue;
      const int64_t n = Elements(interpreter.tensor(node.inputs->data[i]));
      if (n > largest) {
        second = largest;
        largest = n;
      } else {
        second = std::max(second, n);
      }
    }
    // A delegate node whose results nothing reads has no outputs.
    const int64_t out = node.outputs->size == 0
                            ? 0
                            : Elements(interpreter.tensor(node.outputs->data[0]));
    // Every kernel's work is bounded by its output times its largest input
    // (a window never exceeds its input or weights) plus its two largest
    // inputs together (a transposed convolution scatters input x weights).
    work += std::max<int64_t>(out, 1) * largest + largest * second;
    if (work > (int64_t{1} << 40)) break;
  }
  return work;
}

std::vector<std::vector<char>> Outputs(tflite::Interpreter& interpreter) {
  std::vector<std::vector<char>> outputs;
  for (size_t i = 0; i < interpreter.outputs().size(); ++i) {
    const TfLiteTensor* t = interpreter.output_tensor(i);
    const char* bytes = t->data.raw;
    outputs.emplace_back(bytes, bytes == nullptr ? bytes : bytes + t->bytes);
  }
  return outputs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The runtime needs 4-byte aligned model bytes; an exact-size copy keeps
  // reads past the end visible to the sanitizers.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  static SilentReporter reporter;
  auto model = tflite::FlatBufferModel::BuildFromBuffer(
      reinterpret_cast<const char*>(bytes.get()), size, &reporter);
  if (model == nullptr) return 0;
  static const tflite::ops::builtin::BuiltinOpResolver resolver;
  std::unique_ptr<tflite::Interpreter> interpreter;
  if (tflite::InterpreterBuilder(*model, resolver)(&interpreter) != kTfLiteOk) {
    return 0;
  }
  interpreter->SetTensorMemoryLimit(size_t{1} << 24);
  if (interpreter->AllocateTensors() != kTfLiteOk) return 0;
  if (EstimatedWork(*interpreter) > 50'000'000) return 0;
  interpreter->Invoke();
  interpreter->SetUseReferenceKernels(true);
  if (interpreter->Invoke() != kTfLiteOk) return 0;

  // Nodes left out while their inputs stay the same must keep the bytes of
  // a run of every node: the same inputs again, then the first input with
  // one byte changed beside a run that skips nothing.
  const std::vector<std::vector<char>> full = Outputs(*interpreter);
  interpreter->SetSkipUnchangedNodes(true);
  for (int run = 0; run < 2; ++run) {
    if (interpreter->Invoke() != kTfLiteOk || Outputs(*interpreter) != full) __builtin_trap();
  }
  TfLiteTensor* first = interpreter->inputs().empty() ? nullptr : interpreter->input_tensor(0);
  if (first == nullptr || first->bytes == 0 || first->data.raw == nullptr) return 0;
  first->data.raw[first->bytes / 2] ^= 0x5B;
  if (interpreter->Invoke() != kTfLiteOk) return 0;
  const std::vector<std::vector<char>> skipped = Outputs(*interpreter);
  interpreter->SetSkipUnchangedNodes(false);
  if (interpreter->Invoke() == kTfLiteOk && Outputs(*interpreter) != skipped) __builtin_trap();
  return 0;
}
