// The 64-bit fingerprint and the 32-bit hash of an absl::Cord. A cord is one
// flat buffer or a chain of chunks, depending on how it was built; both give
// the value of the same bytes held in one string, so a cord's hash does not
// depend on its history.
#ifndef UTIL_HASH_CORD_HASH_H_
#define UTIL_HASH_CORD_HASH_H_

#include <cstdint>

#include "absl/strings/cord.h"

// FingerprintReferenceImplementation of the cord's bytes: never 0 or 1.
uint64_t VISTRELx_CordFingerprint(const absl::Cord& cord);

// VISTRELx_Hash32StringWithSeed of the cord's bytes with seed 314159265,
// 0xFFFFFFFF folded to 0xFFFFFFFE.
uint32_t VISTRELx_CordHash32(const absl::Cord& cord);

#endif  // UTIL_HASH_CORD_HASH_H_
