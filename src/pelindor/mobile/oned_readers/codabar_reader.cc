#include "pelindor/mobile/oned_readers/codabar_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <string>
#include <string_view>

#include "pelindor/mobile/oned_readers/oned_helper.h"

namespace pelindor {
namespace {

constexpr char kAlphabet[] = "0123456789-$:/.+ABCD";
// Seven elements per character, bit 6 for the first (a bar); set bits are
// wide elements.
constexpr int kPatterns[20] = {
    0x03, 0x06, 0x09, 0x60, 0x12, 0x42, 0x21, 0x24, 0x30, 0x48,  // 0-9
    0x0C, 0x18, 0x45, 0x51, 0x54, 0x15,                          // - $ : / . +
    0x1A, 0x29, 0x0B, 0x0E,                                      // A B C D
};
constexpr char kNoCharacter = '!';

bool IsStartOrStop(char c) { return c >= 'A' && c <= 'D'; }

int Round(float value) { return static_cast<int>(value + 0.5f); }

// The character of the seven runs from k, or kNoCharacter. The wide elements
// are found by lowering a threshold through the widths until two or three
// elements reach it and form a valid character of plausible proportions.
char MatchPattern(const ImageRow& row, int k) {
  if (!OnedHelper::HasRun(row, k + 6)) return kNoCharacter;
  std::array<int, 7> widths;
  std::copy_n(row.rle.begin() + k, 7, widths.begin());
  int threshold = std::numeric_limits<int>::max();
  int wide_count = 0;
  do {
    int next = 0;
    for (int w : widths) {
      if (w < threshold && w > next) next = w;
    }
    threshold = next;
    int pattern = 0;
    wide_count = 0;
    long long wide_sum = 0;
    long long narrow_sum = 0;
    for (int m = 0; m < 7; ++m) {
      if (widths[m] >= threshold) {
        pattern |= 1 << (6 - m);
        ++wide_count;
        wide_sum += widths[m];
      } else {
        narrow_sum += widths[m];
      }
    }
    if (wide_count != 2 && wide_count != 3) continue;
    const int* match = std::find(std::begin(kPatterns), std::end(kPatterns), pattern);
    if (match == std::end(kPatterns)) continue;
    const float narrow_mean = static_cast<float>(narrow_sum) / (7 - wide_count);
    const float wide_mean = static_cast<float>(wide_sum) / wide_count;
    if (wide_mean < 1.5f * narrow_mean || wide_mean > 4 * narrow_mean) continue;
    const int narrow_low = Round(0.129f * narrow_mean);
    const int narrow_high = Round(1.7f * narrow_mean);
    const int wide_low = Round(0.172f * wide_mean);
    const int wide_high = Round(1.7f * wide_mean);
    bool plausible = true;
    for (int m = 0; m < 7; ++m) {
      const bool wide = (pattern >> (6 - m)) & 1;
      const int low = wide ? wide_low : narrow_low;
      const int high = wide ? wide_high : narrow_high;
      if (widths[m] < low || widths[m] > high) plausible = false;
    }
    if (plausible) return kAlphabet[match - std::begin(kPatterns)];
  } while (wide_count < 3);
  return kNoCharacter;
}

// Whether the space at run `space` beside the start or stop character at
// runs `first` to `first + 6` is narrow yet a quiet zone: wider than the
// character's widest element. Inside a symbol only a gap between characters
// is ever that wide, and the start and stop characters (A to D) stand at its
// ends only, so a read begins or ends at such a gap only by misreading a
// character. Three modules of light pass at a wide-to-narrow ratio of
// three, where half the character's width asks six to eight. Or a label's
// edge, the dark run at `dark` beyond the space, measured in the
// character's modules: its four narrow elements, one module each.
bool NarrowQuietZone(const ImageRow& row, int space, int dark, int first) {
  const auto begin = row.rle.begin() + first;
  const int widest = *std::max_element(begin, begin + 7);
  const long long gap = row.rle[space];
  if (gap > widest) return true;
  return OnedHelper::LabelEdgeBeside(row, space, dark, first, 7, 4);
}

// The module of character `c` read at runs k to k + 6, in pixels: its
// width over its modules, a wide element taken as 2.5 narrow ones.
float CharacterModule(const ImageRow& row, int k, char c) {
  const int pattern = kPatterns[std::string_view(kAlphabet).find(c)];
  const int wide = std::popcount(static_cast<unsigned>(pattern));
  return static_cast<float>(OnedHelper::Width(row, k, k + 6)) / (7 - wide + 2.5f * wide);
}

// Neighbouring characters of one symbol are printed at one module, and a
// view in perspective changes it only gradually along the symbol (by a
// third at most between neighbours on the measured sets). A character whose
// module differs from the one before it by more than this factor is not of
// the same symbol: it was read from the bars beside a glare that washed
// others out, and the glare's light passes for a quiet zone after it.
constexpr float kMaxModuleStep = 1.5f;

// Whether character `c` read at runs k to k + 6 has its wide elements
// apart from its narrow ones by `min_wide_to_narrow` (see
// OnedRecognitionOptions; 0 asks nothing).
bool WideApart(const ImageRow& row, int k, char c, float min_wide_to_narrow) {
  return min_wide_to_narrow <= 0 ||
         OnedHelper::WideApartFromNarrow(row, k, 7,
                                         kPatterns[std::string_view(kAlphabet).find(c)],
                                         min_wide_to_narrow);
}

// Reads from the start character at run i; false on any failure.
bool ReadSymbol(const ImageRow& row, int i, char start, const OnedRecognitionOptions& options,
                Candidate* candidate) {
  const int min_length = options.codabar_min_code_length;
  const bool narrow_quiet = options.codabar_narrow_quiet_zones;
  const float min_wide_to_narrow = options.min_wide_to_narrow;
  if (!WideApart(row, i, start, min_wide_to_narrow)) return false;
  std::string text(1, start);
  float module = CharacterModule(row, i, start);
  for (int j = i + 8; OnedHelper::HasRun(row, j + 7); j += 8) {
    // A gap between characters is a few narrow spaces at most: one as wide
    // as a character is the end of the symbol or something lying over it
    // (a finger, a sticker), whose far side must not join the text.
    if (row.rle[j - 1] > OnedHelper::Width(row, j - 8, j - 2)) return false;
    const char c = MatchPattern(row, j);
    if (c == kNoCharacter || !WideApart(row, j, c, min_wide_to_narrow)) return false;
    const float next = CharacterModule(row, j, c);
    if (next > kMaxModuleStep * module || module > kMaxModuleStep * next) return false;
    module = next;
    text.push_back(c);
    if (!IsStartOrStop(c)) continue;
    if (OnedHelper::HasRun(row, j + 8) &&
        2 * row.rle[j + 7] < OnedHelper::Width(row, j - 1, j + 6) &&
        !(narrow_quiet && NarrowQuietZone(row, j + 7, j + 8, j))) {
      return false;
    }
    if (static_cast<int>(text.size()) < min_length) return false;
    OnedHelper::UpdateCandidate(text, CODABAR, i, j + 7, row, candidate);
    return true;
  }
  return false;
}

}  // namespace

void CodabarReader::DecodeRow(const ImageRow& row, const RecognitionOptions& options,
                              Candidate* candidate) {
  OnedHelper::ClearCandidate(candidate);
  const OnedRecognitionOptions& oned = options.oned_recognition_options;
  const int min_length = oned.codabar_min_code_length;
  const bool narrow_quiet = oned.codabar_narrow_quiet_zones;
  const int runs = OnedHelper::RunCount(row);
  // Room for the shortest accepted symbol: 8 runs per character, less the
  // last character's inter-character space.
  const long long needed_runs = 8LL * std::max(min_length, 2) - 1;
  for (int i = 1; i + needed_runs <= runs && OnedHelper::HasRun(row, i + 7); i += 2) {
    if (i != 1 && 2 * row.rle[i - 1] < OnedHelper::Width(row, i, i + 7) &&
        !(narrow_quiet && NarrowQuietZone(row, i - 1, i - 2, i))) {
      continue;
    }
    const char start = MatchPattern(row, i);
    if (!IsStartOrStop(start)) continue;
    if (ReadSymbol(row, i, start, oned, candidate)) return;
    // The next start is searched after this start character.
    i += 6;
  }
}

}  // namespace pelindor
