/*
 * Feeds hand-written token sequences to AssembleTokens and compares the text, format, confidence
 * and add-on flag left in the result. Tokens number the symbologies one after another: EAN digits
 * from 1 (sets L, G and R, ten tokens each), Code 128 from 31, Code 39 from 138, Code 93 from 182
 * and ITF from 230. A character's token is therefore its family's first token plus its value in
 * the symbology. A refused sequence shows as confidence 0.
 */
#include "pelindor/deep_learning/mobile/decoder/oned_token_assembly.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/decoder/oned_decoder_client.h"
#include "pelindor/mobile/barcode_format.h"

namespace pelindor::deep_learning {
namespace {

struct AssemblyCase {
  const char* name;
  std::vector<int32_t> tokens;
  std::string text;  // empty: no result
  // Compared for rows with a text; the refused rows carry 0 as a filler.
  int format;
};

TEST(OnedTokenAssemblyTest, Symbologies) {
  // The check characters of the Code 128 and Code 93 rows that read are computed, so a changed
  // token needs a new check. For "AB", start B is 104 and the letters are 33 and 34: 104 + 1 * 33
  // + 2 * 34 = 205, which leaves 102 modulo 103, token 31 + 102 = 133. In the ean13 row the
  // leading 5 has no token: the set order LGGLLG of the six left digits gives it.
  const std::vector<AssemblyCase> cases = {
      {"code128 AB", {135, 64, 65, 133, 137}, "AB", CODE_128},
      {"code128 start C", {136, 43, 45, 137}, "12", CODE_128},
      {"code128 leading FNC1", {136, 133, 43, 56, 137}, "]C112", CODE_128},
      {"code128 later FNC1", {136, 43, 133, 43, 137}, std::string("12\x1d"), CODE_128},
      {"code128 shift", {134, 64, 129, 96, 65, 76, 137}, "AaB", CODE_128},
      // FNC4 (value 100 in set B) raises one character by 128, two latch.
      {"code128 FNC4", {135, 131, 96, 97, 48, 137}, "\xC3\xA1" "b", CODE_128},
      {"code128 FNC4 latch", {135, 131, 131, 96, 97, 70, 137}, "\xC3\xA1\xC3\xA2", CODE_128},
      {"code128 too short", {135, 64, 65, 137}, "", 0},
      {"code128 bad check", {135, 64, 65, 132, 137}, "", 0},
      {"code128 no start", {64, 65, 133, 137}, "", 0},
      {"code39 01", {177, 138, 139, 177}, "01", CODE_39},
      {"code39 no stop", {177, 138, 139, 140}, "", 0},
      {"code93 AB", {229, 192, 193, 213, 218, 229}, "AB", CODE_93},
      {"code93 bad check", {229, 192, 193, 214, 218, 229}, "", 0},
      {"itf six", {231, 232, 233, 234, 235, 236}, "123456", ITF},
      {"itf odd", {231, 232, 233, 234, 235}, "", 0},
      {"ean13", {10, 11, 12, 3, 4, 15, 22, 23, 24, 25, 26, 28}, "5901234123457", EAN_13},
      {"ean13 bad check", {10, 11, 12, 3, 4, 15, 22, 23, 24, 25, 26, 29}, "", 0},
      {"upca", {1, 2, 3, 4, 5, 6, 27, 28, 29, 30, 21, 26}, "012345678905", UPC_A},
      {"upce", {15, 3, 16, 13, 7, 2}, "04252614", UPC_E},
      {"ean8", {1, 2, 3, 5, 24, 28, 29, 30}, "01243789", EAN_8},
      {"ean8 right token of set R on the left", {21, 2, 3, 5, 24, 28, 29, 30}, "", 0},
      {"ean8 left token on the right", {1, 2, 3, 5, 4, 28, 29, 30}, "", 0},
      {"seven ean tokens", {1, 2, 3, 4, 5, 6, 7}, "", 0},
      {"nine ean tokens", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "", 0},
      {"ten ean tokens", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "", 0},
      {"eleven ean tokens", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1}, "", 0},
      {"pad first", {241, 1}, "", 0},
  };
  for (const AssemblyCase& c : cases) {
    SCOPED_TRACE(c.name);
    OnedDecoderResult result;
    AssembleTokens(c.tokens, RecognitionOptions(), &result);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.confidence, c.text.empty() ? 0.0f : 1.0f);
    if (!c.text.empty()) {
      EXPECT_EQ(result.format, c.format);
    }
  }
}

TEST(OnedTokenAssemblyTest, OptionsShapeTheResult) {
  RecognitionOptions options;
  // A is 10 and B is 11, so the check character is 21, L, token 138 + 21 = 159. It is verified and
  // dropped from the text; 160 stands for 22 and fails.
  options.oned_recognition_options.code39_use_check_digit = true;
  OnedDecoderResult with_check;
  AssembleTokens({177, 148, 149, 159, 177}, options, &with_check);  // *ABL*
  EXPECT_EQ(with_check.text, "AB");
  OnedDecoderResult wrong_check;
  AssembleTokens({177, 148, 149, 160, 177}, options, &wrong_check);
  EXPECT_EQ(wrong_check.confidence, 0);

  RecognitionOptions extended;
  extended.oned_recognition_options.code39_use_extended_mode = true;
  OnedDecoderResult lower;
  AssembleTokens({177, 180, 148, 180, 149, 177}, extended, &lower);  // *+A+B*
  EXPECT_EQ(lower.text, "ab");

  RecognitionOptions long_codes;
  // The same tokens read as "AB" in the table above; two characters fall short of the minimum of
  // three.
  long_codes.oned_recognition_options.code128_min_code_length = 3;
  OnedDecoderResult short_code;
  AssembleTokens({135, 64, 65, 133, 137}, long_codes, &short_code);
  EXPECT_EQ(short_code.confidence, 0);

  // Only EAN-13 requested: a leading 0 still comes out as UPC-A.
  RecognitionOptions ean13;
  ean13.barcode_formats = EAN_13;
  OnedDecoderResult upca;
  AssembleTokens({1, 2, 3, 4, 5, 6, 27, 28, 29, 30, 21, 26}, ean13, &upca);
  EXPECT_EQ(upca.format, UPC_A);

  RecognitionOptions only_ean8;
  // The same symbol once more, now with neither EAN-13 nor UPC-A requested.
  only_ean8.barcode_formats = EAN_8;
  OnedDecoderResult refused;
  AssembleTokens({1, 2, 3, 4, 5, 6, 27, 28, 29, 30, 21, 26}, only_ean8, &refused);
  EXPECT_EQ(refused.confidence, 0);
}

TEST(OnedTokenAssemblyTest, FiveDigitAddOnIsFlaggedNotReported) {
  OnedDecoderResult result;
  AssembleTokens({12, 3, 14, 5, 6}, RecognitionOptions(), &result);  // 12345, GLGLL
  EXPECT_TRUE(result.is_supplement);
  EXPECT_EQ(result.confidence, 0);
  EXPECT_TRUE(result.text.empty());
  OnedDecoderResult bad_parity;
  // Token 2 is the digit 1 from set L instead of G: one G is left where a five-digit add-on has
  // two.
  AssembleTokens({2, 3, 14, 5, 6}, RecognitionOptions(), &bad_parity);
  EXPECT_FALSE(bad_parity.is_supplement);
}

// Checks the first and last token of each family, where an off-by-one in a range would show.
TEST(OnedTokenAssemblyTest, TokenFamilies) {
  EXPECT_EQ(DecodeBarcodeFormat(1), EAN_13);
  EXPECT_EQ(DecodeBarcodeFormat(30), EAN_13);
  EXPECT_EQ(DecodeBarcodeFormat(31), CODE_128);
  EXPECT_EQ(DecodeBarcodeFormat(137), CODE_128);
  EXPECT_EQ(DecodeBarcodeFormat(138), CODE_39);
  EXPECT_EQ(DecodeBarcodeFormat(181), CODE_39);
  EXPECT_EQ(DecodeBarcodeFormat(182), CODE_93);
  EXPECT_EQ(DecodeBarcodeFormat(229), CODE_93);
  EXPECT_EQ(DecodeBarcodeFormat(230), ITF);
  EXPECT_EQ(DecodeBarcodeFormat(239), ITF);
  // 240 lies just past the last ITF token, so the range check aborts instead of returning a
  // format.
  EXPECT_DEATH(DecodeBarcodeFormat(240), "token >= kEanCodesStart && token < kStopToken");
}

}  // namespace
}  // namespace pelindor::deep_learning
