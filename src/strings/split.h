// Token readers over a moving cursor, key-value and dictionary splitting,
// number ranges, and splitting at a delimiter that a backslash can escape.
#ifndef STRINGS_SPLIT_H_
#define STRINGS_SPLIT_H_

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/functional/function_ref.h"
#include "strings/char_set.h"
#include "absl/strings/string_view.h"

namespace VISTRELx_strings {

// Returns the text at `*cursor` up to the first byte of `delims` and moves
// the cursor past it, or the rest of the text with the cursor set to null.
// A null cursor gives an empty string.
std::string SplitOneStringToken(const char** cursor, const char* delims);

// Convert the number at `*cursor` into `*value` (written even when the call
// then fails). True when something converted and it is followed by the end
// of the text or a byte of `delims`; the cursor then moves past that byte,
// or becomes null at the end. A null cursor gives false.
bool SplitOneIntToken(const char** cursor, const char* delims, int32_t* value);
bool SplitOneInt32Token(const char** cursor, const char* delims, int32_t* value);
bool SplitOneUint32Token(const char** cursor, const char* delims, uint32_t* value);
bool SplitOneInt64Token(const char** cursor, const char* delims, int64_t* value);
bool SplitOneUint64Token(const char** cursor, const char* delims, uint64_t* value);
bool SplitOneDecimalIntToken(const char** cursor, const char* delims, int32_t* value);
bool SplitOneDecimalInt32Token(const char** cursor, const char* delims, int32_t* value);
bool SplitOneDecimalUint32Token(const char** cursor, const char* delims, uint32_t* value);
bool SplitOneDecimalInt64Token(const char** cursor, const char* delims, int64_t* value);
bool SplitOneDecimalUint64Token(const char** cursor, const char* delims, uint64_t* value);
bool SplitOneHexUint32Token(const char** cursor, const char* delims, uint32_t* value);
bool SplitOneHexUint64Token(const char** cursor, const char* delims, uint64_t* value);
bool SplitOneDoubleToken(const char** cursor, const char* delims, double* value);
bool SplitOneFloatToken(const char** cursor, const char* delims, float* value);

// "k1:v1,k2:v2": every item must be exactly one key and one value. Pairs
// before a bad item are still delivered. A null view is an empty dictionary.
bool DictionaryParse(absl::string_view text,
                     absl::FunctionRef<void(absl::string_view key, absl::string_view value)> callback);
bool DictionaryParse(absl::string_view text,
                     std::vector<std::pair<std::string, std::string>>* out);

// "5-10", "5-", "5", "-10" (only `to`) up to the first white space; only the
// numbers present are written.
bool SplitRange(absl::string_view text, int* from, int* to);

// "key=v1,v2": the key ends at the first byte of `kv_seps` (a run of them is
// skipped); the rest is split at `value_seps` (empty pieces dropped), or
// taken whole when `value_seps` is empty.
bool SplitStringIntoKeyValues(const std::string& line, const std::string& kv_seps,
                              const std::string& value_seps, std::string* key,
                              std::vector<std::string>* values);
// "k1=v1;k2=v2": every piece becomes a pair even when malformed; true only
// when every piece was well formed.
bool SplitStringIntoKeyValuePairs(const std::string& line, const std::string& kv_seps,
                                  const std::string& pair_seps,
                                  std::vector<std::pair<std::string, std::string>>* out_pairs);

// Splits at `delim`; a backslash makes the next byte literal, and stays when
// that byte is neither a backslash nor a delimiter. The first and the set
// forms drop empty pieces; the AllowEmpty form keeps them all. A backslash
// delimiter ends the process.
void SplitStringWithEscaping(absl::string_view text, char delim,
                             std::vector<std::string>* out);
void SplitStringWithEscaping(absl::string_view text, const CharSet& delims,
                             std::vector<std::string>* out);
void SplitStringWithEscapingAllowEmpty(absl::string_view text, char delim,
                                       std::vector<std::string>* out);
void SplitStringWithEscapingAllowEmpty(absl::string_view text, const CharSet& delims,
                                       std::vector<std::string>* out);
void SplitStringWithEscapingToSet(absl::string_view text, char delim,
                                  std::set<std::string>* out);
void SplitStringWithEscapingToSet(absl::string_view text, const CharSet& delims,
                                  std::set<std::string>* out);

}  // namespace VISTRELx_strings

#endif  // STRINGS_SPLIT_H_
