/*
 * Streams a cord's chunks through VISTRELx_Hasher32 or, when TryFlat yields one buffer, hands that
 * buffer to the one-shot functions. For the fingerprint two hashers with different seeds run side
 * by side, so the chunks are walked once, and FingerprintFromHashes joins their results.
 */
#include "util/hash/cord_hash.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "absl/strings/string_view.h"
#include "util/hash/hasher.h"

namespace {

constexpr uint32_t kHash32Seed = 314159265;

// The one-shot hash can return 0xFFFFFFFF, so the flat path folds it here just as
// ResultNonReserved does for the chunked path; otherwise equal bytes could hash differently.
uint32_t NonReserved(uint32_t hash) { return std::min<uint32_t>(hash, 0xFFFFFFFE); }

// The hashers take at most 2^32 - 1 bytes per call.
void AddChunk(absl::string_view chunk, VISTRELx_Hasher32* hasher) {
  constexpr size_t kMaxPiece = std::numeric_limits<uint32_t>::max();
  while (!chunk.empty()) {
    const size_t n = std::min(chunk.size(), kMaxPiece);
    hasher->AddString(chunk.data(), static_cast<uint32_t>(n));
    chunk.remove_prefix(n);
  }
}

}  // namespace

uint64_t VISTRELx_CordFingerprint(const absl::Cord& cord) {
  if (const auto flat = cord.TryFlat()) {
    return FingerprintReferenceImplementation(flat->data(), flat->size());
  }
  VISTRELx_Hasher32 hi;
  VISTRELx_Hasher32 lo;
  hi.Reset(kFingerprintHighSeed);
  lo.Reset(kFingerprintLowSeed);
  for (absl::string_view chunk : cord.Chunks()) {
    AddChunk(chunk, &hi);
    AddChunk(chunk, &lo);
  }
  return FingerprintFromHashes(hi.Result(), lo.Result());
}

uint32_t VISTRELx_CordHash32(const absl::Cord& cord) {
  if (const auto flat = cord.TryFlat()) {
    return NonReserved(
        VISTRELx_Hash32StringWithSeed(flat->data(), flat->size(), kHash32Seed));
  }
  VISTRELx_Hasher32 hasher;
  hasher.Reset(kHash32Seed);
  for (absl::string_view chunk : cord.Chunks()) AddChunk(chunk, &hasher);
  return hasher.ResultNonReserved();
}
