/*
 * Registers four built-in kernels (convolution, depthwise convolution, pad and reshape) in a fresh
 * MutableOpResolver and returns it by value, so the caller owns the result.
 */
#ifndef TFLITE_TESTING_TEST_RESOLVER_H_
#define TFLITE_TESTING_TEST_RESOLVER_H_

#include "tflite/kernels/builtin_kernels.h"
#include "tflite/mutable_op_resolver.h"

namespace tflite::testing {

// The convolution-network operators at version 1 only.
inline MutableOpResolver ConvNetResolver() {
  MutableOpResolver resolver;
  // No version arguments are passed here or below, so AddBuiltin's default applies.
  resolver.AddBuiltin(BuiltinOperator_CONV_2D, ops::builtin::Register_CONV_2D());
  resolver.AddBuiltin(BuiltinOperator_DEPTHWISE_CONV_2D,
                      ops::builtin::Register_DEPTHWISE_CONV_2D());
  resolver.AddBuiltin(BuiltinOperator_PAD, ops::builtin::Register_PAD());
  resolver.AddBuiltin(BuiltinOperator_RESHAPE, ops::builtin::Register_RESHAPE());
  return resolver;
}

}  // namespace tflite::testing

#endif  // TFLITE_TESTING_TEST_RESOLVER_H_
