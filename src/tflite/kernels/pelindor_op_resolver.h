#ifndef TFLITE_KERNELS_PELINDOR_OP_RESOLVER_H_
#define TFLITE_KERNELS_PELINDOR_OP_RESOLVER_H_

#include "tflite/mutable_op_resolver.h"

namespace tflite::ops::pelindor {

// The reduced resolver of the barcode detector: twelve builtin operators
// with fixed version ranges, no custom operators and no delegates.
class PelindorOpResolver : public MutableOpResolver {
 public:
  PelindorOpResolver();
};

}  // namespace tflite::ops::pelindor

#endif  // TFLITE_KERNELS_PELINDOR_OP_RESOLVER_H_
