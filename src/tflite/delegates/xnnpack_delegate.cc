/*
 * Moves supported nodes of the graph into delegate nodes named XNNPACK. When the delegate is
 * applied, Prepare scans the execution plan, collects the nodes Claimable accepts and hands their
 * indices to the runtime with a kernel built from the Partition functions. Each delegate node
 * keeps only node indices, and it calls the claimed nodes' own prepare and invoke functions, so no
 * computation is implemented here.
 */
#include "tflite/delegates/xnnpack_delegate.h"

#include <vector>

#include "tflite/kernels/kernel_util.h"
#include "tflite/kernels/xnnpack_op.h"
#include "tflite/schema/model_generated.h"

namespace {

// Owned by the delegate through data_ and freed in TfLiteXNNPackDelegateDelete.
struct DelegateData {
  TfLiteXNNPackDelegateOptions options;
};

// The nodes one delegate node runs, in plan order.
struct Partition {
  std::vector<int> nodes;
};

// A convolution whose filter is computed by another node is not claimed, because input 1 must be
// present and constant.
bool Claimable(TfLiteContext* context, const TfLiteNode* node,
               const TfLiteRegistration* registration) {
  switch (registration->builtin_code) {
    case tflite::BuiltinOperator_CONV_2D:
    case tflite::BuiltinOperator_DEPTHWISE_CONV_2D:
    case tflite::BuiltinOperator_PAD:
    case tflite::BuiltinOperator_FULLY_CONNECTED:
      break;
    default:
      return false;
  }
  // Constant weights (or paddings) are what the library operators need.
  const TfLiteTensor* second = tflite::GetOptionalInputTensor(context, node, 1);
  return second != nullptr && tflite::IsConstantTensor(second);
}

// For a delegate kernel the buffer holds a TfLiteDelegateParams, not serialized options. The
// indices are copied, so invoke does not depend on params after init returns.
void* PartitionInit(TfLiteContext*, const char* buffer, size_t) {
  const auto* params = reinterpret_cast<const TfLiteDelegateParams*>(buffer);
  auto* partition = new Partition;
  partition->nodes.assign(params->nodes_to_replace->data,
                          params->nodes_to_replace->data +
                              params->nodes_to_replace->size);
  return partition;
}

void PartitionFree(TfLiteContext*, void* data) {
  delete static_cast<Partition*>(data);
}

// Serves as both prepare and invoke. Nodes are looked up by index on each call, and the first
// failure ends the run with that status.
template <bool kPrepare>
TfLiteStatus PartitionRun(TfLiteContext* context, TfLiteNode* node) {
  const auto* partition = static_cast<const Partition*>(node->user_data);
  for (int index : partition->nodes) {
    TfLiteNode* inner;
    TfLiteRegistration* registration;
    TF_LITE_ENSURE_OK(context, context->GetNodeAndRegistration(
                                   context, index, &inner, &registration));
    // Only invoke may leave out an unchanged node; prepare has to visit every one.
    if (!kPrepare && inner->unchanged) continue;
    auto step = kPrepare ? registration->prepare : registration->invoke;
    if (step != nullptr) TF_LITE_ENSURE_OK(context, step(context, inner));
  }
  return kTfLiteOk;
}

TfLiteStatus Prepare(TfLiteContext* context, TfLiteDelegate* delegate) {
  TfLiteIntArray* plan = nullptr;
  TF_LITE_ENSURE_OK(context, context->GetExecutionPlan(context, &plan));
  std::vector<int> claimed;
  for (int i = 0; i < plan->size; ++i) {
    TfLiteNode* node;
    TfLiteRegistration* registration;
    TF_LITE_ENSURE_OK(context, context->GetNodeAndRegistration(
                                   context, plan->data[i], &node, &registration));
    if (Claimable(context, node, registration)) claimed.push_back(plan->data[i]);
  }
  if (claimed.empty()) return kTfLiteOk;
  TfLiteRegistration kernel{};
  kernel.init = PartitionInit;
  kernel.free = PartitionFree;
  kernel.prepare = PartitionRun<true>;
  kernel.invoke = PartitionRun<false>;
  kernel.custom_name = "XNNPACK";
  // CreateDims serves here to make an int array of node indices. The status is held back so the
  // array is freed on failure too.
  TfLiteIntArray* nodes = tflite::CreateDims(claimed);
  const TfLiteStatus status =
      context->ReplaceNodeSubsetsWithDelegateKernels(context, kernel, nodes, delegate);
  TfLiteIntArrayFree(nodes);
  return status;
}

}  // namespace

TfLiteXNNPackDelegateOptions TfLiteXNNPackDelegateOptionsDefault() {
  return TfLiteXNNPackDelegateOptions{-1};
}

TfLiteDelegate* TfLiteXNNPackDelegateCreate(
    const TfLiteXNNPackDelegateOptions* options) {
  if (!tflite::XnnpackAvailable()) return nullptr;
  // The options are copied, so the caller's struct may go away afterwards.
  auto* data = new DelegateData{options ? *options
                                        : TfLiteXNNPackDelegateOptionsDefault()};
  auto* delegate = new TfLiteDelegate(TfLiteDelegateCreate());
  delegate->data_ = data;
  delegate->Prepare = Prepare;
  return delegate;
}

void TfLiteXNNPackDelegateDelete(TfLiteDelegate* delegate) {
  if (delegate == nullptr) return;
  delete static_cast<DelegateData*>(delegate->data_);
  delete delegate;
}
