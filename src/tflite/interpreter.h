#ifndef TFLITE_INTERPRETER_H_
#define TFLITE_INTERPRETER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "tflite/c/common.h"
#include "tflite/core/api/error_reporter.h"
#include "tflite/core/api/op_resolver.h"
#include "tflite/core/subgraph.h"

struct pthreadpool;

namespace tflite {

class InterpreterBuilder;
namespace delegates {
class InterpreterUtils;
}  // namespace delegates

// The element type tag of a C++ type, for typed tensor access.
template <typename T>
constexpr TfLiteType typeToTfLiteType() {
  if constexpr (std::is_same_v<T, float>) return kTfLiteFloat32;
  if constexpr (std::is_same_v<T, int32_t>) return kTfLiteInt32;
  if constexpr (std::is_same_v<T, uint8_t>) return kTfLiteUInt8;
  if constexpr (std::is_same_v<T, int64_t>) return kTfLiteInt64;
  if constexpr (std::is_same_v<T, bool>) return kTfLiteBool;
  if constexpr (std::is_same_v<T, int16_t>) return kTfLiteInt16;
  if constexpr (std::is_same_v<T, int8_t>) return kTfLiteInt8;
  if constexpr (std::is_same_v<T, double>) return kTfLiteFloat64;
  return kTfLiteNoType;
}

// Runs one model: made by InterpreterBuilder, then AllocateTensors, fill the
// inputs, Invoke, read the outputs. Changing an input shape needs
// ResizeInputTensor followed by AllocateTensors. Not thread-safe: callers
// serialise all calls except the cancellation check, which Invoke polls
// between operators.
class Interpreter {
 public:
  explicit Interpreter(ErrorReporter* error_reporter = DefaultErrorReporter());
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;
  ~Interpreter();

  const std::vector<int>& inputs() const { return primary_->inputs(); }
  const std::vector<int>& outputs() const { return primary_->outputs(); }
  const char* GetInputName(int index) const;
  const char* GetOutputName(int index) const;
  size_t tensors_size() const { return primary_->tensors_size(); }
  size_t nodes_size() const { return primary_->nodes_size(); }
  const std::vector<int>& execution_plan() const {
    return primary_->execution_plan();
  }

  // Null for an index out of range.
  TfLiteTensor* tensor(int tensor_index) { return primary_->tensor(tensor_index); }
  const TfLiteTensor* tensor(int tensor_index) const {
    return primary_->tensor(tensor_index);
  }
  TfLiteTensor* input_tensor(size_t index);
  TfLiteTensor* output_tensor(size_t index);

  // The tensor's data as T, or null when the index is out of range or the
  // tensor's element type is not T.
  template <class T>
  T* typed_tensor(int tensor_index) {
    TfLiteTensor* t = tensor(tensor_index);
    if (t == nullptr || t->type != typeToTfLiteType<T>()) return nullptr;
    return reinterpret_cast<T*>(t->data.raw);
  }
  template <class T>
  T* typed_input_tensor(int index) {
    if (index < 0 || static_cast<size_t>(index) >= inputs().size()) return nullptr;
    return typed_tensor<T>(inputs()[index]);
  }
  template <class T>
  T* typed_output_tensor(int index) {
    if (index < 0 || static_cast<size_t>(index) >= outputs().size()) return nullptr;
    return typed_tensor<T>(outputs()[index]);
  }

  // Null for an index out of range.
  const std::pair<TfLiteNode, TfLiteRegistration>* node_and_registration(
      int node_index) const {
    return primary_->node_and_registration(node_index);
  }

  // Sets a new shape for a tensor (normally an input); the shapes of the
  // tensors computed from it follow at the next AllocateTensors.
  TfLiteStatus ResizeInputTensor(int tensor_index, const std::vector<int>& dims);
  TfLiteStatus AllocateTensors();
  // Runs the execution plan. kTfLiteError when a kernel fails, when tensors
  // are not allocated for the current shapes, or when the cancellation
  // function returns true before an operator; kTfLiteDelegateError when a
  // delegate kernel fails.
  TfLiteStatus Invoke();

  // Threads of the CPU kernels: -1 (default) or 0/1 run on the calling
  // thread; values below -1 are refused.
  TfLiteStatus SetNumThreads(int num_threads);
  void SetAllowFp16PrecisionForFp32(bool allow);
  bool GetAllowFp16PrecisionForFp32() const;
  // Polled before every operator; when it returns true Invoke stops with
  // kTfLiteError. A null function removes the check.
  void SetCancellationFunction(void* data, bool (*check_cancelled_func)(void*));
  // Uses only the reference kernels (the portable fixed-point code) instead
  // of the fast library kernels, from the next Invoke on.
  void SetUseReferenceKernels(bool use_reference);
  // From the next Invoke on, each Invoke compares the graph inputs with
  // their bytes at the last complete Invoke and leaves out every node whose
  // inputs are all constants, unchanged inputs or outputs of nodes left out
  // (nodes that write a graph output always run): their outputs still hold
  // the same bytes. For a model called again and again with some inputs
  // unchanged, like a token model over one strip's image features.
  void SetSkipUnchangedNodes(bool skip) { primary_->SetSkipUnchangedNodes(skip); }
  // AllocateTensors fails (with a message) when the tensors would need more
  // than this many bytes; a guard for models from untrusted sources.
  void SetTensorMemoryLimit(size_t bytes) {
    primary_->SetTensorMemoryLimit(bytes);
  }

  // Lets the delegate claim nodes. On failure the graph is left as it was
  // and kTfLiteDelegateError is returned. The delegate must outlive the
  // interpreter unless given as an owning pointer.
  TfLiteStatus ModifyGraphWithDelegate(TfLiteDelegate* delegate);
  TfLiteStatus ModifyGraphWithDelegate(TfLiteDelegatePtr delegate);

  size_t subgraphs_size() const { return 1; }
  Subgraph* subgraph(int index) { return index == 0 ? primary_.get() : nullptr; }
  Subgraph& primary_subgraph() { return *primary_; }
  ErrorReporter* error_reporter() const { return primary_->error_reporter(); }

 private:
  friend class InterpreterBuilder;
  friend class delegates::InterpreterUtils;

  // Delegates owned by the interpreter outlive the nodes that use them.
  std::vector<TfLiteDelegatePtr> owned_delegates_;
  struct ThreadPoolDeleter {
    void operator()(pthreadpool* pool) const;
  };
  std::unique_ptr<pthreadpool, ThreadPoolDeleter> thread_pool_;
  std::unique_ptr<Subgraph> primary_;
};

}  // namespace tflite

#endif  // TFLITE_INTERPRETER_H_
