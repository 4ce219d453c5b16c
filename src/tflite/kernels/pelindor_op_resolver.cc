/*
 * Fills the resolver at construction: the operators below are paired with the registrations
 * returned by the kernels' Register functions, so a model can run only the operators and versions
 * added here.
 */
#include "tflite/kernels/pelindor_op_resolver.h"

#include "tflite/kernels/builtin_kernels.h"

namespace tflite::ops::pelindor {

PelindorOpResolver::PelindorOpResolver() {
  using namespace ::tflite::ops::builtin;  // NOLINT: the kernel registrations
  // The last two arguments are the lowest and highest operator version accepted, both included: 1,
  // 2 takes versions 1 and 2.
  AddBuiltin(BuiltinOperator_CONCATENATION, Register_CONCATENATION(), 1, 2);
  AddBuiltin(BuiltinOperator_CONV_2D, Register_CONV_2D(), 1, 3);
  AddBuiltin(BuiltinOperator_DEPTHWISE_CONV_2D, Register_DEPTHWISE_CONV_2D(), 1, 3);
  AddBuiltin(BuiltinOperator_PAD, Register_PAD(), 1, 2);
  AddBuiltin(BuiltinOperator_ADD, Register_ADD(), 1, 4);
  AddBuiltin(BuiltinOperator_MUL, Register_MUL(), 1, 5);
  AddBuiltin(BuiltinOperator_MEAN, Register_MEAN(), 1, 3);
  // No range is passed, so AddBuiltin's default versions apply.
  AddBuiltin(BuiltinOperator_HARD_SWISH, Register_HARD_SWISH());
  AddBuiltin(BuiltinOperator_QUANTIZE, Register_QUANTIZE(), 1, 4);
  AddBuiltin(BuiltinOperator_MAX_POOL_2D, Register_MAX_POOL_2D(), 1, 4);
  AddBuiltin(BuiltinOperator_TRANSPOSE_CONV, Register_TRANSPOSE_CONV(), 1, 4);
  AddBuiltin(BuiltinOperator_LOGISTIC, Register_LOGISTIC(), 1, 2);
}

}  // namespace tflite::ops::pelindor
