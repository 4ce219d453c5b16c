#ifndef TFLITE_CORE_BUILTIN_OP_NAMES_H_
#define TFLITE_CORE_BUILTIN_OP_NAMES_H_

#include <cstdint>

namespace tflite {

// The name of a builtin operator code for messages ("CONV_2D"); "DELEGATE"
// for delegate kernels and "UNKNOWN" for codes this runtime does not name.
const char* BuiltinOperatorName(int32_t code);

}  // namespace tflite

#endif  // TFLITE_CORE_BUILTIN_OP_NAMES_H_
