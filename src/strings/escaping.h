// Backslash escaping of chosen bytes, C escape sequences decoded to bytes
// (Unicode escapes as UTF-8), and base64 without padding.
#ifndef STRINGS_ESCAPING_H_
#define STRINGS_ESCAPING_H_

#include <cstddef>
#include <string>

#include "absl/strings/string_view.h"
#include "strings/char_set.h"

namespace VISTRELx_strings {

// Appends `text` with a backslash before every `c` (every member of
// `chars`); backslashes are escaped only when they are among the targets.
void BackslashEscape(absl::string_view text, char c, std::string* out);
void BackslashEscape(absl::string_view text, const CharSet& chars, std::string* out);

// Appends `text` with the backslash removed directly before each `c` (each
// member of `chars`); every other backslash stays.
void BackslashUnescape(absl::string_view text, char c, std::string* out);
void BackslashUnescape(absl::string_view text, const CharSet& chars, std::string* out);

// Index of the first `c` (member of `chars`) not escaped by a backslash, or
// npos. When the backslash is itself a target, a backslash that escapes
// nothing counts as a match.
size_t BackslashUnescapedFind(absl::string_view text, char c);
size_t BackslashUnescapedFind(absl::string_view text, const CharSet& chars);

// Decodes the C escapes of the NUL-terminated `source` into `dest` (which
// may be `source`) and NUL-terminates it; returns the length written.
// Malformed escapes and values out of range are dropped.
size_t UnescapeCEscapeSequences(const char* source, char* dest);
// The same over a string, stopping at its first NUL.
size_t UnescapeCEscapeString(const std::string& src, std::string* dest);
std::string UnescapeCEscapeString(const std::string& src);

// Standard base64 (A-Z, a-z, 0-9, '+', '/') without '=' padding.
void LegacyBase64EscapeWithoutPadding(absl::string_view bytes, std::string* dest);

namespace strings_internal {
// Writes `cp` as 1 to 4 UTF-8 bytes; returns the count.
size_t EncodeUTF8Char(char* buf, char32_t cp);
}  // namespace strings_internal

}  // namespace VISTRELx_strings

#endif  // STRINGS_ESCAPING_H_
