/*
 * Text helpers shared by the value parsers: they split off a prefix, read semicolon-separated
 * fields with backslash escapes, read folded property lines, and convert numbers and URL escapes.
 * The field reader splits on unescaped delimiters first and unescapes each value afterwards; the
 * other order would turn an escaped ';' into a separator. The functions that fill a vector append
 * to it without clearing it.
 */
#include "pelindor/mobile/value_parsers/parser_utils.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <limits>

#include "absl/strings/ascii.h"
#include "base/logging.h"

namespace pelindor {
namespace {

// Number syntax must not follow the process locale (a decimal comma would
// change what a barcode means), so conversions use the C locale.
locale_t CLocale() {
  // Created on first use and kept for the life of the process, so the conversions share one
  // handle.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

// Whether the conversion consumed something and only white space follows
// it up to the end of the text (an embedded NUL is not white space).
bool OnlySpaceAfter(const std::string& text, const char* end) {
  size_t consumed = static_cast<size_t>(end - text.c_str());
  // The conversion leaves end at the start of the text when it finds no number.
  if (consumed == 0) return false;
  for (size_t i = consumed; i < text.size(); ++i) {
    if (!IsAsciiSpace(text[i])) return false;
  }
  return true;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs i below text.size(). A cut-off "%4" at the end does not count as an escape and is copied
// as it stands.
bool IsUrlEscapeAt(absl::string_view text, size_t i) {
  return text[i] == '%' && i + 2 < text.size() &&
         HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0;
}

}  // namespace

void ParserUtils::GetPrefix(absl::string_view text, std::string* prefix,
                            std::string* payload) {
  CHECK(prefix != nullptr);
  CHECK(payload != nullptr);
  // On this return and the next one the outputs are left untouched, so a caller that passes in
  // empty strings can test for them.
  if (text.size() < 5) return;
  size_t colon = text.find(':');
  if (colon == absl::string_view::npos || colon == 0 ||
      colon == text.size() - 1) {
    return;
  }
  *prefix = absl::AsciiStrToUpper(text.substr(0, colon));
  *payload = std::string(text.substr(colon + 1));
}

void ParserUtils::Unescape(std::string* value) {
  CHECK(value != nullptr);
  for (size_t i = 0; i < value->size(); ++i) {
    // After the erase the escaped byte sits at i and the loop steps over it, so two backslashes
    // become one and not none.
    if ((*value)[i] == '\\') value->erase(i, 1);
  }
}

void ParserUtils::SplitEscapedString(absl::string_view text, char delimiter,
                                     std::vector<std::string>* result) {
  CHECK(result != nullptr);
  size_t piece_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Skips the escaped byte so that it cannot match the delimiter; the backslash itself stays
      // in the piece for Unescape.
      ++i;
    } else if (text[i] == delimiter) {
      // Empty pieces are dropped: "TO:x;;" gives only "TO:x".
      if (i > piece_start) {
        result->emplace_back(text.substr(piece_start, i - piece_start));
      }
      piece_start = i + 1;
    }
  }
  if (piece_start < text.size()) result->emplace_back(text.substr(piece_start));
}

void ParserUtils::ExtractDoCoMoField(absl::string_view text,
                                     absl::string_view key,
                                     std::vector<std::string>* result) {
  CHECK(result != nullptr);
  std::vector<std::string> pieces;
  SplitEscapedString(text, ';', &pieces);
  for (const std::string& piece : pieces) {
    size_t colon = piece.find(':');
    if (colon == std::string::npos) continue;
    // The first colon divides key from value, so "SUB:Re\: plan" has the key "SUB" and, once
    // unescaped, the value "Re: plan". Case matters in the key.
    if (absl::string_view(piece).substr(0, colon) != key) continue;
    std::string value = piece.substr(colon + 1);
    Unescape(&value);
    result->push_back(std::move(value));
  }
}

std::string ParserUtils::ExtractDoCoMoField(absl::string_view text,
                                            absl::string_view key) {
  std::vector<std::string> values;
  ExtractDoCoMoField(text, key, &values);
  return values.empty() ? std::string() : values.front();
}

void ParserUtils::ParseVString(absl::string_view text,
                               std::vector<VProperty>* result) {
  CHECK(result != nullptr);
  // Folded lines are joined before anything is split: "NOTE:ab", a line break and " cd" become
  // "NOTE:abcd".
  std::string unfolded;
  unfolded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') continue;
    if (c == '\n' && i + 1 < text.size() &&
        (text[i + 1] == ' ' || text[i + 1] == '\t')) {
      ++i;  // a continuation line: drop the break and the folding blank
      continue;
    }
    unfolded.push_back(c);
  }
  for (const std::string& line : VISTRELx_strings::Split(unfolded, '\n')) {
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == line.size() - 1) continue;
    VProperty property;
    property.value = line.substr(colon + 1);
    TrimString(&property.value, " \t");
    std::vector<std::string> head =
        VISTRELx_strings::Split(absl::string_view(line).substr(0, colon), ';');
    // Split gives nothing for an empty head, as in ":x", and head[0] would then be out of range.
    if (head.empty()) continue;
    property.name = head[0];
    for (size_t i = 1; i < head.size(); ++i) {
      if (head[i].empty()) continue;
      std::vector<std::string> parts = VISTRELx_strings::Split(head[i], '=');
      // A bare parameter gets an empty name to keep the two vectors in step:
      // "TEL;TYPE=HOME;CELL:1" gives the names "TYPE" and "" with the values "HOME" and "CELL".
      if (parts.size() == 1) {
        property.parameter_name.emplace_back();
        property.parameter_value.push_back(parts[0]);
      } else {
        property.parameter_name.push_back(parts[0]);
        property.parameter_value.push_back(parts[1]);
      }
    }
    CHECK_EQ(property.parameter_name.size(), property.parameter_value.size());
    result->push_back(std::move(property));
  }
}

namespace VISTRELx_strings {

std::vector<std::string> Split(absl::string_view text, char delimiter) {
  std::vector<std::string> pieces;
  // Empty text gives no pieces, but otherwise empty pieces are kept: "a,,b" gives three and "a,"
  // gives two.
  if (text.empty()) return pieces;
  size_t start = 0;
  while (true) {
    size_t end = text.find(delimiter, start);
    if (end == absl::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace VISTRELx_strings

std::string JoinStrings(const std::vector<std::string>& parts,
                        absl::string_view separator) {
  std::string result;
  for (const std::string& part : parts) {
    // The test is on the result, so empty parts at the front add no separator.
    if (!result.empty()) result.append(separator.data(), separator.size());
    result.append(part);
  }
  return result;
}

// Replaces bytes in place; nothing is removed and the length stays the same.
void StripString(std::string* text, char from, char to) {
  for (char& c : *text) {
    if (c == from) c = to;
  }
}

// Removes a single line end, either "\n" or "\r\n"; a lone "\r" stays and gives false.
bool StripTrailingNewline(std::string* text) {
  if (text->empty() || text->back() != '\n') return false;
  text->pop_back();
  if (!text->empty() && text->back() == '\r') text->pop_back();
  return true;
}

// Returns the number of bytes removed from both ends: one blank before "ab" and two after it give
// 3.
int TrimString(std::string* text, absl::string_view characters) {
  size_t end =
      text->find_last_not_of(characters.data(), std::string::npos, characters.size());
  size_t removed = 0;
  if (end == std::string::npos) {
    removed = text->size();
    text->clear();
    return static_cast<int>(removed);
  }
  removed = text->size() - (end + 1);
  text->erase(end + 1);
  // The text now ends in a byte outside the set, so a start is found and npos cannot reach the
  // erase.
  size_t start = text->find_first_not_of(characters.data(), 0, characters.size());
  text->erase(0, start);
  return static_cast<int>(removed + start);
}

std::string UnescapeUrlString(absl::string_view text) {
  size_t output_size = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsUrlEscapeAt(text, i)) i += 2;
    ++output_size;
  }
  std::string result;
  result.reserve(output_size + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsUrlEscapeAt(text, i)) {
      // "%23" gives 2 * 16 + 3 = 35, the '#' sign.
      result.push_back(static_cast<char>(HexDigitValue(text[i + 1]) * 16 +
                                         HexDigitValue(text[i + 2])));
      i += 2;
    } else {
      result.push_back(text[i] == '+' ? ' ' : text[i]);
    }
  }
  return result;
}

bool SafeStrtod(absl::string_view text, double* value) {
  const std::string copy(text);  // NUL-terminated for the C library
  char* end = nullptr;
  *value = strtod_l(copy.c_str(), &end, CLocale());
  return !copy.empty() && OnlySpaceAfter(copy, end);
}

bool SafeStrto32(absl::string_view text, int base, int32_t* value) {
  const std::string copy(text);  // NUL-terminated for the C library
  char* end = nullptr;
  // strtol_l does not clear errno on success, so an old ERANGE would otherwise fail a good number.
  errno = 0;
  long number = strtol_l(copy.c_str(), &end, base, CLocale());
  // Where long has 64 bits, the limits catch numbers that strtol_l accepts; where it has 32, only
  // ERANGE shows the overflow. For 3000000000 the int32_t maximum is stored and the call returns
  // false.
  const bool in_range = errno != ERANGE &&
                        number >= std::numeric_limits<int32_t>::min() &&
                        number <= std::numeric_limits<int32_t>::max();
  *value = in_range ? static_cast<int32_t>(number)
                    : (number < 0 ? std::numeric_limits<int32_t>::min()
                                  : std::numeric_limits<int32_t>::max());
  return !copy.empty() && in_range && end != nullptr &&
         OnlySpaceAfter(copy, end);
}

}  // namespace pelindor
