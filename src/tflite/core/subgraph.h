#ifndef TFLITE_CORE_SUBGRAPH_H_
#define TFLITE_CORE_SUBGRAPH_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "tflite/c/common.h"
#include "tflite/core/api/error_reporter.h"

namespace tflite {

// One graph of tensors and nodes with its execution plan: the working part
// of an Interpreter. Kernels reach it through the TfLiteContext it owns.
class Subgraph {
 public:
  explicit Subgraph(ErrorReporter* error_reporter);
  Subgraph(const Subgraph&) = delete;
  Subgraph& operator=(const Subgraph&) = delete;
  ~Subgraph();

  // Building (used by InterpreterBuilder) -------------------------------
  TfLiteStatus AddTensors(int tensors_to_add, int* first_new_tensor_index);
  // A constant tensor over `bytes` of model data, used in place unless the
  // data is not aligned for its element type (then it is copied).
  TfLiteStatus SetTensorParametersReadOnly(int tensor_index, TfLiteType type,
                                           const char* name,
                                           const std::vector<int>& dims,
                                           TfLiteQuantizationParams params,
                                           const char* buffer, size_t bytes);
  TfLiteStatus SetTensorParametersReadWrite(int tensor_index, TfLiteType type,
                                            const char* name,
                                            const std::vector<int>& dims,
                                            TfLiteQuantizationParams params);
  // Replaces the tensor's quantisation by one scale and zero point per index
  // along `quantized_dimension` (callers check the counts against the shape);
  // `params` becomes {0, 0}, so kernels that expect one scale reject it.
  TfLiteStatus SetTensorPerChannelQuantization(
      int tensor_index, const std::vector<float>& scales,
      const std::vector<int32_t>& zero_points, int quantized_dimension);
  TfLiteStatus SetInputs(std::vector<int> inputs);
  TfLiteStatus SetOutputs(std::vector<int> outputs);
  // Takes ownership of builtin_data (malloc'ed). Calls the registration's
  // init with init_data.
  TfLiteStatus AddNodeWithParameters(const std::vector<int>& inputs,
                                     const std::vector<int>& outputs,
                                     const char* init_data,
                                     size_t init_data_size, void* builtin_data,
                                     const TfLiteRegistration* registration,
                                     int* node_index = nullptr);

  // Replaces the plan with `plan` (node indices, each once), before any
  // delegate: for graph rewrites that leave nodes out.
  TfLiteStatus SetExecutionPlan(std::vector<int> plan);

  // Running --------------------------------------------------------------
  TfLiteStatus ResizeInputTensor(int tensor_index, const std::vector<int>& dims);
  // Prepares every node in plan order (which propagates shapes) and gives
  // every non-constant tensor memory for its current shape.
  TfLiteStatus AllocateTensors();
  TfLiteStatus Invoke();
  TfLiteStatus ModifyGraphWithDelegate(TfLiteDelegate* delegate);
  // Restores the plan from before the first delegate (the CPU kernels).
  TfLiteStatus RemoveAllDelegates();
  bool HasDelegates() const { return !pre_delegation_plan_.empty(); }
  // Whether the last Invoke stopped because the cancellation function asked.
  bool cancelled() const { return cancelled_; }
  void SetCancellationFunction(void* data, bool (*check_cancelled)(void*));
  // See Interpreter::SetSkipUnchangedNodes.
  void SetSkipUnchangedNodes(bool skip);
  // AllocateTensors fails when the tensors would need more memory than this.
  void SetTensorMemoryLimit(size_t bytes) { memory_limit_ = bytes; }

  // Access -------------------------------------------------------------
  TfLiteContext* context() { return &context_; }
  size_t tensors_size() const { return tensors_.size(); }
  TfLiteTensor* tensor(int index);
  const TfLiteTensor* tensor(int index) const;
  const std::vector<int>& inputs() const { return inputs_; }
  const std::vector<int>& outputs() const { return outputs_; }
  const std::vector<int>& execution_plan() const { return execution_plan_; }
  size_t nodes_size() const { return nodes_and_registration_.size(); }
  const std::pair<TfLiteNode, TfLiteRegistration>* node_and_registration(
      int node_index) const;
  bool tensors_allocated() const { return state_ == State::kInvokable; }
  ErrorReporter* error_reporter() const { return error_reporter_; }
  void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  enum class State { kUninvokable, kInvokable };

  struct AlignedFree {
    void operator()(void* p) const;
  };
  using Block = std::unique_ptr<char, AlignedFree>;

  TfLiteStatus AllocateTensor(int index);
  // Sets every node's `unchanged` flag for the Invoke about to run.
  void MarkUnchangedNodes();
  // Keeps the graph inputs' bytes after a complete Invoke.
  void RememberInputs();
  void ForgetLastRun();
  TfLiteStatus ReplaceNodeSubsetsWithDelegateKernels(
      TfLiteRegistration registration, const TfLiteIntArray* nodes_to_replace,
      TfLiteDelegate* delegate);
  TfLiteStatus ResizeTensorImpl(TfLiteTensor* tensor, TfLiteIntArray* new_size);
  void SyncContext();

  static TfLiteStatus GetExecutionPlanThunk(TfLiteContext* context,
                                            TfLiteIntArray** plan);
  static TfLiteStatus ResizeTensorThunk(TfLiteContext* context,
                                        TfLiteTensor* tensor,
                                        TfLiteIntArray* new_size);
  static void ReportErrorThunk(TfLiteContext* context, const char* format, ...);
  static TfLiteStatus AddTensorsThunk(TfLiteContext* context, int count,
                                      int* first);
  static TfLiteStatus GetNodeAndRegistrationThunk(
      TfLiteContext* context, int node_index, TfLiteNode** node,
      TfLiteRegistration** registration);
  static TfLiteStatus ReplaceNodeSubsetsThunk(
      TfLiteContext* context, TfLiteRegistration registration,
      const TfLiteIntArray* nodes_to_replace, TfLiteDelegate* delegate);

  ErrorReporter* error_reporter_;
  TfLiteContext context_{};
  std::vector<TfLiteTensor> tensors_;
  // Memory of each tensor the subgraph owns (arena tensors and realigned
  // constants), with its capacity in bytes.
  std::vector<std::pair<Block, size_t>> tensor_memory_;
  std::vector<std::pair<TfLiteNode, TfLiteRegistration>> nodes_and_registration_;
  std::vector<std::unique_ptr<TfLiteDelegateParams>> delegate_params_;
  // The nodes each delegate node stands for, by delegate node index.
  std::map<int, const TfLiteDelegateParams*> delegate_node_params_;
  std::vector<int> execution_plan_;
  std::vector<int> pre_delegation_plan_;
  std::vector<int> inputs_;
  std::vector<int> outputs_;
  TfLiteIntArray* plan_cache_ = nullptr;
  size_t memory_limit_ = SIZE_MAX;
  size_t memory_in_use_ = 0;
  State state_ = State::kUninvokable;
  void* cancellation_data_ = nullptr;
  bool cancelled_ = false;
  bool (*check_cancelled_)(void*) = nullptr;
  bool skip_unchanged_ = false;
  // The graph inputs' bytes at the last complete Invoke, and the kernel
  // choices it ran with; empty when there is none to compare with.
  std::vector<std::vector<char>> last_inputs_;
  bool last_use_reference_ = false;
  bool last_allow_fp16_ = false;
  // Per tensor, during MarkUnchangedNodes: whether it holds the bytes of
  // the last complete Invoke.
  std::vector<bool> tensor_unchanged_;
  // Per tensor: a graph input or output, whose writer always runs.
  std::vector<bool> must_run_;
};

}  // namespace tflite

#endif  // TFLITE_CORE_SUBGRAPH_H_
