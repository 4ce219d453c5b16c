#ifndef TFLITE_DELEGATES_INTERPRETER_UTILS_H_
#define TFLITE_DELEGATES_INTERPRETER_UTILS_H_

#include "tflite/interpreter.h"

namespace tflite::delegates {

class InterpreterUtils {
 public:
  // Invokes; when a delegate kernel fails, removes every delegate, runs the
  // graph again on the CPU kernels (inputs are kept) and returns
  // kTfLiteDelegateError if that run succeeds. A cancelled run or a failure
  // without delegates is returned as it is.
  static TfLiteStatus InvokeWithCPUFallback(Interpreter* interpreter);
};

}  // namespace tflite::delegates

#endif  // TFLITE_DELEGATES_INTERPRETER_UTILS_H_
