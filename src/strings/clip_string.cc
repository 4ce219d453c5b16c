/*
 * Shortens text or wraps it into lines, with one helper choosing each cut. The helper reads the
 * byte at the cut position, so callers must first establish that the text is longer than the
 * limit.
 */
#include "strings/clip_string.h"

#include <cstring>

#include "absl/strings/ascii.h"
#include "absl/strings/string_view.h"

namespace VISTRELx_strings {
namespace {

// Where to cut `text`, which is longer than `max_len` (> 0): the last white
// space in (limit, n], else n, where n leaves room for "..." when asked.
size_t CutPoint(absl::string_view text, int max_len, bool room_for_dots) {
  const int n = room_for_dots && max_len >= 4 ? max_len - 3 : max_len;
  // For max_len 20 with dots, n is 17 and limit is 8, so positions 17 down to 9 are searched.
  const int limit = n < 12 ? 0 : max_len - 12;
  for (int p = n; p > limit; --p) {
    if (absl::ascii_isspace(static_cast<unsigned char>(text[static_cast<size_t>(p)]))) {
      return static_cast<size_t>(p);
    }
  }
  return static_cast<size_t>(n);
}

}  // namespace

void ClipString(std::string* s, int max_len) {
  if (max_len < 0) max_len = 0;
  // Length is measured up to the first NUL byte.
  const size_t len = strnlen(s->c_str(), s->size());
  if (len <= static_cast<size_t>(max_len)) return;
  s->resize(CutPoint(*s, max_len, true));
  if (max_len >= 4) s->append("...");
}

void SplitStringToLines(const char* text, int width, int max_lines,
                        std::vector<std::string>* lines) {
  if (width <= 0) return;
  absl::string_view rest(text);
  for (int k = 0; max_lines <= 0 || k < max_lines; ++k) {
    if (rest.size() <= static_cast<size_t>(width)) {
      lines->emplace_back(rest);
      return;
    }
    const bool last_line = k == max_lines - 1;
    const size_t cut = CutPoint(rest, width, last_line);
    lines->emplace_back(rest.substr(0, cut));
    if (last_line && width > 3) lines->back().append("...");
    // The cut is at least 1, so the loop advances; white space at the cut starts the next line.
    rest.remove_prefix(cut);
  }
}

}  // namespace VISTRELx_strings
