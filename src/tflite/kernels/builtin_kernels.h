// Registrations of the builtin kernels, one function per operator.
#ifndef TFLITE_KERNELS_BUILTIN_KERNELS_H_
#define TFLITE_KERNELS_BUILTIN_KERNELS_H_

#include "tflite/c/common.h"

namespace tflite::ops::builtin {

// Declares one accessor per operator, each giving the registration from which graph nodes are
// created. The activation, concatenation and convolution accessors return the address of a
// function-local static, so repeated calls yield the same pointer and callers must not free it.
TfLiteRegistration* Register_ADD();
TfLiteRegistration* Register_CONCATENATION();
TfLiteRegistration* Register_CONV_2D();
TfLiteRegistration* Register_DEPTHWISE_CONV_2D();
TfLiteRegistration* Register_FULLY_CONNECTED();
TfLiteRegistration* Register_GATHER();
TfLiteRegistration* Register_HARD_SWISH();
TfLiteRegistration* Register_LOGISTIC();
TfLiteRegistration* Register_MAX_POOL_2D();
TfLiteRegistration* Register_MEAN();
TfLiteRegistration* Register_MUL();
TfLiteRegistration* Register_PAD();
TfLiteRegistration* Register_QUANTIZE();
TfLiteRegistration* Register_REDUCE_MAX();
TfLiteRegistration* Register_RESHAPE();
TfLiteRegistration* Register_SLICE();
TfLiteRegistration* Register_TRANSPOSE_CONV();

}  // namespace tflite::ops::builtin

#endif  // TFLITE_KERNELS_BUILTIN_KERNELS_H_
