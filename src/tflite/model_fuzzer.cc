// Load, build, allocate and run arbitrary bytes as a model, on both kernel
// paths. Memory and work are bounded so that only real faults surface.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "tflite/kernels/kernel_util.h"
#include "tflite/model.h"
#include "tflite/testing/test_resolver.h"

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
    const TfLiteTensor* out = interpreter.tensor(node.outputs->data[0]);
    int64_t per_output = 1;
    if (node.inputs->size > 1 && node.inputs->data[1] >= 0) {
      const TfLiteTensor* filter = interpreter.tensor(node.inputs->data[1]);
      const int32_t code = entry->second.builtin_code;
      if (code == tflite::BuiltinOperator_CONV_2D && filter->dims->size == 4) {
        per_output = Elements(filter) / std::max(1, filter->dims->data[0]);
      } else if (code == tflite::BuiltinOperator_DEPTHWISE_CONV_2D &&
                 filter->dims->size == 4) {
        per_output = int64_t{filter->dims->data[1]} * filter->dims->data[2];
      }
    }
    work += Elements(out) * std::max<int64_t>(per_output, 1);
  }
  return work;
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
  static const tflite::MutableOpResolver resolver =
      tflite::testing::ConvNetResolver();
  std::unique_ptr<tflite::Interpreter> interpreter;
  if (tflite::InterpreterBuilder(*model, resolver)(&interpreter) != kTfLiteOk) {
    return 0;
  }
  interpreter->SetTensorMemoryLimit(size_t{1} << 24);
  if (interpreter->AllocateTensors() != kTfLiteOk) return 0;
  if (EstimatedWork(*interpreter) > 20'000'000) return 0;
  interpreter->Invoke();
  interpreter->SetUseReferenceKernels(true);
  interpreter->Invoke();
  return 0;
}
