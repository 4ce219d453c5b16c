/*
 * Runs an interpreter and, when a delegated run fails, repeats it once without the delegates.
 */
#include "tflite/delegates/interpreter_utils.h"

namespace tflite::delegates {

TfLiteStatus InterpreterUtils::InvokeWithCPUFallback(Interpreter* interpreter) {
  Subgraph& graph = interpreter->primary_subgraph();
  const TfLiteStatus status = interpreter->Invoke();
  // A cancelled run must not be restarted, and without delegates a retry would only run the same
  // kernels again.
  if (status == kTfLiteOk || graph.cancelled() || !graph.HasDelegates()) {
    return status;
  }
  graph.ReportError("Invoke() failed in the presence of delegation; retrying "
                    "on the CPU kernels.");
  // Same shapes, so AllocateTensors keeps every buffer and the inputs.
  if (graph.RemoveAllDelegates() != kTfLiteOk ||
      graph.AllocateTensors() != kTfLiteOk) {
    return kTfLiteError;
  }
  const TfLiteStatus retry = interpreter->Invoke();
  return retry == kTfLiteOk ? kTfLiteDelegateError : retry;
}

}  // namespace tflite::delegates
