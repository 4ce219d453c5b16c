#include "pelindor/mobile/oned_readers/code39_reader.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "pelindor/mobile/oned_readers/oned_helper.h"

namespace pelindor {
namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. *$/+%";
// Nine elements per character, bit 8 for the first (a bar); set bits are
// wide elements.
constexpr int kCharacterEncodings[44] = {
    0x034, 0x121, 0x061, 0x160, 0x031, 0x130, 0x070, 0x025, 0x124, 0x064,  // 0-9
    0x109, 0x049, 0x148, 0x019, 0x118, 0x058, 0x00D, 0x10C, 0x04C, 0x01C,  // A-J
    0x103, 0x043, 0x142, 0x013, 0x112, 0x052, 0x007, 0x106, 0x046, 0x016,  // K-T
    0x181, 0x0C1, 0x1C0, 0x091, 0x190, 0x0D0, 0x085, 0x184, 0x0C4, 0x094,  // U-Z - . space *
    0x0A8, 0x0A2, 0x08A, 0x02A,                                            // $ / + %
};
constexpr int kAsterisk = 0x094;
// Check values follow the 43 characters without the asterisk.
constexpr std::string_view kCheckAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

// The wide/narrow pattern of the nine runs from k, or -1.
int ToNarrowWidePattern(const ImageRow& row, int k) {
  const int* widths = row.rle.data() + k;
  // The four widest, widest first: every start position of a row is tried,
  // so this runs far more often than a character is read.
  std::array<int, 4> sorted;
  sorted.fill(std::numeric_limits<int>::min());
  for (int m = 0; m < 9; ++m) {
    int w = widths[m];
    for (int& top : sorted) {
      if (w > top) std::swap(w, top);
    }
  }
  const long long wide_sum = static_cast<long long>(sorted[0]) + sorted[1] + sorted[2];
  const long long fourth = sorted[3];
  const long long limit = std::max(wide_sum / 2 - 1, fourth);
  // One wide element holding most of the wide total is no character.
  if (sorted[0] > limit) return -1;
  int pattern = 0;
  for (int m = 0; m < 9; ++m) {
    if (widths[m] > fourth) pattern |= 1 << (8 - m);
  }
  return pattern;
}

char PatternToChar(int pattern) {
  for (int i = 0; i < 44; ++i) {
    if (kCharacterEncodings[i] == pattern) return kAlphabet[i];
  }
  return 0;
}

bool VerifyAndStripCheck(int min_length, std::string* text) {
  if (static_cast<int>(text->size()) - 1 < min_length || text->empty()) return false;
  int sum = 0;
  for (size_t i = 0; i + 1 < text->size(); ++i) {
    sum += static_cast<int>(kCheckAlphabet.find((*text)[i]));
  }
  if (kCheckAlphabet[sum % 43] != text->back()) return false;
  text->pop_back();
  return true;
}

// Whether the space at run `space` beside the character at runs `first` to
// `first + 8` is narrow yet a quiet zone: one and a half times the
// character's widest element, wider than any space inside a symbol; or a
// label's edge, the dark run at `dark` beyond the space, measured in the
// character's modules: its six narrow elements, one module each.
bool NarrowQuietZone(const ImageRow& row, int space, int dark, int first) {
  const auto begin = row.rle.begin() + first;
  const int widest = *std::max_element(begin, begin + 9);
  const long long gap = row.rle[space];
  if (2 * gap > 3 * static_cast<long long>(widest)) return true;
  return OnedHelper::LabelEdgeBeside(row, space, dark, first, 9, 6);
}

// Whether the character of `pattern` at runs k to k + 8 has its wide
// elements apart from its narrow ones as far as `options` asks of a
// symbol without a check character (see min_wide_to_narrow).
bool WideApart(const ImageRow& row, int k, int pattern, const OnedRecognitionOptions& options) {
  return options.min_wide_to_narrow <= 0 || options.code39_use_check_digit ||
         OnedHelper::WideApartFromNarrow(row, k, 9, pattern, options.min_wide_to_narrow);
}

// Reads from the start character at run i; false on any failure.
bool ReadSymbol(const ImageRow& row, int i, const OnedRecognitionOptions& options,
                Candidate* candidate) {
  const int runs = OnedHelper::RunCount(row);
  if (!WideApart(row, i, kAsterisk, options)) return false;
  std::string text;
  int j = i + 10;
  for (;; j += 10) {
    if (j + 9 > runs) return false;
    // A gap between characters is a few narrow spaces at most: one as wide
    // as a character is the end of the symbol or something lying over it
    // (a finger, a sticker), whose far side must not join the text.
    if (row.rle[j - 1] > OnedHelper::Width(row, j - 10, j - 2)) return false;
    const int pattern = ToNarrowWidePattern(row, j);
    const char c = PatternToChar(pattern);
    if (c == 0 || !WideApart(row, j, pattern, options)) return false;
    if (c == '*') break;
    text.push_back(c);
  }
  if (OnedHelper::HasRun(row, j + 10) &&
      2 * row.rle[j + 9] < OnedHelper::Width(row, j - 1, j + 8) &&
      !(options.code39_narrow_quiet_zones && NarrowQuietZone(row, j + 9, j + 10, j))) {
    return false;
  }
  const int min_length = options.code39_min_code_length;
  if (options.code39_use_check_digit && !VerifyAndStripCheck(min_length, &text)) return false;
  if (static_cast<int>(text.size()) < min_length) return false;
  if (options.code39_use_extended_mode) {
    text = Code39Reader::DecodeExtended(text);
    if (text.empty()) return false;
  }
  // A symbol needs data between its start and stop characters.
  if (text.empty()) return false;
  OnedHelper::UpdateCandidate(text, CODE_39, i, j + 9, row, candidate);
  return true;
}

}  // namespace

void Code39Reader::DecodeRow(const ImageRow& row, const RecognitionOptions& options,
                             Candidate* candidate) {
  OnedHelper::ClearCandidate(candidate);
  const OnedRecognitionOptions& oned = options.oned_recognition_options;
  const int runs = OnedHelper::RunCount(row);
  const long long min_length = std::max(oned.code39_min_code_length, 0);
  int i = 1;
  while (i + 9 * min_length <= runs && OnedHelper::HasRun(row, i + 9)) {
    if ((i != 1 && 2 * row.rle[i - 1] < OnedHelper::Width(row, i, i + 9) &&
         !(oned.code39_narrow_quiet_zones && NarrowQuietZone(row, i - 1, i - 2, i))) ||
        ToNarrowWidePattern(row, i) != kAsterisk) {
      i += 2;
      continue;
    }
    if (ReadSymbol(row, i, oned, candidate)) return;
    i += 10;
  }
}

std::string Code39Reader::DecodeExtended(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '$' && c != '%' && c != '+' && c != '/') {
      decoded.push_back(c);
      continue;
    }
    if (i + 1 >= text.size()) return "";
    const char next = text[++i];
    const int byte = OnedHelper::FullAsciiByte(c, next);
    if (byte < 0) return "";
    decoded.push_back(static_cast<char>(byte));
  }
  return decoded;
}

}  // namespace pelindor
