/*
 * Takes PAD nodes out of the execution plan by handing their amounts to the convolution that reads
 * them. The plan is walked twice: first to count the readers of the tensors, then to test each
 * node as a PAD and its lone reader as a convolution. SpatialPadding judges the PAD side and
 * FoldTarget the convolution side; neither changes the graph, so a convolution is rewired only
 * once both agree. Nodes that fail a test stay in the plan in their old order.
 */
#include "tflite/kernels/fold_padding.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tflite/c/builtin_op_data.h"
#include "tflite/kernels/builtin_kernels.h"
#include "tflite/kernels/kernel_util.h"

namespace tflite::ops::builtin {
namespace {

// Padding beyond this is left to the PAD node (the convolution's geometry
// adds it to the input size in int).
constexpr int64_t kMaxFoldedPadding = 1 << 16;

// Kernels are told apart by their prepare and invoke functions, so a copied registration still
// matches, while another implementation of the same operator does not.
bool SameKernel(const TfLiteRegistration& a, const TfLiteRegistration* b) {
  return a.prepare == b->prepare && a.invoke == b->invoke;
}

// The height and width padding of a PAD node that pads nothing else, or
// false.
bool SpatialPadding(const TfLiteContext* context, const TfLiteNode& pad,
                    TfLiteFoldedPadding* folded) {
  if (pad.inputs->size != 2 || pad.outputs->size != 1 || pad.inputs->data[0] < 0 ||
      pad.inputs->data[1] < 0 || pad.outputs->data[0] < 0) {
    return false;
  }
  const TfLiteTensor& input = context->tensors[pad.inputs->data[0]];
  const TfLiteTensor& paddings = context->tensors[pad.inputs->data[1]];
  const TfLiteTensor& output = context->tensors[pad.outputs->data[0]];
  if (input.type != output.type ||
      (input.type != kTfLiteUInt8 && input.type != kTfLiteFloat32)) {
    return false;
  }
  // The PAD kernel refuses differing quantisations; left to it, it still does.
  if (input.type == kTfLiteUInt8 &&
      (input.params.zero_point != output.params.zero_point ||
       input.params.scale != output.params.scale)) {
    return false;
  }
  // Eight elements are a before and an after amount for each of the four dimensions. They must be
  // constant because they are read here, before the graph runs.
  if (input.dims == nullptr || input.dims->size != 4 || !IsConstantTensor(&paddings) ||
      (paddings.type != kTfLiteInt32 && paddings.type != kTfLiteInt64) ||
      NumElements(&paddings) != 8) {
    return false;
  }
  int64_t amounts[8];
  // The range is checked on the 64-bit value, so the casts to int below lose nothing. Paddings
  // {0,0, 1,2, 3,4, 0,0} pass and give 1 and 2 for the height, 3 and 4 for the width.
  for (int i = 0; i < 8; ++i) {
    amounts[i] = paddings.type == kTfLiteInt32 ? paddings.data.i32[i] : paddings.data.i64[i];
    if (amounts[i] < 0 || amounts[i] > kMaxFoldedPadding) return false;
  }
  // Batches (0, 1) and channels (6, 7) unpadded.
  if (amounts[0] != 0 || amounts[1] != 0 || amounts[6] != 0 || amounts[7] != 0) return false;
  *folded = {static_cast<int>(amounts[2]), static_cast<int>(amounts[3]),
             static_cast<int>(amounts[4]), static_cast<int>(amounts[5])};
  return true;
}

// The folded padding field of a VALID builtin convolution without folded
// padding yet, or nullptr.
TfLiteFoldedPadding* FoldTarget(TfLiteNode& node, const TfLiteRegistration& registration) {
  if (node.builtin_data == nullptr) return nullptr;
  // Four zeros stand for no folded padding, so a convolution that already holds nonzero amounts is
  // refused rather than overwritten.
  const auto unset = [](const TfLiteFoldedPadding& f) {
    return f.top == 0 && f.bottom == 0 && f.left == 0 && f.right == 0;
  };
  if (SameKernel(registration, Register_CONV_2D())) {
    auto* p = static_cast<TfLiteConvParams*>(node.builtin_data);
    return p->padding == kTfLitePaddingValid && unset(p->folded_padding) ? &p->folded_padding
                                                                          : nullptr;
  }
  if (SameKernel(registration, Register_DEPTHWISE_CONV_2D())) {
    auto* p = static_cast<TfLiteDepthwiseConvParams*>(node.builtin_data);
    return p->padding == kTfLitePaddingValid && unset(p->folded_padding) ? &p->folded_padding
                                                                          : nullptr;
  }
  return nullptr;
}

}  // namespace

TfLiteStatus FoldPaddingIntoConvolutions(Subgraph* subgraph) {
  if (subgraph->HasDelegates()) return kTfLiteError;
  TfLiteContext* context = subgraph->context();
  const std::vector<int> plan = subgraph->execution_plan();
  // How many nodes of the plan read each tensor, and which one did last.
  std::vector<int> readers(subgraph->tensors_size(), 0);
  std::vector<int> reader(subgraph->tensors_size(), -1);
  for (int index : plan) {
    const TfLiteNode& node = subgraph->node_and_registration(index)->first;
    // Counts input slots, so a node that reads one tensor twice adds two. A negative index is an
    // absent optional input.
    for (int i = 0; i < node.inputs->size; ++i) {
      const int t = node.inputs->data[i];
      if (t < 0) continue;
      ++readers[t];
      reader[t] = index;
    }
  }
  const std::vector<int>& outputs = subgraph->outputs();
  std::vector<int> kept;
  kept.reserve(plan.size());
  for (int index : plan) {
    TfLiteNode* pad;
    TfLiteRegistration* pad_registration;
    TF_LITE_ENSURE_OK(context, context->GetNodeAndRegistration(context, index, &pad,
                                                               &pad_registration));
    TfLiteFoldedPadding folded{};
    if (!SameKernel(*pad_registration, Register_PAD()) ||
        !SpatialPadding(context, *pad, &folded)) {
      kept.push_back(index);
      continue;
    }
    const int padded = pad->outputs->data[0];
    // The caller may read a graph output, so the PAD node that writes one has to run.
    const bool graph_output = std::find(outputs.begin(), outputs.end(), padded) != outputs.end();
    TfLiteNode* conv = nullptr;
    TfLiteRegistration* conv_registration = nullptr;
    // The count is tested first: with exactly one reader, reader[padded] is a real node index and
    // not the initial -1.
    if (graph_output || readers[padded] != 1 ||
        context->GetNodeAndRegistration(context, reader[padded], &conv, &conv_registration) !=
            kTfLiteOk ||
        conv->inputs->size < 1 || conv->inputs->data[0] != padded) {
      kept.push_back(index);
      continue;
    }
    // The filter may not read the padded image too.
    bool other_use = false;
    for (int i = 1; i < conv->inputs->size; ++i) other_use |= conv->inputs->data[i] == padded;
    TfLiteFoldedPadding* target = other_use ? nullptr : FoldTarget(*conv, *conv_registration);
    if (target == nullptr) {
      kept.push_back(index);
      continue;
    }
    *target = folded;
    // With its only reader moved to the unpadded image, the PAD node's output is no longer needed,
    // so its index is not added to kept.
    conv->inputs->data[0] = pad->inputs->data[0];
  }
  if (kept.size() == plan.size()) return kTfLiteOk;
  return subgraph->SetExecutionPlan(std::move(kept));
}

}  // namespace tflite::ops::builtin
