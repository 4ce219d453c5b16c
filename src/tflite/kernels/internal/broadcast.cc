/*
 * Merges two shapes aligned at their last dimensions, missing leading ones counting as 1: {4, 1,
 * 3} and {2, 3} give {4, 2, 3}. A mismatch leaves out partly filled.
 */
#include "tflite/kernels/internal/broadcast.h"

#include <algorithm>

namespace tflite {

bool BroadcastShape(const TfLiteIntArray* a, const TfLiteIntArray* b,
                    std::vector<int>* out) {
  const int rank = std::max(a->size, b->size);
  out->assign(rank, 1);
  for (int i = 0; i < rank; ++i) {
    const int da = i < rank - a->size ? 1 : a->data[i - (rank - a->size)];
    const int db = i < rank - b->size ? 1 : b->data[i - (rank - b->size)];
    if (da != db && da != 1 && db != 1) return false;
    (*out)[i] = da == 1 ? db : da;
  }
  return true;
}

}  // namespace tflite
