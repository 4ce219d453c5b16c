// Removal, searches and tests over NUL-terminated and counted C strings.
// A null argument gives a null result where the comment says so; other
// arguments must be valid NUL-terminated texts.
#ifndef STRINGS_CSTRING_UTIL_H_
#define STRINGS_CSTRING_UTIL_H_

#include <cstddef>

// Remove every `c` (every byte of `set`) in place and NUL-terminate; return
// the new length.
size_t strrm(char* s, char c);
size_t strrmm(char* s, const char* set);
// The same on `n` counted bytes, without a terminator.
long memrm(char* p, long n, char c);

// The first occurrence of `needle` lying wholly inside the first `n` bytes of
// `haystack` and before its NUL; an empty needle gives the haystack.
const char* strnstr(const char* haystack, const char* needle, size_t n);

// Just past `prefix` when the `n`-byte `s` starts with it, else null.
const char* strnprefix(const char* s, size_t n, const char* prefix, size_t prefix_len);
const char* strncaseprefix(const char* s, size_t n, const char* prefix, size_t prefix_len);

// The suffix's position inside `s` when `s` ends with it, else null.
const char* strcasesuffix(const char* s, const char* suffix);
const char* strnsuffix(const char* s, size_t n, const char* suffix, size_t suffix_len);
const char* strncasesuffix(const char* s, size_t n, const char* suffix, size_t suffix_len);

// The n-th (1-based) `c` in `s`, or null; a null `s` or n <= 0 returns `s`.
const char* strchrnth(const char* s, char c, int n);
// The n-th `c` when it exists (n > 0), else the last `c`; null `s` gives null.
const char* AdjustedLastPos(const char* s, char c, int n);

bool IsAscii(const char* p, size_t n);

// Case-insensitive (ASCII) strstr, over the whole text or its first n bytes.
const char* gstrcasestr(const char* haystack, const char* needle);
const char* gstrncasestr(const char* haystack, const char* needle, size_t n);
// Within the first `n` bytes, the first `prefix` + `c` + `suffix` (prefix and
// suffix ignoring case; null counts as empty); points at the prefix.
const char* gstrncasestr_split(const char* haystack, const char* prefix, char c,
                               const char* suffix, size_t n);

// Matches comparing only letters and digits, ignoring case and every other
// byte; points at the letter or digit of `haystack` where the match begins.
const char* strcasestr_alnum(const char* haystack, const char* needle);

// `needle` as a whole item of the `c`-separated list `haystack`.
const char* strstr_delimited(const char* haystack, const char* needle, char c);

// The strsep contract under a name of our own.
char* gstrsep(char** s, const char* delims);

// Copies into a new char[] (free with delete[]); the second form copies at
// most `n` bytes, padding with NULs. Null gives null.
char* strdup_with_new(const char* s);
char* strndup_with_new(const char* s, long n);

// Skips white space and returns the first word, setting `*end` past it; null
// when there is none. `end` must not be null.
const char* ScanForFirstWord(const char* s, const char** end);

// Past a leading identifier (a letter or '_', then letters, digits, '_'), or
// null when `s` does not start with one.
const char* AdvanceIdentifier(const char* s);
bool IsIdentifier(const char* s);

// vsnprintf that gives the length when the text fit and 0 otherwise.
int SafeSnprintf(char* buf, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#endif  // STRINGS_CSTRING_UTIL_H_
