#include "pelindor/mobile/oned_readers/code128_reader.h"

#include <algorithm>
#include <string>

#include "pelindor/mobile/oned_readers/code128_extension.h"
#include "pelindor/mobile/oned_readers/code128_patterns.h"
#include "pelindor/mobile/oned_readers/oned_helper.h"

namespace pelindor {
namespace {

constexpr int kShift = 98;
constexpr int kCodeC = 99;
constexpr int kCodeB = 100;
constexpr int kCodeA = 101;
constexpr int kFnc1 = 102;
constexpr int kStartA = 103;
constexpr int kStartB = 104;
constexpr int kStartC = 105;
constexpr int kStop = 106;
// Code sets are numbered as the values that select them.
constexpr int kSetA = kCodeA;
constexpr int kSetB = kCodeB;
constexpr int kSetC = kCodeC;

// The best of table rows [first, last] for the six runs from k, or -1.
int MatchCode(const ImageRow& row, int k, int first, int last) {
  return OnedHelper::BestPatternMatch<6>(row.rle, k, kCode128Patterns, first, last,
                                         OnedHelper::kMaxIndividualVariance,
                                         OnedHelper::kMaxAverageVariance);
}

// Appends what a data value means in `set`.
void Interpret(int value, int set, Code128Extension* extension, std::string* text) {
  if (value == kFnc1) {
    // Leading FNC1 marks GS1 data; later ones separate its fields.
    if (text->empty()) {
      *text += "]C1";
    } else {
      text->push_back('\x1D');
    }
    return;
  }
  if (set == kSetC) {
    if (value < 100) {
      text->push_back(static_cast<char>('0' + value / 10));
      text->push_back(static_cast<char>('0' + value % 10));
    }
    return;
  }
  // The value that selects the current set is FNC4 there.
  if (value == set) {
    extension->Fnc4();
    return;
  }
  if (set == kSetA) {
    if (value < 64) {
      extension->AppendCharacter(value + 32, text);
    } else if (value < 96) {
      extension->AppendCharacter(value - 64, text);
    }
    return;
  }
  if (value < 96) extension->AppendCharacter(value + 32, text);
}

struct NextSets {
  int next;
  // The set after a shifted character.
  int after_shift;
};

NextSets ChooseSets(int set, int value) {
  switch (set) {
    case kSetA:
      if (value == kShift) return {kSetB, kSetA};
      if (value == kCodeC) return {kSetC, kSetA};
      if (value == kCodeB) return {kSetB, kSetA};
      return {kSetA, kSetB};
    case kSetB:
      if (value == kShift) return {kSetA, kSetB};
      if (value == kCodeC) return {kSetC, kSetA};
      if (value == kCodeA) return {kSetA, kSetB};
      return {kSetB, kSetA};
    default:
      if (value == kCodeB) return {kSetB, kSetA};
      if (value == kCodeA) return {kSetA, kSetB};
      return {kSetC, kSetA};
  }
}

enum class Outcome { kFound, kRetry, kGiveUp };

// A narrow quiet zone must be wider than the widest space inside a symbol,
// 4 modules, with half a module more for blur: 9 half modules.
constexpr int kNarrowQuietHalfModules = 9;

// Whether the space before the start character at run i is a quiet zone:
// half the width of the start and the next bar, or with `narrow` a narrow
// quiet zone measured in the start's own 11 modules or a label's edge.
bool QuietBeforeStart(const ImageRow& row, int i, bool narrow) {
  const int space = row.rle[i - 1];
  if (2 * space >= OnedHelper::Width(row, i, i + 6)) return true;
  if (!narrow) return false;
  const int start = OnedHelper::Width(row, i, i + 5);
  return 2 * 11 * space > kNarrowQuietHalfModules * start ||
         (i >= 3 && OnedHelper::LabelEdge(space, row.rle[i - 2], 11, start));
}

// Whether the space after the stop character at runs p .. p + 6 is a quiet
// zone: more than half the stop's width, or with `narrow` a narrow quiet
// zone measured in its 13 modules or a label's edge.
bool QuietAfterStop(const ImageRow& row, int p, bool narrow) {
  const int space = row.rle[p + 7];
  const int stop = OnedHelper::Width(row, p, p + 6);
  if (2 * space > stop) return true;
  if (!narrow) return false;
  return 2 * 13 * space > kNarrowQuietHalfModules * stop ||
         OnedHelper::LabelEdge(space, row.rle[p + 8], 13, stop);
}

// Reads the symbol whose start code (value `start`) begins at run i.
Outcome ReadSymbol(const ImageRow& row, int i, int start, int min_length,
                   bool narrow_quiet_zones, Candidate* candidate) {
  const int runs = OnedHelper::RunCount(row);
  int set = start == kStartA ? kSetA : start == kStartB ? kSetB : kSetC;
  bool after_shift = false;
  int checksum = start;
  int count = 0;
  int last_term = 0;
  int last_value = -1;
  size_t length_before_last = 0;
  std::string text;
  Code128Extension extension;
  for (int p = i + 6;; p += 6) {
    if (p + 6 > runs) return Outcome::kGiveUp;
    const int value = MatchCode(row, p, 0, kStop);
    if (value < 0) return Outcome::kGiveUp;
    if (value >= kStartA && value <= kStartC) return Outcome::kRetry;
    if (value == kStop) {
      // A stop right after the start holds no check code and no data.
      if (count == 0) return Outcome::kRetry;
      // The space after the stop; a row that ends there needs none.
      if (OnedHelper::HasRun(row, p + 8) && !QuietAfterStop(row, p, narrow_quiet_zones)) {
        return Outcome::kRetry;
      }
      if ((checksum - last_term) % 103 != last_value) return Outcome::kRetry;
      text.resize(length_before_last);
      if (Utf8CharacterCount(text) < min_length) return Outcome::kRetry;
      OnedHelper::UpdateCandidate(text, CODE_128, i, p + 7, row, candidate);
      return Outcome::kFound;
    }
    length_before_last = text.size();
    ++count;
    last_value = value;
    last_term = value * count;
    checksum += last_term;
    const int read_set = set;
    Interpret(value, read_set, &extension, &text);
    const NextSets sets = ChooseSets(read_set, value);
    set = after_shift ? sets.after_shift : sets.next;
    after_shift = value == kShift && read_set != kSetC;
  }
}

}  // namespace

void Code128Reader::DecodeRow(const ImageRow& row, const RecognitionOptions& options,
                              Candidate* candidate) {
  OnedHelper::ClearCandidate(candidate);
  const int min_length = options.oned_recognition_options.code128_min_code_length;
  const bool narrow = options.oned_recognition_options.code128_narrow_quiet_zones;
  int i = 1;
  while (OnedHelper::HasRun(row, i + 6) &&
         OnedHelper::HasRun(row, i + 6 * std::max(min_length, 0) + 12)) {
    if (i != 1 && !QuietBeforeStart(row, i, narrow)) {
      i += 2;
      continue;
    }
    const int start = MatchCode(row, i, kStartA, kStartC);
    if (start < 0) {
      i += 2;
      continue;
    }
    switch (ReadSymbol(row, i, start, min_length, narrow, candidate)) {
      case Outcome::kFound:
      case Outcome::kGiveUp:
        return;
      case Outcome::kRetry:
        i += 6;
        break;
    }
  }
}

}  // namespace pelindor
