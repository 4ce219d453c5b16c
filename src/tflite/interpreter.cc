/*
 * Forwards the public calls to the single Subgraph, which holds the tensors, the nodes and the
 * context that kernels read. What this class adds is ownership: it keeps the thread pool and any
 * delegates passed as owning pointers. Settings such as the thread count and the reference-kernel
 * flag are written straight into the subgraph's context.
 */
#include "tflite/interpreter.h"

#include <pthreadpool.h>

namespace tflite {

void Interpreter::ThreadPoolDeleter::operator()(pthreadpool* pool) const {
  pthreadpool_destroy(pool);
}

Interpreter::Interpreter(ErrorReporter* error_reporter)
    : primary_(std::make_unique<Subgraph>(error_reporter)) {}

Interpreter::~Interpreter() {
  // Nodes (and their kernels' library operators) go before the thread pool
  // and the delegates they may use.
  primary_.reset();
}

// The index is a position in inputs(), not a tensor index: with inputs {7, 2}, index 1 names
// tensor 2.
const char* Interpreter::GetInputName(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= inputs().size()) return nullptr;
  return tensor(inputs()[index])->name;
}

const char* Interpreter::GetOutputName(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= outputs().size()) return nullptr;
  return tensor(outputs()[index])->name;
}

// The index is unsigned, so a negative argument turns into a huge value and yields null.
TfLiteTensor* Interpreter::input_tensor(size_t index) {
  return index < inputs().size() ? tensor(inputs()[index]) : nullptr;
}

TfLiteTensor* Interpreter::output_tensor(size_t index) {
  return index < outputs().size() ? tensor(outputs()[index]) : nullptr;
}

TfLiteStatus Interpreter::ResizeInputTensor(int tensor_index,
                                            const std::vector<int>& dims) {
  return primary_->ResizeInputTensor(tensor_index, dims);
}

TfLiteStatus Interpreter::AllocateTensors() { return primary_->AllocateTensors(); }

TfLiteStatus Interpreter::Invoke() { return primary_->Invoke(); }

// Only counts above 1 create a pool: 4 gives a pool of four threads, while -1, 0 and 1 clear the
// pool pointer.
TfLiteStatus Interpreter::SetNumThreads(int num_threads) {
  if (num_threads < -1) {
    primary_->ReportError(
        "num_threads should be >= 0 or just -1 to let the runtime choose.");
    return kTfLiteError;
  }
  TfLiteContext* context = primary_->context();
  context->recommended_num_threads = num_threads;
  if (num_threads > 1) {
    pthreadpool* pool = pthreadpool_create(static_cast<size_t>(num_threads));
    if (pool == nullptr) {
      primary_->ReportError("Could not start %d threads.", num_threads);
      return kTfLiteError;
    }
    // The context gets the new pointer before reset destroys the old pool, so it never points at a
    // destroyed one.
    context->thread_pool = pool;
    thread_pool_.reset(pool);
  } else {
    context->thread_pool = nullptr;
    thread_pool_.reset();
  }
  return kTfLiteOk;
}

void Interpreter::SetAllowFp16PrecisionForFp32(bool allow) {
  primary_->context()->allow_fp32_relax_to_fp16 = allow;
}

bool Interpreter::GetAllowFp16PrecisionForFp32() const {
  return primary_->context()->allow_fp32_relax_to_fp16;
}

void Interpreter::SetCancellationFunction(void* data,
                                          bool (*check_cancelled_func)(void*)) {
  primary_->SetCancellationFunction(data, check_cancelled_func);
}

void Interpreter::SetUseReferenceKernels(bool use_reference) {
  primary_->context()->use_reference_kernels = use_reference;
}

// Takes no ownership; the caller must keep the delegate alive longer than this interpreter.
TfLiteStatus Interpreter::ModifyGraphWithDelegate(TfLiteDelegate* delegate) {
  return primary_->ModifyGraphWithDelegate(delegate);
}

TfLiteStatus Interpreter::ModifyGraphWithDelegate(TfLiteDelegatePtr delegate) {
  // The raw pointer is used first, since the move below empties the parameter.
  const TfLiteStatus status = primary_->ModifyGraphWithDelegate(delegate.get());
  // Kept even on failure: a half-applied delegate's kernels may have seen it.
  owned_delegates_.push_back(std::move(delegate));
  return status;
}

}  // namespace tflite
