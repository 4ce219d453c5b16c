// Searches and comparisons over counted byte ranges (NUL bytes are ordinary
// bytes here). Set arguments are NUL-terminated strings of bytes.
#ifndef STRINGS_MEMUTIL_H_
#define STRINGS_MEMUTIL_H_

#include <cstddef>
#include <cstdint>

namespace VISTRELx_strings {

// 0 when the bytes are equal after folding A-Z to a-z; otherwise only the
// sign is meaningful (its magnitude varies between runs so that no caller
// comes to rely on it).
int memcasecmp(const char* a, const char* b, size_t n);

// A malloc'ed copy, or null when allocation fails.
char* memdup(const char* p, size_t n);
// The last byte equal to `c`, or null.
const char* memrchr(const char* p, int c, size_t n);
// Length of the leading run of bytes in `accept` (not in `reject`).
size_t memspn(const char* p, size_t n, const char* accept);
size_t memcspn(const char* p, size_t n, const char* reject);
// The first byte found in `set`, or null.
const char* mempbrk(const char* p, size_t n, const char* set);

// The first occurrence of the needle, or null; an empty needle matches at
// the haystack's start.
const char* memmatch(const char* haystack, size_t haystack_len, const char* needle,
                     size_t needle_len);

// A plain left-to-right search, exact or ignoring ASCII case.
template <bool case_sensitive>
const char* int_memmatch(const char* haystack, size_t haystack_len, const char* needle,
                         size_t needle_len);

// The dither added to memcasecmp magnitudes, 0 or 1, fixed at load (0
// before).
extern const uint8_t& kMemcasecmpDither;

}  // namespace VISTRELx_strings

#endif  // STRINGS_MEMUTIL_H_
