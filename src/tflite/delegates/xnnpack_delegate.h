// The runtime's default delegate: it takes over the nodes that have an
// XNNPACK implementation (CONV_2D, DEPTHWISE_CONV_2D, FULLY_CONNECTED and
// PAD) and runs each
// consecutive group of them as one delegate node, on the interpreter's
// thread pool. The library operators themselves are those of the builtin
// kernels, so results are the same as without the delegate.
#ifndef TFLITE_DELEGATES_XNNPACK_DELEGATE_H_
#define TFLITE_DELEGATES_XNNPACK_DELEGATE_H_

#include <cstdint>

#include "tflite/c/common.h"

struct TfLiteXNNPackDelegateOptions {
  // Kept for callers that set it; the delegate uses the interpreter's
  // threads.
  int32_t num_threads;
};

TfLiteXNNPackDelegateOptions TfLiteXNNPackDelegateOptionsDefault();
// Null when the library cannot run on this processor.
TfLiteDelegate* TfLiteXNNPackDelegateCreate(
    const TfLiteXNNPackDelegateOptions* options);
void TfLiteXNNPackDelegateDelete(TfLiteDelegate* delegate);

#endif  // TFLITE_DELEGATES_XNNPACK_DELEGATE_H_
