// Flipping the sign bit of every byte: int8 v becomes the byte v + 128 and
// back (int8_per_channel_conv.h runs int8 convolutions on the uint8
// kernels this way, over every input and output on every call).
#ifndef TFLITE_KERNELS_INTERNAL_SIGN_BITS_H_
#define TFLITE_KERNELS_INTERNAL_SIGN_BITS_H_

#include <cstddef>
#include <cstdint>

namespace tflite::optimized {

enum class SignBitsInstructionSet { kPortable, kAvx2, kAvx512 };

// Whether this processor runs `set`.
bool Supports(SignBitsInstructionSet set);

// Flips the sign bit of `count` bytes from `from` into `to`, which is
// either `from` itself or does not overlap it; by the widest form this
// processor runs.
void FlipSignBits(const uint8_t* from, size_t count, uint8_t* to);

// The same by the form of `set`, which the processor must run.
void FlipSignBits(SignBitsInstructionSet set, const uint8_t* from, size_t count, uint8_t* to);

}  // namespace tflite::optimized

#endif  // TFLITE_KERNELS_INTERNAL_SIGN_BITS_H_
