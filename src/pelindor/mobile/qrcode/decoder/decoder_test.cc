/*
 * Renders QR Code symbols with libqrencode and libzint, passes their module matrices to
 * Decoder::Decode and compares the result with what was encoded. DecodeMatrix also hands the same
 * matrix to Corrections, which runs MatrixParser and the Reed-Solomon decoder separately to count
 * the codewords that had to change. Undamaged symbols must give 0, because error correction would
 * otherwise hide a parser that misreads a few modules. Further tests transpose or damage a symbol,
 * or pass matrices that hold none.
 */
#include "pelindor/mobile/qrcode/decoder/decoder.h"

#include <cmath>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/mobile/common/reed_solomon/reed_solomon_decoder.h"
#include "pelindor/mobile/qrcode/decoder/matrix_parser.h"
#include "pelindor/mobile/qrcode/decoder/qr_test_symbols.h"

namespace pelindor {
namespace qrcode {
namespace {

using testing::EncodeQrencode;
using testing::EncodeZintQr;
using testing::ModuleMatrix;
using testing::QrencodeRequest;
using testing::ZintQrRequest;

// The number of codewords the decoder has to change: 0 for a symbol that
// was read exactly as its encoder wrote it; -1 when it cannot be read.
int Corrections(const std::vector<uint8_t>& matrix, int dimension) {
  MatrixParser parser(matrix, dimension);
  if (!parser.Parse(true)) return -1;
  const ReedSolomonDecoder decoder(GF::QRCodeField());
  // Returns the sum over the blocks, or -1 as soon as one block cannot be corrected. It reads
  // parser.data_blocks() anew on each call, so the second call below sees the blocks that Mirror()
  // has rebuilt.
  auto count = [&]() {
    int changed = 0;
    for (const DataBlock& block : parser.data_blocks()) {
      // Decode corrects in place, so it gets a copy and the block keeps the codewords as read for
      // the comparison below.
      std::vector<int> codewords(block.codewords.begin(),
                                 block.codewords.end());
      const int num_ec =
          static_cast<int>(codewords.size()) - block.num_data_codewords;
      if (!decoder.Decode(num_ec, {}, &codewords)) return -1;
      for (size_t i = 0; i < codewords.size(); ++i) {
        changed += codewords[i] != block.codewords[i];
      }
    }
    return changed;
  };
  const int changed = count();
  // Format words that look mirrored by accident fall back to the plain
  // reading, as the decoder does.
  if (changed < 0 && parser.mirrored() && parser.Mirror()) return count();
  return changed;
}

struct Decoded {
  bool ok = false;
  Candidate candidate;
  int corrections = -1;
};

// The count comes from a separate reading of the matrix and is filled in even when the decoder
// refuses the symbol, so callers check `ok` first.
Decoded DecodeMatrix(const ModuleMatrix& modules,
                     EncodingsConverter* converter = nullptr) {
  Decoded result;
  std::vector<uint8_t> matrix = testing::ToDecoderMatrix(modules);
  result.ok = Decoder::Decode(&matrix, modules.columns, converter,
                              &result.candidate);
  result.corrections = Corrections(matrix, modules.columns);
  return result;
}

// The level must be 0 to 3, as it indexes the letters directly: 2 gives "Q".
std::string LevelName(int level) { return std::string(1, "LMQH"[level]); }

// Text of about `length` characters that mixes digits, capitals and bytes so
// that several segment modes appear.
std::string MixedText(int length) {
  static const std::string kPieces[] = {"0123456789012", "HELLO WORLD ",
                                        "mixed Case/Text? ", "https://x.y/z "};
  std::string text;
  for (int i = 0; static_cast<int>(text.size()) < length; ++i) {
    text += kPieces[i % 4];
  }
  // The last piece can overshoot and is cut. For 40 the pieces add up to 13 + 12 + 17 = 42
  // characters, so the final "? " is dropped.
  text.resize(length);
  return text;
}

TEST(QrDecoderTest, QrencodeEveryVersionAndLevel) {
  for (int version = 1; version <= 40; ++version) {
    Version info;
    Version::GetVersionForNumber(version, &info);
    for (int level = 0; level < 4; ++level) {
      SCOPED_TRACE("version " + std::to_string(version) + "-" +
                   LevelName(level));
      // Well within the level's byte capacity, so the version holds.
      const int capacity = info.ec_blocks[level].TotalDataCodewords();
      // Version 1-H has 9 data codewords, which gives 9 * 3 / 5 = 5 characters. The rest leaves
      // room for the mode and length fields of the segments.
      const std::string text = MixedText(std::max(1, capacity * 3 / 5));
      QrencodeRequest request;
      request.data = text;
      request.version = version;
      request.level = level;
      const auto modules = EncodeQrencode(request);
      ASSERT_TRUE(modules.has_value());
      ASSERT_EQ(modules->columns, 4 * version + 17);
      const Decoded decoded = DecodeMatrix(*modules);
      ASSERT_TRUE(decoded.ok);
      EXPECT_EQ(decoded.candidate.text, text);
      EXPECT_EQ(decoded.candidate.raw_bytes, text);
      EXPECT_EQ(decoded.candidate.format, QR_CODE);
      EXPECT_EQ(decoded.candidate.votes, 5);
      EXPECT_EQ(decoded.corrections, 0);
    }
  }
}

// Fixes the mask instead of leaving the choice to the encoder, so that each of the eight patterns
// in MatrixParser::IsMasked is exercised, with and without version blocks in the symbol.
TEST(QrDecoderTest, ZintEveryMaskAtSeveralVersions) {
  for (int version : {1, 2, 5, 7, 10, 15, 22, 27, 40}) {
    for (int level = 0; level < 4; ++level) {
      for (int mask = 0; mask < 8; ++mask) {
        SCOPED_TRACE("version " + std::to_string(version) + "-" +
                     LevelName(level) + " mask " + std::to_string(mask));
        ZintQrRequest request;
        request.data = MixedText(8 + version * 3);
        request.version = version;
        request.level = level;
        request.mask = mask;
        const auto modules = EncodeZintQr(request);
        ASSERT_TRUE(modules.has_value());
        MatrixParser parser(modules->dark, modules->columns);
        ASSERT_TRUE(parser.Parse(true));
        // Some format words are close to a reversed one; the decoder then
        // falls back to the plain reading.
        if (parser.mirrored()) { ASSERT_TRUE(parser.Mirror()); }
        EXPECT_EQ(parser.format().mask, mask);
        EXPECT_EQ(parser.format().ec_level, level);
        EXPECT_FALSE(parser.mirrored());
        const Decoded decoded = DecodeMatrix(*modules);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.candidate.text, request.data);
        EXPECT_EQ(decoded.corrections, 0);
      }
    }
  }
}

TEST(QrDecoderTest, SegmentFeatures) {
  testing::IconvConverter iconv;
  const std::string kanji_utf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
  const std::string kanji_sjis = testing::FromUtf8(kanji_utf8, "SHIFT_JIS");
  const std::string greek_utf8 = "\xCE\xB1\xCE\xB2\xCE\xB3";  // αβγ
  struct Case {
    std::string name;
    std::optional<ModuleMatrix> modules;
    EncodingsConverter* converter;
    std::string text;
    std::string raw;
  };
  QrencodeRequest kanji{.data = kanji_sjis, .kind = QrencodeRequest::kKanji};
  QrencodeRequest eci_utf8{.data = "caf\xC3\xA9", .level = 1, .eci = 26};
  QrencodeRequest eci_latin{.data = "caf\xE9", .level = 2, .eci = 3};
  QrencodeRequest fnc1_second{.data = "AB%CD", .fnc1_second_appid = 37};
  // In FNC1 mode an alphanumeric % stands for the group separator 0x1D. In the GS1 case the
  // separator follows the variable-length field 10 but not the fixed-length 01, and the % in the
  // last field has to survive as data. The literals are split after \x1D because a following C or
  // 2 would be taken into the hex escape. The last case has no ECI: 0xEF followed by v is not
  // valid UTF-8, so Latin-1 has to be inferred.
  const std::vector<Case> cases = {
      {"qrencode_kanji", EncodeQrencode(kanji), &iconv, kanji_utf8, kanji_sjis},
      {"qrencode_eci_utf8", EncodeQrencode(eci_utf8), nullptr, "caf\xC3\xA9",
       "caf\xC3\xA9"},
      {"qrencode_eci_latin1", EncodeQrencode(eci_latin), &iconv, "caf\xC3\xA9",
       "caf\xE9"},
      {"qrencode_fnc1_second", EncodeQrencode(fnc1_second), nullptr,
       "AB\x1D" "CD", "AB\x1D" "CD"},
      {"zint_gs1",
       EncodeZintQr({.data = "[01]09501101530003[10]AB12[21]XYZ%9", .gs1 = true}),
       nullptr, "0109501101530003" "10AB12\x1D" "21XYZ%9",
       "0109501101530003" "10AB12\x1D" "21XYZ%9"},
      {"zint_eci_greek",
       EncodeZintQr({.data = greek_utf8, .level = 1, .eci = 9, .utf8_input = true}),
       &iconv, greek_utf8, testing::FromUtf8(greek_utf8, "ISO-8859-7")},
      {"zint_kanji",
       EncodeZintQr({.data = kanji_utf8, .utf8_input = true}), &iconv,
       kanji_utf8, kanji_sjis},
      {"zint_structured_append",
       EncodeZintQr({.data = "PART TWO", .structured_index = 2,
                     .structured_count = 3}),
       nullptr, "PART TWO", "PART TWO"},
      {"zint_binary_guessed_latin1",
       EncodeZintQr({.data = "na\xEFve"}), &iconv, "na\xC3\xAFve", "na\xEFve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.modules.has_value());
    const Decoded decoded = DecodeMatrix(*c.modules, c.converter);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.candidate.text, c.text);
    EXPECT_EQ(decoded.candidate.raw_bytes, c.raw);
    EXPECT_EQ(decoded.corrections, 0);
  }
}

// Splits 300 characters into version 5-M symbols and decodes each on its own. Joining relies on
// the encoder returning them in message order, as nothing here sorts them.
TEST(QrDecoderTest, QrencodeStructuredAppendSequence) {
  const std::string text = MixedText(300);
  const std::vector<ModuleMatrix> symbols =
      testing::EncodeQrencodeStructured(text, 5, 1);
  // A single symbol would satisfy the joined text as well, without any splitting being tested.
  ASSERT_GE(symbols.size(), 2u);
  std::string joined;
  for (const ModuleMatrix& symbol : symbols) {
    const Decoded decoded = DecodeMatrix(symbol);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.corrections, 0);
    joined += decoded.candidate.text;
  }
  EXPECT_EQ(joined, text);
}

// Transposing a symbol reverses the order in which its format bits are met, which is how the
// parser recognises it. Versions 7 and 21 add the version blocks, which trade places under
// transposition.
TEST(QrDecoderTest, MirroredSymbols) {
  for (int version : {1, 4, 7, 21}) {
    SCOPED_TRACE(version);
    QrencodeRequest request{.data = MixedText(10 + version), .version = version,
                            .level = 1};
    const auto modules = EncodeQrencode(request);
    ASSERT_TRUE(modules.has_value());
    const int dimension = modules->columns;
    std::vector<uint8_t> mirrored =
        testing::Transpose(modules->dark, dimension);
    MatrixParser parser(mirrored, dimension);
    ASSERT_TRUE(parser.Parse(true));
    EXPECT_TRUE(parser.mirrored());
    Candidate candidate;
    ASSERT_TRUE(Decoder::Decode(&mirrored, dimension, nullptr, &candidate));
    EXPECT_EQ(candidate.text, request.data);
    EXPECT_EQ(Corrections(mirrored, dimension), 0);
  }
}

TEST(QrDecoderTest, DamageWithinAndBeyondCapacity) {
  QrencodeRequest request{.data = MixedText(40), .version = 3, .level = 3};
  const auto modules = EncodeQrencode(request);
  ASSERT_TRUE(modules.has_value());
  const int dimension = modules->columns;

  // One format copy damaged in 3 bits: the other still reads.
  std::vector<uint8_t> format_damage = modules->dark;
  // These are the first three bits of the first copy in the parser's reading order; the second
  // copy lies in other modules and still matches exactly.
  for (int x : {0, 1, 2}) format_damage[x + dimension * 8] ^= 1;
  Candidate candidate;
  ASSERT_TRUE(Decoder::Decode(&format_damage, dimension, nullptr, &candidate));
  EXPECT_EQ(candidate.text, request.data);

  // A blot in the data area within what level H corrects.
  std::vector<uint8_t> blot = modules->dark;
  // Sixteen modules clear of the finder, timing and alignment patterns, so that each flip lands in
  // a codeword.
  for (int y = 12; y < 16; ++y) {
    for (int x = 12; x < 16; ++x) blot[x + dimension * y] ^= 1;
  }
  Candidate blotted;
  ASSERT_TRUE(Decoder::Decode(&blot, dimension, nullptr, &blotted));
  EXPECT_EQ(blotted.text, request.data);
  EXPECT_GT(Corrections(blot, dimension), 0);

  // Most of the data area inverted: refused, candidate untouched.
  std::vector<uint8_t> ruined = modules->dark;
  // Row 8 and column 8 stay as they were. Both format copies lie there, so the refusal cannot come
  // from unreadable format words.
  for (int y = 9; y < dimension; ++y) {
    for (int x = 9; x < dimension; ++x) ruined[x + dimension * y] ^= 1;
  }
  Candidate refused;
  EXPECT_FALSE(Decoder::Decode(&ruined, dimension, nullptr, &refused));
  EXPECT_TRUE(refused.text.empty());
}

TEST(QrDecoderTest, LargeVersionNeedsMatchingVersionBlocks) {
  QrencodeRequest request{.data = MixedText(100), .version = 8, .level = 0};
  const auto modules = EncodeQrencode(request);
  ASSERT_TRUE(modules.has_value());
  const int dimension = modules->columns;
  // Both version blocks rewritten to version 9's word.
  std::vector<uint8_t> matrix = modules->dark;
  const int wrong = kVersionDecodeInfo[9 - 7];
  // Writes the 18 bits from the highest down, in the order in which ParseVersion reads them,
  // together with the transposed copy. The word then decodes as version 9, whose dimension is 53,
  // while this matrix is 49 wide.
  int bit = 17;
  for (int y = 5; y >= 0; --y) {
    for (int x = dimension - 9; x >= dimension - 11; --x, --bit) {
      const uint8_t value = (wrong >> bit) & 1;
      matrix[x + dimension * y] = value;
      matrix[y + dimension * x] = value;
    }
  }
  Candidate candidate;
  EXPECT_FALSE(Decoder::Decode(&matrix, dimension, nullptr, &candidate));
}

// The cases are wrong in different ways: 17 is below the smallest dimension of 21, 10 modules are
// not 21 * 21, and 23 is not of the form 4 * version + 17. The all-dark matrix has a valid
// dimension and even a valid format word, since 0x7FFF ^ 0x5412 = 0x2BED is in the lookup table,
// so it has to be refused for its contents.
TEST(QrDecoderTest, RejectsMalformedMatrices) {
  Candidate candidate;
  std::vector<uint8_t> too_small(17 * 17, 0);
  EXPECT_FALSE(Decoder::Decode(&too_small, 17, nullptr, &candidate));
  std::vector<uint8_t> wrong_size(10, 0);
  EXPECT_FALSE(Decoder::Decode(&wrong_size, 21, nullptr, &candidate));
  std::vector<uint8_t> blank(23 * 23, 0);
  EXPECT_FALSE(Decoder::Decode(&blank, 23, nullptr, &candidate));
  std::vector<uint8_t> dark(21 * 21, 1);
  EXPECT_FALSE(Decoder::Decode(&dark, 21, nullptr, &candidate));
}

}  // namespace
}  // namespace qrcode
}  // namespace pelindor
