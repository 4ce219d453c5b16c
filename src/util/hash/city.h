// CityHash entry points over the farmhash library, each with a fixed tweak
// of 0x5B so their values differ from the plain farmhash functions.
#ifndef UTIL_HASH_CITY_H_
#define UTIL_HASH_CITY_H_

#include <cstddef>
#include <cstdint>

#include "absl/numeric/int128.h"

namespace VISTRELx_util_hash {

uint64_t CityHash64(const char* data, size_t length);
uint64_t CityHash64WithSeed(const char* data, size_t length, uint64_t seed);
uint64_t CityHash64WithSeeds(const char* data, size_t length, uint64_t seed0,
                             uint64_t seed1);
absl::uint128 CityHash128(const char* data, size_t length);
absl::uint128 CityHash128WithSeed(const char* data, size_t length,
                                  absl::uint128 seed);
uint32_t CityHash32(const char* data, size_t length);
uint32_t CityHash32WithSeed(const char* data, size_t length, uint32_t seed);

}  // namespace VISTRELx_util_hash

#endif  // UTIL_HASH_CITY_H_
