// Seeded non-cryptographic hashes of byte strings (Bob Jenkins' 96-bit mix
// over prime-multiplied blocks), with incremental hashers that give the
// same value however the input is split, and a 64-bit fingerprint built
// from two 32-bit hashes.
#ifndef UTIL_HASH_HASHER_H_
#define UTIL_HASH_HASHER_H_

#include <cstddef>
#include <cstdint>

uint32_t VISTRELx_Hash32StringWithSeed(const char* data, size_t length,
                                       uint32_t seed);
uint64_t VISTRELx_Hash64StringWithSeed(const char* data, size_t length,
                                       uint64_t seed);

// The block primitives: one hash over the whole input, unit by unit.
uint32_t VISTRELx_Hash32StringWithSeedReferenceImplementation(
    const char* data, size_t length, uint32_t seed);
uint64_t VISTRELx_Hash64StringWithSeedReferenceImplementation(
    const char* data, size_t length, uint64_t seed);

// Never 0 or 1.
uint64_t FingerprintReferenceImplementation(const char* data, size_t length);
uint64_t FingerprintInterleavedImplementation(const char* data, size_t length);

// The seeds of the fingerprint's two halves, and the fingerprint made of
// the two 32-bit hashes of the same bytes under them; callers that hash
// their bytes piece by piece finish through it.
inline constexpr uint32_t kFingerprintHighSeed = 0xABC;
inline constexpr uint32_t kFingerprintLowSeed = 0xDEF;
uint64_t FingerprintFromHashes(uint32_t hi, uint32_t lo);

class VISTRELx_Hasher32 {
 public:
  VISTRELx_Hasher32() { Reset(0); }
  void Reset(uint32_t seed);
  // Fatal after Result until the next Reset.
  void AddString(const char* data, uint32_t length);
  uint32_t Result();
  // Result with 0xFFFFFFFF folded to 0xFFFFFFFE.
  uint32_t ResultNonReserved();

 private:
  uint32_t a_, b_, c_;
  char pending_[12];
  uint32_t pending_size_;
  uint32_t total_;
  bool done_;
};

class VISTRELx_Hasher64 {
 public:
  VISTRELx_Hasher64() { Reset(0); }
  void Reset(uint64_t seed);
  void AddString(const char* data, uint32_t length);
  uint64_t Result();

 private:
  uint64_t a_, b_, c_;
  char pending_[24];
  uint32_t pending_size_;
  bool done_;
  uint64_t total_;
};

#endif  // UTIL_HASH_HASHER_H_
