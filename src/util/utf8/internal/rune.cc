#include "util/utf8/internal/rune.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "util/utf8/internal/runetype_data.h"

namespace {

constexpr unsigned char kTx = 0x80;  // continuation byte marker 10xxxxxx
constexpr unsigned char kTmask = 0xC0;

bool IsContinuation(unsigned char c) { return (c & kTmask) == kTx; }

unsigned char Byte(const char* s, int i) {
  return static_cast<unsigned char>(s[i]);
}

// Decodes with at most `n` bytes available; `*need_more` reports an input
// that ended inside a character that is well formed so far.
int Decode(int32* r, const char* s, int n, bool* need_more) {
  *need_more = false;
  const unsigned char c = Byte(s, 0);
  if (c < 0x80) {
    *r = c;
    return 1;
  }
  if (n < 2) {
    *need_more = true;
    return 0;
  }
  *r = Runeerror;
  if (c < 0xC0 || c >= 0xF8 || !IsContinuation(Byte(s, 1))) return 1;
  const int32 c1 = Byte(s, 1) & 0x3F;
  if (c < 0xE0) {
    const int32 v = ((c & 0x1F) << 6) | c1;
    if (v < 0x80) return 1;
    *r = v;
    return 2;
  }
  if (n < 3) {
    *need_more = true;
    return 0;
  }
  if (!IsContinuation(Byte(s, 2))) return 1;
  const int32 c2 = Byte(s, 2) & 0x3F;
  if (c < 0xF0) {
    const int32 v = ((c & 0x0F) << 12) | (c1 << 6) | c2;
    if (v < 0x800) return 1;
    *r = v;
    return 3;
  }
  if (n < 4) {
    *need_more = true;
    return 0;
  }
  if (!IsContinuation(Byte(s, 3))) return 1;
  const int32 v =
      ((c & 0x07) << 18) | (c1 << 12) | (c2 << 6) | (Byte(s, 3) & 0x3F);
  if (v < 0x10000 || v > Runemax) return 1;
  *r = v;
  return 4;
}

// The last row whose first value is at most `c`, or null.
const int32* Search(int32 c, const int32* t, int n, int width) {
  while (n > 1) {
    const int m = n / 2;
    const int32* p = t + m * width;
    if (c >= p[0]) {
      t = p;
      n = n - m;
    } else {
      n = m;
    }
  }
  if (n != 0 && c >= t[0]) return t;
  return nullptr;
}

bool InRanges(int32 c, const int32* t, int n) {
  const int32* p = Search(c, t, n, 2);
  return p != nullptr && c <= p[1];
}

bool InAlternating(int32 c, const int32* t, int n) {
  const int32* p = Search(c, t, n, 2);
  return p != nullptr && c <= p[1] && ((c - p[0]) & 1) == 0;
}

bool InSinglets(int32 c, const int32* t, int n) {
  const int32* p = Search(c, t, n, 1);
  return p != nullptr && c == p[0];
}

bool Classify(int32 c, const int32* r, int nr, const int32* p, int np,
              const int32* s, int ns) {
  return InRanges(c, r, nr) || InAlternating(c, p, np) ||
         InSinglets(c, s, ns);
}

int32 MapCase(int32 c, const int32* r, int nr, const int32* p, int np,
              const int32* s, int ns) {
  const int32* row = Search(c, r, nr, 3);
  if (row != nullptr && c <= row[1]) return c + row[2] - kRuneDeltaBias;
  row = Search(c, p, np, 3);
  if (row != nullptr && c <= row[1] && ((c - row[0]) & 1) == 0) {
    return c + row[2] - kRuneDeltaBias;
  }
  row = Search(c, s, ns, 2);
  if (row != nullptr && c == row[0]) return c + row[1] - kRuneDeltaBias;
  return c;
}

constexpr int32 kSpaceRanges[] = {
    0x0009, 0x000D, 0x0020, 0x0020, 0x0085, 0x0085, 0x00A0, 0x00A0,
    0x1680, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x202F,
    0x205F, 0x205F, 0x3000, 0x3000, 0xFEFF, 0xFEFF,
};

constexpr int32 kIdeographicRanges[] = {
    0x3006, 0x3007, 0x3021, 0x3029, 0x3038, 0x303A, 0x3400, 0x4DB5,
    0x4E00, 0x9FBB, 0xF900, 0xFA2D, 0x20000, 0x2A6D6, 0x2F800, 0x2FA1D,
};

}  // namespace

int chartorune(int32* r, const char* s) {
  // A NUL-terminated string never holds a continuation byte past its end,
  // so decoding stops at the terminator without reading beyond it.
  bool need_more;
  return Decode(r, s, UTFmax, &need_more);
}

int charntorune(int32* r, const char* s, int n) {
  *r = Runeerror;
  if (n <= 0) return 0;
  bool need_more;
  int used = Decode(r, s, n, &need_more);
  if (need_more) *r = Runeerror;
  return used;
}

bool isvalidcharntorune(const char* s, int n, int32* r, int* consumed) {
  *consumed = charntorune(r, s, n);
  return *r != Runeerror || *consumed == 3;
}

int runetochar(char* s, const int32* r) {
  uint32_t c = static_cast<uint32_t>(*r);
  if (c < 0x80) {
    s[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    s[0] = static_cast<char>(0xC0 | (c >> 6));
    s[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c > static_cast<uint32_t>(Runemax)) c = Runeerror;
  if (c <= 0xFFFF) {
    s[0] = static_cast<char>(0xE0 | (c >> 12));
    s[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  s[0] = static_cast<char>(0xF0 | (c >> 18));
  s[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  s[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  s[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

int runelen(int32 r) {
  char buf[UTFmax];
  return runetochar(buf, &r);
}

int runenlen(const int32* r, int n) {
  int total = 0;
  for (int i = 0; i < n; ++i) {
    const int32 c = r[i];
    if (c >= 0 && c < 0x80) {
      total += 1;
    } else if (c >= 0 && c < 0x800) {
      total += 2;
    } else if (c >= 0x10000 && c <= Runemax) {
      total += 4;
    } else {
      total += 3;
    }
  }
  return total;
}

bool fullrune(const char* s, int n) {
  if (n <= 0) return false;
  const unsigned char c = Byte(s, 0);
  if (c < 0x80) return true;
  if (c < 0xE0) return n >= 2;
  if (c < 0xF0) return n >= 3;
  return n >= 4;
}

int utflen(const char* s) {
  int count = 0;
  for (;;) {
    if (*s == '\0') return count;
    int32 r;
    s += chartorune(&r, s);
    ++count;
  }
}

int utfnlen(const char* s, long n) {
  int count = 0;
  const char* end = s + (n > 0 ? n : 0);
  while (s < end && *s != '\0') {
    if (!fullrune(s, static_cast<int>(end - s))) break;
    int32 r;
    s += chartorune(&r, s);
    ++count;
  }
  return count;
}

const char* utfrune(const char* s, int32 c) {
  if (c < Runeself) return std::strchr(s, c);
  while (*s != '\0') {
    int32 r;
    const int n = chartorune(&r, s);
    if (r == c) return s;
    s += n;
  }
  return nullptr;
}

const char* utfrrune(const char* s, int32 c) {
  if (c < Runeself) return std::strrchr(s, c);
  const char* last = nullptr;
  while (*s != '\0') {
    int32 r;
    const int n = chartorune(&r, s);
    if (r == c) last = s;
    s += n;
  }
  return last;
}

const char* utfutf(const char* s1, const char* s2) {
  int32 first;
  const int n1 = chartorune(&first, s2);
  if (first <= Runeself) return std::strstr(s1, s2);
  const size_t n2 = std::strlen(s2);
  for (const char* p = s1; (p = utfrune(p, first)) != nullptr; p += n1) {
    if (std::strncmp(p, s2, n2) == 0) return p;
  }
  return nullptr;
}

char* utfecpy(char* to, char* end, const char* from) {
  if (to >= end) return to;
  char* copied_end =
      static_cast<char*>(memccpy(to, from, '\0', end - to));
  if (copied_end != nullptr) return copied_end - 1;
  // Cut: end the string before the character the cut may have split.
  char* p = end - 1;
  while (p > to && IsContinuation(static_cast<unsigned char>(*--p))) {
  }
  *p = '\0';
  return p;
}

int64_t runestrlen(const int32* s) {
  const int32* p = s;
  while (*p != 0) ++p;
  return p - s;
}

int32* runestrcpy(int32* s1, const int32* s2) {
  int32* out = s1;
  while ((*out++ = *s2++) != 0) {
  }
  return s1;
}

int32* runestrcat(int32* s1, const int32* s2) {
  runestrcpy(s1 + runestrlen(s1), s2);
  return s1;
}

int32* runestrdup(const int32* s) {
  const size_t n = static_cast<size_t>(runestrlen(s)) + 1;
  auto* copy = static_cast<int32*>(std::malloc(n * sizeof(int32)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, s, n * sizeof(int32));
  return copy;
}

int runestrcmp(const int32* s1, const int32* s2) {
  for (;; ++s1, ++s2) {
    if (*s1 != *s2) return *s1 < *s2 ? -1 : 1;
    if (*s1 == 0) return 0;
  }
}

int runestrncmp(const int32* s1, const int32* s2, int64_t n) {
  for (; n > 0; --n, ++s1, ++s2) {
    if (*s1 != *s2) return *s1 < *s2 ? -1 : 1;
    if (*s1 == 0) return 0;
  }
  return 0;
}

const int32* runestrchr(const int32* s, int32 c) {
  for (;; ++s) {
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}

const int32* runestrrchr(const int32* s, int32 c) {
  const int32* last = nullptr;
  for (;; ++s) {
    if (*s == c) last = s;
    if (*s == 0) return last;
  }
}

const int32* runestrstr(const int32* s1, const int32* s2) {
  if (*s2 == 0) return s1;
  const int64_t n = runestrlen(s2);
  for (const int32* p = s1; (p = runestrchr(p, *s2)) != nullptr; ++p) {
    if (runestrncmp(p, s2, n) == 0) return p;
  }
  return nullptr;
}

int32* runestrncpy(int32* s1, const int32* s2, int64_t n) {
  int64_t i = 0;
  for (; i < n; ++i) {
    if ((s1[i] = s2[i]) == 0) {
      ++i;
      break;
    }
  }
  for (; i < n; ++i) s1[i] = 0;
  return s1;
}

int32* runestrncat(int32* s1, const int32* s2, int64_t n) {
  if (n <= 0) return s1;
  int32* out = s1 + runestrlen(s1);
  while (n-- > 0 && *s2 != 0) *out++ = *s2++;
  *out = 0;
  return s1;
}

int32* runestrecpy(int32* s1, int32* es1, const int32* s2) {
  if (s1 >= es1) return s1;
  while ((*s1++ = *s2++) != 0) {
    if (s1 == es1) {
      *--s1 = 0;
      return s1;
    }
  }
  return s1;
}

bool isideographicrune(int32 c) {
  return InRanges(c, kIdeographicRanges, std::size(kIdeographicRanges) / 2);
}

bool isspacerune(int32 c) {
  return InRanges(c, kSpaceRanges, std::size(kSpaceRanges) / 2);
}

#define RUNE_CLASS(name)                                                   \
  Classify(c, __is##name##r, __is##name##r_size, __is##name##p,            \
           __is##name##p_size, __is##name##s, __is##name##s_size)
#define RUNE_CASE(name)                                                    \
  MapCase(c, __to##name##r, __to##name##r_size, __to##name##p,             \
          __to##name##p_size, __to##name##s, __to##name##s_size)

bool isdigitrune(int32 c) { return RUNE_CLASS(digit); }
bool isalpharune(int32 c) { return RUNE_CLASS(alpha); }
bool isupperrune(int32 c) { return RUNE_CLASS(upper); }
bool islowerrune(int32 c) { return RUNE_CLASS(lower); }
bool istitlerune(int32 c) { return RUNE_CLASS(title); }
int32 toupperrune(int32 c) { return RUNE_CASE(upper); }
int32 tolowerrune(int32 c) { return RUNE_CASE(lower); }
int32 totitlerune(int32 c) { return RUNE_CASE(title); }
