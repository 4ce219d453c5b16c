// Splitting a line at a delimiter that is ignored inside bracket and quote
// pairs, e.g. "a,(b,c),d" into "a", "(b,c)" and "d".
#ifndef STRINGS_STRUCTURED_LINE_H_
#define STRINGS_STRUCTURED_LINE_H_

#include <vector>

#include "absl/strings/string_view.h"

namespace VISTRELx_strings {

// `symbol_pairs` lists opening and closing bytes in pairs ("()[]{}"); a last
// unpaired byte opens and closes itself (a quote). The `char*` forms write a
// NUL at each splitting delimiter, append the columns and return null, or
// return the offending byte: an unexpected closer, or the terminating NUL
// when a pair is left open. The view forms return whether the line was
// well formed. The escaping forms let a backslash make the next byte
// ordinary. An empty line gives one empty column.
char* SplitStructuredLine(char* line, char delim, const char* symbol_pairs,
                          std::vector<char*>* cols);
char* SplitStructuredLineWithEscapes(char* line, char delim, const char* symbol_pairs,
                                     std::vector<char*>* cols);
bool SplitStructuredLine(absl::string_view line, char delim, const char* symbol_pairs,
                         std::vector<absl::string_view>* cols);
bool SplitStructuredLineWithEscapes(absl::string_view line, char delim,
                                    const char* symbol_pairs,
                                    std::vector<absl::string_view>* cols);

}  // namespace VISTRELx_strings

#endif  // STRINGS_STRUCTURED_LINE_H_
