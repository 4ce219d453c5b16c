/*
 * Splits a line into columns with one left-to-right walk that keeps a stack of the closers still
 * owed and treats a delimiter as a split only while that stack is empty. The walk reports split
 * positions through a callback, so the in-place and the view splitters share its rules and differ
 * only in what they store. Both append to `cols` as the walk goes and add the last column after it
 * succeeds, so a malformed line leaves the columns found before the error in `cols`.
 */
#include "strings/structured_line.h"

#include <array>
#include <cstring>
#include <string>

#include "base/logging.h"

namespace VISTRELx_strings {
namespace {

constexpr size_t kWellFormed = absl::string_view::npos;

// Splits `line`, calling `on_delimiter(index)` at each splitting delimiter;
// returns the index of the offending byte (line.size() for an open pair) or
// kWellFormed.
template <typename OnDelimiter>
size_t WalkStructuredLine(absl::string_view line, char delim, const char* symbol_pairs,
                          bool escapes, OnDelimiter on_delimiter) {
  std::array<int, 256> closer_of;
  // -1 marks a byte that opens nothing; real closers are 0 to 255, hence int rather than char.
  closer_of.fill(-1);
  std::array<bool, 256> is_closer{};
  const size_t n = std::strlen(symbol_pairs);
  for (size_t i = 0; i < n; i += 2) {
    const unsigned char open = static_cast<unsigned char>(symbol_pairs[i]);
    const unsigned char close =
        static_cast<unsigned char>(i + 1 < n ? symbol_pairs[i + 1] : symbol_pairs[i]);
    closer_of[open] = close;
    is_closer[close] = true;
  }
  std::string expected;  // Stack of the closers still owed.
  for (size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (escapes && c == '\\') {
      // Skips the escaped byte; a backslash that ends the line has nothing to skip and is passed
      // over alone.
      if (i + 1 < line.size()) ++i;
      continue;
    }
    // The order of the tests matters. The owed closer is tried before the openers, so a second
    // quote closes the first instead of nesting. Quotes do not hide brackets: with "()\"" the line
    // "\"(\"" still owes closers at its end.
    if (c == static_cast<unsigned char>(delim) && expected.empty()) {
      on_delimiter(i);
    } else if (!expected.empty() && c == static_cast<unsigned char>(expected.back())) {
      expected.pop_back();
    } else if (closer_of[c] >= 0) {
      expected.push_back(static_cast<char>(closer_of[c]));
    } else if (is_closer[c]) {
      return i;
    }
  }
  return expected.empty() ? kWellFormed : line.size();
}

char* SplitInPlace(char* line, char delim, const char* symbol_pairs, bool escapes,
                   std::vector<char*>* cols) {
  CHECK(cols != nullptr);
  char* start = line;
  const size_t bad = WalkStructuredLine(line, delim, symbol_pairs, escapes, [&](size_t i) {
    // The walk has already read this byte and took the line's length beforehand, so the NUL does
    // not cut it short. For "a,(b,c),d" the NULs land at 1 and 7, and the columns start at 0, 2
    // and 8.
    line[i] = '\0';
    cols->push_back(start);
    start = line + i + 1;
  });
  if (bad != kWellFormed) return line + bad;
  cols->push_back(start);
  return nullptr;
}

bool SplitView(absl::string_view line, char delim, const char* symbol_pairs, bool escapes,
               std::vector<absl::string_view>* cols) {
  CHECK(cols != nullptr);
  size_t start = 0;
  const size_t bad = WalkStructuredLine(line, delim, symbol_pairs, escapes, [&](size_t i) {
    // The columns point into the caller's bytes, which must outlive them.
    cols->push_back(line.substr(start, i - start));
    start = i + 1;
  });
  if (bad != kWellFormed) return false;
  cols->push_back(line.substr(start));
  return true;
}

}  // namespace

char* SplitStructuredLine(char* line, char delim, const char* symbol_pairs,
                          std::vector<char*>* cols) {
  return SplitInPlace(line, delim, symbol_pairs, false, cols);
}

char* SplitStructuredLineWithEscapes(char* line, char delim, const char* symbol_pairs,
                                     std::vector<char*>* cols) {
  return SplitInPlace(line, delim, symbol_pairs, true, cols);
}

bool SplitStructuredLine(absl::string_view line, char delim, const char* symbol_pairs,
                         std::vector<absl::string_view>* cols) {
  return SplitView(line, delim, symbol_pairs, false, cols);
}

bool SplitStructuredLineWithEscapes(absl::string_view line, char delim,
                                    const char* symbol_pairs,
                                    std::vector<absl::string_view>* cols) {
  return SplitView(line, delim, symbol_pairs, true, cols);
}

}  // namespace VISTRELx_strings
