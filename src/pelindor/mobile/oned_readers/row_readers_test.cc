// The row readers on rows made of exact run widths: symbols encoded by libzint
// (an independent encoder) and hand-built rows for the corner cases.
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/mobile/oned_readers/codabar_reader.h"
#include "pelindor/mobile/oned_readers/code128_patterns.h"
#include "pelindor/mobile/oned_readers/code128_reader.h"
#include "pelindor/mobile/oned_readers/code39_reader.h"
#include "pelindor/mobile/oned_readers/code93_reader.h"
#include "pelindor/mobile/oned_readers/itf_reader.h"
#include "pelindor/mobile/oned_readers/oned_helper.h"
#include "pelindor/mobile/oned_readers/upc_ean_reader.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor {
namespace {

using ::testing::ElementsAre;

// A row from run widths, the first one white.
ImageRow RowFromWidths(const std::vector<int>& widths, int index = 0) {
  std::vector<int> positions;
  int position = 0;
  for (int width : widths) {
    positions.push_back(position);
    position += width;
  }
  ImageRow row;
  row.index = index;
  row.Assign(widths, positions);
  return row;
}

// The runs of a zint symbol at `scale` pixels per module between quiet
// zones of `quiet` modules (0: the symbol touches the row's ends).
ImageRow RowFromZint(int symbology, const std::string& data, int scale = 2, int quiet = 10,
                     testing::ZintOptions options = {}) {
  absl::StatusOr<testing::ModuleMatrix> modules = testing::EncodeZint(symbology, data, options);
  EXPECT_TRUE(modules.ok()) << modules.status();
  if (!modules.ok()) return ImageRow();
  std::vector<int> widths = {quiet * scale};
  bool dark = false;
  for (int c = 0; c < modules->columns; ++c) {
    if (modules->Get(c, 0) != dark) {
      widths.push_back(0);
      dark = !dark;
    }
    widths.back() += scale;
  }
  if (dark) widths.push_back(0);
  widths.back() += quiet * scale;
  if (widths.back() == 0) widths.pop_back();
  return RowFromWidths(widths);
}

struct Read {
  std::string text;
  BarcodeFormat format;
  std::vector<Point> points;
};

template <typename Reader>
Read ReadRow(const ImageRow& row, const RecognitionOptions& options = {}) {
  Candidate candidate;
  Reader::DecodeRow(row, options, &candidate);
  return {candidate.text, candidate.format, candidate.points};
}

Read ReadUpcEan(const ImageRow& row) {
  Candidate candidate;
  UpcEanReader::DecodeRow(row, &candidate);
  return {candidate.text, candidate.format, candidate.points};
}

TEST(OnedHelperTest, PatternMatchVariance) {
  const int pattern3[] = {1, 1, 1};
  const std::vector<int> even = {10, 10, 10};
  const std::vector<int> middle_wide = {10, 20, 10};
  const std::vector<int> middle_wider = {10, 40, 10};
  EXPECT_EQ(OnedHelper::PatternMatchVariance(even, 0, pattern3, 3, 179), 0);
  EXPECT_EQ(OnedHelper::PatternMatchVariance(middle_wide, 0, pattern3, 3, 179), 85);
  EXPECT_EQ(OnedHelper::PatternMatchVariance(middle_wider, 0, pattern3, 3, 179),
            OnedHelper::kNoMatch);
  const int pattern4[] = {1, 1, 1, 1};
  const std::vector<int> unequal_bars = {4, 1, 9, 1};
  EXPECT_EQ(OnedHelper::PatternMatchVariance(unequal_bars, 0, pattern4, 4, 179),
            OnedHelper::kNoMatch);
  // Counters missing past the end, and fewer pixels than modules.
  EXPECT_EQ(OnedHelper::PatternMatchVariance(even, 1, pattern3, 3, 179), OnedHelper::kNoMatch);
  const std::vector<int> thin = {1, 0, 1};
  EXPECT_EQ(OnedHelper::PatternMatchVariance(thin, 0, pattern3, 3, 179), OnedHelper::kNoMatch);
}

// The shared-work best match picks exactly what comparing the variances row
// by row picks, over random runs near and far from the Code 128 patterns.
TEST(OnedHelperTest, BestPatternMatchAgreesWithRowByRowVariance) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 20000; ++trial) {
    std::vector<int> runs(8);
    const int value = static_cast<int>(rng() % 107);
    const int scale = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < 6; ++i) {
      const int jitter = static_cast<int>(rng() % 5) - 2;
      runs[i + 1] = std::max(0, kCode128Patterns[value][i] * scale + jitter * (trial % 3));
    }
    int expected = -1;
    int best = OnedHelper::kMaxAverageVariance;
    for (int row = 0; row < 107; ++row) {
      const int variance = OnedHelper::PatternMatchVariance6(runs, 1, kCode128Patterns[row],
                                                             OnedHelper::kMaxIndividualVariance);
      if (variance < best) {
        expected = row;
        best = variance;
      }
    }
    EXPECT_EQ(OnedHelper::BestPatternMatch<6>(runs, 1, kCode128Patterns, 0, 106,
                                              OnedHelper::kMaxIndividualVariance,
                                              OnedHelper::kMaxAverageVariance),
              expected)
        << trial;
  }
  const std::vector<int> few = {1, 2, 3};
  EXPECT_EQ(OnedHelper::BestPatternMatch<6>(few, 0, kCode128Patterns, 0, 106, 179, 64), -1);
}

TEST(OnedHelperTest, UpdateCandidateEndsAtRowEndWithoutEndRun) {
  const ImageRow row = RowFromWidths({5, 3, 2, 4}, /*index=*/7);
  Candidate candidate;
  OnedHelper::UpdateCandidate("x", CODE_39, 1, 9, row, &candidate);
  EXPECT_THAT(candidate.points, ElementsAre(Point(5, 7), Point(14, 7)));
  EXPECT_EQ(candidate.votes, 1);
  EXPECT_EQ(candidate.raw_bytes, "x");
}

// Every format, every character of its set, read from exact runs at two
// scales and with the symbol touching the row's ends.
struct SymbolCase {
  int symbology;
  std::string data;
  std::string text;
  BarcodeFormat format;
};

Read ReadAny(BarcodeFormat format, const ImageRow& row) {
  switch (format) {
    case CODE_128: return ReadRow<Code128Reader>(row);
    case CODE_39: return ReadRow<Code39Reader>(row);
    case CODE_93: return ReadRow<Code93Reader>(row);
    case CODABAR: return ReadRow<CodabarReader>(row);
    case ITF: return ReadRow<ItfReader>(row);
    default: return ReadUpcEan(row);
  }
}

std::vector<SymbolCase> SymbolCases() {
  std::vector<SymbolCase> cases = {
      {BARCODE_EANX, "400638133393", "4006381333931", EAN_13},
      {BARCODE_UPCA, "03600029145", "036000291452", UPC_A},
      {BARCODE_EANX, "9638507", "96385074", EAN_8},
      {BARCODE_UPCE, "0123456", "01234565", UPC_E},
      {BARCODE_UPCE, "1654321", "", UPC_E},
      {BARCODE_CODE39, "CODE39", "CODE39", CODE_39},
      {BARCODE_CODE39, "0123456789", "0123456789", CODE_39},
      {BARCODE_CODE39, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", CODE_39},
      {BARCODE_CODE39, "-. $/+%", "-. $/+%", CODE_39},
      {BARCODE_CODE93, "TEST93", "TEST93", CODE_93},
      {BARCODE_CODE93, "0123456789-. $/+%", "0123456789-. $/+%", CODE_93},
      {BARCODE_CODE93, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", CODE_93},
      {BARCODE_CODE93, "hello\x01\x1b[~@`:", "hello\x01\x1b[~@`:", CODE_93},
      {BARCODE_CODABAR, "A40156B", "A40156B", CODABAR},
      {BARCODE_CODABAR, "C0123456789-$:/.+D", "C0123456789-$:/.+D", CODABAR},
      {BARCODE_C25INTER, "0123456789", "0123456789", ITF},
      {BARCODE_C25INTER, "987654", "987654", ITF},
      {BARCODE_CODE128, "AB", "AB", CODE_128},
      {BARCODE_CODE128, "1234", "1234", CODE_128},
      {BARCODE_CODE128, "Hello, World! ~{|}`", "Hello, World! ~{|}`", CODE_128},
      {BARCODE_CODE128, "123456789012abc", "123456789012abc", CODE_128},
      {BARCODE_CODE128, "a\x01" "b", "a\x01" "b", CODE_128},
      {BARCODE_CODE128, "\x01\x02\x03\x1f ABC", "\x01\x02\x03\x1f ABC", CODE_128},
      {BARCODE_CODE128, "x\x7f" "12345678", "x\x7f" "12345678", CODE_128},
      // GS1 data: a leading FNC1, and FNC1 between variable-length fields.
      {BARCODE_GS1_128, "[01]09501101530003[10]AB12[21]77",
       "]C10109501101530003" "10AB12\x1D" "2177", CODE_128},
  };
  // Every set-C value 00 to 99, and every set-B character.
  for (int first : {0, 50}) {
    std::string pairs;
    for (int v = first; v < first + 50; ++v) pairs += std::to_string(100 + v).substr(1);
    cases.push_back({BARCODE_CODE128, pairs, pairs, CODE_128});
  }
  for (char first : {' ', 'P'}) {
    std::string printable;
    for (char c = first; c < first + 48 && c < 0x7f; ++c) printable.push_back(c);
    cases.push_back({BARCODE_CODE128, printable, printable, CODE_128});
  }
  // EAN-13 with every first digit, so every left-half parity.
  for (char first = '1'; first <= '9'; ++first) {
    std::string digits = std::string(1, first) + "12345678901";
    absl::StatusOr<testing::ModuleMatrix> modules = testing::EncodeZint(BARCODE_EANX, digits);
    // The check digit zint appends, found by trying all ten.
    for (char check = '0'; check <= '9'; ++check) {
      if (UpcEanReader::VerifyChecksum(digits + check)) {
        cases.push_back({BARCODE_EANX, digits, digits + check, EAN_13});
      }
    }
  }
  // UPC-E with every last digit (every expansion rule) in number system 0.
  for (char last = '0'; last <= '9'; ++last) {
    const std::string data = std::string("012345").substr(0, 6) + last;
    const std::string six = data.substr(1);
    for (char check = '0'; check <= '9'; ++check) {
      const std::string upce = "0" + six + check;
      if (UpcEanReader::VerifyChecksum(UpcEanReader::ExpandUpceToUpca(upce))) {
        cases.push_back({BARCODE_UPCE, data, upce, UPC_E});
      }
    }
  }
  return cases;
}

TEST(RowReadersTest, ReadsEveryCharacterOfEveryFormat) {
  for (const SymbolCase& c : SymbolCases()) {
    if (c.text.empty()) continue;
    for (int scale : {1, 3}) {
      for (int quiet : {10, 0}) {
        const ImageRow row = RowFromZint(c.symbology, c.data, scale, quiet);
        const Read read = ReadAny(c.format, row);
        EXPECT_EQ(read.text, c.text) << c.data << " scale " << scale << " quiet " << quiet;
        EXPECT_EQ(read.format, c.format) << c.data;
        ASSERT_EQ(read.points.size(), 2u) << c.data;
        EXPECT_EQ(read.points[0].x, quiet * scale) << c.data;
        // The right edge of the last bar; a Code 93 symbol ends at its
        // one-module termination bar instead.
        const int runs = static_cast<int>(row.rle.size());
        const int last_bar = runs % 2 == 0 ? runs - 1 : runs - 2;
        int end = row.rle_position[last_bar] + row.rle[last_bar];
        if (c.format == CODE_93) end -= scale;
        EXPECT_EQ(read.points[1].x, end) << c.data;
      }
    }
  }
}

TEST(RowReadersTest, UpceNumberSystemOne) {
  const ImageRow row = RowFromZint(BARCODE_UPCE, "1654321");
  const Read read = ReadUpcEan(row);
  ASSERT_EQ(read.format, UPC_E);
  EXPECT_EQ(read.text.substr(0, 7), "1654321");
  EXPECT_TRUE(UpcEanReader::VerifyChecksum(UpcEanReader::ExpandUpceToUpca(read.text)));
}

TEST(RowReadersTest, MirroredRowsReadTheSameText) {
  for (const SymbolCase& c : SymbolCases()) {
    if (c.text.empty()) continue;
    const ImageRow row = RowFromZint(c.symbology, c.data, 2, 10);
    ImageRow mirrored;
    row.Reverse(&mirrored);
    const Read read = ReadAny(c.format, mirrored);
    // EAN/UPC and the start/stop symbologies read backwards too; Code 128,
    // Code 93 and ITF are directional and read nothing or the same text.
    if (!read.text.empty()) {
      EXPECT_EQ(read.text, c.text) << c.data;
    }
  }
}

// --- UPC/EAN helpers ---

TEST(UpcEanReaderTest, Helpers) {
  EXPECT_TRUE(UpcEanReader::VerifyChecksum("4006381333931"));
  EXPECT_FALSE(UpcEanReader::VerifyChecksum("4006381333932"));
  EXPECT_FALSE(UpcEanReader::VerifyChecksum("40063813339x1"));
  EXPECT_EQ(UpcEanReader::GetFirstEan13Digit(0x13), 4);
  EXPECT_EQ(UpcEanReader::GetFirstEan13Digit(0x3F), -1);
  std::string text = "123456";
  EXPECT_TRUE(UpcEanReader::UpceDetermineNumSysAndCheckDigit(0x26, &text));
  EXPECT_EQ(text, "01234565");
  text = "123456";
  EXPECT_FALSE(UpcEanReader::UpceDetermineNumSysAndCheckDigit(0x3F, &text));
  EXPECT_EQ(text, "123456");
  EXPECT_EQ(UpcEanReader::ExpandUpceToUpca("01234565"), "012345000065");
  EXPECT_EQ(UpcEanReader::ExpandUpceToUpca("01234531"), "012300000451");
  EXPECT_EQ(UpcEanReader::ExpandUpceToUpca("01234541"), "012340000051");
  EXPECT_EQ(UpcEanReader::ExpandUpceToUpca("01234501"), "012000003451");
  EXPECT_EQ(UpcEanReader::ExpandUpceToUpca("123"), "");
  EXPECT_FALSE(UpcEanReader::IsValidSupplement5("52495", 0x11));
  EXPECT_TRUE(UpcEanReader::IsValidSupplement5("52495", 0x14));
  EXPECT_FALSE(UpcEanReader::IsValidSupplement5("52495", 0x7F));
}

TEST(UpcEanReaderTest, WrongDigitOrNarrowQuietZoneReadsNothing) {
  ImageRow row = RowFromZint(BARCODE_EANX, "400638133393", 2, 10);
  ASSERT_EQ(ReadUpcEan(row).text, "4006381333931");
  // Swap one right-half digit pattern (runs 36..39 hold the second right
  // digit) for another digit of the same width: the checksum fails.
  std::vector<int> wrong(row.rle.begin(), row.rle.end());
  // Digit 3 is L (1,4,1,1); make it digit 0 (3,2,1,1).
  const int k = 1 + 32 + 4;
  wrong[k] = 6;
  wrong[k + 1] = 4;
  wrong[k + 2] = 2;
  wrong[k + 3] = 2;
  EXPECT_EQ(ReadUpcEan(RowFromWidths(wrong)).text, "");
  // Bars before the symbol leave a quiet zone narrower than the guard.
  std::vector<int> widths = {4, 2, 1};
  widths.insert(widths.end(), row.rle.begin() + 1, row.rle.end());
  EXPECT_EQ(ReadUpcEan(RowFromWidths(widths)).text, "");
}

// A UPC-E whose start guard follows the bars of another symbol (an ITF, as
// zint renders them) across a space of `gap` modules, every bar printed a
// pixel thin: a space of three modules is one of that symbol's own wide
// spaces, and a start there reads nothing; from five modules on it is a
// quiet zone. Read both ways, as the rows are.
TEST(UpcEanReaderTest, UpceStartsOnlyAfterAWideSpace) {
  constexpr int kScale = 3;
  const ImageRow itf = RowFromZint(BARCODE_C25INTER, "24095494", kScale, 10);
  const ImageRow upce = RowFromZint(BARCODE_UPCE, "0123456", kScale, 10);
  ASSERT_EQ(ReadUpcEan(upce).text, "01234565");
  struct Case {
    int gap;
    std::string text;
  };
  for (const Case& c : {Case{3, ""}, Case{4, ""}, Case{5, "01234565"}, Case{9, "01234565"}}) {
    SCOPED_TRACE(c.gap);
    std::vector<int> widths(itf.rle.begin(), itf.rle.end() - 1);
    widths.push_back(c.gap * kScale);
    widths.insert(widths.end(), upce.rle.begin() + 1, upce.rle.end());
    for (size_t j = 1; j < widths.size(); ++j) widths[j] += j % 2 == 1 ? -1 : 1;
    EXPECT_EQ(ReadUpcEan(RowFromWidths(widths)).text, c.text);
    std::vector<int> mirrored(widths.rbegin(), widths.rend());
    EXPECT_EQ(ReadUpcEan(RowFromWidths(mirrored)).text, "");
  }
}

// A dark edge close after the end guard (a label cut or printed tight
// after the symbol): a space of the guard's width reads, two modules read
// only with the narrow end quiet zone, one module never. The space before
// the start guard is asked in full either way.
TEST(UpcEanReaderTest, NarrowEndQuietZone) {
  struct Case {
    const char* name;
    int symbology;
    const char* data;
    const char* expected;
    int trailing_modules;
    bool reads_strict;
    bool reads_narrow;
  };
  const Case cases[] = {
      {"EAN-13, three modules", BARCODE_EANX, "400638133393", "4006381333931", 3, true, true},
      {"EAN-13, two modules", BARCODE_EANX, "400638133393", "4006381333931", 2, false, true},
      {"EAN-13, one module", BARCODE_EANX, "400638133393", "4006381333931", 1, false, false},
      {"EAN-8, two modules", BARCODE_EANX, "1234567", "12345670", 2, false, true},
      {"UPC-A, two modules", BARCODE_UPCA, "01234567890", "012345678905", 2, false, true},
      {"UPC-E, four modules", BARCODE_UPCE, "0123456", "01234565", 4, false, true},
      {"UPC-E, three modules", BARCODE_UPCE, "0123456", "01234565", 3, false, false},
  };
  const int scale = 3;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const ImageRow full = RowFromZint(test.symbology, test.data, scale, 10);
    ASSERT_EQ(ReadUpcEan(full).text, test.expected);
    // The symbol's runs, its trailing space cut to `trailing_modules` and
    // followed by a dark edge and light beyond.
    std::vector<int> widths(full.rle.begin(), full.rle.end() - 1);
    widths.push_back(test.trailing_modules * scale);
    widths.push_back(12 * scale);
    widths.push_back(10 * scale);
    const ImageRow cut = RowFromWidths(widths);
    Candidate strict;
    UpcEanReader::DecodeRow(cut, &strict);
    EXPECT_EQ(strict.text, test.reads_strict ? test.expected : "");
    Candidate narrow;
    UpcEanReader::DecodeRow(cut, &narrow, /*narrow_end_quiet_zone=*/true);
    EXPECT_EQ(narrow.text, test.reads_narrow ? test.expected : "");
    // The start's quiet zone is not relaxed: two modules before it read
    // nothing even then.
    std::vector<int> tight_start = {10 * scale, 12 * scale, 2 * scale};
    tight_start.insert(tight_start.end(), full.rle.begin() + 1, full.rle.end());
    Candidate start;
    UpcEanReader::DecodeRow(RowFromWidths(tight_start), &start, true);
    EXPECT_EQ(start.text, "");
  }
}

// In the right half of an EAN-13 or UPC-A symbol a 6 is a bar, a space and
// a bar of one module each and a space of four: an end guard and a quiet
// zone. A line across the steep UPC-A "681558341069" whose first digits
// slipped under blur read as the EAN-8 "01583410" up to that 6, the digit
// 9 and the end guard after it. An EAN-8 guard needs, on the side away
// from its symbol, a space wider than any inside such a symbol (five
// modules) or no bar beyond it: the row's end, or a dark run wider than
// any bar (a label's edge, a dark ground).
TEST(UpcEanReaderTest, Ean8EndingInsideALongerSymbolReadsNothing) {
  const int scale = 3;
  const ImageRow ean8 = RowFromZint(BARCODE_EANX, "0158341", scale, 10);
  ASSERT_EQ(ReadUpcEan(ean8).text, "01583410");
  // UPC-A runs: the quiet zone, the start guard (3), six digits (24), the
  // middle guard (5), then the right half: its fifth digit, the 6, is runs
  // 49 to 52, its four-module space last.
  const ImageRow upca = RowFromZint(BARCODE_UPCA, "68155834106", scale, 10);
  ASSERT_EQ(ReadUpcEan(upca).text, "681558341069");
  ASSERT_EQ(upca.rle[52], 4 * scale);
  // The EAN-8's runs to its end guard (runs 41-43 stand for the 6's bar,
  // space and bar), then the UPC-A's from the 6's wide space on.
  const std::vector<int> symbol(ean8.rle.begin() + 1, ean8.rle.begin() + 44);
  std::vector<int> slipped = {10 * scale};
  slipped.insert(slipped.end(), symbol.begin(), symbol.end());
  slipped.insert(slipped.end(), upca.rle.begin() + 52, upca.rle.end());
  EXPECT_EQ(ReadUpcEan(RowFromWidths(slipped)).text, "");

  struct Case {
    std::vector<int> before;  // runs before the start guard, in modules
    std::vector<int> after;   // runs after the end guard, in modules
    bool reads;
  };
  const Case cases[] = {
      {{10}, {4, 1, 1, 1, 10}, false},  // a bar four modules after the end
      {{10, 2, 4}, {10}, false},        // a bar four modules before the start
      {{10}, {5, 1, 1, 1, 10}, true},
      {{10, 2, 5}, {10}, true},
      {{10}, {4, 12, 10}, true},        // a dark ground beyond
      {{10, 12, 4}, {10}, true},
      {{10}, {4}, true},                // the row's end
  };
  for (const Case& c : cases) {
    std::vector<int> widths;
    for (const int modules : c.before) widths.push_back(modules * scale);
    widths.insert(widths.end(), symbol.begin(), symbol.end());
    for (const int modules : c.after) widths.push_back(modules * scale);
    EXPECT_EQ(ReadUpcEan(RowFromWidths(widths)).text, c.reads ? "01583410" : "")
        << c.before.back() << " modules before, " << c.after.front() << " after";
  }
}

// A label cut close around the symbol and set on a darker ground. Before
// the start guard a space of the guard's width reads; after the end
// pattern, two thirds of it with the narrow end quiet zone. One or two
// modules read only at a label's edge (a dark run wider than 8 modules
// beyond them), and only with label edges asked for.
TEST(UpcEanReaderTest, LabelEdges) {
  struct Case {
    const char* name;
    int symbology;
    const char* data;
    const char* expected;
    bool after_end;  // the cut side: after the end pattern, or before the start
    int space_modules;
    int dark_modules;
    bool reads_narrow;
    bool reads_at_label_edges;
  };
  const Case cases[] = {
      {"EAN-13, three modules before", BARCODE_EANX, "400638133393", "4006381333931", false, 3,
       14, true, true},
      {"EAN-13, two modules before", BARCODE_EANX, "400638133393", "4006381333931", false, 2, 14,
       false, true},
      {"EAN-13, two modules before, edge of 9", BARCODE_EANX, "400638133393", "4006381333931",
       false, 2, 9, false, true},
      // As wide as two bars of 4 blurred together across their space.
      {"EAN-13, two modules before, edge of 8", BARCODE_EANX, "400638133393", "4006381333931",
       false, 2, 8, false, false},
      {"EAN-13, one module before", BARCODE_EANX, "400638133393", "4006381333931", false, 1, 14,
       false, true},
      {"EAN-13, one module before, edge of 8", BARCODE_EANX, "400638133393", "4006381333931",
       false, 1, 8, false, false},
      {"UPC-A, one module before", BARCODE_UPCA, "01234567890", "012345678905", false, 1, 14,
       false, true},
      {"EAN-8, two modules before", BARCODE_EANX, "1234567", "12345670", false, 2, 14, false,
       true},
      {"UPC-A, two modules before", BARCODE_UPCA, "01234567890", "012345678905", false, 2, 14,
       false, true},
      {"UPC-E, two modules before", BARCODE_UPCE, "0123456", "01234565", false, 2, 14, false,
       true},
      {"EAN-13, two modules after", BARCODE_EANX, "400638133393", "4006381333931", true, 2, 14,
       true, true},
      {"EAN-13, one module after", BARCODE_EANX, "400638133393", "4006381333931", true, 1, 14,
       false, true},
      {"EAN-13, one module after, edge of 9", BARCODE_EANX, "400638133393", "4006381333931",
       true, 1, 9, false, true},
      {"EAN-13, one module after, edge of 8", BARCODE_EANX, "400638133393", "4006381333931",
       true, 1, 8, false, false},
      {"EAN-8, one module after", BARCODE_EANX, "1234567", "12345670", true, 1, 14, false, true},
      {"UPC-A, one module after", BARCODE_UPCA, "01234567890", "012345678905", true, 1, 14,
       false, true},
      {"UPC-E, one module after", BARCODE_UPCE, "0123456", "01234565", true, 1, 14, false,
       true},
  };
  const int scale = 3;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const ImageRow full = RowFromZint(test.symbology, test.data, scale, 10);
    ASSERT_EQ(ReadUpcEan(full).text, test.expected);
    // Light, the label's dark ground and the cut space on the cut side;
    // the full quiet zone on the other.
    const std::vector<int> edge = {10 * scale, test.dark_modules * scale,
                                   test.space_modules * scale};
    std::vector<int> widths;
    if (test.after_end) {
      widths.assign(full.rle.begin(), full.rle.end() - 1);
      widths.insert(widths.end(), edge.rbegin(), edge.rend());
    } else {
      widths = edge;
      widths.insert(widths.end(), full.rle.begin() + 1, full.rle.end());
    }
    const ImageRow cut = RowFromWidths(widths);
    Candidate narrow;
    UpcEanReader::DecodeRow(cut, &narrow, /*narrow_end_quiet_zone=*/true);
    EXPECT_EQ(narrow.text, test.reads_narrow ? test.expected : "");
    Candidate at_edges;
    UpcEanReader::DecodeRow(cut, &at_edges, /*narrow_end_quiet_zone=*/false,
                            /*label_edges=*/true);
    EXPECT_EQ(at_edges.text, test.reads_at_label_edges ? test.expected : "");
  }
}

// Digits are matched by their own proportions, so a digit drawn two or four
// times too wide still matches its pattern: such a row ran off the symbol
// and is refused. A steady change of module width across the symbol, as in
// a photo taken at an angle, is not.
// Lines of blurred, noisy symbols at about 1.5 pixels a module whose bars
// have grown (or shrunk) by a fraction of a module: the run widths match
// other digits (1 for 7, 2 for 8 and more) in ways that pass the check digit.
// Corrected for the spread their own guards show, the digits fit another
// reading clearly better, so the line reads nothing.
TEST(UpcEanReaderTest, ReadingsThatInkSpreadExplainsReadNothing) {
  const struct {
    const char* symbol;
    const char* misread;
    std::vector<int> runs;
  } cases[] = {
      {"5005112772888", "5005712172828",
       {19, 2, 1, 3, 4, 4, 1, 2, 2, 2, 3, 6, 1, 6, 3, 2, 3, 5, 2, 3, 3, 4, 3, 3, 3, 5, 1, 4, 2, 2, 1,
        3, 1, 3, 5, 3, 3, 3, 5, 3, 4, 4, 2, 5, 3, 3, 3, 3, 6, 3, 3, 3, 5, 3, 4, 3, 6, 3, 2, 3, 19}},
      {"4231147561888", "1245147561888",
       {12, 2, 1, 2, 3, 2, 3, 4, 1, 2, 6, 3, 2, 4, 3, 2, 3, 4, 3, 2, 4, 5, 2, 2, 3, 2, 5, 2, 1, 3, 1,
        2, 2, 2, 3, 6, 1, 2, 2, 2, 7, 4, 3, 4, 2, 2, 3, 3, 5, 2, 4, 2, 5, 2, 4, 2, 5, 3, 1, 3, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.misread);
    EXPECT_EQ(ReadUpcEan(RowFromWidths(c.runs)).text, "");
    // The symbol itself, printed cleanly, reads.
    const std::string digits = std::string(c.symbol).substr(0, 12);
    EXPECT_EQ(ReadUpcEan(RowFromZint(BARCODE_EANX, digits)).text, c.symbol);
  }
}

TEST(UpcEanReaderTest, DigitsOutOfScaleWithTheSymbolReadNothing) {
  struct Case {
    const char* name;
    int symbology;
    std::string data;
    int stretched_run;  // first run of the stretched digit, 0 for none
    int factor;
    std::string expected;
  };
  // Runs counted from the row's first (white) run: the start guard is at 1.
  const Case cases[] = {
      {"EAN-13 as printed", BARCODE_EANX, "400638133393", 0, 1, "4006381333931"},
      {"EAN-13 last digit twice as wide", BARCODE_EANX, "400638133393", 1 + 52, 2, ""},
      {"EAN-13 first digit four times as wide", BARCODE_EANX, "400638133393", 1 + 3, 4, ""},
      {"EAN-8 first digit twice as wide", BARCODE_EANX, "9638507", 1 + 3, 2, ""},
      {"UPC-E last digit three times as wide", BARCODE_UPCE, "0123456", 1 + 23, 3, ""},
  };
  for (const Case& c : cases) {
    const ImageRow row = RowFromZint(c.symbology, c.data, 2, 10);
    std::vector<int> widths(row.rle.begin(), row.rle.end());
    if (c.stretched_run > 0) {
      for (int r = c.stretched_run; r < c.stretched_run + 4; ++r) widths[r] *= c.factor;
    }
    EXPECT_EQ(ReadUpcEan(RowFromWidths(widths)).text, c.expected) << c.name;
  }
  // Module widths growing steadily from 2 to 4 pixels across the symbol.
  const ImageRow flat = RowFromZint(BARCODE_EANX, "400638133393", 8, 10);
  std::vector<int> widths;
  const int n = static_cast<int>(flat.rle.size());
  for (int r = 0; r < n; ++r) widths.push_back(flat.rle[r] * (4 * n + 4 * r) / (16 * n));
  EXPECT_EQ(ReadUpcEan(RowFromWidths(widths)).text, "4006381333931");
}

// The runs of a zint symbol sampled at a fractional `scale` of pixels per
// module from `offset` pixels on, each bar's edges moved out by `spread`
// pixels (ink spread; blur thresholded low), edges rounded to whole pixels,
// between quiet zones of 30 pixels.
ImageRow SampledZintRow(int symbology, const std::string& data, double scale, double offset,
                        double spread) {
  absl::StatusOr<testing::ModuleMatrix> modules = testing::EncodeZint(symbology, data);
  EXPECT_TRUE(modules.ok()) << modules.status();
  if (!modules.ok()) return ImageRow();
  constexpr int kQuiet = 30;
  std::vector<int> widths;
  int position = 0;
  for (int c = 0; c < modules->columns; ++c) {
    if (!modules->Get(c, 0) || (c > 0 && modules->Get(c - 1, 0))) continue;
    int end = c;
    while (end < modules->columns && modules->Get(end, 0)) ++end;
    const int left = static_cast<int>(std::lround(kQuiet + offset + c * scale - spread));
    const int right = static_cast<int>(std::lround(kQuiet + offset + end * scale + spread));
    widths.push_back(left - position);
    widths.push_back(right - left);
    position = right;
  }
  widths.push_back(kQuiet);
  return RowFromWidths(widths);
}

// A symbol's row sampled as SampledZintRow samples it, which the EAN/UPC
// reader once read as `misread`.
struct SampledMisread {
  const char* text;
  double scale;
  double offset;
  double spread;
  const char* misread;

  ImageRow Row(int symbology) const {
    return SampledZintRow(symbology, text, scale, offset, spread);
  }
  std::string Trace() const {
    return (::testing::Message() << text << " at " << scale << " px a module, read as "
                                 << misread)
        .GetString();
  }
};

// Four characters of Code 39 make 59 runs, as many as an EAN-13. Sampled at
// some scales, narrow elements round to two or three pixels and wide ones to
// five to seven; some lines then match thirteen digits' patterns and their
// check digit (seen on a photographed label with a narrow quiet zone), with
// narrow and wide elements among the guards' runs, which span half as much
// again as the symbol's modules. An EAN-13 sampled alike still reads.
TEST(UpcEanReaderTest, GuardsOutOfScaleWithTheSymbolReadNothing) {
  const SampledMisread cases[] = {
      {"HELO", 2.84, 0.3, 0.0, "9802045050924"}, {"C3PO", 2.42, 0.9, 0.0, "4791028279924"},
      {"C3PO", 2.72, 0.3, 0.0, "881080110984"},  {"M4N5", 3.44, 0.9, 0.0, "8707110559085"},
      {"LOT1", 1.84, 0.3, 0.1, "5714475409194"}, {"SN88", 3.32, 0.5, -0.1, "717517709424"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Trace());
    const ImageRow code39 = c.Row(BARCODE_CODE39);
    ASSERT_EQ(code39.rle.size(), 61u);
    EXPECT_EQ(ReadUpcEan(code39).text, "");
    EXPECT_EQ(ReadRow<Code39Reader>(code39).text, c.text);
    EXPECT_EQ(ReadUpcEan(SampledZintRow(BARCODE_EANX, "400638133393", c.scale, c.offset,
                                        c.spread))
                  .text,
              "4006381333931");
  }
}

// A line across a Code 128 finds an EAN start guard after one of its
// four-module spaces, and now and then its characters' runs match the digits
// and the check digit up to a stop guard (seen on a photographed label with
// almost no quiet zone). Beyond that space lie the runs of a symbol at the
// guard's module, not a ground: no start there. An EAN-13 whose narrow quiet
// zone lies beside a ground (a narrow dark run and light, or print farther
// off) still reads.
TEST(UpcEanReaderTest, AStartAfterASpaceInsideAnotherSymbolReadsNothing) {
  const SampledMisread cases[] = {
      {"c\\zkh-@e", 3.30, 0.1, -0.2, "4897587214311"},
      {"chna1Z`3JZ", 3.20, 0.1, 0.2, "251704022441"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Trace());
    const ImageRow code128 = c.Row(BARCODE_CODE128);
    EXPECT_EQ(ReadUpcEan(code128).text, "");
    EXPECT_EQ(ReadRow<Code128Reader>(code128).text, c.text);
  }
  constexpr int kScale = 3;
  const ImageRow ean13 = RowFromZint(BARCODE_EANX, "400638133393", kScale, 0);
  const std::vector<int> grounds[] = {
      {20 * kScale, kScale},                                    // a narrow dark run, then light
      {10 * kScale, kScale, 8 * kScale, 2 * kScale, 8 * kScale, kScale},  // print farther off
  };
  for (const std::vector<int>& ground : grounds) {
    std::vector<int> widths = ground;
    widths.push_back(3 * kScale);
    widths.insert(widths.end(), ean13.rle.begin() + 1, ean13.rle.end());
    widths.push_back(10 * kScale);
    EXPECT_EQ(ReadUpcEan(RowFromWidths(widths)).text, "4006381333931");
  }
}

// --- Code 128 ---

// A row of Code 128 values (start, data..., check, stop) at 2 px per module.
ImageRow Code128Row(const std::vector<int>& values, int quiet_before = 20,
                    int quiet_after = 20) {
  std::vector<int> widths = {quiet_before};
  for (int value : values) {
    for (int w : kCode128Patterns[value]) widths.push_back(2 * w);
  }
  if (!values.empty() && values.back() == 106) widths.push_back(4);  // final stop bar
  if (quiet_after > 0) widths.push_back(quiet_after);
  return RowFromWidths(widths);
}

TEST(Code128ReaderTest, CheckCodeAndCodeSets) {
  // START B, A, B, check 102 (which reads as FNC1 and is cut off), STOP.
  EXPECT_EQ(ReadRow<Code128Reader>(Code128Row({104, 33, 34, 102, 106})).text, "AB");
  // START C, 12, 34, check (105 + 12 + 68) mod 103 = 82.
  EXPECT_EQ(ReadRow<Code128Reader>(Code128Row({105, 12, 34, 82, 106})).text, "1234");
  // FNC1 first gives the symbology identifier, later the group separator:
  // START C, FNC1, 12, FNC1, 34: check (105 + 102 + 24 + 306 + 136) % 103.
  EXPECT_EQ(ReadRow<Code128Reader>(Code128Row({105, 102, 12, 102, 34, 55, 106})).text,
            "]C112\x1D" "34");
  // SHIFT in set B reads one character in set A: START B, 'a' (65), SHIFT,
  // 65 (0x01 in set A), 'b' (66) again in set B.
  const int check = (104 + 65 * 1 + 98 * 2 + 65 * 3 + 66 * 4) % 103;
  EXPECT_EQ(ReadRow<Code128Reader>(Code128Row({104, 65, 98, 65, 66, check, 106})).text,
            "a\x01" "b");
}

// Start, data and stop values with the modulo-103 check value put in.
std::vector<int> WithCheck(std::vector<int> values) {
  int sum = values[0];
  for (size_t i = 1; i < values.size(); ++i) sum += values[i] * static_cast<int>(i);
  values.push_back(sum % 103);
  values.push_back(106);
  return values;
}

// Characters 128 to 255 ride on FNC4 (value 100 in set B, 101 in set A):
// one FNC4 raises the next character, two latch until two more, and a
// single FNC4 inside the latch lowers one character. They come out as UTF-8.
TEST(Code128ReaderTest, ExtendedCharactersThroughFnc4) {
  // As zint encodes them (UTF-8 in, ISO-8859-1 in the symbol).
  testing::ZintOptions unicode;
  unicode.input_mode = UNICODE_MODE;
  for (const std::string text :
       {"\xC3\xB3\xC3\xB3\xC3\xB3\xC3\xB3" "1234", "a\xC3\xA9" "1",
        "\xC3\x80\xC3\x81\xC3\x82\xC3\x83\xC3\x84\xC3\x85\xC3\x86 x",
        "Ab\xC3\xBF\xC3\xBF\xC3\xBF" "Cd\xC2\xA0" "99887766"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ReadRow<Code128Reader>(RowFromZint(BARCODE_CODE128, text, 2, 10, unicode)).text,
              text);
  }
  // START B, FNC4, FNC4, 'a', FNC4, 'b', 'c', FNC4, FNC4, 'd'.
  EXPECT_EQ(ReadRow<Code128Reader>(
                Code128Row(WithCheck({104, 100, 100, 65, 100, 66, 67, 100, 100, 68})))
                .text,
            "\xC3\xA1" "b\xC3\xA3" "d");
  // START A, FNC4, 'A', 'B': set A's FNC4 is 101.
  EXPECT_EQ(ReadRow<Code128Reader>(Code128Row(WithCheck({103, 101, 33, 34}))).text,
            "\xC3\x81" "B");
  // One extended character is one character, short of the default minimum.
  EXPECT_EQ(ReadRow<Code128Reader>(Code128Row(WithCheck({104, 100, 65}))).text, "");
  RecognitionOptions one;
  one.oned_recognition_options.code128_min_code_length = 1;
  EXPECT_EQ(ReadRow<Code128Reader>(Code128Row(WithCheck({104, 100, 65})), one).text,
            "\xC3\xA1");
}

TEST(Code128ReaderTest, Rejections) {
  RecognitionOptions options;
  // A wrong check code.
  EXPECT_EQ(ReadRow<Code128Reader>(Code128Row({105, 12, 34, 81, 106})).text, "");
  // One character is below the default minimum length...
  const ImageRow one = Code128Row({104, 33, (104 + 33) % 103, 106, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(ReadRow<Code128Reader>(one).text, "");
  // ... but accepted with a minimum of 1.
  options.oned_recognition_options.code128_min_code_length = 1;
  EXPECT_EQ(ReadRow<Code128Reader>(Code128Row({104, 33, (104 + 33) % 103, 106}), options).text,
            "A");
  // STOP right after START is no code, even with no minimum length.
  options.oned_recognition_options.code128_min_code_length = 0;
  EXPECT_EQ(ReadRow<Code128Reader>(Code128Row({104, 106, 104, 106}), options).text, "");
}

TEST(Code128ReaderTest, FailedSymbolResumesTheStartSearch) {
  const std::vector<int> good = {105, 12, 34, 82, 106};
  struct Case {
    const char* name;
    std::vector<int> first;
  };
  const Case cases[] = {
      {"wrong check code", {105, 12, 34, 81, 106}},
      {"start code inside the data", {104, 33, 103, 34, 0, 106}},
      {"stop right after the start", {104, 106}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Alone, the broken symbol reads nothing.
    EXPECT_EQ(ReadRow<Code128Reader>(Code128Row(test.first)).text, "");
    // A sound symbol after it on the same row is still found.
    const ImageRow first = Code128Row(test.first);
    std::vector<int> widths(first.rle.begin(), first.rle.end());
    const ImageRow second = Code128Row(good);
    widths.insert(widths.end(), second.rle.begin() + 1, second.rle.end());
    const Read read = ReadRow<Code128Reader>(RowFromWidths(widths));
    EXPECT_EQ(read.text, "1234");
    ASSERT_FALSE(read.points.empty());
    EXPECT_EQ(read.points[0].x, static_cast<float>(first.rle_position.back() + first.rle.back()));
  }
}

TEST(Code128ReaderTest, TrailingQuietZone) {
  const std::vector<int> values = {105, 12, 34, 82, 106};
  // The stop ends the row: no quiet zone needed, and no run is read past it.
  EXPECT_EQ(ReadRow<Code128Reader>(Code128Row(values, 20, 0)).text, "1234");
  // A narrow space then another bar: rejected.
  ImageRow narrow = Code128Row(values, 20, 0);
  std::vector<int> widths(narrow.rle.begin(), narrow.rle.end());
  widths.push_back(4);
  widths.push_back(2);
  widths.push_back(20);
  EXPECT_EQ(ReadRow<Code128Reader>(RowFromWidths(widths)).text, "");
  // A wide space then another bar: accepted.
  widths[widths.size() - 3] = 14;
  EXPECT_EQ(ReadRow<Code128Reader>(RowFromWidths(widths)).text, "1234");
}

// A symbol's runs (bar first) between quiet zones of `before` and `after`
// modules of `module` pixels, with a dark run of `edge` pixels and light
// beyond each (by default a label's edges on a dark ground).
ImageRow OnLabel(const std::vector<int>& symbol, int module, int before, int after,
                 int edge = 40) {
  std::vector<int> widths = {30, edge, module * before};
  widths.insert(widths.end(), symbol.begin(), symbol.end());
  widths.insert(widths.end(), {module * after, edge, 30});
  return RowFromWidths(widths);
}

// Quiet zones of a given number of modules before the start and after the
// stop, with dark runs of `edge` modules beyond them: by default half the
// start's or stop's width is asked. Narrow quiet zones need only be wider
// than any space inside a symbol, which at most 4 modules never are; or,
// at a label's edge on a dark ground (a dark run wider than any bar), one
// module.
TEST(Code128ReaderTest, NarrowQuietZones) {
  // START C, 81 01 05 43 21, check, STOP.
  const std::vector<int> values = WithCheck({105, 81, 1, 5, 43, 21});
  struct Case {
    int before;
    int after;
    bool narrow;
    bool read;
    // The dark run beyond each quiet zone: a bar of another symbol or
    // print (up to 4 modules), or a dark ground.
    int edge = 3;
  };
  const Case cases[] = {
      {10, 10, false, true}, {10, 10, true, true},  {8, 8, false, true},
      {5, 10, false, false}, {10, 5, false, false}, {5, 5, false, false},
      {5, 5, true, true},    {4, 10, true, false},  {10, 4, true, false},
      // A label cut close around the symbol on a dark ground.
      {4, 10, true, true, 14}, {10, 4, true, true, 14}, {2, 2, true, true, 14},
      {2, 3, true, true, 9},   {2, 2, false, false, 14}, {1, 10, true, true, 14},
      {10, 1, true, true, 14}, {1, 1, true, true, 9},   {1, 1, false, false, 14},
      {1, 1, true, false, 8},  {3, 3, true, false, 8},  {3, 3, true, false, 6},
  };
  constexpr int kScale = 3;
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.before << " modules before, " << test.after
                                      << " after, narrow " << test.narrow << ", edge "
                                      << test.edge);
    std::vector<int> runs;
    for (int value : values) {
      for (int w : kCode128Patterns[value]) runs.push_back(kScale * w);
    }
    runs.push_back(2 * kScale);  // the stop's final bar
    RecognitionOptions options;
    options.oned_recognition_options.code128_narrow_quiet_zones = test.narrow;
    EXPECT_EQ(ReadRow<Code128Reader>(
                  OnLabel(runs, kScale, test.before, test.after, kScale * test.edge), options)
                  .text,
              test.read ? "8101054321" : "");
  }
}

TEST(Code128ReaderTest, StopWithoutItsFinalBarAtRowEnd) {
  // The row ends inside the stop character: the runs that would follow are
  // missing, which means the row ends there.
  std::vector<int> widths = {20};
  for (int value : {105, 12, 34, 82, 106}) {
    for (int w : kCode128Patterns[value]) widths.push_back(2 * w);
  }
  EXPECT_EQ(ReadRow<Code128Reader>(RowFromWidths(widths)).text, "1234");
}

// --- Code 39 and Code 93 ---

TEST(Code39ReaderTest, CheckDigitAndExtendedMode) {
  RecognitionOptions options;
  options.oned_recognition_options.code39_use_check_digit = true;
  EXPECT_EQ(ReadRow<Code39Reader>(RowFromZint(BARCODE_CODE39, "ABCX"), options).text, "ABC");
  EXPECT_EQ(ReadRow<Code39Reader>(RowFromZint(BARCODE_CODE39, "ABCY"), options).text, "");
  // '$' counts 39: (39 + 1 + 10) mod 43 = 7.
  EXPECT_EQ(ReadRow<Code39Reader>(RowFromZint(BARCODE_CODE39, "$1A7"), options).text, "$1A");
  testing::ZintOptions with_check;
  with_check.option_2 = 1;
  EXPECT_EQ(ReadRow<Code39Reader>(RowFromZint(BARCODE_CODE39, "HELLO 39", 2, 10, with_check),
                                  options).text,
            "HELLO 39");

  RecognitionOptions extended;
  extended.oned_recognition_options.code39_use_extended_mode = true;
  EXPECT_EQ(ReadRow<Code39Reader>(RowFromZint(BARCODE_EXCODE39, "hello"), extended).text,
            "hello");
  EXPECT_EQ(ReadRow<Code39Reader>(RowFromZint(BARCODE_CODE39, "AB%9"), extended).text, "");
}

TEST(Code39ReaderTest, DecodeExtended) {
  EXPECT_EQ(Code39Reader::DecodeExtended("+H+E+L+L+O"), "hello");
  EXPECT_EQ(Code39Reader::DecodeExtended("%U"), std::string(1, '\0'));
  EXPECT_EQ(Code39Reader::DecodeExtended("A$"), "");
  EXPECT_EQ(Code39Reader::DecodeExtended("%9"), "");
  EXPECT_EQ(Code39Reader::DecodeExtended("$A%A%F%K%P%V%W%Z/A/Z"),
            "\x01\x1B;[{@`\x7F!:");
}

// The gap after character `after` (the start character 0) widened or
// narrowed to `gap` pixels, and the text `Reader` must then read.
struct GapCase {
  size_t after;
  int gap;
  const char* text;
};

// `row` read with each case's gap, where every character takes
// `runs_per_character` runs after the quiet zone (run 0), its gap last.
template <typename Reader>
void ExpectReadsWithGaps(const ImageRow& row, size_t runs_per_character,
                         std::span<const GapCase> cases) {
  for (const GapCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "gap of " << c.gap << " after character " << c.after);
    std::vector<int> widths(row.rle.begin(), row.rle.end());
    widths[runs_per_character * (c.after + 1)] = c.gap;
    EXPECT_EQ(ReadRow<Reader>(RowFromWidths(widths)).text, c.text);
  }
}

// A blob the colour of the label over the lower part of the bars of
// ".1RZ66VMMX", across its sixth to eighth characters: a line through it
// sees one light run from the gap after the fifth character to the gap
// after the eighth, and read ".1RZ6MX", the characters on either side
// joined. A gap between characters as wide as a character ends the symbol;
// a few narrow spaces are still a gap.
TEST(Code39ReaderTest, AGapAsWideAsACharacterEndsTheSymbol) {
  // Two pixels a module: a character is 24 to 26 pixels wide.
  const ImageRow row = RowFromZint(BARCODE_CODE39, ".1RZ66VMMX", 2, 10);
  ASSERT_EQ(ReadRow<Code39Reader>(row).text, ".1RZ66VMMX");
  // Run 0 is the quiet zone; character k (the start character 0) takes runs
  // 10k+1 to 10k+9, then its gap.
  std::vector<int> covered(row.rle.begin(), row.rle.begin() + 60);
  covered.push_back(OnedHelper::Width(row, 60, 90));
  covered.insert(covered.end(), row.rle.begin() + 91, row.rle.end());
  EXPECT_EQ(ReadRow<Code39Reader>(RowFromWidths(covered)).text, "");
  const GapCase cases[] = {
      {0, 6, ".1RZ66VMMX"},  // three narrow spaces: still one symbol
      {5, 8, ".1RZ66VMMX"},
      {0, 40, ""},
      {8, 30, ""},
  };
  ExpectReadsWithGaps<Code39Reader>(row, 10, cases);
}

TEST(Code39ReaderTest, StartNeedsQuietZone) {
  const ImageRow row = RowFromZint(BARCODE_CODE39, "CODE39");
  std::vector<int> widths = {20, 2, 2};  // a bar close before the start
  widths.insert(widths.end(), row.rle.begin() + 1, row.rle.end());
  EXPECT_EQ(ReadRow<Code39Reader>(RowFromWidths(widths)).text, "");
}

// Quiet zones of a given number of modules before the start and after the
// stop, with dark runs of `edge` modules beyond them: by default half the
// start's or stop's width is asked (6.5 modules at zint's 2:1 ratio);
// narrow quiet zones need only be wider than one and a half wide elements;
// or, at a label's edge on a dark ground (a dark run wider than any bar or
// two wide bars run together), one module.
TEST(Code39ReaderTest, NarrowQuietZones) {
  const ImageRow symbol = RowFromZint(BARCODE_CODE39, "LOT-42.A", /*scale=*/3, /*quiet=*/0);
  struct Case {
    int before;
    int after;
    bool narrow;
    bool read;
    // The dark run beyond each quiet zone: a bar of other print (up to 3
    // modules), or a dark ground.
    int edge = 3;
  };
  const Case cases[] = {
      {10, 10, false, true}, {7, 7, false, true},  {6, 10, false, false},
      {10, 6, false, false}, {10, 10, true, true}, {4, 4, true, true},
      {3, 10, true, false},  {10, 3, true, false},
      // A label cut close around the symbol on a dark ground.
      {3, 10, true, true, 14}, {10, 3, true, true, 14}, {2, 2, true, true, 14},
      {2, 3, true, true, 9},   {2, 2, false, false, 14}, {1, 10, true, true, 14},
      {10, 1, true, true, 14}, {1, 1, true, true, 9},   {1, 1, false, false, 14},
      {1, 1, true, false, 8},  {3, 3, true, false, 8},  {2, 2, true, false, 7},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.before << " modules before, " << test.after
                                      << " after, narrow " << test.narrow << ", edge "
                                      << test.edge);
    const std::vector<int> runs(symbol.rle.begin() + 1, symbol.rle.end());
    RecognitionOptions options;
    options.oned_recognition_options.code39_narrow_quiet_zones = test.narrow;
    EXPECT_EQ(ReadRow<Code39Reader>(OnLabel(runs, 3, test.before, test.after, 3 * test.edge),
                                    options)
                  .text,
              test.read ? "LOT-42.A" : "");
  }
}

TEST(Code93ReaderTest, ChecksumsAndExtension) {
  EXPECT_TRUE(Code93Reader::CheckChecksums("TEST93+6"));
  EXPECT_FALSE(Code93Reader::CheckChecksums("TEST93+7"));
  EXPECT_FALSE(Code93Reader::CheckChecksums("T"));
  std::string out = "untouched";
  EXPECT_TRUE(Code93Reader::DecodeExtended("bA", &out));
  EXPECT_EQ(out, "\x1B");
  EXPECT_TRUE(Code93Reader::DecodeExtended("bK", &out));
  EXPECT_EQ(out, "[");
  EXPECT_TRUE(Code93Reader::DecodeExtended("dA", &out));
  EXPECT_EQ(out, "a");
  out = "untouched";
  EXPECT_FALSE(Code93Reader::DecodeExtended("Ab", &out));
  EXPECT_EQ(out, "untouched");
}

TEST(Code93ReaderTest, WrongCheckOrMissingTerminationBar) {
  ImageRow row = RowFromZint(BARCODE_CODE93, "TEST93", 2, 0);
  ASSERT_EQ(ReadRow<Code93Reader>(row).text, "TEST93");
  // Without the termination bar.
  std::vector<int> widths(row.rle.begin(), row.rle.end());
  widths.pop_back();
  EXPECT_EQ(ReadRow<Code93Reader>(RowFromWidths(widths)).text, "");
}

// The space before the start: half the width of the start and the bar
// after it (five and a half modules here) is asked; with label edges, a module reads where a
// dark run wider than 8 modules lies beyond it (a label cut close around
// the symbol on a dark ground), not beside a bar of other print.
TEST(Code93ReaderTest, LabelEdgeBeforeStart) {
  const ImageRow symbol = RowFromZint(BARCODE_CODE93, "TEST93", /*scale=*/3, /*quiet=*/0);
  const std::vector<int> runs(symbol.rle.begin() + 1, symbol.rle.end());
  struct Case {
    int before;
    int edge;
    bool label_edges;
    bool read;
  };
  const Case cases[] = {
      {10, 14, false, true}, {6, 14, false, true}, {5, 14, false, false},
      {4, 14, true, true},   {1, 14, true, true},  {1, 9, true, true},
      {1, 14, false, false}, {1, 8, true, false},  {2, 4, true, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.before << " modules before, edge " << test.edge
                                      << ", label edges " << test.label_edges);
    RecognitionOptions options;
    options.oned_recognition_options.code93_label_edges = test.label_edges;
    EXPECT_EQ(ReadRow<Code93Reader>(OnLabel(runs, 3, test.before, 10, 3 * test.edge), options)
                  .text,
              test.read ? "TEST93" : "");
  }
}

// --- Codabar and ITF ---

TEST(CodabarReaderTest, LengthsAndProportions) {
  EXPECT_EQ(ReadRow<CodabarReader>(RowFromZint(BARCODE_CODABAR, "A12B")).text, "");
  RecognitionOptions short_codes;
  short_codes.oned_recognition_options.codabar_min_code_length = 4;
  EXPECT_EQ(ReadRow<CodabarReader>(RowFromZint(BARCODE_CODABAR, "A12B"), short_codes).text,
            "A12B");
  // Wide bars five times the narrow ones are no character.
  ImageRow row = RowFromZint(BARCODE_CODABAR, "A40156B", 2, 10);
  std::vector<int> widths(row.rle.begin(), row.rle.end());
  for (size_t k = 9; k < 16; ++k) {
    if (widths[k] > 2) widths[k] = 10;
  }
  EXPECT_EQ(ReadRow<CodabarReader>(RowFromWidths(widths)).text, "");
}

TEST(CodabarReaderTest, AGapAsWideAsACharacterEndsTheSymbol) {
  // Two pixels a module: a character is 24 to 26 pixels wide.
  const ImageRow row = RowFromZint(BARCODE_CODABAR, "A306928A", 2, 10);
  ASSERT_EQ(ReadRow<CodabarReader>(row).text, "A306928A");
  const GapCase cases[] = {
      {0, 6, "A306928A"},  // three narrow spaces: still one symbol
      {3, 8, "A306928A"},
      {0, 40, ""},  // something over the bars after the start character
      {3, 30, ""},
      {6, 60, ""},
  };
  // Character k takes runs 8k+1 to 8k+7, then its gap.
  ExpectReadsWithGaps<CodabarReader>(row, 8, cases);
}

// Quiet zones of a given number of modules before the start and after the
// stop, with dark runs of `edge` modules beyond them: by default half the
// character's width and its gap is asked (5.5 modules at zint's 2:1
// ratio); narrow quiet zones need only be wider than the widest element,
// at the 2:1 ratio and at 3:1 with bars thinned by a pixel (ink that
// spreads less than the print's model), as a small label in a camera frame;
// or, at a label's edge on a dark ground (a dark run wider than any bar or
// two wide bars run together), one module.
TEST(CodabarReaderTest, NarrowQuietZones) {
  const ImageRow symbol = RowFromZint(BARCODE_CODABAR, "A3419500A", /*scale=*/3, /*quiet=*/0);
  struct Case {
    int ratio;
    int before;
    int after;
    bool narrow;
    bool read;
    // The dark run beyond each quiet zone: a bar of other print (up to 3
    // modules), or a dark ground.
    int edge = 3;
  };
  const Case cases[] = {
      {2, 10, 10, false, true}, {2, 6, 6, false, true}, {2, 5, 10, false, false},
      {2, 10, 5, false, false}, {2, 10, 10, true, true}, {2, 3, 3, true, true},
      {2, 2, 10, true, false},  {2, 10, 2, true, false}, {3, 4, 4, false, false},
      {3, 4, 4, true, true},    {3, 3, 10, true, false}, {3, 10, 3, true, false},
      // A label cut close around the symbol on a dark ground.
      {2, 2, 10, true, true, 14}, {2, 10, 2, true, true, 14}, {2, 2, 2, true, true, 14},
      {2, 2, 3, true, true, 9},   {3, 2, 2, true, true, 14},  {2, 2, 2, false, false, 14},
      {2, 1, 10, true, true, 14}, {2, 10, 1, true, true, 14}, {2, 1, 1, true, true, 9},
      {3, 1, 1, true, true, 14},  {2, 1, 1, false, false, 14}, {2, 1, 1, true, false, 8},
      {2, 2, 2, true, false, 8},  {2, 2, 2, true, false, 7},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << "ratio " << test.ratio << ", " << test.before
                                      << " modules before, " << test.after << " after, narrow "
                                      << test.narrow << ", edge " << test.edge);
    std::vector<int> runs;
    for (size_t k = 1; k < symbol.rle.size(); ++k) {
      int width = symbol.rle[k];
      if (test.ratio == 3 && width == 6) width = 9;
      // Runs 1, 3, ... are bars.
      if (test.ratio == 3 && k % 2 == 1) width -= 1;
      if (test.ratio == 3 && k % 2 == 0) width += 1;
      runs.push_back(width);
    }
    // libzint ends the symbol with its last character's gap: the quiet
    // zone takes it in.
    runs.pop_back();
    RecognitionOptions options;
    options.oned_recognition_options.codabar_narrow_quiet_zones = test.narrow;
    EXPECT_EQ(ReadRow<CodabarReader>(OnLabel(runs, 3, test.before, test.after, 3 * test.edge),
                                     options)
                  .text,
              test.read ? "A3419500A" : "");
  }
}

TEST(ItfReaderTest, EndSearchAndQuietZone) {
  EXPECT_EQ(ReadRow<ItfReader>(RowFromZint(BARCODE_C25INTER, "1234")).text, "");
  // Other bars after the symbol: the end is found by stepping back.
  ImageRow row = RowFromZint(BARCODE_C25INTER, "123456", 2, 10);
  std::vector<int> widths(row.rle.begin(), row.rle.end());
  for (int extra = 0; extra < 7; ++extra) {
    widths.push_back(2);
    widths.push_back(2);
  }
  widths.push_back(20);
  EXPECT_EQ(ReadRow<ItfReader>(RowFromWidths(widths)).text, "123456");
  // A narrow space after the end pattern, not ending the row: rejected.
  widths.assign(row.rle.begin(), row.rle.end());
  widths.back() = 4;
  widths.push_back(2);
  widths.push_back(20);
  EXPECT_EQ(ReadRow<ItfReader>(RowFromWidths(widths)).text, "");
}

// A grille before the symbol: narrow bars in groups of different lengths
// between wide gaps put a start candidate at every alignment with the digit
// pairs, each failing, before the symbol's own start, which shares its end
// search with the grille's candidates of the same alignment.
TEST(ItfReaderTest, ReadsAfterAGrilleOfStartCandidates) {
  const ImageRow symbol = RowFromZint(BARCODE_C25INTER, "123456", 2, 10);
  for (const int groups : {1, 4, 11, 40}) {
    SCOPED_TRACE(groups);
    std::vector<int> widths = {20};
    for (int g = 0; g < groups; ++g) {
      for (int bar = 0; bar < 3 + g % 5; ++bar) {
        widths.push_back(2);
        widths.push_back(2);
      }
      widths.back() = 20;
    }
    widths.insert(widths.end(), symbol.rle.begin() + 1, symbol.rle.end());
    EXPECT_EQ(ReadRow<ItfReader>(RowFromWidths(widths)).text, "123456");
  }
}

// The runs of a zint symbol whose modules change steadily from
// `first_module` pixels at its start to `last_module` at its end, as on a
// label turned away from the camera, edges rounded to whole pixels, between
// quiet zones of 30 pixels.
ImageRow TurnedZintRow(int symbology, const std::string& data, double first_module,
                       double last_module) {
  absl::StatusOr<testing::ModuleMatrix> modules = testing::EncodeZint(symbology, data);
  EXPECT_TRUE(modules.ok()) << modules.status();
  if (!modules.ok()) return ImageRow();
  constexpr int kQuiet = 30;
  const double growth = (last_module - first_module) / (2.0 * modules->columns);
  const auto edge = [&](int c) {
    return static_cast<int>(std::lround(kQuiet + c * first_module + growth * c * c));
  };
  std::vector<int> widths = {kQuiet};
  for (int c = 1; c <= modules->columns; ++c) {
    if (c < modules->columns && modules->Get(c, 0) == modules->Get(c - 1, 0)) continue;
    widths.push_back(0);
  }
  // Each run from the edge where it starts to the next edge.
  int run = 1;
  for (int c = 1; c <= modules->columns; ++c) {
    if (c < modules->columns && modules->Get(c, 0) == modules->Get(c - 1, 0)) continue;
    int start = c - 1;
    while (start > 0 && modules->Get(start - 1, 0) == modules->Get(c - 1, 0)) --start;
    widths[run++] = edge(c) - edge(start);
  }
  widths.push_back(kQuiet);
  return RowFromWidths(widths);
}

// Seen at a steep angle, the far end of an ITF symbol (its start pattern
// and first digit pair at under a pixel a module) binarizes into a few runs,
// each as wide as several of its elements: on a photographed label, four of
// them passed for the start pattern and the pairs after them read the text
// without its first two digits, which ITF, without a check digit, cannot
// tell from a shorter symbol. A start drawn at the scale of the pair after
// it, on a symbol whose modules grow or shrink across it, still reads.
TEST(ItfReaderTest, StartMergedFromAFarEndReadsNothing) {
  const std::string data = "97514051";
  const ImageRow sharp = RowFromZint(BARCODE_C25INTER, data, 2, 10);
  ASSERT_EQ(sharp.rle.size(), 49u);
  // The start (runs 1-4) and the first pair (runs 5-14), 44 pixels, merged
  // into four runs; the next pair's narrow elements are 2 pixels wide.
  for (const std::vector<int>& merged : {std::vector<int>{4, 5, 3, 5},
                                         std::vector<int>{3, 5, 2, 5},
                                         std::vector<int>{6, 6, 5, 7}}) {
    std::vector<int> widths = {sharp.rle[0]};
    widths.insert(widths.end(), merged.begin(), merged.end());
    widths.insert(widths.end(), sharp.rle.begin() + 15, sharp.rle.end());
    EXPECT_EQ(ReadRow<ItfReader>(RowFromWidths(widths)).text, "")
        << ::testing::PrintToString(merged);
  }
  const struct {
    double first_module;
    double last_module;
  } turned[] = {{1.5, 3.0}, {1.6, 5.0}, {3.0, 1.5}, {4.0, 1.6}, {2.0, 2.0}};
  for (const auto& t : turned) {
    EXPECT_EQ(ReadRow<ItfReader>(TurnedZintRow(BARCODE_C25INTER, data, t.first_module,
                                               t.last_module))
                  .text,
              data)
        << t.first_module << " to " << t.last_module << " px a module";
  }
}

// Seen steeply, the far part of an ITF symbol can binarize into one dark
// run, after which a wide space of the symbol and four narrow elements of
// it pass for a start with a quiet zone before it: here the last bars and
// spaces of the pair "36", after which "024680" reads right to the end
// pattern, a text ITF, without a check digit, cannot tell from a shorter
// symbol. A start needs a quiet zone of five of its own narrow modules; a
// symbol with that much reads.
TEST(ItfReaderTest, StartAfterAWideSpaceOfTheSymbolReadsNothing) {
  const ImageRow sharp = RowFromZint(BARCODE_C25INTER, "1236024680");
  // Runs 1-19: the start, the pair "12" and the pair "36" up to its third
  // bar; run 20 is that pair's wide third space.
  ASSERT_EQ(sharp.rle[20], 6);
  std::vector<int> widths = {sharp.rle[0]};
  widths.push_back(OnedHelper::Width(sharp, 1, 19));
  widths.insert(widths.end(), sharp.rle.begin() + 20, sharp.rle.end());
  EXPECT_EQ(ReadRow<ItfReader>(RowFromWidths(widths)).text, "");
  for (const int quiet : {5, 10}) {
    EXPECT_EQ(ReadRow<ItfReader>(RowFromZint(BARCODE_C25INTER, "024680", 2, quiet)).text,
              "024680")
        << quiet << " modules of quiet zone";
  }
}

// A label cut close around an ITF symbol and set on a darker ground: one or
// two modules of light on each side, then a dark run. With label edges
// asked for, they read where the dark beyond is wider than 8 modules on
// both sides; a symbol whose other end has its full quiet zone does not
// (there the "label edge" is a wide space of the symbol after a part of it
// blurred into one run, and the rest would read as a shorter symbol).
TEST(ItfReaderTest, LabelEdges) {
  struct Case {
    const char* name;
    int space_before;
    int dark_before;
    int space_after;
    int dark_after;
    bool reads_at_label_edges;
  };
  const Case cases[] = {
      {"two modules, then 14 dark, on both sides", 2, 14, 2, 14, true},
      {"four modules, then 9 dark, on both sides", 4, 9, 4, 9, true},
      {"two modules before, three after", 2, 20, 3, 20, true},
      {"dark beyond of 8 modules: two bars blurred together", 2, 8, 2, 14, false},
      {"dark beyond of 8 modules after the end", 2, 14, 2, 8, false},
      {"one module before", 1, 14, 2, 14, true},
      {"one module after", 2, 14, 1, 14, true},
      {"one module on both sides", 1, 14, 1, 14, true},
      {"one module, then 8 dark after the end", 1, 14, 1, 8, false},
      {"a full quiet zone after the end", 2, 14, 10, 14, false},
      {"a full quiet zone before the start", 10, 14, 2, 14, false},
  };
  constexpr int kScale = 3;
  const std::string data = "12345670";
  const ImageRow sharp = RowFromZint(BARCODE_C25INTER, data, kScale, 0);
  std::vector<int> symbol(sharp.rle.begin() + 1, sharp.rle.end());
  if (symbol.back() == 0) symbol.pop_back();
  RecognitionOptions at_edges;
  at_edges.oned_recognition_options.itf_label_edges = true;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Light, the dark ground, the label's space, the symbol and the same
    // after it.
    std::vector<int> widths = {10 * kScale, test.dark_before * kScale,
                               test.space_before * kScale};
    widths.insert(widths.end(), symbol.begin(), symbol.end());
    widths.insert(widths.end(), {test.space_after * kScale, test.dark_after * kScale,
                                 10 * kScale});
    const ImageRow cut = RowFromWidths(widths);
    const bool quiet_both = test.space_before >= 5 && test.space_after >= 9;
    EXPECT_EQ(ReadRow<ItfReader>(cut).text, quiet_both ? data : "");
    EXPECT_EQ(ReadRow<ItfReader>(cut, at_edges).text,
              test.reads_at_label_edges ? data : "");
  }
  // The symbol's own wide space after its far part blurred into one run
  // (the row of StartAfterAWideSpaceOfTheSymbolReadsNothing), its near end
  // in a full quiet zone: nothing, with label edges too.
  const ImageRow far = RowFromZint(BARCODE_C25INTER, "1236024680");
  std::vector<int> widths = {far.rle[0], OnedHelper::Width(far, 1, 19)};
  widths.insert(widths.end(), far.rle.begin() + 20, far.rle.end());
  EXPECT_EQ(ReadRow<ItfReader>(RowFromWidths(widths), at_edges).text, "");
}

// A Code 39 or Codabar symbol whose first wide element after the start is
// drawn barely wider than a narrow one, as blur and pixels under a module
// draw it: the readers split wide from narrow by rank and read the symbol,
// as a first attempt should; asked to see the wide elements apart from the
// narrow ones, they refuse a character they cannot tell from a neighbouring
// one. A check character vouches for a Code 39 read instead. (ITF's
// pattern match asks each element to lie within a module of its width
// already.)
TEST(RowReadersTest, WideElementsBarelyWiderThanNarrowOnesReadOnlyWhereAllowed) {
  constexpr int kNarrow = 8;
  struct Case {
    const char* name;
    int symbology;
    const char* data;
    const char* text;
    // The first run after the start pattern that may be narrowed.
    int first_data_run;
    bool check_digit = false;
  };
  const Case cases[] = {
      {"Code 39", BARCODE_CODE39, "AB12", "AB12", 11},
      {"Code 39 with its check character", BARCODE_CODE39, "ABCX", "ABC", 11, true},
      {"Codabar", BARCODE_CODABAR, "A40156B", "A40156B", 9},
  };
  const auto read = [](const Case& test, const ImageRow& row, float min_wide_to_narrow) {
    RecognitionOptions options;
    options.oned_recognition_options.code39_use_check_digit = test.check_digit;
    options.oned_recognition_options.min_wide_to_narrow = min_wide_to_narrow;
    return test.symbology == BARCODE_CODE39 ? ReadRow<Code39Reader>(row, options).text
                                            : ReadRow<CodabarReader>(row, options).text;
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const ImageRow row = RowFromZint(test.symbology, test.data, kNarrow);
    ASSERT_EQ(read(test, row, 0), test.text);
    EXPECT_EQ(read(test, row, 1.2f), test.text);
    std::vector<int> widths(row.rle.begin(), row.rle.end());
    auto wide = std::find_if(widths.begin() + test.first_data_run, widths.end(),
                             [](int width) { return width > kNarrow; });
    ASSERT_NE(wide, widths.end());
    for (const auto& [drawn, apart] : {std::pair{kNarrow + 1, false}, {kNarrow + 2, true}}) {
      SCOPED_TRACE(::testing::Message() << "wide element of " << drawn << " pixels");
      *wide = drawn;
      const ImageRow barely = RowFromWidths(widths);
      EXPECT_EQ(read(test, barely, 0), test.text);
      EXPECT_EQ(read(test, barely, 1.2f), apart || test.check_digit ? test.text : "");
    }
  }
}

TEST(RowReadersTest, EmptyAndTinyRowsReadNothing) {
  for (const ImageRow& row : {RowFromWidths({}), RowFromWidths({0}), RowFromWidths({5, 3}),
                              RowFromWidths({0, 1, 1, 1, 1, 1, 1, 1})}) {
    EXPECT_EQ(ReadUpcEan(row).text, "");
    EXPECT_EQ(ReadRow<Code128Reader>(row).text, "");
    EXPECT_EQ(ReadRow<Code39Reader>(row).text, "");
    EXPECT_EQ(ReadRow<Code93Reader>(row).text, "");
    EXPECT_EQ(ReadRow<CodabarReader>(row).text, "");
    EXPECT_EQ(ReadRow<ItfReader>(row).text, "");
  }
}

}  // namespace
}  // namespace pelindor
