#include "pelindor/mobile/aztec/decoder/decoder.h"

#include <zint.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/mobile/aztec/decoder/matrix_decoder.h"
#include "pelindor/mobile/aztec/detector/detector.h"
#include "pelindor/mobile/common/bit_source.h"
#include "pelindor/mobile/common/reed_solomon/gf.h"
#include "pelindor/mobile/common/reed_solomon/gf_poly.h"
#include "pelindor/mobile/common/reed_solomon/reed_solomon_decoder.h"

namespace pelindor {
namespace aztec {
namespace {

struct Matrix {
  int dimension = 0;
  std::vector<uint8_t> bits;
};

using ZintSymbol = std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)>;

ZintSymbol NewSymbol(int symbology = BARCODE_AZTEC) {
  ZintSymbol symbol(ZBarcode_Create(), &ZBarcode_Delete);
  symbol->symbology = symbology;
  return symbol;
}

bool Encode(zint_symbol* symbol, const std::string& data, Matrix* matrix) {
  const int error = ZBarcode_Encode(
      symbol, reinterpret_cast<const unsigned char*>(data.data()),
      static_cast<int>(data.size()));
  if (error >= ZINT_ERROR || symbol->width != symbol->rows) return false;
  matrix->dimension = symbol->width;
  matrix->bits.assign(matrix->dimension * matrix->dimension, 0);
  for (int y = 0; y < matrix->dimension; ++y) {
    for (int x = 0; x < matrix->dimension; ++x) {
      matrix->bits[y * matrix->dimension + x] =
          (symbol->encoded_data[y][x >> 3] >> (x & 7)) & 1;
    }
  }
  return true;
}

// Reads the mode message off the ring around the bullseye, the way the
// detector does on an image, and fills the result's structure.
bool ReadModeMessage(const Matrix& matrix, bool compact,
                     DetectorResult* result) {
  const int core = compact ? AztecStructure::kCompactCoreLayers
                           : AztecStructure::kFullCoreLayers;
  const int c = matrix.dimension / 2;
  const int corners[4][2] = {
      {c - core, c - core}, {c + core, c - core}, {c + core, c + core},
      {c - core, c + core}};
  const int k = 2 * core;
  uint32_t sides[4];
  for (int i = 0; i < 4; ++i) {
    const int* from = corners[i];
    const int* to = corners[(i + 1) % 4];
    sides[i] = 0;
    for (int s = 0; s < k; ++s) {
      const int x = from[0] + s * (to[0] - from[0]) / k;
      const int y = from[1] + s * (to[1] - from[1]) / k;
      sides[i] = (sides[i] << 1) | matrix.bits[y * matrix.dimension + x];
    }
  }
  int shift = -1;
  bool mirrored = true;
  if (!ExtractOrientation(sides, k, &shift, &mirrored) || shift != 0 ||
      mirrored) {
    return false;
  }
  result->structure.set_core_layers(core);
  return ExtractParameters(sides, compact, result);
}

// True when the data layers hold valid codewords, so the decode needed no
// correction.
bool CodewordsAreClean(const AztecStructure& structure, const Matrix& matrix) {
  std::vector<bool> raw;
  MatrixDecoder(structure, matrix.bits).Decode(&raw);
  const int layers = structure.data_layers();
  const GF& field = layers <= 2    ? GF::AztecData64Field()
                    : layers <= 8  ? GF::AztecData256Field()
                    : layers <= 22 ? GF::AztecData1024Field()
                                   : GF::AztecData4096Field();
  const int width = layers <= 2 ? 6 : layers <= 8 ? 8 : layers <= 22 ? 10 : 12;
  const int count = static_cast<int>(raw.size()) / width;
  const int start = static_cast<int>(raw.size()) % width;
  std::vector<int> codewords(count);
  for (int i = 0; i < count; ++i) {
    codewords[i] = BitSource::ReadBits(raw, start + i * width, width);
  }
  std::vector<int> syndromes(count - structure.data_blocks());
  return ReedSolomonDecoder(field).FindSyndrome(
      GFPoly(&field, std::move(codewords)), syndromes);
}

std::string Payload(int length) {
  static const char kPattern[] =
      "Aztec Code 2024: UPPER lower 0123456789 mixed@#$%^&* punct!?,.\r\n"
      "\x01\x7F bytes \xC3\xA9 ";
  std::string data;
  for (int i = 0; i < length; ++i) {
    data.push_back(kPattern[i % (sizeof(kPattern) - 1)]);
  }
  return data;
}

TEST(AztecDecoderTest, EveryLayerCountDecodesWithoutCorrection) {
  // Sizes 1-4 are compact symbols of 1-4 layers, 5-36 full-range symbols of
  // 1-32 layers.
  for (int size = 1; size <= 36; ++size) {
    SCOPED_TRACE(size);
    const bool compact = size <= 4;
    Matrix matrix;
    std::string data;
    for (int length = 4096; length >= 1; length /= 2) {
      data = Payload(length);
      ZintSymbol symbol = NewSymbol();
      symbol->option_2 = size;
      if (Encode(symbol.get(), data, &matrix)) break;
    }
    ASSERT_GT(matrix.dimension, 0);
    DetectorResult result;
    ASSERT_TRUE(ReadModeMessage(matrix, compact, &result));
    const AztecStructure& structure = result.structure;
    ASSERT_EQ(structure.data_layers(), compact ? size : size - 4);
    ASSERT_EQ(structure.dimension(), matrix.dimension);
    EXPECT_TRUE(CodewordsAreClean(structure, matrix));
    Candidate candidate;
    ASSERT_TRUE(Decoder::Decode(structure, matrix.bits, nullptr, &candidate));
    EXPECT_EQ(candidate.raw_bytes, data);
    EXPECT_EQ(candidate.format, AZTEC);
  }
}

TEST(AztecDecoderTest, RunesReadFromTheModeMessage) {
  for (int rune = 0; rune <= 255; ++rune) {
    SCOPED_TRACE(rune);
    ZintSymbol symbol = NewSymbol(BARCODE_AZRUNE);
    Matrix matrix;
    ASSERT_TRUE(Encode(symbol.get(), std::to_string(rune), &matrix));
    ASSERT_EQ(matrix.dimension, 11);
    DetectorResult result;
    ASSERT_TRUE(ReadModeMessage(matrix, true, &result));
    EXPECT_EQ(result.structure.data_layers(), 0);
    EXPECT_EQ(result.structure.data_blocks(), 0);
    EXPECT_EQ(result.rune, rune);
    EXPECT_TRUE(MatrixDecoder(result.structure, matrix.bits).ValidateBullseye());
  }
}

// The matrix positions of the 28 mode-message modules of a compact symbol,
// side by side as ReadModeMessage samples them (the orientation marks at
// each side's ends left out).
std::vector<int> CompactModeMessageModules(const Matrix& matrix) {
  const int core = AztecStructure::kCompactCoreLayers;
  const int c = matrix.dimension / 2;
  const int corners[4][2] = {
      {c - core, c - core}, {c + core, c - core}, {c + core, c + core},
      {c - core, c + core}};
  const int k = 2 * core;
  std::vector<int> modules;
  for (int i = 0; i < 4; ++i) {
    const int* from = corners[i];
    const int* to = corners[(i + 1) % 4];
    for (int s = 2; s <= k - 2; ++s) {
      modules.push_back((from[1] + s * (to[1] - from[1]) / k) * matrix.dimension +
                        from[0] + s * (to[0] - from[0]) / k);
    }
  }
  return modules;
}

// A rune is read from its mode message alone, whose check words can correct
// two words. The ring of a compact symbol with data layers, misread in three
// modules of three words, comes out within two words of a rune's about one
// time in three, within one word now and then: a rune's message is taken
// only as read, so no such misreading gives a rune.
TEST(AztecDecoderTest, ARingMisreadInThreeModulesIsNoRune) {
  for (int layers = 1; layers <= 4; ++layers) {
    SCOPED_TRACE(layers);
    ZintSymbol symbol = NewSymbol();
    symbol->option_2 = layers;
    Matrix matrix;
    ASSERT_TRUE(Encode(symbol.get(), Payload(4), &matrix));
    const std::vector<int> ring = CompactModeMessageModules(matrix);
    ASSERT_EQ(ring.size(), 28u);
    for (size_t a = 0; a < ring.size(); ++a) {
      for (size_t b = a + 1; b < ring.size(); ++b) {
        for (size_t c = b + 1; c < ring.size(); ++c) {
          Matrix stained = matrix;
          for (const size_t m : {a, b, c}) stained.bits[ring[m]] ^= 1;
          DetectorResult result;
          if (!ReadModeMessage(stained, true, &result)) continue;
          EXPECT_NE(result.structure.data_layers(), 0)
              << "modules " << a << ", " << b << ", " << c << " read as rune "
              << static_cast<int>(result.rune);
        }
      }
    }
  }
}

TEST(AztecDecoderTest, EciFnc1AndGs1) {
  struct Case {
    int eci;
    int input_mode;
    std::string input;
    std::string raw_bytes;
    // Without a converter, bytes that are not UTF-8 are coerced.
    std::string text;
  };
  const Case cases[] = {
      {3, UNICODE_MODE, "caf\xC3\xA9 cr\xC3\xA8me", "caf\xE9 cr\xE8me",
       "caf\xEF\xBF\xBD cr\xEF\xBF\xBDme"},
      {26, UNICODE_MODE, "\xE2\x82\xAC 10", "\xE2\x82\xAC 10", "\xE2\x82\xAC 10"},
      {899, DATA_MODE, std::string("\x00\xFF\x80", 3),
       std::string("\x00\xFF\x80", 3), std::string("\x00\xEF\xBF\xBD\xEF\xBF\xBD", 7)},
      // The FLG(0) that opens GS1 data only marks it; the later ones
      // separate the fields in the text too, as other symbologies do.
      {0, GS1_MODE, "[01]09501101530003[10]AB12[17]140704",
       "0109501101530003" "10AB12\x1D" "17140704",
       "0109501101530003" "10AB12\x1D" "17140704"},
      {0, GS1_MODE,
       "[01]09504000059101[21]12345678p901[10]1234567p[17]141120"
       "[8200]http://www.gs1.org",
       "01095040000591012112345678p901\x1D" "101234567p\x1D"
       "171411208200http://www.gs1.org",
       "01095040000591012112345678p901\x1D" "101234567p\x1D"
       "171411208200http://www.gs1.org"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.input);
    ZintSymbol symbol = NewSymbol();
    symbol->eci = test.eci;
    symbol->input_mode = test.input_mode;
    Matrix matrix;
    ASSERT_TRUE(Encode(symbol.get(), test.input, &matrix));
    DetectorResult result;
    ASSERT_TRUE(ReadModeMessage(matrix, matrix.dimension <= 27, &result) ||
                ReadModeMessage(matrix, false, &result));
    EXPECT_TRUE(CodewordsAreClean(result.structure, matrix));
    Candidate candidate;
    ASSERT_TRUE(Decoder::Decode(result.structure, matrix.bits, nullptr,
                                &candidate));
    EXPECT_EQ(candidate.raw_bytes, test.raw_bytes);
    EXPECT_EQ(candidate.text, test.text);
  }
}

// Each symbol of a structured-append sequence reports its own data without
// the header that places it in the sequence.
TEST(AztecDecoderTest, StructuredAppendHeaderIsNotData) {
  struct Case {
    int index;
    int count;
    const char* id;
    int input_mode;
    std::string input;
    std::string data;
  };
  const Case cases[] = {
      {4, 7, "Z1.txt", UNICODE_MODE, "3456", "3456"},
      {2, 3, "", UNICODE_MODE, "HELLO", "HELLO"},
      {1, 26, "ID42", UNICODE_MODE, "hello world", "hello world"},
      {2, 2, "LOT", GS1_MODE, "[01]09501101530003[10]AB12[17]140704",
       "0109501101530003" "10AB12\x1D" "17140704"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.input);
    ZintSymbol symbol = NewSymbol();
    symbol->input_mode = test.input_mode;
    symbol->structapp.index = test.index;
    symbol->structapp.count = test.count;
    std::snprintf(symbol->structapp.id, sizeof(symbol->structapp.id), "%s",
                  test.id);
    Matrix matrix;
    ASSERT_TRUE(Encode(symbol.get(), test.input, &matrix));
    DetectorResult result;
    ASSERT_TRUE(ReadModeMessage(matrix, matrix.dimension <= 27, &result) ||
                ReadModeMessage(matrix, false, &result));
    Candidate candidate;
    ASSERT_TRUE(Decoder::Decode(result.structure, matrix.bits, nullptr,
                                &candidate));
    EXPECT_EQ(candidate.raw_bytes, test.data);
    EXPECT_EQ(candidate.text, test.data);
  }
}

TEST(AztecDecoderTest, DamageIsCorrectedAndBullseyeToleranceHolds) {
  ZintSymbol symbol = NewSymbol();
  symbol->option_2 = 3;  // Compact, 3 layers: 23 x 23.
  symbol->option_1 = 4;  // The most error correction.
  Matrix matrix;
  const std::string data = "DAMAGED BUT READABLE";
  ASSERT_TRUE(Encode(symbol.get(), data, &matrix));
  DetectorResult result;
  ASSERT_TRUE(ReadModeMessage(matrix, true, &result));
  // A blot in the outermost data layer.
  for (int x = 4; x < 8; ++x) matrix.bits[1 * matrix.dimension + x] ^= 1;
  EXPECT_FALSE(CodewordsAreClean(result.structure, matrix));
  Candidate candidate;
  ASSERT_TRUE(
      Decoder::Decode(result.structure, matrix.bits, nullptr, &candidate));
  EXPECT_EQ(candidate.text, data);

  // 16 wrong bullseye modules pass, 17 do not.
  const int c = matrix.dimension / 2;
  int flipped = 0;
  for (int dy = -4; dy <= 4 && flipped < 17; ++dy) {
    for (int dx = -4; dx <= 4 && flipped < 17; ++dx) {
      matrix.bits[(c + dy) * matrix.dimension + c + dx] ^= 1;
      ++flipped;
      EXPECT_EQ(MatrixDecoder(result.structure, matrix.bits).ValidateBullseye(),
                flipped <= 16)
          << flipped;
    }
  }
}

TEST(AztecDecoderTest, CodewordOfAllZerosIsRefused) {
  ZintSymbol symbol = NewSymbol();
  symbol->option_2 = 1;  // Compact, 1 layer: 15 x 15.
  Matrix matrix;
  ASSERT_TRUE(Encode(symbol.get(), "AB", &matrix));
  DetectorResult result;
  ASSERT_TRUE(ReadModeMessage(matrix, true, &result));
  // Blank data layers: all-zero codewords pass Reed-Solomon unchanged, so
  // only the stuffing rule can refuse them.
  const int c = matrix.dimension / 2;
  for (int y = 0; y < matrix.dimension; ++y) {
    for (int x = 0; x < matrix.dimension; ++x) {
      if (std::max(std::abs(x - c), std::abs(y - c)) >
          AztecStructure::kCompactCoreLayers) {
        matrix.bits[y * matrix.dimension + x] = 0;
      }
    }
  }
  std::vector<bool> raw;
  MatrixDecoder(result.structure, matrix.bits).Decode(&raw);
  ASSERT_EQ(std::count(raw.begin(), raw.end(), true), 0);
  EXPECT_TRUE(CodewordsAreClean(result.structure, matrix));
  Candidate candidate;
  EXPECT_FALSE(
      Decoder::Decode(result.structure, matrix.bits, nullptr, &candidate));
}

TEST(AztecDecoderTest, InconsistentStructuresFail) {
  Matrix matrix;
  ZintSymbol symbol = NewSymbol();
  symbol->option_2 = 1;
  ASSERT_TRUE(Encode(symbol.get(), "AB", &matrix));
  AztecStructure structure;
  Candidate candidate;
  // No core layers, too many layers, and a matrix of the wrong size.
  EXPECT_FALSE(Decoder::Decode(structure, matrix.bits, nullptr, &candidate));
  structure.set_core_layers(AztecStructure::kCompactCoreLayers);
  structure.set_data_layers(5);
  structure.set_data_blocks(3);
  EXPECT_FALSE(Decoder::Decode(structure, matrix.bits, nullptr, &candidate));
  structure.set_data_layers(2);
  EXPECT_FALSE(Decoder::Decode(structure, matrix.bits, nullptr, &candidate));
  // More data codewords than the layers hold (below 33, where the count's
  // top bit would mark a symbol for reader initialisation).
  structure.set_data_layers(1);
  structure.set_data_blocks(20);
  EXPECT_FALSE(Decoder::Decode(structure, matrix.bits, nullptr, &candidate));
  structure.set_data_blocks(3);
  ASSERT_TRUE(Decoder::Decode(structure, matrix.bits, nullptr, &candidate));
  EXPECT_EQ(candidate.text, "AB");
}

TEST(AztecStructureTest, Dimensions) {
  AztecStructure structure;
  structure.set_core_layers(AztecStructure::kFullCoreLayers);
  const int expected[][2] = {{4, 31}, {5, 37}, {22, 109}, {32, 151}};
  for (const auto& [layers, dimension] : expected) {
    structure.set_data_layers(layers);
    EXPECT_EQ(structure.dimension(), dimension) << layers;
  }
  structure.set_core_layers(AztecStructure::kCompactCoreLayers);
  structure.set_data_layers(1);
  EXPECT_EQ(structure.dimension(), 15);
  EXPECT_EQ(structure.data_bits(), 104);
}

}  // namespace
}  // namespace aztec
}  // namespace pelindor
