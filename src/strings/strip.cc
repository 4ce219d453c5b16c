/*
 * Strips, trims and collapses strings in place, and answers small searches and tests over views.
 * Editing functions either erase spans directly, compact the bytes with a write position behind
 * the read position, or build a second string and swap it in. The string forms of the trimming
 * functions measure through the view forms and then cut the string by the returned count. Search
 * functions report a missing match as npos or as an empty view, and the successor functions work
 * on bytes as unsigned values.
 */
#include "strings/strip.h"

#include <algorithm>
#include <cstring>

#include "absl/base/internal/raw_logging.h"
#include "absl/strings/ascii.h"

namespace VISTRELx_strings {
namespace {

// ASCII only, so bytes from 0x80 up are not white space. It also serves as the predicate for the
// whole-text tests further down.
bool IsSpace(char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); }
bool IsIdentifierStart(char c) {
  return absl::ascii_isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentifierByte(char c) {
  return absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '_';
}

}  // namespace

bool StripTrailingNewline(std::string* s) {
  // LF is tested before CR, so a lone final CR stays and at most one line ending goes.
  if (s->empty() || s->back() != '\n') return false;
  s->pop_back();
  if (!s->empty() && s->back() == '\r') s->pop_back();
  return true;
}

void StripBrackets(char left, char right, std::string* s) {
  size_t from = 0;
  while (true) {
    const size_t open = s->find(left, from);
    if (open == std::string::npos) return;
    const size_t close = s->find(right, open + 1);
    if (close == std::string::npos) return;
    s->erase(open, close - open + 1);
    // After the erase, the text that followed the closing byte starts at `open`, so the search
    // resumes there without rescanning the kept part. "a{b{c}d}e" loses "{b{c}" and becomes
    // "ad}e"; the remaining "}" has no opener and stays.
    from = open;
  }
}

void StripCurlyBraces(std::string* s) { StripBrackets('{', '}', s); }

void StripMarkupTags(std::string* s) {
  size_t from = 0;
  while (true) {
    const size_t open = s->find('<', from);
    if (open == std::string::npos) return;
    const size_t close = s->find('>', open + 1);
    if (close == std::string::npos) {
      s->erase(open);
      return;
    }
    s->erase(open, close - open + 1);
    from = open;
  }
}

std::string OutputWithMarkupTagsStripped(const std::string& s) {
  std::string out = s;
  StripMarkupTags(&out);
  return out;
}

size_t TrimStringLeft(absl::string_view* s, absl::string_view set) {
  size_t n = 0;
  while (n < s->size() && set.find((*s)[n]) != absl::string_view::npos) ++n;
  s->remove_prefix(n);
  return n;
}

size_t TrimStringRight(absl::string_view* s, absl::string_view set) {
  size_t n = 0;
  while (n < s->size() && set.find((*s)[s->size() - 1 - n]) != absl::string_view::npos) ++n;
  s->remove_suffix(n);
  return n;
}

size_t TrimStringLeft(std::string* s, absl::string_view set) {
  absl::string_view view(*s);
  const size_t n = TrimStringLeft(&view, set);
  // `view` points into the string and may be stale once it is erased, so only the count is used
  // from here on.
  s->erase(0, n);
  return n;
}

size_t TrimStringRight(std::string* s, absl::string_view set) {
  absl::string_view view(*s);
  const size_t n = TrimStringRight(&view, set);
  s->resize(s->size() - n);
  return n;
}

void TrimRunsInString(std::string* s, absl::string_view set) {
  // The replacement byte is set[0], which needs a set that is not empty.
  if (set.empty()) return;
  auto in_set = [set](char c) { return set.find(c) != absl::string_view::npos; };
  std::string out;
  out.reserve(s->size());
  bool pending_run = false;
  for (char c : *s) {
    if (in_set(c)) {
      // A run is only remembered here and written when a later byte is kept. A leading run is
      // dropped because `out` is still empty, and a trailing one because nothing follows it: "  a
      // b  " becomes "a b".
      pending_run = !out.empty();
    } else {
      if (pending_run) out.push_back(set[0]);
      pending_run = false;
      out.push_back(c);
    }
  }
  s->swap(out);
}

size_t StripDupCharacters(std::string* s, char c, int start) {
  const size_t first = static_cast<size_t>(std::max(start, 0));
  if (first >= s->size()) return 0;
  const size_t old_size = s->size();
  size_t write = first;
  for (size_t read = first; read < old_size; ++read) {
    const char b = (*s)[read];
    // `write > first` keeps the byte before the start out of the comparison: with start 1, "//"
    // keeps both slashes.
    if (b == c && write > first && (*s)[write - 1] == c) continue;
    (*s)[write++] = b;
  }
  s->resize(write);
  return old_size - write;
}

void RemoveNullsInString(std::string* s) {
  s->erase(std::remove(s->begin(), s->end(), '\0'), s->end());
}

size_t strrmm(std::string* s, const std::string& set) {
  s->erase(std::remove_if(s->begin(), s->end(),
                          [&set](char c) { return set.find(c) != std::string::npos; }),
           s->end());
  return s->size();
}

absl::string_view ScanForFirstWord(absl::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && IsSpace(text[begin])) ++begin;
  size_t end = begin;
  while (end < text.size() && !IsSpace(text[end])) ++end;
  // When there is no word, the result is an empty view positioned at the end of `text`.
  return text.substr(begin, end - begin);
}

bool AdvanceIdentifier(absl::string_view* text) {
  if (text->empty() || !IsIdentifierStart(text->front())) return false;
  size_t n = 1;
  while (n < text->size() && IsIdentifierByte((*text)[n])) ++n;
  text->remove_prefix(n);
  return true;
}

bool IsIdentifier(absl::string_view text) {
  // `text` is a copy of the view, so advancing it does not move the caller's. It is an identifier
  // when nothing is left over.
  return AdvanceIdentifier(&text) && text.empty();
}

void UniformInsertString(std::string* s, int interval, const char* sep) {
  if (interval <= 0 || s->empty() || sep == nullptr || *sep == '\0') return;
  const size_t step = static_cast<size_t>(interval);
  std::string out;
  // An upper bound: "abcdef" with interval 2 and a one-byte separator reserves 9 bytes and uses 8.
  out.reserve(s->size() + (s->size() / step) * std::strlen(sep));
  for (size_t i = 0; i < s->size(); i += step) {
    if (i > 0) out.append(sep);
    // append() clamps the count, so a shorter last piece is copied whole.
    out.append(*s, i, step);
  }
  s->swap(out);
}

size_t FindNth(absl::string_view text, char c, int n) {
  if (n <= 0) return absl::string_view::npos;
  size_t pos = absl::string_view::npos;
  for (int seen = 0; seen < n; ++seen) {
    // npos doubles as "nothing found yet", which makes the first search start at 0.
    pos = text.find(c, pos == absl::string_view::npos ? 0 : pos + 1);
    if (pos == absl::string_view::npos) return pos;
  }
  return pos;
}

size_t ReverseFindNth(absl::string_view text, char c, int n) {
  if (n <= 0) return absl::string_view::npos;
  size_t end = text.size();
  for (int seen = 0; seen < n; ++seen) {
    // With `end` at 0, `end - 1` would wrap to npos and rfind would search the whole text again.
    if (end == 0) return absl::string_view::npos;
    const size_t pos = text.rfind(c, end - 1);
    if (pos == absl::string_view::npos) return pos;
    end = pos;
  }
  return end;
}

absl::string_view FindEol(absl::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') return text.substr(i, 1);
    if (text[i] == '\r') {
      // CR LF is taken as one ending, so the LF is not reported as a second line.
      const bool crlf = i + 1 < text.size() && text[i + 1] == '\n';
      return text.substr(i, crlf ? 2 : 1);
    }
  }
  // Pointing at the end of `text` lets a caller compute the line length from data() in both cases.
  return text.substr(text.size());
}

bool ContainsWhitespace(absl::string_view text) {
  return std::any_of(text.begin(), text.end(), IsSpace);
}

bool OnlyWhitespace(absl::string_view text) {
  return std::all_of(text.begin(), text.end(), IsSpace);
}

bool IsPrint(absl::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    return b >= 0x20 && b <= 0x7E;
  });
}

// Trailing 0xFF bytes cannot be raised, so they are dropped and the last remaining byte is
// incremented: "ab\xff\xff" becomes "ac".
void PrefixSuccessor(std::string* s) {
  while (!s->empty() && static_cast<unsigned char>(s->back()) == 0xFF) s->pop_back();
  if (!s->empty()) s->back() = static_cast<char>(static_cast<unsigned char>(s->back()) + 1);
}

std::string ImmediateSuccessor(absl::string_view key) {
  std::string out(key);
  out.push_back('\0');
  return out;
}

void FindShortestSeparator(absl::string_view start, absl::string_view limit,
                           std::string* out) {
  const size_t common = std::min(start.size(), limit.size());
  size_t i = 0;
  while (i < common && start[i] == limit[i]) ++i;
  // The raised byte must have something after it in `start`, or the result would be no shorter,
  // and 0xFF would wrap to 0. For "abcd" and "abzz", i is 2 and the candidate is "abd"; for "abcd"
  // and "abd" the candidate equals the limit, so `start` is returned.
  if (i < common && i + 1 < start.size() &&
      static_cast<unsigned char>(start[i]) != 0xFF) {
    std::string candidate(start.substr(0, i));
    candidate.push_back(static_cast<char>(static_cast<unsigned char>(start[i]) + 1));
    // std::string compares bytes as unsigned (char_traits<char>::compare).
    if (absl::string_view(candidate) < limit) {
      *out = std::move(candidate);
      return;
    }
  }
  out->assign(start.data(), start.size());
}

bool GetlineFromStdioFile(FILE* file, std::string* line, char delim) {
  line->clear();
  while (true) {
    // Kept as an int so that a 0xFF byte stays distinct from EOF.
    const int c = std::fgetc(file);
    // A last line without a delimiter also ends here, so callers must look at `line` even when the
    // result is false.
    if (c == EOF) return false;
    if (static_cast<char>(c) == delim) return true;
    line->push_back(static_cast<char>(c));
  }
}

size_t CountSubstring(absl::string_view text, absl::string_view sub) {
  // An empty pattern would match at every position, so it ends the process instead.
  if (sub.empty()) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "substring.length() > 0",
                 "Precondition violated");
  }
  size_t count = 0;
  // Resuming one byte after the start of a match counts overlaps: "aa" is found in "aaaa" at 0, 1
  // and 2.
  for (size_t pos = text.find(sub); pos != absl::string_view::npos;
       pos = text.find(sub, pos + 1)) {
    ++count;
  }
  return count;
}

}  // namespace VISTRELx_strings
