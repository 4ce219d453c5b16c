/*
 * Holds one graph of tensors and nodes and runs it through the kernels' function tables. Tensors
 * and nodes are added first, AllocateTensors then prepares the nodes in plan order and gives their
 * tensors memory, and Invoke runs the plan, which it refuses unless state_ is kInvokable. Resizing
 * an input, adding a node or changing the plan takes that state away. A delegate rewrites
 * execution_plan_ through the context's thunks, while pre_delegation_plan_ keeps the way back. On
 * request, a run leaves out nodes whose inputs match the last successful run.
 */
#include "tflite/core/subgraph.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "tflite/core/builtin_op_names.h"
#include "tflite/kernels/kernel_util.h"

namespace tflite {
namespace {

// Memory blocks are aligned for SIMD loads, and over-allocated because the
// fast kernels may read (never write) a few bytes past a tensor's end.
constexpr size_t kAlignment = 64;
constexpr size_t kTailBytes = 64;
// The delegate kernel's builtin code, as in the public format.
constexpr int32_t kDelegateBuiltinCode = 51;

// Rounds up so that at least kTailBytes follow the data and the size is a multiple of the
// alignment, as aligned_alloc expects. 100 bytes give (100 + 64 + 63) / 64 = 3 units, or 192
// bytes. 0 bytes still give 64, so an empty tensor has a real block.
char* AllocateBlock(size_t bytes) {
  const size_t size = (bytes + kTailBytes + kAlignment - 1) / kAlignment * kAlignment;
  char* p = static_cast<char*>(std::aligned_alloc(kAlignment, size));
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

// Frees the arrays before the struct that points to them, then resets type and params so that a
// second call finds nothing to free.
void FreeQuantization(TfLiteQuantization* q) {
  if (q->type == kTfLiteAffineQuantization && q->params != nullptr) {
    auto* affine = static_cast<TfLiteAffineQuantization*>(q->params);
    std::free(affine->scale);
    TfLiteIntArrayFree(affine->zero_point);
    std::free(affine);
  }
  q->type = kTfLiteNoQuantization;
  q->params = nullptr;
}

// Keeps both descriptions of the quantization in step: the plain params pair and the heap struct
// with arrays of length 1, which the tensor owns. The old struct is freed first, so a tensor can
// be described again.
void SetAffineQuantization(TfLiteTensor* t, TfLiteQuantizationParams params) {
  FreeQuantization(&t->quantization);
  t->params = params;
  // Scale 0 with zero point 0 stands for a tensor that is not quantized; it gets no affine struct.
  if (params.scale == 0.0f && params.zero_point == 0) return;
  auto* affine = static_cast<TfLiteAffineQuantization*>(
      std::malloc(sizeof(TfLiteAffineQuantization)));
  affine->scale = static_cast<TfLiteFloatArray*>(
      std::malloc(sizeof(TfLiteFloatArray) + sizeof(float)));
  affine->scale->size = 1;
  affine->scale->data[0] = params.scale;
  affine->zero_point = TfLiteIntArrayCreate(1);
  affine->zero_point->data[0] = params.zero_point;
  affine->quantized_dimension = 0;
  t->quantization.type = kTfLiteAffineQuantization;
  t->quantization.params = affine;
}

Subgraph* Self(TfLiteContext* context) {
  return static_cast<Subgraph*>(context->impl_);
}

}  // namespace

// The blocks come from aligned_alloc, so they have to go back through free and not delete.
void Subgraph::AlignedFree::operator()(void* p) const { std::free(p); }

Subgraph::Subgraph(ErrorReporter* error_reporter)
    : error_reporter_(error_reporter ? error_reporter : DefaultErrorReporter()) {
  // The static thunks find this object again through impl_, so the subgraph has to stay at its
  // address while the context is in use.
  context_.impl_ = this;
  context_.GetExecutionPlan = GetExecutionPlanThunk;
  context_.ResizeTensor = ResizeTensorThunk;
  context_.ReportError = ReportErrorThunk;
  context_.AddTensors = AddTensorsThunk;
  context_.GetNodeAndRegistration = GetNodeAndRegistrationThunk;
  context_.ReplaceNodeSubsetsWithDelegateKernels = ReplaceNodeSubsetsThunk;
  context_.recommended_num_threads = -1;
  SyncContext();
}

Subgraph::~Subgraph() {
  // Each kernel frees its user_data first, while the context, the tensors and the node's own
  // arrays still exist. The delegate parameters go after this loop, because delegate kernels were
  // given a pointer to them in init.
  for (auto& [node, registration] : nodes_and_registration_) {
    if (registration.free != nullptr && node.user_data != nullptr) {
      registration.free(&context_, node.user_data);
    }
    TfLiteIntArrayFree(node.inputs);
    TfLiteIntArrayFree(node.outputs);
    TfLiteIntArrayFree(node.intermediates);
    TfLiteIntArrayFree(node.temporaries);
    // The node took over builtin_data in AddNodeWithParameters, so it must have been allocated
    // with malloc or calloc. Delegate nodes hold null here.
    std::free(node.builtin_data);
  }
  for (auto& params : delegate_params_) {
    TfLiteIntArrayFree(params->nodes_to_replace);
    TfLiteIntArrayFree(params->input_tensors);
    TfLiteIntArrayFree(params->output_tensors);
  }
  for (TfLiteTensor& t : tensors_) {
    TfLiteIntArrayFree(t.dims);
    TfLiteIntArrayFree(const_cast<TfLiteIntArray*>(t.dims_signature));
    FreeQuantization(&t.quantization);
  }
  TfLiteIntArrayFree(plan_cache_);
}

// Kernels reach the tensors through this raw pointer. Growing tensors_ can move its elements, so
// this must follow each change of size, and a TfLiteTensor pointer taken earlier has to be fetched
// again.
void Subgraph::SyncContext() {
  context_.tensors = tensors_.data();
  context_.tensors_size = tensors_.size();
}

void Subgraph::ReportError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  error_reporter_->Report(format, args);
  va_end(args);
}

TfLiteTensor* Subgraph::tensor(int index) {
  if (index < 0 || static_cast<size_t>(index) >= tensors_.size()) return nullptr;
  return &tensors_[index];
}

const TfLiteTensor* Subgraph::tensor(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= tensors_.size()) return nullptr;
  return &tensors_[index];
}

const std::pair<TfLiteNode, TfLiteRegistration>* Subgraph::node_and_registration(
    int node_index) const {
  if (node_index < 0 ||
      static_cast<size_t>(node_index) >= nodes_and_registration_.size()) {
    return nullptr;
  }
  return &nodes_and_registration_[node_index];
}

// With 5 tensors present, adding 2 reports index 5 and creates tensors 5 and 6. tensor_memory_
// grows in step because AllocateTensor uses one index for both. A blank tensor has neither the
// arena nor the dynamic allocation type, so it gets no memory until its creator sets one.
TfLiteStatus Subgraph::AddTensors(int tensors_to_add,
                                  int* first_new_tensor_index) {
  if (tensors_to_add < 0) return kTfLiteError;
  if (first_new_tensor_index != nullptr) {
    *first_new_tensor_index = static_cast<int>(tensors_.size());
  }
  TfLiteTensor blank{};
  blank.buffer_handle = kTfLiteNullBufferHandle;
  tensors_.resize(tensors_.size() + tensors_to_add, blank);
  tensor_memory_.resize(tensors_.size());
  SyncContext();
  return kTfLiteOk;
}

// Describes a constant. The name and, when aligned, the buffer are kept as pointers and not
// copied, so the caller must keep both alive as long as the tensor is used.
TfLiteStatus Subgraph::SetTensorParametersReadOnly(
    int tensor_index, TfLiteType type, const char* name,
    const std::vector<int>& dims, TfLiteQuantizationParams params,
    const char* buffer, size_t bytes) {
  TfLiteTensor* t = tensor(tensor_index);
  if (t == nullptr) return kTfLiteError;
  TfLiteIntArrayFree(t->dims);
  t->dims = CreateDims(dims);
  t->type = type;
  t->name = name;
  SetAffineQuantization(t, params);
  t->allocation_type = kTfLiteMmapRo;
  t->bytes = bytes;
  // MarkUnchangedNodes takes constants as unchanged without comparing them, so a new value has to
  // drop the record of the last run.
  ForgetLastRun();
  t->allocation = buffer;
  // The lower bound of 1 keeps the modulo from dividing by zero for types without a size. For a
  // 4-byte type, a buffer at address 1004 is used in place and one at 1002 is copied.
  const size_t element = std::max<size_t>(TfLiteTypeSizeOf(type), 1);
  if (reinterpret_cast<uintptr_t>(buffer) % element != 0) {
    // Kernels read typed elements; misaligned model data gets an aligned copy.
    char* copy = AllocateBlock(bytes);
    if (copy == nullptr) return kTfLiteError;
    std::memcpy(copy, buffer, bytes);
    tensor_memory_[tensor_index] = {Block(copy), bytes};
    t->data.raw = copy;
  } else {
    t->data.raw_const = buffer;
  }
  return kTfLiteOk;
}

// Describes a tensor that gets its memory from the subgraph. data stays null until
// AllocateTensors, and the changed state_ makes Invoke refuse to run before that call.
TfLiteStatus Subgraph::SetTensorParametersReadWrite(
    int tensor_index, TfLiteType type, const char* name,
    const std::vector<int>& dims, TfLiteQuantizationParams params) {
  TfLiteTensor* t = tensor(tensor_index);
  if (t == nullptr) return kTfLiteError;
  TfLiteIntArrayFree(t->dims);
  t->dims = CreateDims(dims);
  t->type = type;
  t->name = name;
  SetAffineQuantization(t, params);
  t->allocation_type = kTfLiteArenaRw;
  t->bytes = 0;
  t->data.raw = nullptr;
  state_ = State::kUninvokable;
  return kTfLiteOk;
}

TfLiteStatus Subgraph::SetTensorPerChannelQuantization(
    int tensor_index, const std::vector<float>& scales,
    const std::vector<int32_t>& zero_points, int quantized_dimension) {
  TfLiteTensor* t = tensor(tensor_index);
  if (t == nullptr || scales.empty() || scales.size() != zero_points.size()) {
    return kTfLiteError;
  }
  FreeQuantization(&t->quantization);
  // No single scale holds for the whole tensor, so the plain pair is zeroed and the values live in
  // the affine struct alone, one scale and zero point for each index along quantized_dimension.
  t->params = {0.0f, 0};
  auto* affine = static_cast<TfLiteAffineQuantization*>(
      std::malloc(sizeof(TfLiteAffineQuantization)));
  affine->scale = static_cast<TfLiteFloatArray*>(
      std::malloc(sizeof(TfLiteFloatArray) + scales.size() * sizeof(float)));
  affine->scale->size = static_cast<int>(scales.size());
  std::copy(scales.begin(), scales.end(), affine->scale->data);
  affine->zero_point = TfLiteIntArrayCreate(static_cast<int>(zero_points.size()));
  std::copy(zero_points.begin(), zero_points.end(), affine->zero_point->data);
  affine->quantized_dimension = quantized_dimension;
  t->quantization.type = kTfLiteAffineQuantization;
  t->quantization.params = affine;
  ForgetLastRun();
  return kTfLiteOk;
}

// The indices are checked before the list is replaced, so a failure leaves the old inputs in
// place. Unlike a node's inputs, this list cannot hold -1.
TfLiteStatus Subgraph::SetInputs(std::vector<int> inputs) {
  for (int i : inputs) {
    if (tensor(i) == nullptr) return kTfLiteError;
  }
  inputs_ = std::move(inputs);
  return kTfLiteOk;
}

TfLiteStatus Subgraph::SetOutputs(std::vector<int> outputs) {
  for (int i : outputs) {
    if (tensor(i) == nullptr) return kTfLiteError;
  }
  outputs_ = std::move(outputs);
  return kTfLiteOk;
}

// Takes ownership of builtin_data even on failure: a bad index frees it, otherwise the destructor
// does. init_data stays the caller's and is kept as a pointer. The kernel's init runs here, before
// later nodes are known, so it cannot depend on the finished graph.
TfLiteStatus Subgraph::AddNodeWithParameters(
    const std::vector<int>& inputs, const std::vector<int>& outputs,
    const char* init_data, size_t init_data_size, void* builtin_data,
    const TfLiteRegistration* registration, int* node_index) {
  for (int i : inputs) {
    // -1 marks an optional input that is left out. Outputs have no such marker and must name real
    // tensors.
    if (i != -1 && tensor(i) == nullptr) {
      std::free(builtin_data);
      ReportError("Node input %d is not a tensor of the graph.", i);
      return kTfLiteError;
    }
  }
  for (int i : outputs) {
    if (tensor(i) == nullptr) {
      std::free(builtin_data);
      ReportError("Node output %d is not a tensor of the graph.", i);
      return kTfLiteError;
    }
  }
  const int index = static_cast<int>(nodes_and_registration_.size());
  nodes_and_registration_.emplace_back();
  auto& [node, reg] = nodes_and_registration_.back();
  reg = *registration;
  node.inputs = CreateDims(inputs);
  node.outputs = CreateDims(outputs);
  node.intermediates = TfLiteIntArrayCreate(0);
  node.temporaries = TfLiteIntArrayCreate(0);
  node.builtin_data = builtin_data;
  node.custom_initial_data = init_data;
  node.custom_initial_data_size = static_cast<int>(init_data_size);
  if (reg.init != nullptr) {
    // Builtin kernels get their parsed options, custom ones the raw bytes.
    const char* buffer =
        builtin_data != nullptr ? static_cast<const char*>(builtin_data) : init_data;
    // The length is 0 when the buffer is a parsed struct and not raw bytes. Delegate nodes have no
    // builtin_data, so their init receives the TfLiteDelegateParams passed as init_data, also with
    // length 0.
    node.user_data = reg.init(&context_, buffer, builtin_data ? 0 : init_data_size);
  }
  execution_plan_.push_back(index);
  if (node_index != nullptr) *node_index = index;
  state_ = State::kUninvokable;
  return kTfLiteOk;
}

// The plan may leave nodes out but may not repeat one, and its order is the order of execution, so
// producers must come before their readers. A delegated graph is refused, since removing the
// delegates would bring back the older saved plan over this one.
TfLiteStatus Subgraph::SetExecutionPlan(std::vector<int> plan) {
  if (HasDelegates()) {
    ReportError("SetExecutionPlan: the plan is delegated already.");
    return kTfLiteError;
  }
  std::vector<bool> seen(nodes_and_registration_.size(), false);
  for (int index : plan) {
    if (index < 0 || static_cast<size_t>(index) >= seen.size() || seen[index]) {
      ReportError("SetExecutionPlan: node %d is not a node of the graph or "
                  "comes twice.", index);
      return kTfLiteError;
    }
    seen[index] = true;
  }
  execution_plan_ = std::move(plan);
  state_ = State::kUninvokable;
  return kTfLiteOk;
}

TfLiteStatus Subgraph::ResizeInputTensor(int tensor_index,
                                         const std::vector<int>& dims) {
  TfLiteTensor* t = tensor(tensor_index);
  if (t == nullptr) {
    ReportError("ResizeInputTensor: tensor %d does not exist.", tensor_index);
    return kTfLiteError;
  }
  if (t->allocation_type == kTfLiteMmapRo) {
    ReportError("ResizeInputTensor: tensor %d is a constant.", tensor_index);
    return kTfLiteError;
  }
  for (int d : dims) {
    if (d < 0) {
      ReportError("ResizeInputTensor: negative dimension %d.", d);
      return kTfLiteError;
    }
  }
  // An equal shape returns before state_ is touched, so a graph that is ready to run stays ready.
  if (TfLiteIntArrayEqualsArray(t->dims, static_cast<int>(dims.size()),
                                dims.data())) {
    return kTfLiteOk;
  }
  state_ = State::kUninvokable;
  return ResizeTensorImpl(t, CreateDims(dims));
}

// Owns new_size from the call on: each path either stores it in the tensor or frees it. Just the
// shape changes here; bytes and data follow when AllocateTensor runs.
TfLiteStatus Subgraph::ResizeTensorImpl(TfLiteTensor* tensor,
                                        TfLiteIntArray* new_size) {
  if (new_size == nullptr) return kTfLiteError;
  // A kernel may ask for the shape a constant already has, and that succeeds without any change.
  if (tensor->allocation_type == kTfLiteMmapRo) {
    const bool same = TfLiteIntArrayEqual(tensor->dims, new_size);
    TfLiteIntArrayFree(new_size);
    if (!same) {
      ReportError("Tensor '%s' is a constant and cannot be resized.",
                  tensor->name ? tensor->name : "");
      return kTfLiteError;
    }
    return kTfLiteOk;
  }
  if (NumElements(new_size) < 0) {
    TfLiteIntArrayFree(new_size);
    ReportError("Tensor '%s' would get a negative or too large shape.",
                tensor->name ? tensor->name : "");
    return kTfLiteError;
  }
  TfLiteIntArrayFree(tensor->dims);
  tensor->dims = new_size;
  return kTfLiteOk;
}

// Gives the tensor a block of its own for its current shape, and keeps the present block if it is
// large enough. Going from 400 to 100 bytes changes t.bytes but leaves the capacity at 400 and the
// old content in place. Constants and blank tensors are passed over.
TfLiteStatus Subgraph::AllocateTensor(int index) {
  TfLiteTensor& t = tensors_[index];
  if (t.allocation_type != kTfLiteArenaRw &&
      t.allocation_type != kTfLiteDynamic) {
    return kTfLiteOk;
  }
  const size_t element = TfLiteTypeSizeOf(t.type);
  const int64_t count = NumElements(t.dims);
  if (element == 0 || count < 0) {
    ReportError("Tensor '%s' has an unsupported type or shape.",
                t.name ? t.name : "");
    return kTfLiteError;
  }
  const size_t bytes = static_cast<size_t>(count) * element;
  auto& [block, capacity] = tensor_memory_[index];
  if (block == nullptr || capacity < bytes) {
    // The tensor's own capacity is taken out first, as its block is about to be replaced. With a
    // limit of 1000 and 900 in use, 200 of them its own, in_use is 700: 300 bytes fit and 301 do
    // not. Testing bytes against the limit first keeps the subtraction from wrapping around.
    const size_t in_use = memory_in_use_ - capacity;
    if (bytes > memory_limit_ || in_use > memory_limit_ - bytes) {
      ReportError("Tensor '%s' (%zu bytes) would take the tensors past their "
                  "memory limit of %zu bytes.",
                  t.name ? t.name : "", bytes, memory_limit_);
      return kTfLiteError;
    }
    // The old block goes before the new one is requested, so that the two never take up memory
    // together. The tensor's content is lost.
    block.reset();
    block.reset(AllocateBlock(bytes));
    capacity = block == nullptr ? 0 : bytes;
    memory_in_use_ = in_use + capacity;
    if (block == nullptr) {
      ReportError("Out of memory for tensor '%s' (%zu bytes).",
                  t.name ? t.name : "", bytes);
      return kTfLiteError;
    }
  }
  t.data.raw = block.get();
  t.bytes = bytes;
  return kTfLiteOk;
}

// Going through the nodes in plan order lets each prepare see the shapes that earlier nodes
// settled. Any failure returns with state_ still kUninvokable, so Invoke cannot run a
// half-prepared graph.
TfLiteStatus Subgraph::AllocateTensors() {
  state_ = State::kUninvokable;
  // Prepare may change shapes, quantisation and memory: nothing is kept.
  ForgetLastRun();
  // Tensors that no node writes (inputs, and any the model leaves unwritten)
  // get memory first, so every kernel reads valid memory.
  std::vector<bool> produced(tensors_.size(), false);
  for (int node_index : execution_plan_) {
    const TfLiteNode& node = nodes_and_registration_[node_index].first;
    for (int i = 0; i < node.outputs->size; ++i) {
      produced[node.outputs->data[i]] = true;
    }
  }
  // In a delegated graph this also covers the tensors between the replaced nodes, because no node
  // of the plan lists them as outputs.
  for (size_t i = 0; i < tensors_.size(); ++i) {
    if (!produced[i]) TF_LITE_ENSURE_OK(&context_, AllocateTensor(static_cast<int>(i)));
  }
  for (int node_index : execution_plan_) {
    auto& [node, registration] = nodes_and_registration_[node_index];
    if (registration.prepare != nullptr) {
      const TfLiteStatus status = registration.prepare(&context_, &node);
      if (status != kTfLiteOk) {
        ReportError("Node number %d (%s) failed to prepare.", node_index,
                    registration.custom_name
                        ? registration.custom_name
                        : BuiltinOperatorName(registration.builtin_code));
        return status;
      }
    }
    // Output memory has to wait for prepare, which is where a kernel sets the output shapes.
    for (int i = 0; i < node.outputs->size; ++i) {
      TF_LITE_ENSURE_OK(&context_, AllocateTensor(node.outputs->data[i]));
    }
    // A delegate node's prepare may reshape the tensors between the nodes it
    // stands for; they get memory for their new shapes here.
    if (auto it = delegate_node_params_.find(node_index);
        it != delegate_node_params_.end()) {
      const TfLiteIntArray* replaced = it->second->nodes_to_replace;
      for (int r = 0; r < replaced->size; ++r) {
        const TfLiteNode& inner = nodes_and_registration_[replaced->data[r]].first;
        for (int i = 0; i < inner.outputs->size; ++i) {
          TF_LITE_ENSURE_OK(&context_, AllocateTensor(inner.outputs->data[i]));
        }
      }
    }
    // Temporaries are read after prepare because that is where a kernel lists and shapes them;
    // inside prepare they have no memory for the new shapes yet.
    for (int i = 0; i < node.temporaries->size; ++i) {
      TF_LITE_ENSURE_OK(&context_, AllocateTensor(node.temporaries->data[i]));
    }
  }
  state_ = State::kInvokable;
  return kTfLiteOk;
}

// Runs the plan in order and stops at the first failure. The cancellation function is asked before
// each node, so a kernel that has started is left to finish.
TfLiteStatus Subgraph::Invoke() {
  cancelled_ = false;
  if (state_ != State::kInvokable) {
    ReportError("Invoke called on model that is not ready: call "
                "AllocateTensors() first.");
    return kTfLiteError;
  }
  if (skip_unchanged_) MarkUnchangedNodes();
  for (int node_index : execution_plan_) {
    if (check_cancelled_ != nullptr && check_cancelled_(cancellation_data_)) {
      cancelled_ = true;
      ReportError("Client requested cancel during Invoke()");
      // Earlier nodes may have written results for the new inputs while last_inputs_ still
      // describes the old ones. Keeping that record could make the next run skip nodes whose
      // outputs no longer fit.
      ForgetLastRun();
      return kTfLiteError;
    }
    auto& [node, registration] = nodes_and_registration_[node_index];
    if (registration.invoke == nullptr || node.unchanged) continue;
    if (registration.invoke(&context_, &node) != kTfLiteOk) {
      ReportError("Node number %d (%s) failed to invoke.", node_index,
                  registration.custom_name
                      ? registration.custom_name
                      : BuiltinOperatorName(registration.builtin_code));
      ForgetLastRun();
      // The separate status tells the caller that a delegate's kernel failed and not a regular
      // one.
      return node.delegate != nullptr ? kTfLiteDelegateError : kTfLiteError;
    }
  }
  if (skip_unchanged_) RememberInputs();
  return kTfLiteOk;
}

void Subgraph::SetSkipUnchangedNodes(bool skip) {
  skip_unchanged_ = skip;
  ForgetLastRun();
}

// The node flags must be cleared along with the records, because Invoke tests node.unchanged even
// when skipping is turned off.
void Subgraph::ForgetLastRun() {
  last_inputs_.clear();
  tensor_unchanged_.clear();
  for (auto& entry : nodes_and_registration_) entry.first.unchanged = false;
}

// A node can be left out when its inputs hold the same values as in the last run, since its
// outputs still lie in their own blocks. Changes spread along the order: if input A changed and B
// did not, a node reading just B is skipped, a node reading A runs, and so does a node reading
// that one's output.
void Subgraph::MarkUnchangedNodes() {
  // last_inputs_ is empty after ForgetLastRun, and also for a graph without inputs, which
  // therefore runs in full each time. The two context flags can alter what kernels compute, so a
  // change in either rules out reuse.
  const bool comparable = !last_inputs_.empty() &&
                          last_use_reference_ == context_.use_reference_kernels &&
                          last_allow_fp16_ == context_.allow_fp32_relax_to_fp16;
  if (!comparable) {
    ForgetLastRun();
    return;
  }
  tensor_unchanged_.assign(tensors_.size(), false);
  // Tensors other than constants start as changed. A node that reads a tensor which is neither a
  // graph input nor written by an earlier node therefore runs.
  for (size_t t = 0; t < tensors_.size(); ++t) {
    tensor_unchanged_[t] = tensors_[t].allocation_type == kTfLiteMmapRo;
  }
  for (size_t k = 0; k < inputs_.size(); ++k) {
    const TfLiteTensor& t = tensors_[inputs_[k]];
    const std::vector<char>& last = last_inputs_[k];
    // The sizes are compared first, which keeps memcmp inside both buffers. The comparison is by
    // bytes and not by value, so 0.0 against -0.0 counts as a change.
    tensor_unchanged_[inputs_[k]] =
        t.bytes == last.size() &&
        (t.bytes == 0 || std::memcmp(t.data.raw_const, last.data(), t.bytes) == 0);
  }
  // The client reads the graph outputs and may write into them, and a node
  // that writes a graph input would change what the next run compares.
  must_run_.assign(tensors_.size(), false);
  for (int t : outputs_) must_run_[t] = true;
  for (int t : inputs_) must_run_[t] = true;
  // Nodes in dependency order: the plan, or the one a delegate replaced.
  const std::vector<int>& order = HasDelegates() ? pre_delegation_plan_ : execution_plan_;
  for (int node_index : order) {
    TfLiteNode& node = nodes_and_registration_[node_index].first;
    bool unchanged = true;
    for (int i = 0; i < node.inputs->size && unchanged; ++i) {
      const int t = node.inputs->data[i];
      unchanged = t < 0 || tensor_unchanged_[t];
    }
    for (int i = 0; i < node.outputs->size && unchanged; ++i) {
      unchanged = !must_run_[node.outputs->data[i]];
    }
    node.unchanged = unchanged;
    // A node that runs just because it writes a graph output also marks its outputs as changed, so
    // the nodes reading them run too.
    for (int i = 0; i < node.outputs->size; ++i) {
      tensor_unchanged_[node.outputs->data[i]] = unchanged;
    }
  }
  // A delegate node may be left out when every node it stands for may.
  for (const auto& [node_index, params] : delegate_node_params_) {
    bool unchanged = true;
    const TfLiteIntArray* replaced = params->nodes_to_replace;
    for (int r = 0; r < replaced->size && unchanged; ++r) {
      unchanged = nodes_and_registration_[replaced->data[r]].first.unchanged;
    }
    nodes_and_registration_[node_index].first.unchanged = unchanged;
  }
}

// Invoke calls this after a complete run. Inputs that were found equal are stored already and are
// not copied again; an empty tensor_unchanged_ means that nothing was compared, so each input is
// copied.
void Subgraph::RememberInputs() {
  last_inputs_.resize(inputs_.size());
  for (size_t k = 0; k < inputs_.size(); ++k) {
    const TfLiteTensor& t = tensors_[inputs_[k]];
    if (!tensor_unchanged_.empty() && tensor_unchanged_[inputs_[k]]) continue;
    const char* bytes = t.bytes == 0 ? nullptr : static_cast<const char*>(t.data.raw_const);
    last_inputs_[k].assign(bytes, bytes + (bytes == nullptr ? 0 : t.bytes));
  }
  last_use_reference_ = context_.use_reference_kernels;
  last_allow_fp16_ = context_.allow_fp32_relax_to_fp16;
}

void Subgraph::SetCancellationFunction(void* data,
                                       bool (*check_cancelled)(void*)) {
  cancellation_data_ = data;
  check_cancelled_ = check_cancelled;
}

// The delegate's Prepare claims nodes by calling back through the context, which ends in
// ReplaceNodeSubsetsWithDelegateKernels. A graph that was ready is allocated again here; otherwise
// the delegate's kernels are prepared when the client calls AllocateTensors.
TfLiteStatus Subgraph::ModifyGraphWithDelegate(TfLiteDelegate* delegate) {
  if (delegate == nullptr || delegate->Prepare == nullptr) {
    ReportError("ModifyGraphWithDelegate: the delegate is null or has no "
                "Prepare.");
    return kTfLiteDelegateError;
  }
  const bool was_allocated = state_ == State::kInvokable;
  // Saved for the first delegate alone. A second one must not replace it with a plan that already
  // contains delegate nodes.
  if (pre_delegation_plan_.empty()) pre_delegation_plan_ = execution_plan_;
  state_ = State::kUninvokable;
  if (delegate->Prepare(&context_, delegate) != kTfLiteOk) {
    ReportError("The delegate failed to prepare; its changes are undone.");
    // This returns to the plan from before the first delegate, so delegates applied earlier are
    // dropped as well. If the graph was ready before, it is then prepared again with its regular
    // kernels.
    RemoveAllDelegates();
    if (was_allocated) AllocateTensors();
    return kTfLiteDelegateError;
  }
  if (was_allocated && AllocateTensors() != kTfLiteOk) {
    ReportError("Tensors could not be allocated after applying the delegate; "
                "its changes are undone.");
    RemoveAllDelegates();
    AllocateTensors();
    return kTfLiteDelegateError;
  }
  return kTfLiteOk;
}

// Just the plan is put back. The delegate nodes remain in nodes_and_registration_, outside the
// plan, until the destructor frees them. The regular nodes need a new prepare, hence the change of
// state_.
TfLiteStatus Subgraph::RemoveAllDelegates() {
  if (pre_delegation_plan_.empty()) return kTfLiteOk;
  execution_plan_ = pre_delegation_plan_;
  pre_delegation_plan_.clear();
  state_ = State::kUninvokable;
  return kTfLiteOk;
}

// Replaces each run of claimed nodes by one new node at the same place in the plan. With plan 0 1
// 2 3 4 and nodes 1, 2 and 4 claimed, the runs are [1, 2] and [4]; they become nodes 5 and 6, and
// the plan becomes 0 5 3 6. The set removes duplicate claims.
TfLiteStatus Subgraph::ReplaceNodeSubsetsWithDelegateKernels(
    TfLiteRegistration registration, const TfLiteIntArray* nodes_to_replace,
    TfLiteDelegate* delegate) {
  if (nodes_to_replace == nullptr) return kTfLiteError;
  std::set<int> replace(nodes_to_replace->data,
                        nodes_to_replace->data + nodes_to_replace->size);
  // All claims are checked before the first node is added, so a wrong index leaves the graph as it
  // was.
  for (int n : replace) {
    if (std::find(execution_plan_.begin(), execution_plan_.end(), n) ==
        execution_plan_.end()) {
      ReportError("A delegate claimed node %d, which is not in the plan.", n);
      return kTfLiteError;
    }
  }
  registration.builtin_code = kDelegateBuiltinCode;
  std::vector<int> new_plan;
  const std::set<int> graph_outputs(outputs_.begin(), outputs_.end());
  size_t i = 0;
  while (i < execution_plan_.size()) {
    if (replace.count(execution_plan_[i]) == 0) {
      new_plan.push_back(execution_plan_[i++]);
      continue;
    }
    // A run of consecutive claimed nodes becomes one delegate node. The plan
    // is in dependency order, so the run's inputs are all ready before it.
    std::vector<int> run;
    while (i < execution_plan_.size() && replace.count(execution_plan_[i])) {
      run.push_back(execution_plan_[i++]);
    }
    std::set<int> produced;
    std::vector<int> inputs;
    // The run's inputs are the tensors it reads but has not produced itself, constants included,
    // listed once in the order first read. Omitted inputs (-1) are dropped.
    for (int n : run) {
      const TfLiteNode& node = nodes_and_registration_[n].first;
      for (int k = 0; k < node.inputs->size; ++k) {
        const int t = node.inputs->data[k];
        if (t >= 0 && !produced.count(t) &&
            std::find(inputs.begin(), inputs.end(), t) == inputs.end()) {
          inputs.push_back(t);
        }
      }
      for (int k = 0; k < node.outputs->size; ++k) {
        produced.insert(node.outputs->data[k]);
      }
    }
    // An output of the run is a tensor that a later node reads or the graph returns. If the run
    // writes 7 and 8, and 7 is read only inside it while 8 is read afterwards, outputs is [8].
    std::set<int> used_later(graph_outputs);
    for (size_t j = i; j < execution_plan_.size(); ++j) {
      const TfLiteNode& node = nodes_and_registration_[execution_plan_[j]].first;
      used_later.insert(node.inputs->data, node.inputs->data + node.inputs->size);
    }
    std::vector<int> outputs;
    for (int t : produced) {
      if (used_later.count(t)) outputs.push_back(t);
    }
    auto params = std::make_unique<TfLiteDelegateParams>();
    params->delegate = delegate;
    params->nodes_to_replace = CreateDims(run);
    params->input_tensors = CreateDims(inputs);
    params->output_tensors = CreateDims(outputs);
    // The struct sits behind a unique_ptr, so this pointer stays valid when delegate_params_
    // grows; the delegate's kernel and delegate_node_params_ both refer to it.
    const TfLiteDelegateParams* raw_params = params.get();
    delegate_params_.push_back(std::move(params));
    int node_index = 0;
    const auto plan_backup = execution_plan_;
    TF_LITE_ENSURE_OK(&context_,
                      AddNodeWithParameters(
                          inputs, outputs,
                          reinterpret_cast<const char*>(raw_params), 0, nullptr,
                          &registration, &node_index));
    // AddNodeWithParameters appended the node to the plan; it belongs here.
    execution_plan_ = plan_backup;
    nodes_and_registration_[node_index].first.delegate = delegate;
    delegate_node_params_[node_index] = raw_params;
    new_plan.push_back(node_index);
  }
  execution_plan_ = std::move(new_plan);
  return kTfLiteOk;
}

// The array belongs to the subgraph and lasts until the next call or the destructor, so a caller
// that needs it longer must copy it. It is a snapshot: claiming nodes does not alter it.
TfLiteStatus Subgraph::GetExecutionPlanThunk(TfLiteContext* context,
                                             TfLiteIntArray** plan) {
  Subgraph* self = Self(context);
  TfLiteIntArrayFree(self->plan_cache_);
  self->plan_cache_ = CreateDims(self->execution_plan_);
  *plan = self->plan_cache_;
  return kTfLiteOk;
}

// new_size passes to the subgraph here, even when the resize fails, so the kernel must not free
// it.
TfLiteStatus Subgraph::ResizeTensorThunk(TfLiteContext* context,
                                         TfLiteTensor* tensor,
                                         TfLiteIntArray* new_size) {
  return Self(context)->ResizeTensorImpl(tensor, new_size);
}

void Subgraph::ReportErrorThunk(TfLiteContext* context, const char* format,
                                ...) {
  va_list args;
  va_start(args, format);
  Self(context)->error_reporter_->Report(format, args);
  va_end(args);
}

TfLiteStatus Subgraph::AddTensorsThunk(TfLiteContext* context, int count,
                                       int* first) {
  return Self(context)->AddTensors(count, first);
}

// Accepts any node, in the plan or not. The pointers lead to the subgraph's own node and
// registration, so what a caller writes through them changes the graph.
TfLiteStatus Subgraph::GetNodeAndRegistrationThunk(
    TfLiteContext* context, int node_index, TfLiteNode** node,
    TfLiteRegistration** registration) {
  Subgraph* self = Self(context);
  if (node_index < 0 ||
      static_cast<size_t>(node_index) >= self->nodes_and_registration_.size()) {
    return kTfLiteError;
  }
  *node = &self->nodes_and_registration_[node_index].first;
  *registration = &self->nodes_and_registration_[node_index].second;
  return kTfLiteOk;
}

TfLiteStatus Subgraph::ReplaceNodeSubsetsThunk(
    TfLiteContext* context, TfLiteRegistration registration,
    const TfLiteIntArray* nodes_to_replace, TfLiteDelegate* delegate) {
  return Self(context)->ReplaceNodeSubsetsWithDelegateKernels(
      registration, nodes_to_replace, delegate);
}

}  // namespace tflite
