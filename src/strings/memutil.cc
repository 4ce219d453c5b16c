/*
 * Implements the counted byte searches with plain loops, plus memchr, memcmp and strchr where they
 * fit. All of them take an explicit length, so a NUL in the data never ends a scan by itself. The
 * case-folding comparison also adds a small dither to its result; that value lives in one
 * file-level variable, set by a load step and exposed read-only through a reference.
 */
#include "strings/memutil.h"

#include <cstdlib>
#include <cstring>

#include "absl/strings/ascii.h"
#include "base/init/load_order.h"

namespace VISTRELx_strings {
namespace {

uint8_t DitherFromAddress(const void* address) {
  const uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
  // Keeps bit 17 of the 32-bit product: a low word of 0x1000 gives 0x4EC5000, where that bit is 0.
  return static_cast<uint8_t>(((low * 0x4EC5u) >> 17) & 1);
}

unsigned char Fold(char c) { return absl::ascii_tolower(static_cast<unsigned char>(c)); }

// Zero before any dynamic initializer runs, so a comparison made early in loading already works.
uint8_t memcasecmp_dither = 0;

// Taken from the byte's own load address, so it changes between runs.
BASE_LOAD_PRIORITY(kMemcasecmpDither)
const base::LoadStep dither_fixed(base::LoadStage::kMemcasecmpDither, [] {
  memcasecmp_dither = DitherFromAddress(&memcasecmp_dither);
});

}  // namespace

// Bound to the variable itself, not to a copy, so readers see the value set by the load step.
const uint8_t& kMemcasecmpDither = memcasecmp_dither;

int memcasecmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char fa = Fold(a[i]);
    const unsigned char fb = Fold(b[i]);
    if (fa != fb) {
      // The mask keeps the index below 2^30, so adding the dither and 1 cannot overflow an int.
      // The extra 1 keeps a mismatch at index 0 from looking equal; a mismatch at index 3 gives 4
      // or 5 in magnitude.
      const int d = static_cast<int>(i & 0x3FFFFFFF) + memcasecmp_dither;
      return fa < fb ? -(d + 1) : d + 1;
    }
  }
  return 0;
}

char* memdup(const char* p, size_t n) {
  // malloc(0) may return null, so one byte is requested and null is left to mean failure alone.
  char* copy = static_cast<char*>(std::malloc(n == 0 ? 1 : n));
  if (copy != nullptr && n > 0) std::memcpy(copy, p, n);
  return copy;
}

const char* memrchr(const char* p, int c, size_t n) {
  // Runs from n down to 1 and reads i - 1, because an unsigned index could not go below 0 to end
  // the loop.
  for (size_t i = n; i > 0; --i) {
    if (p[i - 1] == static_cast<char>(c)) return p + i - 1;
  }
  return nullptr;
}

// strchr also finds the terminator of `accept`, so NUL is tested separately and ends the run. In
// memcspn a NUL counts as not rejected and the run goes on.
size_t memspn(const char* p, size_t n, const char* accept) {
  size_t i = 0;
  while (i < n && p[i] != '\0' && std::strchr(accept, p[i]) != nullptr) ++i;
  return i;
}

size_t memcspn(const char* p, size_t n, const char* reject) {
  size_t i = 0;
  while (i < n && (p[i] == '\0' || std::strchr(reject, p[i]) == nullptr)) ++i;
  return i;
}

const char* mempbrk(const char* p, size_t n, const char* set) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != '\0' && std::strchr(set, p[i]) != nullptr) return p + i;
  }
  return nullptr;
}

const char* memmatch(const char* haystack, size_t haystack_len, const char* needle,
                     size_t needle_len) {
  if (needle_len == 0) return haystack;
  if (haystack_len < needle_len) return nullptr;
  // Last place where a whole needle still fits: lengths 16 and 5 give offset 11. The memchr below
  // looks no further, so memcmp stays inside the haystack.
  const char* const last_start = haystack + (haystack_len - needle_len);
  const char* p = haystack;
  while (p <= last_start) {
    p = static_cast<const char*>(
        std::memchr(p, needle[0], static_cast<size_t>(last_start - p) + 1));
    if (p == nullptr) return nullptr;
    if (std::memcmp(p, needle, needle_len) == 0) return p;
    // Moves one byte, not a needle's length, since the next match may overlap the failed
    // candidate.
    ++p;
  }
  return nullptr;
}

template <bool case_sensitive>
const char* int_memmatch(const char* haystack, size_t haystack_len, const char* needle,
                         size_t needle_len) {
  if (needle_len == 0) return haystack;
  if (haystack_len == 0) return nullptr;
  auto same = [](char a, char b) { return case_sensitive ? a == b : Fold(a) == Fold(b); };
  for (size_t start = 0; start + needle_len <= haystack_len; ++start) {
    size_t k = 0;
    while (k < needle_len && same(haystack[start + k], needle[k])) ++k;
    if (k == needle_len) return haystack + start;
  }
  return nullptr;
}

// The template body is visible only here, so both versions must be instantiated for other files to
// link.
template const char* int_memmatch<true>(const char*, size_t, const char*, size_t);
template const char* int_memmatch<false>(const char*, size_t, const char*, size_t);

}  // namespace VISTRELx_strings
