#ifndef TFLITE_CORE_PARSE_BUILTIN_OPTIONS_H_
#define TFLITE_CORE_PARSE_BUILTIN_OPTIONS_H_

#include <cstdint>

#include "tflite/c/common.h"
#include "tflite/core/api/error_reporter.h"
#include "tflite/schema/model_generated.h"

namespace tflite {

// Turns an operator's options table into the Tflite*Params struct its
// kernel reads (malloc'ed; null for operators without options). Missing
// options give the defaults; options of another operator's type are an
// error.
TfLiteStatus ParseBuiltinOptions(const Operator* op, int32_t builtin_code,
                                 ErrorReporter* error_reporter,
                                 void** builtin_data);

}  // namespace tflite

#endif  // TFLITE_CORE_PARSE_BUILTIN_OPTIONS_H_
