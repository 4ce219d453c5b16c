/*
 * Builds the operator table once, in the constructor, pairing each operator code with the
 * registration its Register_ function returns and the versions it answers for. A lookup by code
 * and version then reads that table. The last statement adds a factory for a delegate rather than
 * a delegate itself.
 */
#include "tflite/kernels/register.h"

#include "tflite/delegates/xnnpack_delegate.h"
#include "tflite/kernels/builtin_kernels.h"

namespace tflite::ops::builtin {

BuiltinOpResolver::BuiltinOpResolver() {
  AddBuiltin(BuiltinOperator_ADD, Register_ADD(), 1, 5);
  AddBuiltin(BuiltinOperator_CONCATENATION, Register_CONCATENATION(), 1, 4);
  AddBuiltin(BuiltinOperator_CONV_2D, Register_CONV_2D(), 1, 6);
  AddBuiltin(BuiltinOperator_DEPTHWISE_CONV_2D, Register_DEPTHWISE_CONV_2D(), 1, 6);
  AddBuiltin(BuiltinOperator_FULLY_CONNECTED, Register_FULLY_CONNECTED(), 1, 11);
  AddBuiltin(BuiltinOperator_GATHER, Register_GATHER(), 1, 6);
  AddBuiltin(BuiltinOperator_HARD_SWISH, Register_HARD_SWISH());
  AddBuiltin(BuiltinOperator_LOGISTIC, Register_LOGISTIC(), 1, 3);
  AddBuiltin(BuiltinOperator_MAX_POOL_2D, Register_MAX_POOL_2D(), 1, 4);
  AddBuiltin(BuiltinOperator_MEAN, Register_MEAN(), 1, 3);
  AddBuiltin(BuiltinOperator_MUL, Register_MUL(), 1, 6);
  AddBuiltin(BuiltinOperator_PAD, Register_PAD(), 1, 4);
  AddBuiltin(BuiltinOperator_QUANTIZE, Register_QUANTIZE(), 1, 4);
  AddBuiltin(BuiltinOperator_REDUCE_MAX, Register_REDUCE_MAX(), 1, 3);
  AddBuiltin(BuiltinOperator_RESHAPE, Register_RESHAPE());
  AddBuiltin(BuiltinOperator_SLICE, Register_SLICE(), 1, 6);
  AddBuiltin(BuiltinOperator_TRANSPOSE_CONV, Register_TRANSPOSE_CONV(), 1, 4);
  // The lambda runs later, when a caller supplies its thread count. The returned pointer carries
  // TfLiteXNNPackDelegateDelete as its deleter, so the delegate is freed by the library that made
  // it.
  delegate_creators_.push_back([](int num_threads) {
    TfLiteXNNPackDelegateOptions options = TfLiteXNNPackDelegateOptionsDefault();
    options.num_threads = num_threads;
    return TfLiteDelegatePtr(TfLiteXNNPackDelegateCreate(&options),
                             TfLiteXNNPackDelegateDelete);
  });
}

}  // namespace tflite::ops::builtin
