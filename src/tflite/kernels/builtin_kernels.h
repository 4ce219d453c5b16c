// Registrations of the builtin kernels, one function per operator.
#ifndef TFLITE_KERNELS_BUILTIN_KERNELS_H_
#define TFLITE_KERNELS_BUILTIN_KERNELS_H_

#include "tflite/c/common.h"

namespace tflite::ops::builtin {

TfLiteRegistration* Register_CONV_2D();
TfLiteRegistration* Register_DEPTHWISE_CONV_2D();
TfLiteRegistration* Register_PAD();
TfLiteRegistration* Register_RESHAPE();

}  // namespace tflite::ops::builtin

#endif  // TFLITE_KERNELS_BUILTIN_KERNELS_H_
