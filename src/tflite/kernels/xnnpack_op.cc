/*
 * Caches the library's initialisation result, failure included, in a thread-safe function-local
 * static.
 */
#include "tflite/kernels/xnnpack_op.h"

namespace tflite {

bool XnnpackAvailable() {
  static const bool available = xnn_initialize(nullptr) == xnn_status_success;
  return available;
}

}  // namespace tflite
