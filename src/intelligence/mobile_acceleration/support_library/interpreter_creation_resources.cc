/*
 * Transfers a chosen delegate and thread count to a builder, so it must run before the interpreter
 * is built.
 */
#include "intelligence/mobile_acceleration/support_library/interpreter_creation_resources.h"

namespace acceleration::regular {

void InterpreterCreationResources::ApplyTo(tflite::InterpreterBuilder* builder) const {
  if (delegate != nullptr) builder->AddDelegate(delegate);
  if (num_threads != -1) builder->SetNumThreads(num_threads);
}

}  // namespace acceleration::regular
