// Shared helpers of the value parsers: prefix splitting, the DoCoMo
// 'KEY:value;' field syntax, vCard/vEvent property lines, and byte-string
// helpers. Everything works on bytes; character classes and case mapping are
// ASCII-only, so bytes 0x80 and above are never letters, digits or space.
#ifndef PELINDOR_MOBILE_VALUE_PARSERS_PARSER_UTILS_H_
#define PELINDOR_MOBILE_VALUE_PARSERS_PARSER_UTILS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/string_view.h"

namespace pelindor {

// One property line of a vCard or vEvent text.
struct VProperty {
  // The text before the first semicolon of the line's head, as written.
  std::string name;
  // The text after the line's first colon, trimmed of spaces and tabs;
  // escapes are not decoded.
  std::string value;
  // Parallel lists; a parameter written without "=" has an empty name.
  std::vector<std::string> parameter_name;
  std::vector<std::string> parameter_value;
};

class ParserUtils {
 public:
  // Splits `text` at its first colon into an upper-cased prefix and the
  // payload after the colon. Writes both only when the text has at least 5
  // bytes and the first colon is neither its first nor its last byte.
  static void GetPrefix(absl::string_view text, std::string* prefix,
                        std::string* payload);

  // Removes every backslash escape in place: a backslash is dropped and the
  // byte after it kept as it is.
  static void Unescape(std::string* value);

  // Appends the non-empty pieces of `text` between unescaped delimiters;
  // pieces keep their backslashes.
  static void SplitEscapedString(absl::string_view text, char delimiter,
                                 std::vector<std::string>* result);

  // Appends every unescaped value of `key` among the 'KEY:value' pieces of
  // `text` (keys compare exactly).
  static void ExtractDoCoMoField(absl::string_view text, absl::string_view key,
                                 std::vector<std::string>* result);
  // The first value of `key`, or an empty string.
  static std::string ExtractDoCoMoField(absl::string_view text,
                                        absl::string_view key);

  // Unfolds continuation lines and appends one record per property line.
  static void ParseVString(absl::string_view text,
                           std::vector<VProperty>* result);
};

namespace VISTRELx_strings {
// Cuts at every delimiter, keeping empty pieces; an empty text gives none.
std::vector<std::string> Split(absl::string_view text, char delimiter);
}  // namespace VISTRELx_strings

// Joins with `separator`, which is written only after a non-empty result.
std::string JoinStrings(const std::vector<std::string>& parts,
                        absl::string_view separator);

// Replaces every byte `from` by `to`.
void StripString(std::string* text, char from, char to);

// Removes one trailing line feed, with a carriage return before it.
bool StripTrailingNewline(std::string* text);

// Removes the bytes of `characters` from both ends; returns how many.
int TrimString(std::string* text, absl::string_view characters);

// Decodes "%XX" escapes and turns "+" into a space; malformed escapes are
// copied unchanged.
std::string UnescapeUrlString(absl::string_view text);

// Whole-text number conversion, independent of the process locale: the
// text must hold one number, optionally surrounded by ASCII white space.
// The value is stored even when the conversion fails.
bool SafeStrtod(absl::string_view text, double* value);
// As SafeStrtod for an integer in `base` (as strtol reads it); fails for
// numbers outside the 32-bit range.
bool SafeStrto32(absl::string_view text, int base, int32_t* value);

inline bool IsAsciiSpace(char c) {
  return absl::ascii_isspace(static_cast<unsigned char>(c));
}
inline bool IsAsciiDigit(char c) {
  return absl::ascii_isdigit(static_cast<unsigned char>(c));
}
inline bool IsAsciiAlpha(char c) {
  return absl::ascii_isalpha(static_cast<unsigned char>(c));
}
inline bool IsAsciiAlnum(char c) {
  return absl::ascii_isalnum(static_cast<unsigned char>(c));
}

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_VALUE_PARSERS_PARSER_UTILS_H_
