// The 64-bit CityHash of a byte string (CityHash v1.1, as Abseil ships it).
#ifndef UTIL_HASH_CITY_H_
#define UTIL_HASH_CITY_H_

#include <cstddef>
#include <cstdint>

#include "absl/hash/internal/city.h"

namespace VISTRELx_util_hash {

inline uint64_t CityHash64(const char* data, size_t length) {
  return absl::hash_internal::CityHash64(data, length);
}

}  // namespace VISTRELx_util_hash

#endif  // UTIL_HASH_CITY_H_
