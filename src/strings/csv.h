// Joining and splitting comma-separated (or otherwise delimited) lines.
#ifndef STRINGS_CSV_H_
#define STRINGS_CSV_H_

#include <string>
#include <vector>

#include "absl/types/span.h"

namespace VISTRELx_strings {

// Joins `fields` with `delim` into the empty `output`. A field holding the
// delimiter or a double quote, or starting or ending with white space, is
// wrapped in double quotes with its inner double quotes doubled.
void JoinCSVLineWithDelimiter(absl::Span<const std::string> fields, char delim,
                              std::string* output);
void JoinCSVLine(const std::vector<std::string>& fields, std::string* output);
std::string JoinCSVLine(const std::vector<std::string>& fields);

// Splits the writable NUL-terminated `line` in place and appends pointers to
// its columns. Surrounding white space is dropped; with ',' a column may be
// double-quoted ("" stands for one quote, and the text may hold delimiters
// and line breaks). An empty line gives no columns; a final delimiter gives a
// final empty column.
void SplitCSVLineWithDelimiter(char* line, char delim, std::vector<char*>* cols);
void SplitCSVLine(char* line, std::vector<char*>* cols);
// The same on a copy of `line` up to its first NUL; appends copies.
void SplitCSVLineWithDelimiterForStrings(const std::string& line, char delim,
                                         std::vector<std::string>* cols);

}  // namespace VISTRELx_strings

#endif  // STRINGS_CSV_H_
