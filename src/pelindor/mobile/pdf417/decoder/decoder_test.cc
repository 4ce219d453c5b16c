#include "pelindor/mobile/pdf417/decoder/decoder.h"

#include <zint.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/mobile/common/reed_solomon/gf.h"
#include "pelindor/mobile/common/reed_solomon/reed_solomon_decoder.h"
#include "pelindor/mobile/pdf417/decoder/barcode_value.h"
#include "pelindor/mobile/pdf417/decoder/codeword_decoder.h"
#include "pelindor/mobile/pdf417/decoder/codeword_scanner.h"
#include "pelindor/mobile/pdf417/decoder/decoded_bit_stream_parser.h"
#include "pelindor/mobile/pdf417/decoder/detection_result.h"
#include "pelindor/mobile/pdf417/decoder/detection_result_column.h"
#include "pelindor/mobile/pdf417/decoder/drawn_symbol.h"
#include "pelindor/mobile/pdf417/decoder/pdf417_common.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::pdf417 {
namespace {

using testing::Cluster;
using testing::DrawnSymbol;
using testing::kFieldSize;
using testing::PatternOf;

// Run lengths of a 17-module pattern, bar first.
std::vector<int> Runs(int pattern) {
  std::vector<int> runs;
  int previous = -1;
  for (int bit = 16; bit >= 0; --bit) {
    const int module = (pattern >> bit) & 1;
    if (module != previous) runs.push_back(0);
    ++runs.back();
    previous = module;
  }
  return runs;
}

TEST(Pdf417CommonTest, TablesHoldEveryValueOncePerCluster) {
  std::set<std::pair<int, int>> seen;
  int previous = 0;
  for (int k = 0; k < Pdf417Common::kNumberOfPatterns; ++k) {
    const int pattern = Pdf417Common::kSymbolTable[k];
    EXPECT_GT(pattern, previous);
    previous = pattern;
    const std::vector<int> runs = Runs(pattern);
    ASSERT_EQ(runs.size(), 8u) << pattern;
    EXPECT_EQ(pattern >> 16, 1);
    for (int run : runs) EXPECT_LE(run, 6);
    const int value = Pdf417Common::GetCodeword(pattern);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, kFieldSize);
    EXPECT_TRUE(seen.insert({Cluster(pattern), value}).second);
  }
  EXPECT_EQ(seen.size(), 2787u);
  EXPECT_EQ(Pdf417Common::GetCodeword(0), -1);
  // Bits above the 18th are ignored.
  EXPECT_EQ(Pdf417Common::GetCodeword(Pdf417Common::kSymbolTable[5] | 1 << 18),
            Pdf417Common::GetCodeword(Pdf417Common::kSymbolTable[5]));
}

// Every cell of symbols encoded by libzint reads, through the tables, as a
// codeword sequence that error correction accepts unchanged and that parses
// back to the encoded bytes; together the symbols use every pattern.
TEST(Pdf417CommonTest, TablesReadLibzintSymbols) {
  std::mt19937 rng(11);
  std::set<int> patterns_seen;
  const ReedSolomonDecoder rs(ModulusGF::PDF417Field());
  for (int symbol = 0; symbol < 80; ++symbol) {
    std::string data(40 + rng() % 120, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    ::pelindor::testing::ZintOptions options;
    options.option_1 = symbol % 4 == 0 ? 3 : 8;
    options.input_mode = DATA_MODE;
    auto modules =
        ::pelindor::testing::EncodeZint(BARCODE_PDF417, data, options);
    ASSERT_TRUE(modules.ok()) << modules.status();
    const int data_columns = (modules->columns - 69) / 17;
    std::vector<int> codewords;
    for (int row = 0; row < modules->rows; ++row) {
      for (int cell = 0; cell < data_columns + 2; ++cell) {
        int pattern = 0;
        for (int m = 0; m < 17; ++m) {
          pattern = pattern << 1 | (modules->Get(17 + 17 * cell + m, row) ? 1 : 0);
        }
        const int value = Pdf417Common::GetCodeword(pattern);
        ASSERT_NE(value, -1) << "row " << row << " cell " << cell;
        EXPECT_EQ(Cluster(pattern), (row % 3) * 3);
        patterns_seen.insert(pattern);
        if (cell > 0 && cell <= data_columns) codewords.push_back(value);
      }
    }
    const std::vector<int> read = codewords;
    const int num_ec = 1 << (options.option_1 + 1);
    ASSERT_TRUE(rs.Decode(num_ec, {}, &codewords));
    EXPECT_EQ(codewords, read);
    Candidate candidate;
    ASSERT_TRUE(
        DecodedBitStreamParser::Decode(codewords, options.option_1, nullptr,
                                       &candidate));
    EXPECT_EQ(candidate.raw_bytes, data);
  }
  EXPECT_EQ(patterns_seen.size(), 2787u);
}

TEST(CodewordDecoderTest, SpellsPatternsAndFallsBackToTheNearest) {
  // The start pattern is no symbol character: the nearest one is taken.
  const int start[8] = {8, 1, 1, 1, 1, 1, 1, 3};
  EXPECT_NE(Pdf417Common::GetCodeword(CodewordDecoder::DecodeValue(start)), -1);
  const int degenerate[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_NE(Pdf417Common::GetCodeword(CodewordDecoder::DecodeValue(degenerate)),
            -1);
  std::mt19937 rng(3);
  for (int k = 0; k < Pdf417Common::kNumberOfPatterns; k += 7) {
    const int pattern = Pdf417Common::kSymbolTable[k];
    const std::vector<int> runs = Runs(pattern);
    for (int scale : {1, 2, 5}) {
      int widths[8];
      for (int e = 0; e < 8; ++e) widths[e] = runs[e] * scale;
      EXPECT_EQ(CodewordDecoder::DecodeValue(widths), pattern);
    }
    // One pixel of blur moved between neighbours at 4 pixels a module.
    int widths[8];
    for (int e = 0; e < 8; ++e) widths[e] = runs[e] * 4;
    const int e = static_cast<int>(rng() % 7);
    widths[e] += 1;
    widths[e + 1] -= 1;
    EXPECT_EQ(CodewordDecoder::DecodeValue(widths), pattern);
  }
}

// One image row: white, then the runs given (bar first) from x = `start`.
BwImage RowImage(int start, const std::vector<int>& runs, int rows = 1) {
  int width = start + 4;
  for (int run : runs) width += run;
  BwImage image(width, rows);
  for (int y = 0; y < rows; ++y) {
    int x = start;
    for (size_t k = 0; k < runs.size(); ++k) {
      for (int i = 0; i < runs[k]; ++i, ++x) {
        if (k % 2 == 0) image.Set(x, y);
      }
    }
  }
  image.BuildRleImage();
  return image;
}

TEST(DetectCodewordTest, FindsCodewordsNearTheGivenPosition) {
  const int pattern = PatternOf(35, 0);
  ASSERT_NE(pattern, -1);
  std::vector<int> runs = {3, 3};  // a bar and a space before it
  for (int run : Runs(pattern)) runs.push_back(run * 6);
  runs.push_back(6);  // a bar after it
  const BwImage image = RowImage(10, runs);
  const int x = 16;  // where the codeword starts
  Codeword codeword;
  ASSERT_TRUE(DetectCodeword(image, true, x + 2, 0, 102, 102, &codeword));
  EXPECT_EQ(codeword.value, 35);
  EXPECT_EQ(codeword.bucket, 0);
  EXPECT_EQ(codeword.start_x, x);
  EXPECT_EQ(codeword.end_x, x + 102);
  EXPECT_EQ(codeword.row_number, -1);
  EXPECT_FALSE(DetectCodeword(image, true, x + 3, 0, 102, 102, &codeword));
  EXPECT_FALSE(DetectCodeword(image, true, x - 3, 0, 102, 102, &codeword));
  // Right to left: the eight runs before the bar at x + 102.
  ASSERT_TRUE(DetectCodeword(image, false, x + 102, 0, 102, 102, &codeword));
  EXPECT_EQ(codeword.value, 35);
  // The width (102) must lie within [min - 2, max + 2].
  EXPECT_TRUE(DetectCodeword(image, true, x, 0, 104, 120, &codeword));
  EXPECT_FALSE(DetectCodeword(image, true, x, 0, 105, 120, &codeword));
  EXPECT_TRUE(DetectCodeword(image, true, x, 0, 80, 100, &codeword));
  EXPECT_FALSE(DetectCodeword(image, true, x, 0, 80, 99, &codeword));
  // Too few runs in the row.
  const BwImage short_row = RowImage(10, {3, 3, 3, 3});
  EXPECT_FALSE(DetectCodeword(short_row, true, 10, 0, 1, 100, &codeword));
}

TEST(RowIndicatorColumnTest, VotesMetadataAndDropsDisagreeingCodewords) {
  RowIndicatorColumn left(6, true);
  // Left indicator rows 0, 1, 2: rows (v = 5: 16 upper), level 2 with 1
  // lower (v = 7), 6 columns (v = 5).
  const int values[6] = {5, 7, 5, 5, 7, 5 + 1};
  for (int i = 0; i < 6; ++i) {
    left.codewords[i].value = values[i];
    left.codewords[i].row_number = i % 3;
    left.codewords[i].bucket = (i % 3) * 3;
  }
  BarcodeMetadata metadata;
  ASSERT_TRUE(left.GetBarcodeMetadata(&metadata));
  EXPECT_EQ(metadata.row_count_upper, 16);
  EXPECT_EQ(metadata.row_count_lower, 1);
  EXPECT_EQ(metadata.row_count, 17);
  EXPECT_EQ(metadata.ec_level, 2);
  EXPECT_EQ(metadata.column_count, 6);
  // The outvoted column count 7 is cleared.
  EXPECT_EQ(left.codewords[5].value, -1);
  EXPECT_EQ(left.codewords[2].value, 5);

  // The same value 35 (v = 5) in row 0 of a right column is a column count.
  RowIndicatorColumn right(3, false);
  for (int i = 0; i < 3; ++i) {
    right.codewords[i].value = i == 0 ? 35 : (i == 1 ? 5 : 7);
    right.codewords[i].row_number = i;
    right.codewords[i].bucket = i * 3;
  }
  ASSERT_TRUE(right.GetBarcodeMetadata(&metadata));
  EXPECT_EQ(metadata.column_count, 6);
  EXPECT_EQ(metadata.row_count_upper, 16);

  RowIndicatorColumn missing(3, true);
  missing.codewords[0] = left.codewords[0];
  EXPECT_FALSE(missing.GetBarcodeMetadata(&metadata));
}

TEST(BarcodeValueTest, BestValueIsTheSmallestOfTheMostFrequent) {
  BarcodeValue votes;
  EXPECT_EQ(votes.GetBestValue(), -1);
  for (int v : {7, 3, 9, 7, 3}) votes.SetValue(v);
  EXPECT_EQ(votes.GetBestValue(), 3);
  EXPECT_EQ(votes.GetValue(), (std::vector<int>{3, 7}));
  EXPECT_EQ(votes.GetConfidence(7), 2);
  EXPECT_EQ(votes.GetConfidence(4), 0);
}

TEST(DetectionResultTest, PlacesCodewordsOnRowsOfTheirCluster) {
  Codeword codeword;
  codeword.value = 10;
  codeword.bucket = 3;
  // Row 4 holds cluster 3: taken.
  EXPECT_EQ(DetectionResult::AdjustRowNumberIfValid(4, 1, &codeword), 0);
  EXPECT_EQ(codeword.row_number, 4);
  // Already placed: unchanged.
  EXPECT_EQ(DetectionResult::AdjustRowNumberIfValid(7, 1, &codeword), 1);
  EXPECT_EQ(codeword.row_number, 4);
  // Row 3 holds cluster 0: one more disagreement.
  codeword.row_number = -1;
  EXPECT_EQ(DetectionResult::AdjustRowNumberIfValid(3, 1, &codeword), 2);
  EXPECT_EQ(codeword.row_number, -1);
  // No value: nothing to place.
  codeword.value = -1;
  EXPECT_EQ(DetectionResult::AdjustRowNumberIfValid(4, 1, &codeword), 1);
  EXPECT_DEATH(DetectionResult::AdjustRowNumberIfValid(0, 0, nullptr),
               "codeword != nullptr");
}

// Data codewords of the given count: length descriptor, "AB" repeated in
// text compaction, then padding.
std::vector<int> TextData(int count, int descriptor = -1) {
  std::vector<int> data = {descriptor < 0 ? count : descriptor};
  while (static_cast<int>(data.size()) < count) data.push_back(1);
  return data;
}

bool DecodeSymbol(const DrawnSymbol& symbol, Candidate* candidate) {
  const BwImage image = symbol.Draw();
  const int width = symbol.codeword_width();
  return Decoder::Decode(image, symbol.start_x(), symbol.stop_x(), width,
                         width, nullptr, candidate);
}

TEST(DecoderTest, DecodesDrawnSymbolsAndChecksTheirSize) {
  DrawnSymbol symbol;  // 5 x 4 at level 0: 18 data codewords
  symbol.data = TextData(18);
  Candidate candidate;
  ASSERT_TRUE(DecodeSymbol(symbol, &candidate));
  std::string text;
  for (int i = 0; i < 17; ++i) text += "AB";
  EXPECT_EQ(candidate.text, text);
  EXPECT_EQ(candidate.format, PDF417);
  EXPECT_EQ(candidate.votes, -1);

  // A length descriptor of 0 stands for every data codeword.
  symbol.data = TextData(18, 0);
  Candidate zero;
  ASSERT_TRUE(DecodeSymbol(symbol, &zero));
  EXPECT_EQ(zero.text, candidate.text);

  // Three cells hold too few codewords for a symbol.
  DrawnSymbol tiny;
  tiny.rows = 3;
  tiny.columns = 1;
  tiny.data = {1};
  EXPECT_FALSE(DecodeSymbol(tiny, &candidate));

  // Level 8 (512 check codewords) is decoded; indicators claiming level 9
  // are refused.
  DrawnSymbol large;
  large.rows = 18;
  large.columns = 30;
  large.ec_level = 8;
  large.data = TextData(18 * 30 - 512);
  Candidate level8;
  ASSERT_TRUE(DecodeSymbol(large, &level8));
  EXPECT_EQ(level8.text.size(), 2u * (18 * 30 - 512 - 1));
  large.claimed_level = 9;
  EXPECT_FALSE(DecodeSymbol(large, &level8));
}

TEST(DecoderTest, RefusesALengthReachingIntoTheCheckCodewords) {
  // 5 x 4 at level 0: 18 data and 2 check codewords. A descriptor of 19 or
  // 20 is corrected back to what was drawn and would make the check
  // codewords read as data.
  for (int descriptor : {19, 20}) {
    SCOPED_TRACE(descriptor);
    DrawnSymbol symbol;
    symbol.data = TextData(18, descriptor);
    Candidate candidate;
    EXPECT_FALSE(DecodeSymbol(symbol, &candidate));
    EXPECT_TRUE(candidate.text.empty());
  }
}

TEST(DecoderTest, RefusesMoreCellsThanASymbolHolds) {
  // 31 rows of 30 columns: 930 cells, two more than error correction over
  // the 929-element field can address.
  DrawnSymbol symbol;
  symbol.rows = 31;
  symbol.columns = 30;
  symbol.ec_level = 2;
  symbol.data = TextData(930 - 8);
  Candidate candidate;
  EXPECT_FALSE(DecodeSymbol(symbol, &candidate));
  // One row fewer is a valid symbol.
  symbol.rows = 30;
  symbol.data = TextData(900 - 8);
  EXPECT_TRUE(DecodeSymbol(symbol, &candidate));
}

TEST(DecoderTest, ErasuresMustStayBelowHalfTheCheckCodewords) {
  DrawnSymbol symbol;
  symbol.rows = 6;
  symbol.ec_level = 1;  // 4 check codewords: at most 1 erasure
  symbol.data = TextData(6 * 4 - 4);
  symbol.foreign_cells = {{2, 1}};
  Candidate candidate;
  ASSERT_TRUE(DecodeSymbol(symbol, &candidate));
  EXPECT_EQ(candidate.text.size(), 2u * (6 * 4 - 4 - 1));
  symbol.foreign_cells = {{2, 1}, {4, 3}};
  EXPECT_FALSE(DecodeSymbol(symbol, &candidate));
}

// Beyond half the check codewords lost, a symbol is corrected only when
// asked to, and only while the lost cells and twice the errors found leave
// two check codewords unused; below half, both bounds read alike.
TEST(DecoderTest, CorrectsLostCellsUpToTheReserveWhenAskedTo) {
  struct Case {
    const char* name;
    int lost;    // cells drawn in another row's cluster
    int errors;  // cells drawn as another value of their own cluster
    bool below_half;
    bool up_to_reserve;
  };
  // Level 3: 16 check codewords; half is 8, the reserve leaves 14.
  const Case cases[] = {
      {"7 lost", 7, 0, true, true},
      {"8 lost", 8, 0, false, true},
      {"14 lost", 14, 0, false, true},
      {"15 lost", 15, 0, false, false},
      {"8 lost and 3 wrong", 8, 3, false, true},
      // Within the decoder's reach (8 + 2 x 4 = 16), beyond the reserve.
      {"8 lost and 4 wrong", 8, 4, false, false},
  };
  constexpr int kRows = 12;
  constexpr int kColumns = 4;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    DrawnSymbol symbol;
    symbol.rows = kRows;
    symbol.columns = kColumns;
    symbol.ec_level = 3;
    symbol.data = TextData(kRows * kColumns - 16);
    // Lost and wrong cells spread over the data cells after the length
    // descriptor, lost ones first.
    int cell = 1;
    for (int i = 0; i < test.lost; ++i, cell += 2) {
      symbol.foreign_cells.emplace_back(cell / kColumns, cell % kColumns);
    }
    for (int i = 0; i < test.errors; ++i, cell += 2) {
      const int row = cell / kColumns;
      const int index = row * (kColumns + 2) + cell % kColumns + 1;
      symbol.replaced_cells.emplace_back(index, testing::PatternOf(700 + i, (row % 3) * 3));
    }
    const BwImage image = symbol.Draw();
    const int width = symbol.codeword_width();
    Candidate below;
    EXPECT_EQ(Decoder::Decode(image, symbol.start_x(), symbol.stop_x(), width, width, nullptr,
                              &below),
              test.below_half);
    Candidate reserve;
    EXPECT_EQ(Decoder::Decode(image, symbol.start_x(), symbol.stop_x(), width, width, nullptr,
                              &reserve, nullptr, Erasures::kUpToReserve),
              test.up_to_reserve);
    if (test.up_to_reserve) {
      EXPECT_EQ(reserve.text.size(), 2u * (kRows * kColumns - 16 - 1));
      EXPECT_EQ(reserve.text.substr(0, 4), "ABAB");
    } else {
      EXPECT_TRUE(reserve.text.empty());
    }
  }
}

TEST(DecoderTest, FallsBackToTheRightIndicator) {
  DrawnSymbol symbol;
  symbol.rows = 6;
  symbol.data = TextData(6 * 4 - 2);
  symbol.left_claimed_rows = 1;  // the left indicator claims 1 row
  Candidate candidate;
  ASSERT_TRUE(DecodeSymbol(symbol, &candidate));
  EXPECT_EQ(candidate.text.size(), 2u * (6 * 4 - 2 - 1));
}

// Indicators whose row count remainder is wrong while they number their rows
// right: the rows numbered count, as far as the count's upper part allows
// and error correction agrees.
TEST(DecoderTest, ReadsRowsTheIndicatorsNumberBeyondTheirCount) {
  struct Case {
    int rows;
    int claimed_rows;
    bool decodes;
  };
  const Case cases[] = {
      {6, 4, true},   // upper part 4 stands for 4 to 6 rows
      {5, 4, true},
      {9, 7, true},
      {7, 6, false},  // upper part 4: a seventh row is beyond it
      {8, 5, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.rows << " rows claimed as "
                                      << test.claimed_rows);
    DrawnSymbol symbol;
    symbol.rows = test.rows;
    symbol.ec_level = 2;
    symbol.claimed_rows = test.claimed_rows;
    symbol.data = TextData(test.rows * 4 - 8);
    Candidate candidate;
    EXPECT_EQ(DecodeSymbol(symbol, &candidate), test.decodes);
    if (test.decodes) {
      EXPECT_EQ(candidate.text.size(), 2u * (test.rows * 4 - 8 - 1));
    } else {
      EXPECT_TRUE(candidate.text.empty());
    }
  }
}

// Read from the right row indicator leftwards, a symbol needs neither its
// left indicator nor its first data columns, as far as error correction
// refills them; a right indicator it cannot read gives nothing.
TEST(DecoderTest, ReadsFromTheRightIndicatorLeftwards) {
  DrawnSymbol symbol;
  symbol.rows = 6;
  symbol.ec_level = 3;  // 16 check codewords: up to 7 erasures
  symbol.data = TextData(6 * 4 - 16);
  std::string text;
  for (int i = 0; i < 6 * 4 - 16 - 1; ++i) text += "AB";
  struct Case {
    const char* name;
    int blank_column;  // cells of this column (0: left indicator) left white
    bool blank_right_indicator;
    bool decodes;
  };
  const Case cases[] = {
      {"whole symbol", -1, false, true},
      {"no left indicator", 0, false, true},
      {"no first data column", 1, false, true},
      {"no right indicator", -1, true, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    DrawnSymbol drawn = symbol;
    for (int r = 0; r < drawn.rows; ++r) {
      if (test.blank_column >= 0) {
        drawn.replaced_cells.push_back({r * (drawn.columns + 2) + test.blank_column, 0});
      }
      if (test.blank_right_indicator) {
        drawn.replaced_cells.push_back({r * (drawn.columns + 2) + drawn.columns + 1, 0});
      }
    }
    const BwImage image = drawn.Draw();
    const int width = drawn.codeword_width();
    Candidate candidate;
    EXPECT_EQ(Decoder::DecodeFromRight(image, drawn.stop_x(), width, width, nullptr,
                                       &candidate),
              test.decodes);
    if (test.decodes) {
      EXPECT_EQ(candidate.text, text);
    }
  }
}

TEST(DecoderTest, RefusesPositionsOutsideTheImage) {
  DrawnSymbol symbol;
  symbol.data = TextData(18);
  const BwImage image = symbol.Draw();
  Candidate candidate;
  EXPECT_FALSE(Decoder::Decode(image, -1, symbol.stop_x(), 34, 34, nullptr,
                               &candidate));
  EXPECT_FALSE(Decoder::Decode(image, symbol.start_x(), image.width(), 34, 34,
                               nullptr, &candidate));
  EXPECT_TRUE(candidate.text.empty());
}

}  // namespace
}  // namespace pelindor::pdf417
