/*
 * Provides 32-, 64- and 128-bit hashes as thin layers over the farmhash variants, altering inputs
 * or results with fixed constants. Every constant is part of the result, so changing one changes
 * the hashes.
 */
#include "util/hash/city.h"

#include "util/hash/farmhash_variants.h"

namespace VISTRELx_util_hash {
namespace {

constexpr uint64_t kTweak = 0x5B;
constexpr uint64_t k2 = 0x9AE16A3B2F90404Full;

// The arguments are not interchangeable: the first step treats them alike, but the second mixes in
// v alone.
uint64_t HashLen16(uint64_t u, uint64_t v) {
  constexpr uint64_t kMul = 0x9DDFEA08EB382D69ull;
  uint64_t x = (u ^ v) * kMul;
  x ^= x >> 47;
  uint64_t y = (v ^ x) * kMul;
  y ^= y >> 47;
  return y * kMul;
}

absl::uint128 CityHash128Pair(const char* data, size_t length,
                              absl::uint128 seed) {
  auto [low, high] = farmhashcc::CityHash128WithSeed(
      data, length, {absl::Uint128Low64(seed), absl::Uint128High64(seed)});
  // MakeUint128 takes the high half first, while the pair and the seed passed above are low half
  // first.
  return absl::MakeUint128(high, low);
}

}  // namespace

uint64_t CityHash64(const char* data, size_t length) {
  return farmhashxo::Hash64(data, length) ^ kTweak;
}

uint64_t CityHash64WithSeed(const char* data, size_t length, uint64_t seed) {
  // This equals CityHash64WithSeeds with k2 as seed0. It starts from a different base hash than
  // CityHash64.
  return HashLen16(farmhashna::Hash64(data, length) - k2, seed + kTweak);
}

uint64_t CityHash64WithSeeds(const char* data, size_t length, uint64_t seed0,
                             uint64_t seed1) {
  return HashLen16(farmhashna::Hash64(data, length) - seed0, seed1 + kTweak);
}

absl::uint128 CityHash128(const char* data, size_t length) {
  return CityHash128Pair(data, length, absl::MakeUint128(6, 555));
}

absl::uint128 CityHash128WithSeed(const char* data, size_t length,
                                  absl::uint128 seed) {
  return CityHash128Pair(data, length, seed);
}

uint32_t CityHash32(const char* data, size_t length) {
  return farmhashmk::Hash32(data, length) ^ static_cast<uint32_t>(kTweak);
}

uint32_t CityHash32WithSeed(const char* data, size_t length, uint32_t seed) {
  // The subtraction wraps for seeds below 0x5B: seed 0 becomes 0xFFFFFFA5.
  return farmhashmk::Hash32WithSeed(data, length,
                                    seed - static_cast<uint32_t>(kTweak));
}

}  // namespace VISTRELx_util_hash
