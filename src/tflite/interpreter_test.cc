/*
 * Runs an Interpreter over the small two-node model and compares shapes, status codes and output
 * bytes, then checks the delegate plugin registry and the op resolver on their own. The fixture
 * hands each of its tests a freshly built interpreter whose tensors are not yet allocated, so a
 * test allocates before it runs the graph, and again after a resize. Inputs come from a repeatable
 * byte pattern and outputs are copied out, which lets runs be compared across sizes, thread
 * counts, skipping and delegates. The cancellation and delegate helpers keep their state in plain
 * structs that C-style callbacks reach through a void pointer.
 */
#include "tflite/interpreter.h"

#include <cstring>
#include <memory>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tflite/delegates/delegate_plugin.h"
#include "tflite/delegates/interpreter_utils.h"
#include "tflite/model.h"
#include "tflite/testing/collecting_error_reporter.h"
#include "tflite/testing/small_model.h"
#include "tflite/testing/test_resolver.h"

namespace tflite {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Member order matters: members are destroyed in reverse, so interpreter_ goes first, while the
// resolver, model, model bytes and reporter it depends on still exist.
class InterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = testing::BuildSmallModel();
    model_ = FlatBufferModel::BuildFromBuffer(
        reinterpret_cast<const char*>(bytes_.data()), bytes_.size(), &reporter_);
    ASSERT_NE(model_, nullptr);
    // The builder is a temporary and is gone after this statement; only the model and resolver,
    // both members, have to outlive the interpreter.
    ASSERT_EQ(InterpreterBuilder(*model_, resolver_)(&interpreter_), kTfLiteOk);
  }

  // Copies the C array of dimensions into a vector so that ElementsAre can match it and print it
  // on failure.
  std::vector<int> Dims(const TfLiteTensor* t) {
    return std::vector<int>(t->dims->data, t->dims->data + t->dims->size);
  }

  // Byte i becomes seed + 37 * i modulo 256: seed 3 gives 3, 40, 77, and at i = 7 it wraps from
  // 262 to 6. As 37 is odd, the pattern repeats only after 256 bytes. The input must be allocated
  // first, since this writes straight through its data pointer.
  void FillInput(uint8_t seed) {
    TfLiteTensor* in = interpreter_->input_tensor(0);
    for (size_t i = 0; i < in->bytes; ++i) {
      in->data.uint8[i] = static_cast<uint8_t>(seed + 37 * i);
    }
  }

  // Returns a copy, so a saved result stays valid when a later run or allocation overwrites the
  // tensor's memory.
  std::vector<uint8_t> Output() {
    const TfLiteTensor* out = interpreter_->output_tensor(0);
    return std::vector<uint8_t>(out->data.uint8, out->data.uint8 + out->bytes);
  }

  testing::CollectingErrorReporter reporter_;
  std::vector<uint8_t> bytes_;
  std::unique_ptr<FlatBufferModel> model_;
  MutableOpResolver resolver_ = testing::ConvNetResolver();
  std::unique_ptr<Interpreter> interpreter_;
};

TEST_F(InterpreterTest, DescribesTheGraph) {
  EXPECT_THAT(interpreter_->inputs(), ElementsAre(0));
  EXPECT_THAT(interpreter_->outputs(), ElementsAre(5));
  EXPECT_STREQ(interpreter_->GetInputName(0), "input");
  EXPECT_STREQ(interpreter_->GetOutputName(0), "output");
  EXPECT_EQ(interpreter_->tensors_size(), 6u);
  EXPECT_THAT(interpreter_->execution_plan(), ElementsAre(0, 1));
  EXPECT_EQ(interpreter_->node_and_registration(1)->second.builtin_code,
            BuiltinOperator_DEPTHWISE_CONV_2D);
  // Nodes are 0 and 1 and tensors 0 to 5, so this lookup and the next are one past the end; both
  // must give null.
  EXPECT_EQ(interpreter_->node_and_registration(2), nullptr);
  EXPECT_EQ(interpreter_->tensor(6), nullptr);
  const TfLiteTensor* in = interpreter_->input_tensor(0);
  EXPECT_EQ(in->type, kTfLiteUInt8);
  // With this scale and zero point a byte q stands for 0.02 * (q - 128): 128 is 0.0 and 178 is
  // 1.0.
  EXPECT_FLOAT_EQ(in->params.scale, 0.02f);
  EXPECT_EQ(in->params.zero_point, 128);
}

TEST_F(InterpreterTest, TypedAccessChecksTheType) {
  // The non-null checks below need real buffers, and the input has none before allocation. A null
  // result can then only come from a wrong type or index.
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  EXPECT_NE(interpreter_->typed_input_tensor<uint8_t>(0), nullptr);
  EXPECT_EQ(interpreter_->typed_input_tensor<float>(0), nullptr);
  // The graph has one input, so position 1 is out of range even though the type is right.
  EXPECT_EQ(interpreter_->typed_input_tensor<uint8_t>(1), nullptr);
  EXPECT_NE(interpreter_->typed_tensor<int32_t>(2), nullptr);
  EXPECT_EQ(interpreter_->typed_output_tensor<uint8_t>(0),
            interpreter_->output_tensor(0)->data.uint8);
}

TEST_F(InterpreterTest, InvokeNeedsAllocatedTensors) {
  // SetUp leaves the tensors unallocated. The early call must fail with a status and leave the
  // interpreter usable for the steps below.
  EXPECT_EQ(interpreter_->Invoke(), kTfLiteError);
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  EXPECT_EQ(interpreter_->Invoke(), kTfLiteOk);
}

TEST_F(InterpreterTest, ResizePropagatesShapesAtAllocation) {
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  ASSERT_EQ(interpreter_->ResizeInputTensor(0, {1, 5, 7, 1}), kTfLiteOk);
  // The new shape needs new allocations before running.
  EXPECT_EQ(interpreter_->Invoke(), kTfLiteError);
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  // Allocation carries the 5 by 7 size through both nodes: tensor 3, which lies between them, and
  // the output each get two channels, so the output takes 1 * 5 * 7 * 2 = 70 bytes.
  EXPECT_THAT(Dims(interpreter_->tensor(3)), ElementsAre(1, 5, 7, 2));
  EXPECT_THAT(Dims(interpreter_->output_tensor(0)), ElementsAre(1, 5, 7, 2));
  EXPECT_EQ(interpreter_->output_tensor(0)->bytes, 70u);
  // The input is filled after allocation, because a resize followed by an allocation may give the
  // tensor different memory.
  FillInput(3);
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  const std::vector<uint8_t> small = Output();

  // Back to the model's own size and back again gives the same bytes.
  ASSERT_EQ(interpreter_->ResizeInputTensor(0, {1, 8, 8, 1}), kTfLiteOk);
  // Allocating at the 64-byte input size in between makes the return to 35 bytes a real shrink,
  // not a repeat of the same layout.
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  ASSERT_EQ(interpreter_->ResizeInputTensor(0, {1, 5, 7, 1}), kTfLiteOk);
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  FillInput(3);
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  EXPECT_EQ(Output(), small);
}

TEST_F(InterpreterTest, ResizeRefusesBadShapes) {
  EXPECT_EQ(interpreter_->ResizeInputTensor(0, {1, -3, 8, 1}), kTfLiteError);
  // Tensor 1 is not a graph input, and 99 on the next line is beyond the six tensors; both are
  // refused at the call itself.
  EXPECT_EQ(interpreter_->ResizeInputTensor(1, {2, 3, 3, 1}), kTfLiteError);
  EXPECT_EQ(interpreter_->ResizeInputTensor(99, {1}), kTfLiteError);
  // Channels that no longer match the weights fail at allocation.
  ASSERT_EQ(interpreter_->ResizeInputTensor(0, {1, 8, 8, 3}), kTfLiteOk);
  EXPECT_EQ(interpreter_->AllocateTensors(), kTfLiteError);
  // A failed allocation leaves the interpreter not ready, so running it is an error too.
  EXPECT_EQ(interpreter_->Invoke(), kTfLiteError);
}

TEST_F(InterpreterTest, ZeroSizedInputRuns) {
  ASSERT_EQ(interpreter_->ResizeInputTensor(0, {1, 0, 8, 1}), kTfLiteOk);
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  // A height of 0 makes the element count 1 * 0 * 8 * 2 = 0. An empty tensor is valid, so
  // allocation and the run both succeed.
  EXPECT_EQ(interpreter_->output_tensor(0)->bytes, 0u);
  EXPECT_EQ(interpreter_->Invoke(), kTfLiteOk);
}

// State for CheckCancelled: the first checks_before_cancel polls pass and later ones cancel. The
// interpreter holds a raw pointer to it, so it must stay alive while Invoke can poll.
struct CancelAfter {
  int checks_before_cancel;
  int checks = 0;
};

bool CheckCancelled(void* data) {
  auto* c = static_cast<CancelAfter*>(data);
  // The counter goes up before the comparison. With a limit of 1 the first poll tests 1 > 1 and
  // continues, the second tests 2 > 1 and cancels; with 0 the first poll already cancels.
  return ++c->checks > c->checks_before_cancel;
}

TEST_F(InterpreterTest, CancellationStopsInvokeWithError) {
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  CancelAfter never{100};
  interpreter_->SetCancellationFunction(&never, CheckCancelled);
  EXPECT_EQ(interpreter_->Invoke(), kTfLiteOk);
  EXPECT_EQ(never.checks, 2);  // polled before each of the two operators

  // Cancelled before the second operator: it never runs.
  CancelAfter after_first{1};
  interpreter_->SetCancellationFunction(&after_first, CheckCancelled);
  TfLiteTensor* out = interpreter_->output_tensor(0);
  // The marker shows whether node 1 ran: it is the node that writes the output, so a surviving
  // 0x5A means it did not.
  std::memset(out->data.raw, 0x5A, out->bytes);
  EXPECT_EQ(interpreter_->Invoke(), kTfLiteError);
  EXPECT_EQ(out->data.uint8[0], 0x5A);
  EXPECT_THAT(reporter_.text(), HasSubstr("cancel"));

  // Removing the check lets it run again.
  interpreter_->SetCancellationFunction(nullptr, nullptr);
  // Without the removal this run would be cancelled at once, since after_first has already counted
  // past its limit and does not reset.
  EXPECT_EQ(interpreter_->Invoke(), kTfLiteOk);
}

// The small model is input -> node 0 -> node 1 -> output: node 0 may be
// left out while the input stays the same; node 1 writes the graph output
// and always runs.
TEST_F(InterpreterTest, SkippingUnchangedNodesKeepsTheBytes) {
  // This shape gives 16 * 12 = 192 input bytes, so index 191, changed further down, is the last
  // one.
  ASSERT_EQ(interpreter_->ResizeInputTensor(0, {1, 16, 12, 1}), kTfLiteOk);
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  interpreter_->SetSkipUnchangedNodes(true);
  // Looks the node up afresh on each call, so the flag reflects the latest Invoke.
  const auto unchanged = [&](int node) {
    return interpreter_->node_and_registration(node)->first.unchanged;
  };
  FillInput(3);
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  EXPECT_FALSE(unchanged(0));  // nothing to compare with yet
  const std::vector<uint8_t> first = Output();

  // The same input: node 0 is left out; the output is written again even
  // after the client scribbled over it.
  TfLiteTensor* out = interpreter_->output_tensor(0);
  // If node 1 were skipped as well, these marker bytes would remain and the comparison with first
  // would fail.
  std::memset(out->data.raw, 0x5A, out->bytes);
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  EXPECT_TRUE(unchanged(0));
  EXPECT_FALSE(unchanged(1));
  EXPECT_EQ(Output(), first);

  // One byte of the input differs: everything runs and gives the bytes of
  // an interpreter that never skips.
  interpreter_->input_tensor(0)->data.uint8[191] ^= 0x21;
  // The changed byte is the last of the input, so a comparison that stopped early would miss it
  // and wrongly skip node 0.
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  EXPECT_FALSE(unchanged(0));
  const std::vector<uint8_t> changed = Output();
  // Makes sure the changed byte reaches the output; otherwise stale results could pass the checks
  // that follow.
  EXPECT_NE(changed, first);
  interpreter_->SetSkipUnchangedNodes(false);
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  EXPECT_EQ(Output(), changed);
  interpreter_->SetSkipUnchangedNodes(true);

  // Another kernel path, a cancelled run and a new allocation each leave
  // nothing to compare with: the next run computes every node.
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  // The run just before this left results to compare with, so the false flag below is due to the
  // kernel switch and not to a missing earlier run.
  interpreter_->SetUseReferenceKernels(true);
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  EXPECT_FALSE(unchanged(0));
  // A second run under the same settings skips again, so the switch costs one full run and does
  // not turn skipping off.
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  EXPECT_TRUE(unchanged(0));
  // Taken with the reference kernels, which stay on to the end, so the last comparison is between
  // runs of the same kernel path.
  const std::vector<uint8_t> reference = Output();
  // Node 0 gets through its poll and node 1 is cancelled. Although the input has not changed, the
  // next run must compute node 0 again.
  CancelAfter after_first{1};
  interpreter_->SetCancellationFunction(&after_first, CheckCancelled);
  EXPECT_EQ(interpreter_->Invoke(), kTfLiteError);
  interpreter_->SetCancellationFunction(nullptr, nullptr);
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  EXPECT_FALSE(unchanged(0));
  // The input is not filled again after this, so the final comparison also requires its bytes to
  // survive an allocation with unchanged shapes.
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  EXPECT_FALSE(unchanged(0));
  EXPECT_EQ(Output(), reference);
}

TEST_F(InterpreterTest, ThreadsGiveTheSameBytes) {
  ASSERT_EQ(interpreter_->ResizeInputTensor(0, {1, 64, 48, 1}), kTfLiteOk);
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  FillInput(9);
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  // Baseline from the initial thread setting. The input is not touched again, so the later runs,
  // with 4 threads and with the default of -1, must match it byte for byte.
  const std::vector<uint8_t> one = Output();
  EXPECT_EQ(interpreter_->SetNumThreads(-2), kTfLiteError);
  ASSERT_EQ(interpreter_->SetNumThreads(4), kTfLiteOk);
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  EXPECT_EQ(Output(), one);
  ASSERT_EQ(interpreter_->SetNumThreads(-1), kTfLiteOk);
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  EXPECT_EQ(Output(), one);
}

TEST_F(InterpreterTest, MemoryLimitRefusesAllocation) {
  // At 8 by 8, node 1 reads and writes tensors of 8 * 8 * 2 = 128 elements each. Even at one byte
  // per element the pair needs 256 bytes, more than 200.
  interpreter_->SetTensorMemoryLimit(200);
  EXPECT_EQ(interpreter_->AllocateTensors(), kTfLiteError);
  EXPECT_THAT(reporter_.text(), HasSubstr("memory limit of 200 bytes"));
  // Raising the limit to 1048576 bytes is enough to recover; the earlier refusal does not stick.
  interpreter_->SetTensorMemoryLimit(1 << 20);
  EXPECT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
}

TEST_F(InterpreterTest, Fp16SwitchIsKept) {
  EXPECT_FALSE(interpreter_->GetAllowFp16PrecisionForFp32());
  interpreter_->SetAllowFp16PrecisionForFp32(true);
  EXPECT_TRUE(interpreter_->GetAllowFp16PrecisionForFp32());
}

// A delegate that claims every DEPTHWISE_CONV_2D node and fills its outputs
// with a marker, or fails to prepare.
struct MarkerDelegate {
  // Checked at the start of Prepare, before the graph is touched.
  bool fail = false;
  bool fail_invoke = false;
  // Counts kernel calls, including those that then fail through fail_invoke.
  int kernels_run = 0;
  TfLiteDelegate delegate = TfLiteDelegateCreate();

  MarkerDelegate() {
    // The back pointer is how the callbacks find this object, so it must not be copied or moved
    // once constructed: a copy's data_ would still point at the original.
    delegate.data_ = this;
    // The callbacks are plain C function pointers, so these lambdas cannot capture anything and
    // fetch their state from data_ or user_data.
    delegate.Prepare = [](TfLiteContext* context, TfLiteDelegate* d) {
      auto* self = static_cast<MarkerDelegate*>(d->data_);
      if (self->fail) return kTfLiteError;
      // The plan belongs to the context and is not freed here, unlike the nodes array created
      // below.
      TfLiteIntArray* plan;
      context->GetExecutionPlan(context, &plan);
      std::vector<int> claimed;
      for (int i = 0; i < plan->size; ++i) {
        TfLiteNode* node;
        TfLiteRegistration* reg;
        context->GetNodeAndRegistration(context, plan->data[i], &node, &reg);
        if (reg->builtin_code == BuiltinOperator_DEPTHWISE_CONV_2D) {
          // Stores the node index, not the position i; the two differ once the plan no longer
          // starts as 0, 1. For the small model this claims just node 1.
          claimed.push_back(plan->data[i]);
        }
      }
      // Zero-initialised, so callbacks not set below stay null. No free callback is needed,
      // because user_data is borrowed and not allocated.
      TfLiteRegistration kernel{};
      // For a delegate kernel the buffer is a TfLiteDelegateParams, not serialized options. The
      // pointer returned here becomes node->user_data, which invoke reads.
      kernel.init = [](TfLiteContext*, const char* buffer, size_t) -> void* {
        return static_cast<const TfLiteDelegateParams*>(
                   static_cast<const void*>(buffer))->delegate->data_;
      };
      kernel.invoke = [](TfLiteContext* context, TfLiteNode* node) {
        auto* self = static_cast<MarkerDelegate*>(node->user_data);
        ++self->kernels_run;
        if (self->fail_invoke) return kTfLiteError;
        TfLiteTensor& out = context->tensors[node->outputs->data[0]];
        std::memset(out.data.raw, 0x77, out.bytes);
        return kTfLiteOk;
      };
      TfLiteIntArray* nodes = TfLiteIntArrayCreate(claimed.size());
      std::copy(claimed.begin(), claimed.end(), nodes->data);
      // The status is held back so that nodes is freed on success and on failure alike.
      const TfLiteStatus status = context->ReplaceNodeSubsetsWithDelegateKernels(
          context, kernel, nodes, d);
      TfLiteIntArrayFree(nodes);
      return status;
    };
  }
};

TEST_F(InterpreterTest, DelegateTakesNodesAndCanBeRemoved) {
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  MarkerDelegate marker;
  ASSERT_EQ(interpreter_->ModifyGraphWithDelegate(&marker.delegate), kTfLiteOk);
  ASSERT_EQ(interpreter_->execution_plan().size(), 2u);
  // Read from the plan, since the second entry is now the delegate's node in place of node 1 and
  // its index is not assumed.
  const int delegated = interpreter_->execution_plan()[1];
  const auto* entry = interpreter_->node_and_registration(delegated);
  EXPECT_EQ(entry->first.delegate, &marker.delegate);
  EXPECT_EQ(interpreter_->node_and_registration(0)->first.delegate, nullptr);
  // The delegate's node takes over node 1's connections: it reads tensor 3, produced by node 0,
  // and tensor 4, and writes the graph output 5.
  EXPECT_THAT(std::vector<int>(entry->first.inputs->data,
                               entry->first.inputs->data + entry->first.inputs->size),
              ElementsAre(3, 4));
  EXPECT_THAT(std::vector<int>(entry->first.outputs->data,
                               entry->first.outputs->data + entry->first.outputs->size),
              ElementsAre(5));
  // The tensors were allocated before the delegate was applied, and the graph is still ready to
  // run without another allocation.
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  EXPECT_EQ(marker.kernels_run, 1);
  EXPECT_EQ(Output()[0], 0x77);

  ASSERT_EQ(interpreter_->primary_subgraph().RemoveAllDelegates(), kTfLiteOk);
  EXPECT_THAT(interpreter_->execution_plan(), ElementsAre(0, 1));
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  // Still 1 after the second run, so the restored builtin node did the work.
  EXPECT_EQ(marker.kernels_run, 1);
}

TEST_F(InterpreterTest, FailingDelegateLeavesGraphUnchanged) {
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  MarkerDelegate marker;
  marker.fail = true;
  // Prepare returns kTfLiteError, but the caller sees kTfLiteDelegateError. The original plan and
  // allocations remain, so Invoke works straight away.
  EXPECT_EQ(interpreter_->ModifyGraphWithDelegate(&marker.delegate),
            kTfLiteDelegateError);
  EXPECT_THAT(interpreter_->execution_plan(), ElementsAre(0, 1));
  EXPECT_EQ(interpreter_->Invoke(), kTfLiteOk);
}

TEST_F(InterpreterTest, BuilderAppliesDelegatesAndThreads) {
  // Declared before the interpreter that uses it, and so destroyed after it, because the builder
  // does not own its delegates.
  MarkerDelegate marker;
  InterpreterBuilder builder(*model_, resolver_);
  builder.AddDelegate(&marker.delegate);
  // A refused thread count does not spoil the builder; the next valid value is accepted.
  EXPECT_EQ(builder.SetNumThreads(-2), kTfLiteError);
  ASSERT_EQ(builder.SetNumThreads(2), kTfLiteOk);
  std::unique_ptr<Interpreter> delegated;
  ASSERT_EQ(builder(&delegated), kTfLiteOk);
  EXPECT_EQ(delegated->node_and_registration(delegated->execution_plan()[1])
                ->first.delegate,
            &marker.delegate);

  MarkerDelegate failing;
  failing.fail = true;
  InterpreterBuilder failing_builder(*model_, resolver_);
  failing_builder.AddDelegate(&failing.delegate);
  std::unique_ptr<Interpreter> none;
  EXPECT_NE(failing_builder(&none), kTfLiteOk);
  EXPECT_EQ(none, nullptr);
}

TEST_F(InterpreterTest, FailingDelegateKernelFallsBackToCpu) {
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  FillInput(5);
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  const std::vector<uint8_t> cpu = Output();

  MarkerDelegate marker;
  marker.fail_invoke = true;
  ASSERT_EQ(interpreter_->ModifyGraphWithDelegate(&marker.delegate), kTfLiteOk);
  EXPECT_EQ(interpreter_->Invoke(), kTfLiteDelegateError);
  // The fallback still returns kTfLiteDelegateError when the CPU rerun succeeds, which tells the
  // caller that the delegates were dropped. The outputs are valid all the same, and match the
  // earlier CPU run without the input being refilled.
  EXPECT_EQ(delegates::InterpreterUtils::InvokeWithCPUFallback(
                interpreter_.get()),
            kTfLiteDelegateError);
  EXPECT_FALSE(interpreter_->primary_subgraph().HasDelegates());
  EXPECT_EQ(Output(), cpu);
  // Without delegates the plain result comes back.
  EXPECT_EQ(delegates::InterpreterUtils::InvokeWithCPUFallback(
                interpreter_.get()),
            kTfLiteOk);
}

TEST_F(InterpreterTest, CancelledRunIsNotRetriedOnCpu) {
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  MarkerDelegate marker;
  ASSERT_EQ(interpreter_->ModifyGraphWithDelegate(&marker.delegate), kTfLiteOk);
  // A limit of 0 cancels at the first poll. The result is kTfLiteError, not the delegate error,
  // and the delegates stay in place, so a cancelled run is not taken for a delegate failure.
  CancelAfter at_once{0};
  interpreter_->SetCancellationFunction(&at_once, CheckCancelled);
  EXPECT_EQ(delegates::InterpreterUtils::InvokeWithCPUFallback(
                interpreter_.get()),
            kTfLiteError);
  EXPECT_TRUE(interpreter_->primary_subgraph().HasDelegates());
}

// Minimal plugin with a fixed errno of 42, whatever delegate is passed, so the test can tell that
// its calls reach this class.
class CountingPlugin : public delegates::DelegatePluginInterface {
 public:
  TfLiteDelegatePtr Create() override {
    // The deleter has to match the plain new used here; the smart pointer carries it along with
    // the delegate.
    return TfLiteDelegatePtr(new TfLiteDelegate(TfLiteDelegateCreate()),
                             [](TfLiteDelegate* d) { delete d; });
  }
  int GetDelegateErrno(TfLiteDelegate*) override { return 42; }
};

// Registration happens during static initialization, before the tests run, under the name given as
// the first argument. The explicit return type converts the concrete pointer to the interface
// type.
TFLITE_REGISTER_DELEGATE_FACTORY_FUNCTION(
    TestPlugin, [](const TFLiteSettings&)
                    -> std::unique_ptr<delegates::DelegatePluginInterface> {
      return std::make_unique<CountingPlugin>();
    });

TEST(DelegatePluginRegistryTest, CreatesRegisteredPluginsByName) {
  // Plugins only pass the settings through; these tests never read them.
  const int placeholder = 0;
  const auto& settings = reinterpret_cast<const TFLiteSettings&>(placeholder);
  auto plugin =
      delegates::DelegatePluginRegistry::CreateByName("TestPlugin", settings);
  ASSERT_NE(plugin, nullptr);
  TfLiteDelegatePtr delegate = plugin->Create();
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(plugin->GetDelegateErrno(delegate.get()), 42);
  // An unregistered name gives a null plugin, so callers must check the result before using it.
  EXPECT_EQ(delegates::DelegatePluginRegistry::CreateByName("GpuPlugin",
                                                            settings),
            nullptr);
}

TEST(MutableOpResolverTest, VersionRangesAndCustomOps) {
  MutableOpResolver resolver;
  // The range is inclusive at both ends: versions 1, 2 and 3 are found, 0 and 4 are not, and each
  // registration reports its own version.
  resolver.AddBuiltin(BuiltinOperator_CONV_2D, ops::builtin::Register_CONV_2D(),
                      1, 3);
  // With no range given, only version 1 is registered.
  resolver.AddBuiltin(BuiltinOperator_PAD, ops::builtin::Register_PAD());
  EXPECT_NE(resolver.FindOp(BuiltinOperator_CONV_2D, 1), nullptr);
  EXPECT_NE(resolver.FindOp(BuiltinOperator_CONV_2D, 3), nullptr);
  EXPECT_EQ(resolver.FindOp(BuiltinOperator_CONV_2D, 4), nullptr);
  EXPECT_EQ(resolver.FindOp(BuiltinOperator_CONV_2D, 0), nullptr);
  EXPECT_EQ(resolver.FindOp(BuiltinOperator_CONV_2D, 2)->version, 2);
  EXPECT_EQ(resolver.FindOp(BuiltinOperator_PAD, 1)->builtin_code,
            BuiltinOperator_PAD);
  EXPECT_EQ(resolver.FindOp(BuiltinOperator_PAD, 2), nullptr);
  EXPECT_EQ(resolver.FindOp(BuiltinOperator_RESHAPE, 1), nullptr);
  EXPECT_FALSE(resolver.MayContainUserDefinedOps());
  EXPECT_TRUE(resolver.GetDelegateCreators().empty());

  // A custom op is keyed by name and version, so only version 2 is found here. Adding it is also
  // what turns MayContainUserDefinedOps from false to true.
  resolver.AddCustom("MyOp", ops::builtin::Register_RESHAPE(), 2);
  const TfLiteRegistration* custom = resolver.FindOp("MyOp", 2);
  ASSERT_NE(custom, nullptr);
  EXPECT_STREQ(custom->custom_name, "MyOp");
  EXPECT_EQ(resolver.FindOp("MyOp", 1), nullptr);
  // A null name selects the custom-op overload and must come back as not found.
  EXPECT_EQ(resolver.FindOp(nullptr, 1), nullptr);
  EXPECT_TRUE(resolver.MayContainUserDefinedOps());
}

}  // namespace
}  // namespace tflite
