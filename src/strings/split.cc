/*
 * Splits text into tokens, key-value pairs and ranges. The one-token functions walk a caller's
 * cursor along a C string: success moves it past the delimiter, or sets it to null after the last
 * token, so they can be called in a loop. The numeric ones share one template and differ in the
 * conversion passed in. The escaping splitters likewise share one loop, given a delimiter test and
 * a function that stores each piece. The remaining functions take whole texts and return false on
 * malformed input.
 */
#include "strings/split.h"

#include <cstdlib>
#include <cstring>

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_split.h"
#include "base/logging.h"
#include "strings/numbers.h"

namespace VISTRELx_strings {
namespace {

// Converts first and then looks at where the conversion stopped. With a comma as delimiter, 12,x
// gives 12 and leaves the cursor on x; the next call fails and leaves it there. The value is
// assigned before the token is checked, so a failed call can still change it. A number out of
// range is not a failure: the converter's result, such as the nearest limit, is stored.
template <typename T, typename Convert>
bool SplitOneNumberToken(const char** cursor, const char* delims, T* value, Convert convert) {
  if (cursor == nullptr || *cursor == nullptr) return false;
  char* end = nullptr;
  *value = static_cast<T>(convert(*cursor, &end));
  if (end == *cursor) return false;
  // Must come before strchr, which also finds the terminating zero of delims and would let the
  // cursor move past the end of the text.
  if (*end == '\0') {
    *cursor = nullptr;
    return true;
  }
  // The number has to fill the token: 12x is refused unless x is a delimiter.
  if (std::strchr(delims, *end) == nullptr) return false;
  *cursor = end + 1;
  return true;
}

auto Int32Base(int base) {
  return [base](const char* s, char** e) { return strto32_adapter(s, e, base); };
}
auto Uint32Base(int base) {
  return [base](const char* s, char** e) { return strtou32_adapter(s, e, base); };
}
auto Int64Base(int base) {
  return [base](const char* s, char** e) { return std::strtoll(s, e, base); };
}
auto Uint64Base(int base) {
  return [base](const char* s, char** e) { return std::strtoull(s, e, base); };
}

// A backslash before a delimiter or another backslash is dropped and the next character taken
// literally; before anything else it stays. With a comma as delimiter, a\,b is the single piece
// a,b, while a\n keeps both characters after the a. A backslash at the very end has nothing to
// escape and is kept.
template <typename IsDelimiter, typename Emit>
void SplitEscaped(absl::string_view text, IsDelimiter delimiter_check, bool keep_empty,
                  Emit emit) {
  CHECK(!delimiter_check('\\')) << "\\ is not allowed as a delimiter.";
  std::string piece;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (delimiter_check(c)) {
      if (keep_empty || !piece.empty()) emit(std::move(piece));
      // A moved-from string has unspecified content, so it is emptied before the next piece
      // starts.
      piece.clear();
    } else if (c == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      if (next != '\\' && !delimiter_check(next)) piece.push_back('\\');
      piece.push_back(next);
    } else {
      piece.push_back(c);
    }
  }
  // The last piece has no delimiter after it. When empty pieces are kept, empty text therefore
  // yields one empty piece.
  if (keep_empty || !piece.empty()) emit(std::move(piece));
}

auto IsChar(char delim) {
  return [delim](char c) { return c == delim; };
}
auto InSet(const CharSet& delims) {
  return [&delims](char c) { return delims.contains(c); };
}
auto AppendTo(std::vector<std::string>* out) {
  return [out](std::string piece) { out->push_back(std::move(piece)); };
}
auto InsertInto(std::set<std::string>* out) {
  return [out](std::string piece) { out->insert(std::move(piece)); };
}

}  // namespace

// An empty result may be an empty token or the end; the cursor tells them apart if tested before
// the call, being null once the last token is taken. With a comma as delimiter, a,, gives a and
// then two empty tokens.
std::string SplitOneStringToken(const char** cursor, const char* delims) {
  if (cursor == nullptr || *cursor == nullptr) return std::string();
  const char* start = *cursor;
  const size_t n = std::strcspn(start, delims);
  if (start[n] == '\0') {
    *cursor = nullptr;
  } else {
    *cursor = start + n + 1;
  }
  return std::string(start, n);
}

bool SplitOneIntToken(const char** cursor, const char* delims, int32_t* value) {
  return SplitOneNumberToken(cursor, delims, value, Int32Base(0));
}
bool SplitOneInt32Token(const char** cursor, const char* delims, int32_t* value) {
  return SplitOneNumberToken(cursor, delims, value, Int32Base(0));
}
bool SplitOneUint32Token(const char** cursor, const char* delims, uint32_t* value) {
  return SplitOneNumberToken(cursor, delims, value, Uint32Base(0));
}
bool SplitOneInt64Token(const char** cursor, const char* delims, int64_t* value) {
  return SplitOneNumberToken(cursor, delims, value, Int64Base(0));
}
bool SplitOneUint64Token(const char** cursor, const char* delims, uint64_t* value) {
  return SplitOneNumberToken(cursor, delims, value, Uint64Base(0));
}
bool SplitOneDecimalIntToken(const char** cursor, const char* delims, int32_t* value) {
  return SplitOneNumberToken(cursor, delims, value, Int32Base(10));
}
bool SplitOneDecimalInt32Token(const char** cursor, const char* delims, int32_t* value) {
  return SplitOneNumberToken(cursor, delims, value, Int32Base(10));
}
bool SplitOneDecimalUint32Token(const char** cursor, const char* delims, uint32_t* value) {
  return SplitOneNumberToken(cursor, delims, value, Uint32Base(10));
}
bool SplitOneDecimalInt64Token(const char** cursor, const char* delims, int64_t* value) {
  return SplitOneNumberToken(cursor, delims, value, Int64Base(10));
}
bool SplitOneDecimalUint64Token(const char** cursor, const char* delims, uint64_t* value) {
  return SplitOneNumberToken(cursor, delims, value, Uint64Base(10));
}
bool SplitOneHexUint32Token(const char** cursor, const char* delims, uint32_t* value) {
  return SplitOneNumberToken(cursor, delims, value, Uint32Base(16));
}
bool SplitOneHexUint64Token(const char** cursor, const char* delims, uint64_t* value) {
  return SplitOneNumberToken(cursor, delims, value, Uint64Base(16));
}
bool SplitOneDoubleToken(const char** cursor, const char* delims, double* value) {
  return SplitOneNumberToken(cursor, delims, value,
                             [](const char* s, char** e) { return std::strtod(s, e); });
}
bool SplitOneFloatToken(const char** cursor, const char* delims, float* value) {
  return SplitOneNumberToken(cursor, delims, value,
                             [](const char* s, char** e) { return std::strtof(s, e); });
}

bool DictionaryParse(
    absl::string_view text,
    absl::FunctionRef<void(absl::string_view key, absl::string_view value)> callback) {
  // Null data is an empty dictionary, but empty text with a non-null pointer splits into one item
  // without a colon and fails.
  if (text.data() == nullptr) return true;
  for (absl::string_view item : absl::StrSplit(text, ',')) {
    const std::vector<absl::string_view> parts = absl::StrSplit(item, ':');
    // Exactly one colon is required: a: is a key with an empty value, a:b:c fails. Callbacks made
    // for earlier items are not undone.
    if (parts.size() != 2) return false;
    callback(parts[0], parts[1]);
  }
  return true;
}

bool DictionaryParse(absl::string_view text,
                     std::vector<std::pair<std::string, std::string>>* out) {
  return DictionaryParse(text, [out](absl::string_view key, absl::string_view value) {
    out->emplace_back(std::string(key), std::string(value));
  });
}

// Reads the part up to the first white space. 10-20 sets both bounds, 7 or 7- only from, and -5
// only to, because the first dash separates and is not taken as a sign.
bool SplitRange(absl::string_view text, int* from, int* to) {
  size_t end = 0;
  while (end < text.size() && !absl::ascii_isspace(static_cast<unsigned char>(text[end]))) ++end;
  const absl::string_view part = text.substr(0, end);
  const size_t dash = part.find('-');
  const absl::string_view first = part.substr(0, dash);
  const absl::string_view second =
      dash == absl::string_view::npos ? absl::string_view() : part.substr(dash + 1);
  int first_value = 0;
  int second_value = 0;
  if (!first.empty() && !absl::numbers_internal::safe_strto32_base(first, &first_value, 10)) {
    return false;
  }
  if (!second.empty() && !absl::numbers_internal::safe_strto32_base(second, &second_value, 10)) {
    return false;
  }
  // Written only after both sides have parsed, so bad text changes neither bound.
  if (!first.empty()) *from = first_value;
  if (!second.empty()) *to = second_value;
  return true;
}

bool SplitStringIntoKeyValues(const std::string& line, const std::string& kv_seps,
                              const std::string& value_seps, std::string* key,
                              std::vector<std::string>* values) {
  key->clear();
  values->clear();
  if (line.empty() || kv_seps.empty()) return false;
  const size_t key_end = line.find_first_of(kv_seps);
  if (key_end == std::string::npos) return false;
  // A run of separators counts as one, so with = both a=b and a==b give b, while a= fails with the
  // key still empty.
  const size_t rest = line.find_first_not_of(kv_seps, key_end);
  if (rest == std::string::npos) return false;
  key->assign(line, 0, key_end);
  const absl::string_view value_text = absl::string_view(line).substr(rest);
  if (value_seps.empty()) {
    values->emplace_back(value_text);
    return true;
  }
  for (absl::string_view piece :
       absl::StrSplit(value_text, absl::ByAnyChar(value_seps), absl::SkipEmpty())) {
    values->emplace_back(piece);
  }
  // A value made only of value separators fails here, with the key already filled in.
  return !values->empty();
}

bool SplitStringIntoKeyValuePairs(const std::string& line, const std::string& kv_seps,
                                  const std::string& pair_seps,
                                  std::vector<std::pair<std::string, std::string>>* out_pairs) {
  out_pairs->clear();
  std::vector<std::string> pieces;
  // With no separators the line is one piece; absl::ByAnyChar given an empty set would cut it into
  // single characters.
  if (pair_seps.empty()) {
    if (!line.empty()) pieces.push_back(line);
  } else {
    pieces = absl::StrSplit(line, absl::ByAnyChar(pair_seps), absl::SkipEmpty());
  }
  bool all_ok = true;
  std::string key;
  std::vector<std::string> values;
  for (const std::string& piece : pieces) {
    if (!SplitStringIntoKeyValues(piece, kv_seps, "", &key, &values)) all_ok = false;
    // A failing piece still adds a pair, so pairs and pieces stay in step: split at ; and =,
    // a=1;b;c=3 gives a pair of empty strings in the middle and returns false.
    out_pairs->emplace_back(key, values.empty() ? std::string() : values.front());
  }
  return all_ok;
}

void SplitStringWithEscaping(absl::string_view text, char delim, std::vector<std::string>* out) {
  SplitEscaped(text, IsChar(delim), false, AppendTo(out));
}
void SplitStringWithEscaping(absl::string_view text, const CharSet& delims,
                             std::vector<std::string>* out) {
  SplitEscaped(text, InSet(delims), false, AppendTo(out));
}
void SplitStringWithEscapingAllowEmpty(absl::string_view text, char delim,
                                       std::vector<std::string>* out) {
  SplitEscaped(text, IsChar(delim), true, AppendTo(out));
}
void SplitStringWithEscapingAllowEmpty(absl::string_view text, const CharSet& delims,
                                       std::vector<std::string>* out) {
  SplitEscaped(text, InSet(delims), true, AppendTo(out));
}
// The set merges equal pieces and does not keep their order in the text.
void SplitStringWithEscapingToSet(absl::string_view text, char delim, std::set<std::string>* out) {
  SplitEscaped(text, IsChar(delim), false, InsertInto(out));
}
void SplitStringWithEscapingToSet(absl::string_view text, const CharSet& delims,
                                  std::set<std::string>* out) {
  SplitEscaped(text, InSet(delims), false, InsertInto(out));
}

}  // namespace VISTRELx_strings
