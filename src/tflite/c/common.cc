/*
 * Implements the helpers behind the C structures: type names, the life cycle and comparison of int
 * arrays, and a blank delegate. Arrays are one malloc block with the entries behind the size, so a
 * single free releases them, and creation and copying report failure as null.
 */
#include "tflite/c/common.h"

#include <stdlib.h>
#include <string.h>

extern "C" {

// Values outside the enum leave the switch and get the fallback name.
const char* TfLiteTypeGetName(TfLiteType type) {
  switch (type) {
    case kTfLiteNoType: return "NOTYPE";
    case kTfLiteFloat32: return "FLOAT32";
    case kTfLiteInt32: return "INT32";
    case kTfLiteUInt8: return "UINT8";
    case kTfLiteInt64: return "INT64";
    case kTfLiteString: return "STRING";
    case kTfLiteBool: return "BOOL";
    case kTfLiteInt16: return "INT16";
    case kTfLiteComplex64: return "COMPLEX64";
    case kTfLiteInt8: return "INT8";
    case kTfLiteFloat16: return "FLOAT16";
    case kTfLiteFloat64: return "FLOAT64";
  }
  return "Unknown type";
}

// Size 0 gives a real array with no entries, which is distinct from null.
TfLiteIntArray* TfLiteIntArrayCreate(int size) {
  if (size < 0) return nullptr;
  auto* a = static_cast<TfLiteIntArray*>(
      malloc(sizeof(TfLiteIntArray) + sizeof(int) * static_cast<size_t>(size)));
  if (a != nullptr) a->size = size;
  return a;
}

TfLiteIntArray* TfLiteIntArrayCopy(const TfLiteIntArray* src) {
  if (src == nullptr) return nullptr;
  TfLiteIntArray* a = TfLiteIntArrayCreate(src->size);
  if (a != nullptr && src->size > 0) {
    memcpy(a->data, src->data, sizeof(int) * static_cast<size_t>(src->size));
  }
  return a;
}

void TfLiteIntArrayFree(TfLiteIntArray* a) { free(a); }

// Two null pointers are equal, but null and an empty array are not, whereas
// TfLiteIntArrayEqualsArray takes null as equal to size 0.
int TfLiteIntArrayEqual(const TfLiteIntArray* a, const TfLiteIntArray* b) {
  if (a == b) return 1;
  if (a == nullptr || b == nullptr) return 0;
  return TfLiteIntArrayEqualsArray(a, b->size, b->data);
}

int TfLiteIntArrayEqualsArray(const TfLiteIntArray* a, int b_size,
                              const int b_data[]) {
  if (a == nullptr) return b_size == 0;
  if (a->size != b_size) return 0;
  for (int i = 0; i < b_size; ++i) {
    if (a->data[i] != b_data[i]) return 0;
  }
  return 1;
}

TfLiteDelegate TfLiteDelegateCreate(void) {
  TfLiteDelegate d;
  // Zeroing leaves `data_` and the callbacks null until the caller fills them in.
  memset(&d, 0, sizeof(d));
  d.flags = kTfLiteDelegateFlagsNone;
  return d;
}

}  // extern "C"
