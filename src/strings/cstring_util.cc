/*
 * Scans, compares and edits C strings in place or through pointers into the caller's text; just
 * the two dup functions allocate. Search results therefore live no longer than the text searched.
 * The whole-string forms measure with strlen and call their counted versions, and the counted
 * substring searches clip the text with strnlen, so they stop at the count or the NUL, whichever
 * comes first. CaseEqual serves the case-blind searches and suffix tests, folding ASCII letters
 * alone.
 */
#include "strings/cstring_util.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "absl/base/internal/raw_logging.h"
#include "absl/strings/ascii.h"

namespace {

unsigned char Lower(char c) { return absl::ascii_tolower(static_cast<unsigned char>(c)); }
bool IsAlnum(char c) { return absl::ascii_isalnum(static_cast<unsigned char>(c)); }

// Whether `n` bytes at `a` equal those at `b` ignoring ASCII case.
bool CaseEqual(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// `out` never gets ahead of `in`, so a byte is overwritten only after it was read; banana without
// a becomes bnn, length 3.
size_t strrm(char* s, char c) {
  char* out = s;
  for (const char* in = s; *in != '\0'; ++in) {
    if (*in != c) *out++ = *in;
  }
  *out = '\0';
  return static_cast<size_t>(out - s);
}

size_t strrmm(char* s, const char* set) {
  char* out = s;
  for (const char* in = s; *in != '\0'; ++in) {
    // strchr would also find the terminator of `set`, but the loop ends before *in can be NUL.
    if (std::strchr(set, *in) == nullptr) *out++ = *in;
  }
  *out = '\0';
  return static_cast<size_t>(out - s);
}

long memrm(char* p, long n, char c) {
  long out = 0;
  for (long i = 0; i < n; ++i) {
    if (p[i] != c) p[out++] = p[i];
  }
  return out;
}

const char* strnstr(const char* haystack, const char* needle, size_t n) {
  const size_t needle_len = std::strlen(needle);
  if (needle_len == 0) return haystack;
  const size_t hay_len = strnlen(haystack, n);
  // Kept as a sum, since hay_len - needle_len would wrap around for a needle longer than the text.
  for (size_t i = 0; i + needle_len <= hay_len; ++i) {
    if (std::memcmp(haystack + i, needle, needle_len) == 0) return haystack + i;
  }
  return nullptr;
}

const char* strnprefix(const char* s, size_t n, const char* prefix, size_t prefix_len) {
  if (n < prefix_len || std::strncmp(s, prefix, prefix_len) != 0) return nullptr;
  return s + prefix_len;
}

const char* strncaseprefix(const char* s, size_t n, const char* prefix, size_t prefix_len) {
  if (n < prefix_len || strncasecmp(s, prefix, prefix_len) != 0) return nullptr;
  return s + prefix_len;
}

const char* strcasesuffix(const char* s, const char* suffix) {
  return strncasesuffix(s, std::strlen(s), suffix, std::strlen(suffix));
}

const char* strnsuffix(const char* s, size_t n, const char* suffix, size_t suffix_len) {
  if (n < suffix_len) return nullptr;
  const char* tail = s + n - suffix_len;
  return std::memcmp(tail, suffix, suffix_len) == 0 ? tail : nullptr;
}

const char* strncasesuffix(const char* s, size_t n, const char* suffix, size_t suffix_len) {
  if (n < suffix_len) return nullptr;
  const char* tail = s + n - suffix_len;
  return CaseEqual(tail, suffix, suffix_len) ? tail : nullptr;
}

const char* strchrnth(const char* s, char c, int n) {
  if (s == nullptr || n <= 0) return s;
  const char* p = s;
  for (int seen = 0;; ++p) {
    // Testing `c` before the NUL lets a search for '\0' itself find the terminator. The second
    // comma of a,b,c is found at index 3.
    if (*p == c && ++seen == n) return p;
    if (*p == '\0') return nullptr;
  }
}

const char* AdjustedLastPos(const char* s, char c, int n) {
  if (s == nullptr) return nullptr;
  // strchrnth returns `s` itself for n <= 0, which would look like a hit, hence the guard. Asking
  // a,b,c for its fifth comma falls back to the last, at index 3.
  const char* nth = n > 0 ? strchrnth(s, c, n) : nullptr;
  return nth != nullptr ? nth : std::strrchr(s, c);
}

bool IsAscii(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  }
  return true;
}

const char* gstrcasestr(const char* haystack, const char* needle) {
  return gstrncasestr(haystack, needle, std::strlen(haystack));
}

const char* gstrncasestr(const char* haystack, const char* needle, size_t n) {
  const size_t needle_len = std::strlen(needle);
  if (needle_len == 0) return haystack;
  const size_t hay_len = strnlen(haystack, n);
  for (size_t i = 0; i + needle_len <= hay_len; ++i) {
    if (CaseEqual(haystack + i, needle, needle_len)) return haystack + i;
  }
  return nullptr;
}

const char* gstrncasestr_split(const char* haystack, const char* prefix, char c,
                               const char* suffix, size_t n) {
  const size_t prefix_len = prefix == nullptr ? 0 : std::strlen(prefix);
  const size_t suffix_len = suffix == nullptr ? 0 : std::strlen(suffix);
  if (prefix_len + suffix_len >= n) return nullptr;
  const size_t whole = prefix_len + 1 + suffix_len;
  const size_t hay_len = strnlen(haystack, n);
  for (size_t i = 0; i + whole <= hay_len; ++i) {
    const char* p = haystack + i;
    // A null prefix or suffix has length 0 here, so CaseEqual reads nothing from it. `c` must
    // match exactly, case included.
    if (CaseEqual(p, prefix, prefix_len) && p[prefix_len] == c &&
        CaseEqual(p + prefix_len + 1, suffix, suffix_len)) {
      return p;
    }
  }
  return nullptr;
}

// Tries each letter or digit of the haystack as a start and walks both texts in step, skipping
// other bytes on either side. In x-Foo Bar, foobar fails at x, then matches from F across the
// space. A needle without letters or digits gives the haystack.
const char* strcasestr_alnum(const char* haystack, const char* needle) {
  const char* first_needle = needle;
  while (*first_needle != '\0' && !IsAlnum(*first_needle)) ++first_needle;
  if (*first_needle == '\0') return haystack;
  for (const char* start = haystack; *start != '\0'; ++start) {
    if (!IsAlnum(*start)) continue;
    const char* h = start;
    const char* n = first_needle;
    while (true) {
      while (*n != '\0' && !IsAlnum(*n)) ++n;
      if (*n == '\0') return start;
      while (*h != '\0' && !IsAlnum(*h)) ++h;
      if (*h == '\0') return nullptr;  // Later starts have even less text.
      if (Lower(*h) != Lower(*n)) break;
      ++h;
      ++n;
    }
  }
  return nullptr;
}

// The first item is tested apart, as no delimiter precedes it; the loop then tests the text after
// each `c`. In ab,a,abc the needle a fails at the start because b follows it, and matches at index
// 3, where a comma follows.
const char* strstr_delimited(const char* haystack, const char* needle, char c) {
  if (haystack == nullptr || needle == nullptr) return nullptr;
  const size_t needle_len = std::strlen(needle);
  const size_t hay_len = std::strlen(haystack);
  if (needle_len == 0) return haystack;
  if (std::strcmp(haystack, needle) == 0) return haystack;
  if (hay_len > needle_len && std::memcmp(haystack, needle, needle_len) == 0 &&
      haystack[needle_len] == c) {
    return haystack;
  }
  for (const char* p = std::strchr(haystack, c); p != nullptr; p = std::strchr(p + 1, c)) {
    const char* item = p + 1;
    if (static_cast<size_t>(haystack + hay_len - item) < needle_len) break;
    if (std::memcmp(item, needle, needle_len) != 0) continue;
    if (item[needle_len] == c || item[needle_len] == '\0') return item;
  }
  return nullptr;
}

// Writes a NUL over the delimiter it finds, so the text must be writable. Splitting a,,b yields a,
// an empty token and b; `*s` is then null and the next call returns null.
char* gstrsep(char** s, const char* delims) {
  char* token = *s;
  if (token == nullptr) return nullptr;
  char* end = token + std::strcspn(token, delims);
  if (*end == '\0') {
    *s = nullptr;
  } else {
    *end = '\0';
    *s = end + 1;
  }
  return token;
}

char* strdup_with_new(const char* s) {
  if (s == nullptr) return nullptr;
  return strndup_with_new(s, static_cast<long>(std::strlen(s)));
}

char* strndup_with_new(const char* s, long n) {
  if (s == nullptr || n < 0) return nullptr;
  const size_t size = static_cast<size_t>(n);
  // Sized by `n` even for shorter text: ab with n = 5 gets two bytes and four NULs.
  char* copy = new char[size + 1];
  const size_t len = strnlen(s, size);
  std::memcpy(copy, s, len);
  std::memset(copy + len, 0, size + 1 - len);
  return copy;
}

const char* ScanForFirstWord(const char* s, const char** end) {
  if (end == nullptr) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "end_ptr != nullptr", "Precondition violated");
  }
  while (absl::ascii_isspace(static_cast<unsigned char>(*s))) ++s;
  // `*end` stays untouched when there is no word.
  if (*s == '\0') return nullptr;
  const char* word_end = s;
  while (*word_end != '\0' && !absl::ascii_isspace(static_cast<unsigned char>(*word_end))) {
    ++word_end;
  }
  *end = word_end;
  return s;
}

const char* AdvanceIdentifier(const char* s) {
  if (!absl::ascii_isalpha(static_cast<unsigned char>(*s)) && *s != '_') return nullptr;
  ++s;
  while (IsAlnum(*s) || *s == '_') ++s;
  return s;
}

bool IsIdentifier(const char* s) {
  const char* end = AdvanceIdentifier(s);
  return end != nullptr && *end == '\0';
}

int SafeSnprintf(char* buf, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, size, format, args);
  va_end(args);
  // vsnprintf returns the length the full text needs without its NUL, so a result equal to `size`
  // already means truncation: abcd into 4 bytes gives 0, abc gives 3. Empty text also gives 0.
  return n >= 0 && static_cast<size_t>(n) < size ? n : 0;
}
