/*
 * Checks the decoder end to end against symbols made by two independent encoders: libzint, called
 * at run time, and dmtxwrite, through a stored file. Most tests encode a payload, copy the modules
 * into a Matrix, decode them and compare the candidate with the input. Because error correction
 * could hide a misread module, BlocksAreClean() separately checks that undamaged symbols need
 * none. The damage test turns that check round, to prove that its blot really reached the
 * codewords.
 */
#include "pelindor/mobile/datamatrix/decoder.h"

#include <zint.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "gtest/gtest.h"
#include "pelindor/testing/latin1_converter.h"
#include "pelindor/mobile/common/reed_solomon/gf.h"
#include "pelindor/mobile/common/reed_solomon/gf_poly.h"
#include "pelindor/mobile/common/reed_solomon/reed_solomon_decoder.h"
#include "pelindor/mobile/datamatrix/matrix_parser.h"

namespace pelindor {
namespace datamatrix {
namespace {

// Has the layout Decoder::Decode() expects: row-major, one byte per module, 1 = dark. Zero columns
// means that nothing has been stored yet.
struct Matrix {
  int columns = 0;
  int rows = 0;
  std::vector<uint8_t> bits;
};

using ZintSymbol = std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)>;

// The deleter travels with the pointer, so libzint's own function frees the symbol even when a
// failed ASSERT leaves the test early.
ZintSymbol NewSymbol() {
  ZintSymbol symbol(ZBarcode_Create(), &ZBarcode_Delete);
  symbol->symbology = BARCODE_DATAMATRIX;
  return symbol;
}

// Encodes `data` and reads the module matrix back; false when libzint
// refuses (for example, data too long for a forced size).
bool Encode(zint_symbol* symbol, const std::string& data, Matrix* matrix) {
  const int error = ZBarcode_Encode(
      symbol, reinterpret_cast<const unsigned char*>(data.data()),
      static_cast<int>(data.size()));
  // Codes below ZINT_ERROR are warnings, and the symbol is still drawn. On refusal `matrix` is
  // left untouched, which the size test relies on.
  if (error >= ZINT_ERROR) return false;
  matrix->columns = symbol->width;
  matrix->rows = symbol->rows;
  matrix->bits.assign(matrix->columns * matrix->rows, 0);
  for (int y = 0; y < matrix->rows; ++y) {
    for (int x = 0; x < matrix->columns; ++x) {
      // libzint packs eight modules into a byte, lowest bit first: x = 10 is bit 2 of byte 1.
      matrix->bits[y * matrix->columns + x] =
          (symbol->encoded_data[y][x >> 3] >> (x & 7)) & 1;
    }
  }
  return true;
}

// True when every block of the symbol reads as a valid codeword, so the
// decode needed no correction.
bool BlocksAreClean(const std::vector<DataBlock>& blocks) {
  const GF& field = GF::DataMatrixField();
  const ReedSolomonDecoder decoder(field);
  for (const DataBlock& block : blocks) {
    std::vector<int> coefficients(block.codewords.begin(),
                                  block.codewords.end());
    // One syndrome per error-correction codeword: a block of 218 codewords with 156 of data has
    // 62.
    std::vector<int> syndromes(block.codewords.size() -
                               block.num_data_codewords);
    if (!decoder.FindSyndrome(GFPoly(&field, std::move(coefficients)),
                              syndromes)) {
      return false;
    }
  }
  return true;
}

// The same for a whole symbol, in either assignment of error-correction
// codewords to blocks.
bool BlocksAreClean(const Matrix& matrix) {
  MatrixParser parser(matrix.bits, matrix.columns, matrix.rows);
  if (!parser.Parse()) return false;
  // The order matters: the second parse replaces the parser's blocks, so the first assignment has
  // to be checked before it runs.
  return BlocksAreClean(parser.data_blocks()) ||
         (parser.ParseDataBlocksContinuingRoundRobin() &&
          BlocksAreClean(parser.data_blocks()));
}

using ::pelindor::testing::Latin1Converter;

// Mixed content, so that libzint switches between encodations.
std::string Payload(int length) {
  static const char kPattern[] =
      "Data Matrix 2024-12-31 ABCDEFGH 0123456789 lower case text, "
      "UPPER CASE TEXT; 98765432109876 *>\r\n";
  std::string data;
  for (int i = 0; i < length; ++i) {
    // The pattern repeats without its terminating NUL, which sizeof counts: Payload(100) is the 96
    // characters followed by "Data".
    data.push_back(kPattern[i % (sizeof(kPattern) - 1)]);
  }
  return data;
}

TEST(DataMatrixDecoderTest, EverySizeDecodesWithoutCorrection) {
  for (int size = 1; size <= 48; ++size) {
    SCOPED_TRACE(size);
    ZintSymbol symbol = NewSymbol();
    symbol->option_2 = size;
    // The longest payload that fits, within a factor of 2.
    Matrix matrix;
    std::string data;
    // Halving from 2048 stops at the first length libzint accepts for this size, so small symbols
    // are filled as well as large ones.
    for (int length = 2048; length >= 1; length /= 2) {
      data = Payload(length);
      // Each attempt starts from a new symbol, so that nothing a refused attempt left behind
      // affects the next. The forced size has to be set again.
      symbol = NewSymbol();
      symbol->option_2 = size;
      if (Encode(symbol.get(), data, &matrix)) break;
    }
    // Still 0 if every length was refused, since Encode() then stores nothing.
    ASSERT_GT(matrix.columns, 0);
    EXPECT_TRUE(BlocksAreClean(matrix));
    Candidate candidate;
    ASSERT_TRUE(Decoder::Decode(matrix.bits, matrix.columns, matrix.rows,
                                nullptr, &candidate))
        << matrix.columns << "x" << matrix.rows;
    EXPECT_EQ(candidate.text, data);
    EXPECT_EQ(candidate.raw_bytes, data);
    EXPECT_EQ(candidate.format, DATA_MATRIX);
    EXPECT_EQ(candidate.votes, 5);
  }
}

// The FNC1 that opens GS1 data marks it and is no character; the later
// ones end variable-length fields with the group separator.
TEST(DataMatrixDecoderTest, Gs1DataHasSeparatorsBetweenFieldsOnly) {
  // The literals are split after \x1D because a hex escape takes in all hex digits that follow,
  // here the "10" and "17" that open the next fields. The fields 01 and 17 have fixed lengths and
  // 8200 comes last, so only 21 and 10 are followed by a separator.
  const std::string expected =
      "01095040000591012112345678p901\x1D" "101234567p\x1D"
      "171411208200http://www.gs1.org";
  for (int size : {10, 41}) {  // 32 x 32 and 20 x 44.
    SCOPED_TRACE(size);
    ZintSymbol symbol = NewSymbol();
    symbol->input_mode = GS1_MODE;
    symbol->option_2 = size;
    Matrix matrix;
    ASSERT_TRUE(Encode(symbol.get(),
                       "[01]09504000059101[21]12345678p901[10]1234567p"
                       "[17]141120[8200]http://www.gs1.org",
                       &matrix));
    EXPECT_TRUE(BlocksAreClean(matrix));
    Candidate candidate;
    ASSERT_TRUE(Decoder::Decode(matrix.bits, matrix.columns, matrix.rows,
                                nullptr, &candidate));
    EXPECT_EQ(candidate.raw_bytes, expected);
    EXPECT_EQ(candidate.text, expected);
  }
}

// An ECI selects the encoding of the text that follows it; structured
// append is no text.
TEST(DataMatrixDecoderTest, EciAppliesAndStructuredAppendIsNotText) {
  struct Case {
    int eci;
    int structapp_index;
    std::string input;
    std::string raw_bytes;
    std::string text;
  };
  // `raw_bytes` is what the symbol carries and `text` its UTF-8 reading: under ECI 3 the single
  // byte E9 becomes C3 A9. Under ECI 26 the two are the same.
  const Case cases[] = {
      {3, 0, "caf\xC3\xA9", "caf\xE9", "caf\xC3\xA9"},
      // ISO 8859-5: the bytes alone would read as Latin-1 "¿àØ".
      {7, 0, "\xD0\x9F\xD1\x80\xD0\xB8", "\xBF\xE0\xD8", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {26, 0, "\xC3\x9C" "ber", "\xC3\x9C" "ber", "\xC3\x9C" "ber"},
      {899, 0, "binary \x01\x02", "binary \x01\x02", "binary \x01\x02"},
      {0, 2, "part two", "part two", "part two"},
      {811799, 1, "big eci", "big eci", "big eci"},
  };
  Latin1Converter converter;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.input);
    ZintSymbol symbol = NewSymbol();
    symbol->eci = test.eci;
    // UNICODE_MODE lets libzint convert the UTF-8 input to the ECI's character set, while
    // DATA_MODE passes the bytes of the binary case through as they are.
    symbol->input_mode = test.eci == 899 ? DATA_MODE : UNICODE_MODE;
    // Index 0 stands for no structured append. Otherwise the symbol is marked as one of three, and
    // the comparisons below would show any of that header leaking into the output.
    if (test.structapp_index > 0) {
      symbol->structapp.index = test.structapp_index;
      symbol->structapp.count = 3;
    }
    Matrix matrix;
    ASSERT_TRUE(Encode(symbol.get(), test.input, &matrix));
    EXPECT_TRUE(BlocksAreClean(matrix));
    Candidate candidate;
    ASSERT_TRUE(Decoder::Decode(matrix.bits, matrix.columns, matrix.rows,
                                &converter, &candidate));
    EXPECT_EQ(candidate.raw_bytes, test.raw_bytes);
    EXPECT_EQ(candidate.text, test.text);
  }
}

// Covers dimensions that disagree with the grid: 12 x 10 is no symbol size, and 0 x 0 comes with a
// grid that is not empty. The last check holds the decoder to leaving the candidate's text alone
// on failure.
TEST(DataMatrixDecoderTest, WrongSizeFails) {
  ZintSymbol symbol = NewSymbol();
  symbol->option_2 = 2;  // 12 x 12
  Matrix matrix;
  ASSERT_TRUE(Encode(symbol.get(), "12", &matrix));
  ASSERT_EQ(matrix.columns, 12);
  Candidate candidate;
  EXPECT_FALSE(Decoder::Decode(matrix.bits, 12, 10, nullptr, &candidate));
  EXPECT_FALSE(Decoder::Decode(matrix.bits, 0, 0, nullptr, &candidate));
  EXPECT_TRUE(candidate.text.empty());
}

TEST(DataMatrixDecoderTest, CorrectsDamagedModules) {
  ZintSymbol symbol = NewSymbol();
  // 36 error-correction codewords can correct 18 wrong ones at unknown positions. The blot below
  // flips 16 modules, and each belongs to one codeword, so at most 16 are wrong.
  symbol->option_2 = 10;  // 32 x 32, 36 error-correction codewords.
  Matrix matrix;
  const std::string data = Payload(50);
  ASSERT_TRUE(Encode(symbol.get(), data, &matrix));
  // A 4 x 4 blot inside the first data region touches a few codewords only.
  for (int y = 5; y < 9; ++y) {
    for (int x = 5; x < 9; ++x) matrix.bits[y * matrix.columns + x] ^= 1;
  }
  // Makes sure the blot did damage codewords; without this the test could pass with no correction
  // at all.
  EXPECT_FALSE(BlocksAreClean(matrix));
  Candidate candidate;
  ASSERT_TRUE(Decoder::Decode(matrix.bits, matrix.columns, matrix.rows,
                              nullptr, &candidate));
  EXPECT_EQ(candidate.text, data);
}

TEST(DataMatrixDecoderTest, LargestSymbolSplitsIntoTenBlocks) {
  ZintSymbol symbol = NewSymbol();
  symbol->option_2 = 24;  // 144 x 144
  Matrix matrix;
  ASSERT_TRUE(Encode(symbol.get(), "144", &matrix));
  MatrixParser parser(matrix.bits, matrix.columns, matrix.rows);
  ASSERT_TRUE(parser.Parse());
  ASSERT_EQ(parser.data_blocks().size(), 10u);
  // Both kinds of block have 62 error-correction codewords: 218 - 156 and 217 - 155. Together they
  // make 8 * 218 + 2 * 217 = 2178 codewords.
  for (int j = 0; j < 10; ++j) {
    EXPECT_EQ(parser.data_blocks()[j].num_data_codewords, j < 8 ? 156 : 155);
    EXPECT_EQ(parser.data_blocks()[j].codewords.size(), j < 8 ? 218u : 217u);
  }
  EXPECT_EQ(parser.codewords().size(), 2178u);
  // libzint continues the round robin of the data codewords into the
  // error-correction codewords; the decoder accepts that order as well.
  EXPECT_FALSE(BlocksAreClean(parser.data_blocks()));
  // The two orders differ because the 1558 data codewords do not divide evenly among ten blocks:
  // the round robin stops after block 7, so continuing it gives the first error-correction
  // codeword to block 8 instead of block 0.
  ASSERT_TRUE(parser.ParseDataBlocksContinuingRoundRobin());
  EXPECT_TRUE(BlocksAreClean(parser.data_blocks()));
  Candidate candidate;
  // Succeeds only through the decoder's second attempt, as the blocks of the first assignment are
  // not valid codewords here.
  ASSERT_TRUE(Decoder::Decode(matrix.bits, matrix.columns, matrix.rows,
                              nullptr, &candidate));
  EXPECT_EQ(candidate.text, "144");
  // Other sizes have a single assignment.
  MatrixParser small(matrix.bits, 10, 10);
  EXPECT_FALSE(small.ParseDataBlocksContinuingRoundRobin());
}

// Without VRQ_SOURCE_DIR the path is taken from the working directory. A file that cannot be
// opened gives an empty string, not an error, so callers must check that they got content.
std::string ReadTestFile(const std::string& relative) {
  const char* root = std::getenv("VRQ_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/" +
                   relative);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(DataMatrixDecoderTest, DmtxwriteSymbolsOfEveryEncodation) {
  std::istringstream in(ReadTestFile(
      "src/pelindor/mobile/datamatrix/testdata/dmtxwrite_symbols.txt"));
  Latin1Converter converter;
  std::string line;
  int symbols = 0;
  std::string encodations;
  while (std::getline(in, line)) {
    // Each symbol is a header line, "symbol", encodation, size and payload in hex, followed by one
    // line of modules per row. Hex keeps spaces and control bytes in the payload from breaking the
    // split at white space.
    std::istringstream header(line);
    std::string tag, encodation, size, hex;
    header >> tag >> encodation >> size >> hex;
    ASSERT_EQ(tag, "symbol");
    Matrix matrix;
    ASSERT_EQ(std::sscanf(size.c_str(), "%dx%d", &matrix.columns,
                          &matrix.rows),
              2);
    for (int y = 0; y < matrix.rows; ++y) {
      ASSERT_TRUE(std::getline(in, line));
      // Checked before the row is appended, so that `bits` ends up with exactly columns x rows
      // modules.
      ASSERT_EQ(static_cast<int>(line.size()), matrix.columns);
      for (char c : line) matrix.bits.push_back(c == '1' ? 1 : 0);
    }
    const std::string payload = absl::HexStringToBytes(hex);
    SCOPED_TRACE(encodation + " " + size);
    // dmtxwrite assigns error-correction codewords in the standard order.
    MatrixParser parser(matrix.bits, matrix.columns, matrix.rows);
    ASSERT_TRUE(parser.Parse());
    EXPECT_TRUE(BlocksAreClean(parser.data_blocks()));
    Candidate candidate;
    ASSERT_TRUE(Decoder::Decode(matrix.bits, matrix.columns, matrix.rows,
                                &converter, &candidate));
    EXPECT_EQ(candidate.raw_bytes, payload);
    ++symbols;
    // Collects the names in order of first appearance. The substring search is enough because each
    // name is a single character.
    if (encodations.find(encodation) == std::string::npos) {
      encodations += encodation;
    }
  }
  // An empty or shortened file would pass the loop without a failure, so the totals are fixed
  // here. Adding symbols to the file means updating both.
  EXPECT_EQ(symbols, 14);
  EXPECT_EQ(encodations, "actxe8");
}

}  // namespace
}  // namespace datamatrix
}  // namespace pelindor
