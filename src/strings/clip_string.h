// Clipping text to a width at a word boundary, alone or as a line wrap.
#ifndef STRINGS_CLIP_STRING_H_
#define STRINGS_CLIP_STRING_H_

#include <string>
#include <vector>

namespace VISTRELx_strings {

// Cuts `s` to at most `max_len` bytes, preferring the last white space in
// the final dozen bytes, and marks the cut with "..." when `max_len` >= 4.
void ClipString(std::string* s, int max_len);

// Wraps `text` into lines of at most `width` bytes, at most `max_lines` of
// them when positive (the last one ending in "..." when text was cut off);
// appends to `lines`.
void SplitStringToLines(const char* text, int width, int max_lines,
                        std::vector<std::string>* lines);

}  // namespace VISTRELx_strings

#endif  // STRINGS_CLIP_STRING_H_
