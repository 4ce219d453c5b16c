// The fixed farmhash variants, which libfarmhash exports beside its
// CPU-dependent public entry points; their values never depend on the
// processor the library was built for.
#ifndef UTIL_HASH_FARMHASH_VARIANTS_H_
#define UTIL_HASH_FARMHASH_VARIANTS_H_

#include <cstddef>
#include <cstdint>
#include <utility>

namespace farmhashxo {
uint64_t Hash64(const char* s, size_t len);
}  // namespace farmhashxo

namespace farmhashna {
uint64_t Hash64(const char* s, size_t len);
}  // namespace farmhashna

namespace farmhashcc {
// Halves in (low, high) order.
std::pair<uint64_t, uint64_t> CityHash128WithSeed(
    const char* s, size_t len, std::pair<uint64_t, uint64_t> seed);
}  // namespace farmhashcc

namespace farmhashmk {
uint32_t Hash32(const char* s, size_t len);
uint32_t Hash32WithSeed(const char* s, size_t len, uint32_t seed);
}  // namespace farmhashmk

#endif  // UTIL_HASH_FARMHASH_VARIANTS_H_
