#include "pelindor/mobile/oned_readers/code93_reader.h"

#include <algorithm>

#include "base/logging.h"
#include "pelindor/mobile/oned_readers/oned_helper.h"

namespace pelindor {
namespace {

// A character's position is its value; a, b, c and d are the shift
// characters ($), (%), (/) and (+).
constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%abcd*";
// Six run widths per character in modules, bar first, nine modules each.
constexpr int kCodePatterns[48][6] = {
    {1, 3, 1, 1, 1, 2}, {1, 1, 1, 2, 1, 3}, {1, 1, 1, 3, 1, 2}, {1, 1, 1, 4, 1, 1},  // 0-3
    {1, 2, 1, 1, 1, 3}, {1, 2, 1, 2, 1, 2}, {1, 2, 1, 3, 1, 1}, {1, 1, 1, 1, 1, 4},  // 4-7
    {1, 3, 1, 2, 1, 1}, {1, 4, 1, 1, 1, 1}, {2, 1, 1, 1, 1, 3}, {2, 1, 1, 2, 1, 2},  // 8-B
    {2, 1, 1, 3, 1, 1}, {2, 2, 1, 1, 1, 2}, {2, 2, 1, 2, 1, 1}, {2, 3, 1, 1, 1, 1},  // C-F
    {1, 1, 2, 1, 1, 3}, {1, 1, 2, 2, 1, 2}, {1, 1, 2, 3, 1, 1}, {1, 2, 2, 1, 1, 2},  // G-J
    {1, 3, 2, 1, 1, 1}, {1, 1, 1, 1, 2, 3}, {1, 1, 1, 2, 2, 2}, {1, 1, 1, 3, 2, 1},  // K-N
    {1, 2, 1, 1, 2, 2}, {1, 3, 1, 1, 2, 1}, {2, 1, 2, 1, 1, 2}, {2, 1, 2, 2, 1, 1},  // O-R
    {2, 1, 1, 1, 2, 2}, {2, 1, 1, 2, 2, 1}, {2, 2, 1, 1, 2, 1}, {2, 2, 2, 1, 1, 1},  // S-V
    {1, 1, 2, 1, 2, 2}, {1, 1, 2, 2, 2, 1}, {1, 2, 2, 1, 2, 1}, {1, 2, 3, 1, 1, 1},  // W-Z
    {1, 2, 1, 1, 3, 1}, {3, 1, 1, 1, 1, 2}, {3, 1, 1, 2, 1, 1}, {3, 2, 1, 1, 1, 1},  // - . space $
    {1, 1, 2, 1, 3, 1}, {1, 1, 3, 1, 2, 1}, {2, 1, 1, 1, 3, 1}, {1, 2, 1, 2, 2, 1},  // / + % a
    {3, 1, 2, 1, 1, 1}, {3, 1, 1, 1, 2, 1}, {1, 2, 2, 2, 1, 1}, {1, 1, 1, 1, 4, 1},  // b c d *
};
constexpr int kAsterisk = 47;

int MatchCharacter(const ImageRow& row, int k) {
  return OnedHelper::BestPatternMatch<6>(row.rle, k, kCodePatterns, 0, 47,
                                         OnedHelper::kMaxIndividualVariance,
                                         OnedHelper::kMaxAverageVariance);
}

// Whether the character at `position` checks the ones before it, with
// weights 1, 2, ... from the right that wrap after `max_weight`.
bool CheckOne(std::string_view text, size_t position, int max_weight) {
  int sum = 0;
  int weight = 1;
  for (size_t q = position; q-- > 0;) {
    const size_t value = kAlphabet.find(text[q]);
    if (value == std::string_view::npos || value >= 47) return false;
    sum += static_cast<int>(value) * weight;
    if (++weight > max_weight) weight = 1;
  }
  return text[position] == kAlphabet[sum % 47];
}

// Whether the space before the start character at run i is a quiet zone:
// half the width of the start and the bar after it, or with `label_edges` a
// module (of the start's nine) before a label's edge.
bool QuietBeforeStart(const ImageRow& row, int i, bool label_edges) {
  if (i == 1) return true;
  const int space = row.rle[i - 1];
  if (2 * space >= OnedHelper::Width(row, i, i + 6)) return true;
  return label_edges && i >= 3 &&
         OnedHelper::LabelEdge(space, row.rle[i - 2], 9, OnedHelper::Width(row, i, i + 5));
}

bool ReadSymbol(const ImageRow& row, int i, int min_length, Candidate* candidate) {
  const int runs = OnedHelper::RunCount(row);
  std::string text;
  int e = i + 6;
  for (;; e += 6) {
    if (e + 6 > runs) return false;
    const int value = MatchCharacter(row, e);
    if (value < 0) return false;
    if (value == kAsterisk) break;
    text.push_back(kAlphabet[value]);
  }
  // The termination bar.
  if (!OnedHelper::HasRun(row, e + 6)) return false;
  if (static_cast<int>(text.size()) < min_length) return false;
  if (!Code93Reader::CheckChecksums(text)) return false;
  text.resize(text.size() - 2);
  std::string expanded;
  if (!Code93Reader::DecodeExtended(text, &expanded) || expanded.empty()) return false;
  OnedHelper::UpdateCandidate(expanded, CODE_93, i, e + 6, row, candidate);
  return true;
}

}  // namespace

void Code93Reader::DecodeRow(const ImageRow& row, const RecognitionOptions& options,
                             Candidate* candidate) {
  OnedHelper::ClearCandidate(candidate);
  const int min_length = options.oned_recognition_options.code93_min_code_length;
  const bool label_edges = options.oned_recognition_options.code93_label_edges;
  int i = 1;
  while (OnedHelper::HasRun(row, i + 6) &&
         OnedHelper::HasRun(row, i + 6 * std::max(min_length, 0) + 12)) {
    if (!QuietBeforeStart(row, i, label_edges) ||
        OnedHelper::PatternMatchVariance6(row.rle, i, kCodePatterns[kAsterisk],
                                          OnedHelper::kMaxIndividualVariance) >=
            OnedHelper::kMaxAverageVariance) {
      i += 2;
      continue;
    }
    if (ReadSymbol(row, i, min_length, candidate)) return;
    i += 6;
  }
}

bool Code93Reader::CheckChecksums(std::string_view text) {
  if (text.size() < 2) return false;
  return CheckOne(text, text.size() - 2, 20) && CheckOne(text, text.size() - 1, 15);
}

bool Code93Reader::DecodeExtended(std::string_view text, std::string* out) {
  CHECK(out != nullptr);
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c < 'a' || c > 'd') {
      decoded.push_back(c);
      continue;
    }
    if (i + 1 >= text.size()) return false;
    const char next = text[++i];
    // The shifts a to d are Code 39's $, %, / and +.
    static constexpr char kCode39Shift[] = {'$', '%', '/', '+'};
    const int byte = OnedHelper::FullAsciiByte(kCode39Shift[c - 'a'], next);
    if (byte < 0) return false;
    decoded.push_back(static_cast<char>(byte));
  }
  *out = std::move(decoded);
  return true;
}

}  // namespace pelindor
