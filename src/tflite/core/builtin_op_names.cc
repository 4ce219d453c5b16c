/*
 * Finds a builtin operator's name by scanning the schema's enum values, after answering code 51
 * for delegate kernels directly.
 */
#include "tflite/core/builtin_op_names.h"

#include "tflite/schema/model_generated.h"

namespace tflite {

const char* BuiltinOperatorName(int32_t code) {
  if (code == 51) return "DELEGATE";
  for (BuiltinOperator op : EnumValuesBuiltinOperator()) {
    if (static_cast<int32_t>(op) == code) {
      return EnumNameBuiltinOperator(op);
    }
  }
  return "UNKNOWN";
}

}  // namespace tflite
