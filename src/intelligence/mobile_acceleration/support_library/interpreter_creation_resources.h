// What the interpreter wrapper hands an interpreter factory: the delegate to
// apply (null for the CPU) and the thread count to set (-1 for the
// interpreter's default).
#ifndef INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_INTERPRETER_CREATION_RESOURCES_H_
#define INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_INTERPRETER_CREATION_RESOURCES_H_

#include <cstdint>

#include "tflite/c/common.h"
#include "tflite/interpreter_builder.h"

namespace acceleration::regular {

struct InterpreterCreationResources {
  // Not owned.
  TfLiteDelegate* delegate = nullptr;
  int32_t num_threads = -1;

  // Adds the delegate to the builder when there is one, and sets the thread
  // count unless it is -1. A delegate that fails shows when the builder
  // builds.
  void ApplyTo(tflite::InterpreterBuilder* builder) const;
};

}  // namespace acceleration::regular

#endif  // INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_INTERPRETER_CREATION_RESOURCES_H_
