// In-place stripping and trimming of strings, and small searches and tests
// over strings and views.
#ifndef STRINGS_STRIP_H_
#define STRINGS_STRIP_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "absl/strings/string_view.h"
#include "strings/cstring_util.h"

namespace VISTRELx_strings {

// The C-string forms overload the ones below.
using ::AdvanceIdentifier;
using ::IsIdentifier;
using ::ScanForFirstWord;
using ::strrmm;

// Removes a final CR LF pair or a final LF; true when something went.
bool StripTrailingNewline(std::string* s);

// Repeatedly removes the text from a `left` byte through the next `right`
// byte after it (no nesting); stops at a `left` that is never closed.
void StripBrackets(char left, char right, std::string* s);
void StripCurlyBraces(std::string* s);

// Removes every span from '<' through the next '>'; an unclosed '<' drops
// the rest of the text.
void StripMarkupTags(std::string* s);
std::string OutputWithMarkupTagsStripped(const std::string& s);

// Remove leading (trailing) bytes found in `set`; return the count removed.
size_t TrimStringLeft(std::string* s, absl::string_view set);
size_t TrimStringRight(std::string* s, absl::string_view set);
size_t TrimStringLeft(absl::string_view* s, absl::string_view set);
size_t TrimStringRight(absl::string_view* s, absl::string_view set);

// Drops leading and trailing runs of bytes in `set` and replaces each inner
// run by one copy of the set's first byte.
void TrimRunsInString(std::string* s, absl::string_view set);

// From `start` on (negative counts as 0), collapses each run of `c` to one;
// returns the count removed.
size_t StripDupCharacters(std::string* s, char c, int start);

void RemoveNullsInString(std::string* s);

// Removes every byte of `set` in place; returns the new length.
size_t strrmm(std::string* s, const std::string& set);

// The first white-space-delimited word (empty when there is none).
absl::string_view ScanForFirstWord(absl::string_view text);

// An identifier is a letter or '_' followed by letters, digits and '_'.
// Advances `text` past a leading identifier; false when there is none.
bool AdvanceIdentifier(absl::string_view* text);
bool IsIdentifier(absl::string_view text);

// Inserts `sep` after every `interval` bytes, never at the end.
void UniformInsertString(std::string* s, int interval, const char* sep);

// Index of the n-th `c` from the start (the end), or npos; n <= 0 gives npos.
size_t FindNth(absl::string_view text, char c, int n);
size_t ReverseFindNth(absl::string_view text, char c, int n);

// The first line ending (LF, CR LF or a lone CR) as a view into `text`; an
// empty view at the end of `text` when there is none.
absl::string_view FindEol(absl::string_view text);

bool ContainsWhitespace(absl::string_view text);
// True for an empty text.
bool OnlyWhitespace(absl::string_view text);
// All bytes in 0x20..0x7E.
bool IsPrint(absl::string_view text);

// Turns `s` into the shortest string greater than every string that starts
// with it; empty when no such string exists (empty or all-0xFF input).
void PrefixSuccessor(std::string* s);
// `key` followed by one NUL: the least string greater than `key`.
std::string ImmediateSuccessor(absl::string_view key);
// A short string in [start, limit) when one is easily found, else `start`.
void FindShortestSeparator(absl::string_view start, absl::string_view limit,
                           std::string* out);

// Reads up to `delim` (not stored) into `line`; true when `delim` was met,
// false at end of file or on a read error (the partial line is kept).
bool GetlineFromStdioFile(FILE* file, std::string* line, char delim);

// Occurrences of `sub`, overlapping ones included; `sub` must not be empty.
size_t CountSubstring(absl::string_view text, absl::string_view sub);

}  // namespace VISTRELx_strings

#endif  // STRINGS_STRIP_H_
