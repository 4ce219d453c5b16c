// Model runtime speed: a detector-shaped MobileNet SSD at 320x320x1 uint8
// and a lone 80x80x64 -> 64 1x1 convolution, on the fast (XNNPACK) and the
// reference kernels, on one thread and on all cores. Reports milliseconds
// per invoke and multiply-accumulates per second.
#include <memory>
#include <string>
#include <thread>

#include "benchmark/benchmark.h"
#include "tflite/kernels/kernel_util.h"
#include "tflite/model.h"
#include "tflite/testing/test_resolver.h"

namespace {

// Multiply-accumulates of the plan's convolutions at the current shapes.
double CountMacs(tflite::Interpreter& interpreter) {
  double macs = 0;
  for (int index : interpreter.execution_plan()) {
    const auto* entry = interpreter.node_and_registration(index);
    const TfLiteNode& node = entry->first;
    const TfLiteTensor* out = interpreter.tensor(node.outputs->data[0]);
    const TfLiteTensor* filter = interpreter.tensor(node.inputs->data[1]);
    if (entry->second.builtin_code == tflite::BuiltinOperator_CONV_2D) {
      // The filter's first dimension counts output channels, so dividing by it leaves the products
      // behind one output element. For the 80x80x64 to 64 1x1 convolution: 409600 output elements
      // times 4096 / 64 = 64 products gives 26214400.
      macs += double(tflite::NumElements(out)) *
              (tflite::NumElements(filter) / filter->dims->data[0]);
    } else if (entry->second.builtin_code ==
               tflite::BuiltinOperator_DEPTHWISE_CONV_2D) {
      // A depthwise output element draws on a single input channel, so only the kernel's height
      // and width count: 9 products for a 3x3 kernel.
      macs += double(tflite::NumElements(out)) * filter->dims->data[1] *
              filter->dims->data[2];
    }
  }
  return macs;
}

// range(0): threads (0 = all cores); range(1): 1 for the reference kernels.
void RunModel(benchmark::State& state, const std::string& file) {
  const std::string path = std::string(VRQ_BENCH_MODEL_DIR) + "/" + file;
  auto model = tflite::FlatBufferModel::BuildFromFile(path.c_str());
  if (model == nullptr) {
    state.SkipWithError(("cannot load " + path).c_str());
    return;
  }
  const tflite::MutableOpResolver resolver = tflite::testing::ConvNetResolver();
  std::unique_ptr<tflite::Interpreter> interpreter;
  // The interpreter keeps pointing into the model's buffer, so the model is declared before it and
  // destroyed after it.
  tflite::InterpreterBuilder(*model, resolver)(&interpreter);
  const int threads = state.range(0) > 0
                          ? static_cast<int>(state.range(0))
                          : static_cast<int>(std::thread::hardware_concurrency());
  interpreter->SetNumThreads(threads);
  interpreter->SetUseReferenceKernels(state.range(1) == 1);
  interpreter->AllocateTensors();
  // Fetched only after AllocateTensors, since the input has no buffer to fill before that.
  TfLiteTensor* input = interpreter->input_tensor(0);
  for (size_t i = 0; i < input->bytes; ++i) {
    // Multiplicative hashing gives repeatable, scattered bytes: the cast keeps bits 24 to 31 of
    // the product, so i = 1 yields 158 and i = 2 yields 60.
    input->data.uint8[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  }
  const double macs = CountMacs(*interpreter);
  for (auto _ : state) {
    if (interpreter->Invoke() != kTfLiteOk) {
      state.SkipWithError("invoke failed");
      return;
    }
  }
  // The resolved number, so that a run asked for with 0 still shows how many threads it used.
  state.counters["threads"] = threads;
  // The count is for one invoke; the flag multiplies it by the iterations and divides by the
  // elapsed time.
  state.counters["MAC/s"] = benchmark::Counter(
      macs, benchmark::Counter::kIsIterationInvariantRate,
      benchmark::Counter::kIs1000);
  state.SetLabel(state.range(1) == 1 ? "reference" : "fast");
}

void BM_Ssd320(benchmark::State& state) { RunModel(state, "ssd_320.tflite"); }
void BM_Conv1x1_80x80x64(benchmark::State& state) {
  RunModel(state, "conv1x1_80.tflite");
}

// Four thread settings times two kernel sets make eight runs. Wall time is measured because the
// main thread's CPU time would leave out work done on other threads.
BENCHMARK(BM_Ssd320)
    ->ArgsProduct({{1, 2, 4, 0}, {0, 1}})
    ->ArgNames({"threads", "reference"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Conv1x1_80x80x64)
    ->ArgsProduct({{1, 2, 4, 0}, {0, 1}})
    ->ArgNames({"threads", "reference"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
