// out[k] = row[index[k]]: the lookups of a uint8 ADD or MUL row whose other
// input is one byte throughout (the token loop's weighting of every feature
// row), so that every result lies in one 256-byte row of the op's table.
#ifndef TFLITE_KERNELS_INTERNAL_ROW_LOOKUP_H_
#define TFLITE_KERNELS_INTERNAL_ROW_LOOKUP_H_

#include <cstdint>

namespace tflite::optimized {

enum class RowLookupInstructionSet { kPortable, kAvx2, kAvx512Vbmi };

// Whether this processor runs `set`.
bool Supports(RowLookupInstructionSet set);

// out[k] = row[index[k]] for k < n, by the widest form this processor runs.
void LookUpInRow(const uint8_t* row, const uint8_t* index, uint8_t* out, int64_t n);

// The same by the form of `set`, which the processor must run.
void LookUpInRow(RowLookupInstructionSet set, const uint8_t* row, const uint8_t* index,
                 uint8_t* out, int64_t n);

}  // namespace tflite::optimized

#endif  // TFLITE_KERNELS_INTERNAL_ROW_LOOKUP_H_
