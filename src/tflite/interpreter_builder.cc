/*
 * Turns a flatbuffer model into a ready Interpreter, checking the model's contents on the way.
 * Operator codes are resolved to registrations first, then tensors are created, the operator order
 * is checked and the nodes are added; after that padding is folded, threads are set and delegates
 * are applied. The steps lean on each other: later ones index arrays with values that earlier ones
 * have range-checked. A failing step reports a message and ends the build, and the caller's
 * pointer stays null; only a failing default delegate is tolerated.
 */
#include "tflite/interpreter_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tflite/c/builtin_op_data.h"
#include "tflite/core/builtin_op_names.h"
#include "tflite/core/parse_builtin_options.h"
#include "tflite/kernels/fold_padding.h"
#include "tflite/kernels/kernel_util.h"

namespace tflite {
namespace {

// Build compares for equality, so older schema versions are refused as well as newer ones.
constexpr uint32_t kSupportedSchemaVersion = 3;

// Returns false for a type the runtime does not handle and leaves *out unset, so callers must test
// the result before using it.
bool ConvertTensorType(TensorType type, TfLiteType* out) {
  switch (type) {
    case TensorType_FLOAT32: *out = kTfLiteFloat32; return true;
    case TensorType_INT32: *out = kTfLiteInt32; return true;
    case TensorType_UINT8: *out = kTfLiteUInt8; return true;
    case TensorType_INT64: *out = kTfLiteInt64; return true;
    case TensorType_BOOL: *out = kTfLiteBool; return true;
    case TensorType_INT16: *out = kTfLiteInt16; return true;
    case TensorType_INT8: *out = kTfLiteInt8; return true;
    case TensorType_FLOAT64: *out = kTfLiteFloat64; return true;
    default: return false;
  }
}

// The larger field wins. A file with 3 in the byte field and 0 in the wide one gives 3; with 127
// in the byte field and 150 in the wide one it gives 150.
int32_t BuiltinCodeOf(const OperatorCode* code) {
  // Codes below 127 may be stored only in the deprecated byte field.
  return std::max<int32_t>(code->builtin_code(), code->deprecated_builtin_code());
}


// One scale and zero point per index along `dimension`.
struct PerChannel {
  std::vector<float> scales;
  std::vector<int32_t> zero_points;
  int dimension = 0;
};

// Reads one 64-bit zero point and narrows it to 32 bits. The index is not checked here, so callers
// must first make sure that it lies inside the vector. On failure *out is left alone.
TfLiteStatus ReadZeroPoint(ErrorReporter* reporter,
                           const flatbuffers::Vector<int64_t>& zero_points,
                           uint32_t index, int tensor, const char* name,
                           int32_t* out) {
  // Verified flatbuffers guarantee only 4-byte alignment for vector
  // elements, so the 64-bit value is copied out rather than loaded.
  int64_t zero_point;
  // Data() is a byte pointer, so the index is scaled by hand: element 3 starts at byte 24.
  std::memcpy(&zero_point, zero_points.Data() + index * sizeof(int64_t),
              sizeof(zero_point));
  // The range test runs on the 64-bit value, before narrowing. A zero point of 2147483648 would
  // otherwise wrap to a negative number.
  if (zero_point < std::numeric_limits<int32_t>::min() ||
      zero_point > std::numeric_limits<int32_t>::max()) {
    TF_LITE_REPORT_ERROR(reporter,
                         "Tensor %d '%s' has zero point %lld out of range.",
                         tensor, name, static_cast<long long>(zero_point));
    return kTfLiteError;
  }
  *out = static_cast<int32_t>(zero_point);
  return kTfLiteOk;
}

// Per-channel parameters must describe the tensor they belong to: one
// positive finite scale and one zero point for each index of an existing
// dimension. Kernels then rely on the counts when they index the arrays.
TfLiteStatus ReadPerChannel(ErrorReporter* reporter,
                            const QuantizationParameters& q,
                            const std::vector<int>& dims, int tensor,
                            const char* name, PerChannel* out) {
  // The caller comes here only with two or more scales. Weights of shape {8, 3, 3, 16} quantised
  // along dimension 3, for example, need 16 scales and 16 zero points.
  const uint32_t count = q.scale()->size();
  const int dimension = q.quantized_dimension();
  // Has to come before dims[dimension] is read below. A scalar has rank 0, so every dimension is
  // refused for it.
  if (dimension < 0 || dimension >= static_cast<int>(dims.size())) {
    TF_LITE_REPORT_ERROR(reporter,
                         "Tensor %d '%s' is quantised per channel along "
                         "dimension %d of a tensor of rank %zu.",
                         tensor, name, dimension, dims.size());
    return kTfLiteError;
  }
  // Widened to 64 bits so that a very large unsigned count cannot turn negative and match by
  // accident.
  if (static_cast<int64_t>(count) != dims[dimension]) {
    TF_LITE_REPORT_ERROR(reporter,
                         "Tensor %d '%s' has %u quantisation scales for the "
                         "%d channels of its dimension %d.",
                         tensor, name, count, dims[dimension], dimension);
    return kTfLiteError;
  }
  // A missing zero-point list is an error here, whereas a tensor with a single scale falls back to
  // zero point 0.
  if (q.zero_point() == nullptr || q.zero_point()->size() != count) {
    TF_LITE_REPORT_ERROR(reporter,
                         "Tensor %d '%s' has %u quantisation scales and %u "
                         "zero points; per-channel quantisation needs one of "
                         "each per channel.",
                         tensor, name, count,
                         q.zero_point() ? q.zero_point()->size() : 0u);
    return kTfLiteError;
  }
  out->scales.resize(count);
  out->zero_points.resize(count);
  out->dimension = dimension;
  for (uint32_t c = 0; c < count; ++c) {
    const float scale = q.scale()->Get(c);
    // The isfinite test is needed for NaN as well as infinity, because a NaN compares false with 0
    // and would pass the second test alone.
    if (!std::isfinite(scale) || scale <= 0.0f) {
      TF_LITE_REPORT_ERROR(reporter,
                           "Tensor %d '%s' has scale %g for channel %u; "
                           "scales must be positive and finite.",
                           tensor, name, scale, c);
      return kTfLiteError;
    }
    out->scales[c] = scale;
    TF_LITE_ENSURE_OK(nullptr, ReadZeroPoint(reporter, *q.zero_point(), c,
                                             tensor, name, &out->zero_points[c]));
  }
  return kTfLiteOk;
}
}  // namespace

// Messages go to the reporter the model was loaded with. A null GetModel() result is accepted here
// and refused later in Build.
InterpreterBuilder::InterpreterBuilder(const FlatBufferModel& model,
                                       const OpResolver& op_resolver,
                                       const InterpreterOptions*)
    : model_(model.GetModel()),
      op_resolver_(op_resolver),
      error_reporter_(model.error_reporter()) {}

// Takes a bare schema model, which carries no reporter of its own, so a null reporter is replaced
// by the default one.
InterpreterBuilder::InterpreterBuilder(const ::tflite::Model* model,
                                       const OpResolver& op_resolver,
                                       ErrorReporter* error_reporter,
                                       const InterpreterOptions*)
    : model_(model),
      op_resolver_(op_resolver),
      error_reporter_(error_reporter ? error_reporter : DefaultErrorReporter()) {}

InterpreterBuilder::~InterpreterBuilder() = default;

// Only stores the count. Build passes it to the interpreter, and ApplyDelegates gives it to the
// creators of default delegates. A refused value leaves the earlier count in place.
TfLiteStatus InterpreterBuilder::SetNumThreads(int num_threads) {
  if (num_threads < -1) {
    TF_LITE_REPORT_ERROR(error_reporter_,
                         "num_threads should be >= 0 or just -1 to let the "
                         "runtime choose.");
    return kTfLiteError;
  }
  num_threads_ = num_threads;
  return kTfLiteOk;
}

// Keeps the bare pointer without owning it, so the delegate must outlive the interpreters built
// with it. Delegates are applied in the order they were added.
void InterpreterBuilder::AddDelegate(TfLiteDelegate* delegate) {
  if (delegate == nullptr) {
    TF_LITE_REPORT_ERROR(error_reporter_, "Null delegate ignored.");
    return;
  }
  delegates_.push_back(delegate);
}

TfLiteStatus InterpreterBuilder::operator()(
    std::unique_ptr<Interpreter>* interpreter, int num_threads) {
  // Reset first, so that a refused thread count also leaves the caller with a null interpreter
  // rather than an old one.
  if (interpreter != nullptr) interpreter->reset();
  // The count is stored in the builder, so it also holds for later calls that pass none.
  if (SetNumThreads(num_threads) != kTfLiteOk) return kTfLiteError;
  return (*this)(interpreter);
}

TfLiteStatus InterpreterBuilder::operator()(
    std::unique_ptr<Interpreter>* interpreter) {
  if (interpreter == nullptr) {
    TF_LITE_REPORT_ERROR(error_reporter_, "Null output pointer for the "
                                          "interpreter.");
    return kTfLiteError;
  }
  interpreter->reset();
  // Built in a local pointer and moved out only on success. A failed build destroys the partial
  // interpreter, and the caller never sees it.
  auto built = std::make_unique<Interpreter>(error_reporter_);
  const TfLiteStatus status = Build(built.get());
  if (status != kTfLiteOk) return status;
  *interpreter = std::move(built);
  return kTfLiteOk;
}

// Runs the build steps in their required order on an empty interpreter and returns the first
// failure.
TfLiteStatus InterpreterBuilder::Build(Interpreter* interpreter) {
  if (model_ == nullptr) {
    TF_LITE_REPORT_ERROR(error_reporter_, "No model to build from.");
    return kTfLiteError;
  }
  if (model_->version() != kSupportedSchemaVersion) {
    TF_LITE_REPORT_ERROR(error_reporter_,
                         "Model provided is schema version %u not equal to "
                         "supported version %u.",
                         model_->version(), kSupportedSchemaVersion);
    return kTfLiteError;
  }
  const auto* subgraphs = model_->subgraphs();
  if (subgraphs == nullptr || subgraphs->size() == 0) {
    TF_LITE_REPORT_ERROR(error_reporter_, "The model has no subgraph.");
    return kTfLiteError;
  }
  if (subgraphs->size() > 1) {
    TF_LITE_REPORT_ERROR(error_reporter_,
                         "The model has %u subgraphs; only single-graph "
                         "models are supported.", subgraphs->size());
    return kTfLiteError;
  }
  std::vector<const TfLiteRegistration*> ops;
  TF_LITE_ENSURE_OK(nullptr, ResolveOperators(&ops));

  const SubGraph* graph = subgraphs->Get(0);
  Subgraph* subgraph = &interpreter->primary_subgraph();
  // BuildTensors also range-checks the graph inputs, which CheckDependencyOrder uses as indices
  // without a test. That function in turn checks the operator outputs that BuildNodes looks up.
  TF_LITE_ENSURE_OK(nullptr, BuildTensors(subgraph, graph));
  TF_LITE_ENSURE_OK(nullptr, CheckDependencyOrder(graph));
  TF_LITE_ENSURE_OK(nullptr, BuildNodes(subgraph, graph, ops));
  // Folding comes before the delegates, which would otherwise claim the PAD nodes and take them
  // out of the plan.
  TF_LITE_ENSURE_OK(nullptr, ops::builtin::FoldPaddingIntoConvolutions(subgraph));
  // The thread pool is in the context before any delegate is applied.
  TF_LITE_ENSURE_OK(nullptr, interpreter->SetNumThreads(num_threads_));
  return ApplyDelegates(interpreter);
}

// Fills ops with one registration per operator code, in the model's order, so an operator's
// opcode_index can index it directly. Every listed code must resolve, even one that no operator
// uses.
TfLiteStatus InterpreterBuilder::ResolveOperators(
    std::vector<const TfLiteRegistration*>* ops) {
  const auto* codes = model_->operator_codes();
  // With no code list ops stays empty, and BuildNodes then refuses the first operator it meets.
  if (codes == nullptr) return kTfLiteOk;
  for (const OperatorCode* code : *codes) {
    const int32_t builtin = BuiltinCodeOf(code);
    const int version = code->version();
    const TfLiteRegistration* registration = nullptr;
    if (builtin == BuiltinOperator_CUSTOM) {
      if (code->custom_code() == nullptr) {
        TF_LITE_REPORT_ERROR(error_reporter_,
                             "A custom operator of the model has no name.");
        return kTfLiteError;
      }
      registration = op_resolver_.FindOp(code->custom_code()->c_str(), version);
      if (registration == nullptr) {
        TF_LITE_REPORT_ERROR(error_reporter_,
                             "Didn't find custom op '%s' version '%d'.",
                             code->custom_code()->c_str(), version);
        return kTfLiteError;
      }
    } else {
      registration =
          op_resolver_.FindOp(static_cast<BuiltinOperator>(builtin), version);
      if (registration == nullptr) {
        TF_LITE_REPORT_ERROR(error_reporter_,
                             "Didn't find op for builtin opcode '%s' (%d) "
                             "version '%d'.",
                             BuiltinOperatorName(builtin), builtin, version);
        return kTfLiteError;
      }
    }
    ops->push_back(registration);
  }
  return kTfLiteOk;
}

// Creates all tensors with type, shape, quantisation and constant data, then sets the graph inputs
// and outputs. A tensor with data in its buffer becomes read-only; one without becomes read-write
// and gets its contents at run time.
TfLiteStatus InterpreterBuilder::BuildTensors(Subgraph* subgraph,
                                              const SubGraph* graph) {
  const auto* tensors = graph->tensors();
  const int count = tensors == nullptr ? 0 : static_cast<int>(tensors->size());
  const auto* buffers = model_->buffers();
  const uint32_t buffer_count = buffers == nullptr ? 0 : buffers->size();
  TF_LITE_ENSURE_OK(nullptr, subgraph->AddTensors(count, nullptr));
  for (int i = 0; i < count; ++i) {
    const Tensor* tensor = tensors->Get(i);
    const char* name = tensor->name() ? tensor->name()->c_str() : "";
    TfLiteType type;
    if (!ConvertTensorType(tensor->type(), &type)) {
      TF_LITE_REPORT_ERROR(error_reporter_,
                           "Tensor %d '%s' has unsupported type %s (%d).", i,
                           name, EnumNameTensorType(tensor->type()),
                           static_cast<int>(tensor->type()));
      return kTfLiteError;
    }
    std::vector<int> dims;
    if (tensor->shape() != nullptr) {
      dims.assign(tensor->shape()->begin(), tensor->shape()->end());
    }
    // The array exists only so that NumElements can count it. It is freed before the result is
    // tested, so the error return does not leak it. A negative count marks a bad shape.
    TfLiteIntArray* dims_array = CreateDims(dims);
    const int64_t elements = NumElements(dims_array);
    TfLiteIntArrayFree(dims_array);
    if (elements < 0) {
      TF_LITE_REPORT_ERROR(error_reporter_,
                           "Tensor %d '%s' has a negative dimension or more "
                           "than %lld elements.",
                           i, name, static_cast<long long>(kMaxTensorElements));
      return kTfLiteError;
    }
    // These values stay zero for an unquantised tensor and also for a per-channel one, whose
    // parameters are set separately further down.
    TfLiteQuantizationParams params{0.0f, 0};
    PerChannel per_channel;
    if (const auto* q = tensor->quantization(); q != nullptr && q->scale() &&
                                                q->scale()->size() > 0) {
      if (q->scale()->size() > 1) {
        TF_LITE_ENSURE_OK(nullptr, ReadPerChannel(error_reporter_, *q, dims, i, name, &per_channel));
      } else {
        params.scale = q->scale()->Get(0);
        if (q->zero_point() != nullptr && q->zero_point()->size() > 0) {
          int32_t zero_point;
          TF_LITE_ENSURE_OK(nullptr, ReadZeroPoint(error_reporter_, *q->zero_point(), 0, i,
                                                   name,
                                                   &zero_point));
          params.zero_point = zero_point;
        }
      }
    }
    const uint32_t buffer_index = tensor->buffer();
    // Index 0 is let through when the model has no buffer list at all; such a tensor simply has no
    // constant data. Any other index past the end is refused.
    if (buffer_index >= buffer_count && !(buffer_index == 0 && buffer_count == 0)) {
      TF_LITE_REPORT_ERROR(error_reporter_,
                           "Tensor %d '%s' refers to buffer %u of %u.", i, name,
                           buffer_index, buffer_count);
      return kTfLiteError;
    }
    const Buffer* buffer =
        buffer_index < buffer_count ? buffers->Get(buffer_index) : nullptr;
    if (buffer != nullptr && buffer->offset() > 1) {
      TF_LITE_REPORT_ERROR(error_reporter_,
                           "Tensor %d '%s' keeps its data outside the "
                           "flatbuffer, which is not supported.", i, name);
      return kTfLiteError;
    }
    // An empty data vector counts as no data, so the tensor is made read-write and the size check
    // is skipped.
    if (buffer != nullptr && buffer->data() != nullptr &&
        buffer->data()->size() > 0) {
      // Kernels read as many bytes as the shape implies, so the sizes must match exactly: a
      // FLOAT32 tensor of shape {2, 3} needs 6 * 4 = 24 bytes.
      const size_t expected =
          static_cast<size_t>(elements) * TfLiteTypeSizeOf(type);
      if (buffer->data()->size() != expected) {
        TF_LITE_REPORT_ERROR(error_reporter_,
                             "Tensor %d '%s' has %u bytes of data; its shape "
                             "and type need %zu.",
                             i, name, buffer->data()->size(), expected);
        return kTfLiteError;
      }
      // The pointer leads into the model's own buffer, so the model's memory must stay valid while
      // the tensor is in use.
      TF_LITE_ENSURE_OK(nullptr, subgraph->SetTensorParametersReadOnly(
                                     i, type, name, dims, params,
                                     reinterpret_cast<const char*>(
                                         buffer->data()->data()),
                                     expected));
    } else {
      TF_LITE_ENSURE_OK(nullptr, subgraph->SetTensorParametersReadWrite(
                                     i, type, name, dims, params));
    }
    if (!per_channel.scales.empty()) {
      TF_LITE_ENSURE_OK(nullptr, subgraph->SetTensorPerChannelQuantization(
                                     i, per_channel.scales,
                                     per_channel.zero_points,
                                     per_channel.dimension));
    }
  }

  // Copies a graph-level index list after range-checking it. Unlike an operator input, -1 is
  // refused here, and a missing list counts as empty.
  auto indices = [&](const flatbuffers::Vector<int32_t>* list, const char* what,
                     std::vector<int>* out) {
    if (list == nullptr) return kTfLiteOk;
    for (int32_t t : *list) {
      if (t < 0 || t >= count) {
        TF_LITE_REPORT_ERROR(error_reporter_,
                             "Graph %s refers to tensor %d of %d.", what, t,
                             count);
        return kTfLiteError;
      }
      out->push_back(t);
    }
    return kTfLiteOk;
  };
  std::vector<int> inputs, outputs;
  TF_LITE_ENSURE_OK(nullptr, indices(graph->inputs(), "input", &inputs));
  TF_LITE_ENSURE_OK(nullptr, indices(graph->outputs(), "output", &outputs));
  // The caller writes into input tensors, which must not happen to constant model data. Graph
  // outputs are not restricted this way. The loop has to run before inputs is moved away.
  for (int t : inputs) {
    if (subgraph->tensor(t)->allocation_type == kTfLiteMmapRo) {
      TF_LITE_REPORT_ERROR(error_reporter_,
                           "Graph input %d is a constant tensor.", t);
      return kTfLiteError;
    }
  }
  TF_LITE_ENSURE_OK(nullptr, subgraph->SetInputs(std::move(inputs)));
  return subgraph->SetOutputs(std::move(outputs));
}

// Checks that running the operators in file order never reads a tensor before it is written. The
// first pass marks each operator output as pending, and the second walks the operators again and
// marks outputs as written. If operator 0 reads tensor 5 and operator 1 writes it, tensor 5 is
// still in state 2 at the read and the model is refused.
TfLiteStatus InterpreterBuilder::CheckDependencyOrder(const SubGraph* graph) {
  const auto* tensors = graph->tensors();
  const int count = tensors == nullptr ? 0 : static_cast<int>(tensors->size());
  const auto* operators = graph->operators();
  if (operators == nullptr) return kTfLiteOk;
  // 0: never written, 1: written by an operator already seen, 2: written
  // by an operator further on.
  std::vector<int> state(count, 0);
  std::vector<bool> is_input(count, false);
  if (graph->inputs() != nullptr) {
    for (int32_t t : *graph->inputs()) is_input[t] = true;
  }
  for (const Operator* op : *operators) {
    if (op->outputs() == nullptr) continue;
    for (int32_t t : *op->outputs()) {
      if (t < 0 || t >= count) {
        TF_LITE_REPORT_ERROR(error_reporter_,
                             "An operator output refers to tensor %d of %d.",
                             t, count);
        return kTfLiteError;
      }
      // Each tensor has at most one writer. This also catches an operator that lists the same
      // output twice, since the state is set inside the loop.
      if (state[t] != 0 || is_input[t]) {
        TF_LITE_REPORT_ERROR(error_reporter_,
                             "Tensor %d is written twice or is a graph input.",
                             t);
        return kTfLiteError;
      }
      state[t] = 2;
    }
  }
  int index = 0;
  for (const Operator* op : *operators) {
    if (op->inputs() != nullptr) {
      for (int32_t t : *op->inputs()) {
        // An index of -1 stands for an optional input that was left out.
        if (t == -1) continue;
        if (t < 0 || t >= count) {
          TF_LITE_REPORT_ERROR(error_reporter_,
                               "Operator %d input refers to tensor %d of %d.",
                               index, t, count);
          return kTfLiteError;
        }
        // State 0 passes: it covers graph inputs, constants and tensors that no operator writes.
        // An operator that reads its own output is refused, because its outputs are marked as
        // written only after this loop.
        if (state[t] == 2) {
          TF_LITE_REPORT_ERROR(error_reporter_,
                               "Operator %d reads tensor %d before it is "
                               "written: the operators are not in dependency "
                               "order.", index, t);
          return kTfLiteError;
        }
      }
    }
    if (op->outputs() != nullptr) {
      for (int32_t t : *op->outputs()) state[t] = 1;
    }
    ++index;
  }
  return kTfLiteOk;
}

// Adds one node per operator, in file order. It relies on CheckDependencyOrder for valid tensor
// indices and on ResolveOperators for ops being parallel to the model's operator codes.
TfLiteStatus InterpreterBuilder::BuildNodes(
    Subgraph* subgraph, const SubGraph* graph,
    const std::vector<const TfLiteRegistration*>& ops) {
  const auto* operators = graph->operators();
  if (operators == nullptr) return kTfLiteOk;
  int index = 0;
  for (const Operator* op : *operators) {
    // This test also covers the operator_codes lookup below, as ops has one entry for each code.
    if (op->opcode_index() >= ops.size()) {
      TF_LITE_REPORT_ERROR(error_reporter_,
                           "Operator %d uses opcode %u of %zu.", index,
                           op->opcode_index(), ops.size());
      return kTfLiteError;
    }
    const TfLiteRegistration* registration = ops[op->opcode_index()];
    const int32_t code =
        BuiltinCodeOf(model_->operator_codes()->Get(op->opcode_index()));
    for (const auto* list : {op->outputs()}) {
      if (list == nullptr) continue;
      for (int32_t t : *list) {
        // The tensor pointer can be used without a null test because the output indices were
        // range-checked earlier.
        if (subgraph->tensor(t)->allocation_type == kTfLiteMmapRo) {
          TF_LITE_REPORT_ERROR(error_reporter_,
                               "Operator %d writes constant tensor %d.", index,
                               t);
          return kTfLiteError;
        }
      }
    }
    void* builtin_data = nullptr;
    if (ParseBuiltinOptions(op, code, error_reporter_, &builtin_data) !=
        kTfLiteOk) {
      return kTfLiteError;
    }
    std::vector<int> inputs, outputs;
    if (op->inputs()) inputs.assign(op->inputs()->begin(), op->inputs()->end());
    if (op->outputs()) {
      outputs.assign(op->outputs()->begin(), op->outputs()->end());
    }
    const char* init_data = nullptr;
    size_t init_size = 0;
    // Only custom operators get raw option bytes for init; builtin ones receive their options
    // parsed, through builtin_data. A custom operator without options gets a null pointer and size
    // 0.
    if (code == BuiltinOperator_CUSTOM && op->custom_options() != nullptr) {
      init_data = reinterpret_cast<const char*>(op->custom_options()->data());
      init_size = op->custom_options()->size();
    }
    TF_LITE_ENSURE_OK(nullptr, subgraph->AddNodeWithParameters(
                                   inputs, outputs, init_data, init_size,
                                   builtin_data, registration));
    ++index;
  }
  return kTfLiteOk;
}

// Applies the resolver's default delegates first, so the caller's delegates work on the plan those
// leave behind. A failure among the caller's delegates ends the build, since they were asked for
// explicitly.
TfLiteStatus InterpreterBuilder::ApplyDelegates(Interpreter* interpreter) {
  // Default delegates of the resolver speed things up when they can; a
  // model they cannot take still runs on the CPU kernels.
  for (const auto& creator : op_resolver_.GetDelegateCreators()) {
    TfLiteDelegatePtr delegate = creator(num_threads_);
    // A creator may return null, as the XNNPACK one does when the library is not available; that
    // is not reported as an error.
    if (delegate == nullptr) continue;
    // The interpreter takes ownership here, while the delegates in the next loop are passed as
    // plain pointers and stay with the caller.
    if (interpreter->ModifyGraphWithDelegate(std::move(delegate)) != kTfLiteOk) {
      TF_LITE_REPORT_ERROR(error_reporter_,
                           "A default delegate could not be applied; the CPU "
                           "kernels run instead.");
    }
  }
  for (TfLiteDelegate* delegate : delegates_) {
    if (interpreter->ModifyGraphWithDelegate(delegate) != kTfLiteOk) {
      TF_LITE_REPORT_ERROR(error_reporter_, "Applying a delegate failed.");
      return kTfLiteDelegateError;
    }
  }
  return kTfLiteOk;
}

}  // namespace tflite
