// UTF-8 validity, repair, case mapping, width conversion and escaping.
//
// Structurally valid text holds only well-formed UTF-8 sequences;
// interchange-valid text is structurally valid and also free of control
// characters (other than tab, line feed, form feed and carriage return),
// surrogates and noncharacters. Lengths are byte counts.
#ifndef UTIL_UTF8_INTERNAL_UNILIB_H_
#define UTIL_UTF8_INTERNAL_UNILIB_H_

#include <string>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"

class OffsetMap;

namespace UniLib {

// --- Structural validity.
bool IsStructurallyValid(const char* data, int byte_length);
bool IsStructurallyValid(absl::string_view text);
bool IsStructurallyValid(const absl::Cord& text);
// Length of the longest structurally valid prefix.
int SpanStructurallyValid(const char* data, int byte_length);
int SpanStructurallyValid(absl::string_view text);
// Every byte is a printable Latin-1 character, tab, line feed, form feed or
// carriage return.
bool IsValidLatin1(const char* data, int byte_length);
// The first character is a valid code point other than a surrogate.
bool IsUTF8ValidCodepoint(absl::string_view text);

// --- Repair with a printable ASCII replacement byte (0x20..0x7E): every
// byte that does not begin a well-formed sequence is replaced, so the
// length never changes. `dst` may equal `src`.
int CoerceToStructurallyValid(const char* src, int src_bytes,
                              char replace_char, char* dst, int dst_bytes);
std::string CoerceToStructurallyValid(const char* src, int src_bytes,
                                      char replace_char);
void CoerceToStructurallyValid(std::string* s, char replace_char);
// `src` itself when valid, else a view of `scratch` holding the repair.
absl::string_view MaybeCoerceToStructurallyValid(absl::string_view src,
                                                 std::string* scratch,
                                                 char replace_char);
// Each maximal ill-formed subsequence becomes U+FFFD.
std::string CoerceToStructurallyValidWithFFFD(absl::string_view src);
std::string* CoerceToStructurallyValidWithFFFD(std::string* s);

// --- Interchange validity.
bool IsInterchangeValid(absl::string_view text);
bool IsInterchangeValid(const char* data, int byte_length);
bool IsInterchangeValid(const absl::Cord& text);
bool IsInterchangeValid(int code_point);
int SpanInterchangeValid(absl::string_view text);
int SpanInterchangeValid(const char* data, int byte_length);
int CoerceToInterchangeValid(const char* src, int src_bytes,
                             char replace_char, char* dst, int dst_bytes);
std::string CoerceToInterchangeValid(const char* src, int src_bytes,
                                     char replace_char);
std::string CoerceToInterchangeValid(absl::string_view src,
                                     char replace_char);
void CoerceToInterchangeValid(std::string* s, char replace_char);
bool IsInterchangeValid7BitAscii(const char* data, int byte_length);
bool IsInterchangeValid7BitAscii(absl::string_view text);
int SpanInterchangeValid7BitAscii(const char* data, int byte_length);
int SpanInterchangeValid7BitAscii(absl::string_view text);

// --- Character boundaries.
// Length of the longest prefix that does not end inside a character.
int CompleteCharLength(const char* data, int len);
// The first characters are byte-identical (length from the lead of `a`).
bool UTF8CharEqual(const char* a, const char* b);

// --- Case mapping. Invalid input is converted as if each offending byte
// were a space. Buffer forms stop at a character boundary when `dst` runs
// out and never write past `dst_len`; a destination shorter than the
// source consumes nothing.
void ToFolded(const char* src, int src_len, char* dst, int dst_len,
              int* consumed, int* filled);
std::string ToFolded(const char* src, int src_len);
std::string ToFolded(absl::string_view src);
void ToLower(const char* src, int src_len, char* dst, int dst_len,
             int* consumed, int* filled, OffsetMap* map = nullptr);
std::string ToLower(const char* src, int src_len);
std::string ToLower(absl::string_view src);
// Lower-casing that also turns full-width digits and letters into ASCII
// and, with `japanese`, half-width katakana into full-width katakana.
void ToLowerHack(const char* src, int src_len, bool japanese, char* dst,
                 int dst_len, int* consumed, int* filled, OffsetMap* map);
std::string ToLowerHack(const char* src, int src_len, bool japanese,
                        OffsetMap* map);
void ToUpper(const char* src, int src_len, char* dst, int dst_len,
             int* consumed, int* filled);
std::string ToUpper(const char* src, int src_len);
std::string ToUpper(absl::string_view src);
std::string ToTitle(absl::string_view src);

// --- Width conversion.
void FullwidthToHalfwidth(const char* src, int src_len, char* dst,
                          int dst_len, bool plain_text, int* consumed,
                          int* filled);
std::string FullwidthToHalfwidth(const char* src, int src_len,
                                 bool plain_text);
void FullwidthAlphanumToHalfwidth(const char* src, int src_len, char* dst,
                                  int dst_len, int* consumed, int* filled);
std::string FullwidthAlphanumToHalfwidth(const char* src, int src_len);
void FullwidthKatakanaToHalfwidth(const char* src, int src_len, char* dst,
                                  int dst_len, int* consumed, int* filled);
std::string FullwidthKatakanaToHalfwidth(const char* src, int src_len);

// --- Escaping into printable ASCII: \n \r \t \" \' \\, \uXXXX for other
// controls and everything from 0x7F to 0xFFFF, \UXXXXXXXX above.
void UTF8EscapeString(const char* src, int src_len, char* dst, int dst_len,
                      int* consumed, int* filled);
std::string UTF8EscapeString(absl::string_view src);
std::string UTF8EscapeString(const char* src, int src_len);

}  // namespace UniLib

// Removes an incomplete or overlong-tailed character from the end of `text`
// and stray continuation bytes from its start.
void UTF8TrimToChars(absl::string_view* text);

#endif  // UTIL_UTF8_INTERNAL_UNILIB_H_
