#ifndef TFLITE_KERNELS_REGISTER_H_
#define TFLITE_KERNELS_REGISTER_H_

#include "tflite/mutable_op_resolver.h"

namespace tflite::ops::builtin {

// Every builtin kernel of the runtime, over the versions whose semantics the
// kernels cover (a kernel refuses, at prepare, types it does not support),
// and the XNNPACK delegate as the default delegate of every interpreter.
class BuiltinOpResolver : public MutableOpResolver {
 public:
  BuiltinOpResolver();
};

}  // namespace tflite::ops::builtin

#endif  // TFLITE_KERNELS_REGISTER_H_
