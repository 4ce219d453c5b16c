// Plain functions over single code points (runes) and UTF-8 byte strings:
// decoding and encoding one character, NUL-terminated UTF-8 and rune
// strings, and Unicode classification and simple case mapping.
#ifndef UTIL_UTF8_INTERNAL_RUNE_H_
#define UTIL_UTF8_INTERNAL_RUNE_H_

#include <cstdint>

using int32 = int32_t;

inline constexpr int32 Runeerror = 0xFFFD;
inline constexpr int UTFmax = 4;
inline constexpr int32 Runeself = 0x80;
inline constexpr int32 Runemax = 0x10FFFF;

// Decodes one character; returns the bytes used (1..4). Malformed input
// gives Runeerror and 1.
int chartorune(int32* r, const char* s);
// The same within `n` bytes; an input too short for its character gives
// Runeerror and 0.
int charntorune(int32* r, const char* s, int n);
// True when the character decodes to a rune other than Runeerror, or is an
// encoded U+FFFD itself.
bool isvalidcharntorune(const char* s, int n, int32* r, int* consumed);
// Encodes one rune; values from 0x110000 on (and negative ones) are written
// as U+FFFD. Returns the bytes written.
int runetochar(char* s, const int32* r);
int runelen(int32 r);
int runenlen(const int32* r, int n);
bool fullrune(const char* s, int n);

// NUL-terminated UTF-8 strings.
int utflen(const char* s);
int utfnlen(const char* s, long n);
const char* utfrune(const char* s, int32 c);
const char* utfrrune(const char* s, int32 c);
const char* utfutf(const char* s1, const char* s2);
char* utfecpy(char* to, char* end, const char* from);

// NUL-terminated rune strings.
int64_t runestrlen(const int32* s);
int32* runestrcpy(int32* s1, const int32* s2);
int32* runestrcat(int32* s1, const int32* s2);
int32* runestrdup(const int32* s);  // release with free()
int runestrcmp(const int32* s1, const int32* s2);
int runestrncmp(const int32* s1, const int32* s2, int64_t n);
const int32* runestrchr(const int32* s, int32 c);
const int32* runestrrchr(const int32* s, int32 c);
const int32* runestrstr(const int32* s1, const int32* s2);
int32* runestrncpy(int32* s1, const int32* s2, int64_t n);
int32* runestrncat(int32* s1, const int32* s2, int64_t n);
int32* runestrecpy(int32* s1, int32* es1, const int32* s2);

// Classification.
bool isideographicrune(int32 c);
bool isspacerune(int32 c);
bool isdigitrune(int32 c);
bool isalpharune(int32 c);
bool isupperrune(int32 c);
bool islowerrune(int32 c);
bool istitlerune(int32 c);

// Simple case mapping; a rune without a mapping is returned unchanged.
int32 toupperrune(int32 c);
int32 tolowerrune(int32 c);
int32 totitlerune(int32 c);

#endif  // UTIL_UTF8_INTERNAL_RUNE_H_
