/*
 * Implements a delegate whose nodes replay the graph's own kernels. The registered factory makes a
 * plugin, and the plugin makes delegates that carry DelegatePrepare. Applying one to a graph
 * collects the claimable nodes of the plan and has the context replace them with nodes built on
 * the Partition functions: init records node indices, and prepare and invoke run those nodes'
 * registrations. Creation, graph preparation, allocation and invocation each consult one shared
 * TestControl first, whose atomic fields another thread may change during a run.
 */
#include "tflite/delegates/kestrix/kestrix_plugin.h"

#include <memory>
#include <vector>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "tflite/delegates/delegate_plugin.h"
#include "tflite/kernels/kernel_util.h"

namespace tflite::delegates::kestrix {
namespace {

// The nodes one delegate node runs, in plan order.
struct Partition {
  std::vector<int> nodes;
};

// An absent second input comes back as null and rules the node out, as does one computed at run
// time.
bool Claimable(TfLiteContext* context, const TfLiteNode* node,
               const TfLiteRegistration* registration) {
  if (registration->builtin_code != BuiltinOperator_CONV_2D &&
      registration->builtin_code != BuiltinOperator_PAD) {
    return false;
  }
  const TfLiteTensor* second = GetOptionalInputTensor(context, node, 1);
  return second != nullptr && IsConstantTensor(second);
}

// For a delegate node the init buffer is a TfLiteDelegateParams, not a byte string, so the size is
// ignored. The indices are copied, which leaves the partition independent of the lifetime of
// params.
void* PartitionInit(TfLiteContext*, const char* buffer, size_t) {
  const auto* params = reinterpret_cast<const TfLiteDelegateParams*>(buffer);
  auto* partition = new Partition;
  partition->nodes.assign(params->nodes_to_replace->data,
                          params->nodes_to_replace->data + params->nodes_to_replace->size);
  return partition;
}

void PartitionFree(TfLiteContext*, void* data) { delete static_cast<Partition*>(data); }

// Replaced nodes leave the plan but stay in the graph's node table, so their indices still resolve
// here. A kernel without the requested step is skipped, and the first failure ends the pass.
TfLiteStatus RunNodes(TfLiteContext* context, TfLiteNode* node, bool prepare) {
  const auto* partition = static_cast<const Partition*>(node->user_data);
  for (int index : partition->nodes) {
    TfLiteNode* inner;
    TfLiteRegistration* registration;
    TF_LITE_ENSURE_OK(context,
                      context->GetNodeAndRegistration(context, index, &inner, &registration));
    auto step = prepare ? registration->prepare : registration->invoke;
    if (step != nullptr) TF_LITE_ENSURE_OK(context, step(context, inner));
  }
  return kTfLiteOk;
}

TfLiteStatus PartitionPrepare(TfLiteContext* context, TfLiteNode* node) {
  if (GetTestControl().fail_allocation.load()) {
    context->ReportError(context, "Kestrix: the accelerator refused the allocation.");
    return kTfLiteError;
  }
  return RunNodes(context, node, /*prepare=*/true);
}

TfLiteStatus PartitionInvoke(TfLiteContext* context, TfLiteNode* node) {
  TestControl& control = GetTestControl();
  // Counted before the hook and the failure check, so an invocation that is made to fail counts
  // too.
  control.delegate_node_invocations.fetch_add(1);
  if (void (*hook)(void*) = control.on_invoke.load()) hook(control.on_invoke_arg.load());
  const int64_t sleep_ms = control.invoke_sleep_ms.load();
  if (sleep_ms > 0) absl::SleepFor(absl::Milliseconds(sleep_ms));
  if (control.fail_invoke.load()) {
    context->ReportError(context, "Kestrix: the accelerator failed to run.");
    return kTfLiteError;
  }
  return RunNodes(context, node, /*prepare=*/false);
}

TfLiteStatus DelegatePrepare(TfLiteContext* context, TfLiteDelegate* delegate) {
  if (GetTestControl().fail_prepare.load()) {
    context->ReportError(context, "Kestrix: the accelerator could not compile the graph.");
    return kTfLiteError;
  }
  TfLiteIntArray* plan = nullptr;
  TF_LITE_ENSURE_OK(context, context->GetExecutionPlan(context, &plan));
  // Indices are gathered in plan order. With claimable nodes 0, 1 and 3 and an unclaimable node 2,
  // claimed is {0, 1, 3}, which becomes two delegate nodes, one for 0 and 1 and one for 3.
  std::vector<int> claimed;
  for (int i = 0; i < plan->size; ++i) {
    TfLiteNode* node;
    TfLiteRegistration* registration;
    TF_LITE_ENSURE_OK(context, context->GetNodeAndRegistration(context, plan->data[i],
                                                               &node, &registration));
    if (Claimable(context, node, registration)) claimed.push_back(plan->data[i]);
  }
  // Finding nothing to claim is a success: the graph keeps its CPU nodes.
  if (claimed.empty()) return kTfLiteOk;
  TfLiteRegistration kernel{};
  kernel.init = PartitionInit;
  kernel.free = PartitionFree;
  kernel.prepare = PartitionPrepare;
  kernel.invoke = PartitionInvoke;
  kernel.custom_name = "Kestrix";
  TfLiteIntArray* nodes = CreateDims(claimed);
  const TfLiteStatus status =
      context->ReplaceNodeSubsetsWithDelegateKernels(context, kernel, nodes, delegate);
  // Freed before the status is returned, so a failed replacement does not leak the array.
  TfLiteIntArrayFree(nodes);
  return status;
}

// Undoes the live_delegates increment made in Create; null was never counted, so it leaves the
// count alone.
void DeleteDelegate(TfLiteDelegate* delegate) {
  if (delegate == nullptr) return;
  GetTestControl().live_delegates.fetch_sub(1);
  delete delegate;
}

class KestrixPlugin : public DelegatePluginInterface {
 public:
  TfLiteDelegatePtr Create() override {
    if (GetTestControl().fail_create.load()) return TfLiteDelegatePtr(nullptr, DeleteDelegate);
    auto* delegate = new TfLiteDelegate(TfLiteDelegateCreate());
    delegate->Prepare = DelegatePrepare;
    GetTestControl().delegates_created.fetch_add(1);
    GetTestControl().live_delegates.fetch_add(1);
    return TfLiteDelegatePtr(delegate, DeleteDelegate);
  }
  int GetDelegateErrno(TfLiteDelegate*) override {
    return GetTestControl().delegate_errno.load();
  }
};

std::unique_ptr<DelegatePluginInterface> CreateKestrixPlugin(const TFLiteSettings&) {
  return std::make_unique<KestrixPlugin>();
}

}  // namespace

TestControl& GetTestControl() {
  // Never deleted, so a delegate destroyed during program exit can still update its count.
  static auto* const control = new TestControl;
  return *control;
}

// Leaves live_delegates alone, because delegates made earlier may still exist. Zeroing it with one
// alive would bring the count to -1 when that one is deleted.
void ResetTestControl() {
  TestControl& control = GetTestControl();
  control.fail_create = false;
  control.fail_prepare = false;
  control.fail_allocation = false;
  control.fail_invoke = false;
  control.invoke_sleep_ms = 0;
  control.on_invoke = nullptr;
  control.on_invoke_arg = nullptr;
  control.delegate_errno = 0;
  control.delegate_node_invocations = 0;
  control.delegates_created = 0;
}

}  // namespace tflite::delegates::kestrix

// The first argument becomes both the lookup string and part of a variable name, so it has to be a
// plain identifier.
TFLITE_REGISTER_DELEGATE_FACTORY_FUNCTION(KestrixPlugin,
                                          tflite::delegates::kestrix::CreateKestrixPlugin);
