/*
 * Runs case mapping, width conversion and escaping of UTF-8 text against literal expected strings.
 * The forms that return a string are compared whole. The forms that write into a caller's array
 * get tight destinations, and their consumed and filled counts show where they stopped. One test
 * also passes an OffsetMap and checks that source and result positions translate into each other.
 */
#include <string>

#include "gtest/gtest.h"
#include "util/utf8/internal/offsetmap.h"
#include "util/utf8/internal/unilib.h"

namespace {

using UniLib::ToFolded;
using UniLib::ToLower;
using UniLib::ToTitle;
using UniLib::ToUpper;

// The expected results of ToLower, ToUpper and ToFolded for text. folded is separate from lower
// because folding may give other letters: "Straße" lowers to "straße" but folds to "strasse".
struct CaseText {
  std::string text;
  std::string lower;
  std::string upper;
  std::string folded;
};

// Real text in several scripts, long enough to pass the word-wise paths.
TEST(UnilibConvertTest, CaseMappingOnText) {
  // Letters are mapped without regard to their place in the word: the capital sigma that ends
  // ΟΔΥΣΣΕΥΣ lowers to σ, not to the final form ς. Folding also turns the existing ς of Σωκράτης
  // into σ, while lower-casing keeps it.
  const CaseText cases[] = {
      {"The Quick Brown FOX jumps over the lazy dog",
       "the quick brown fox jumps over the lazy dog",
       "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
       "the quick brown fox jumps over the lazy dog"},
      {"Straße in München, ÉTÉ à Paris",
       "straße in münchen, été à paris",
       "STRAßE IN MÜNCHEN, ÉTÉ À PARIS",
       "strasse in münchen, été à paris"},
      {"ΟΔΥΣΣΕΥΣ και Σωκράτης", "οδυσσευσ και σωκράτης",
       "ΟΔΥΣΣΕΥΣ ΚΑΙ ΣΩΚΡΆΤΗΣ", "οδυσσευσ και σωκράτησ"},
      {"Москва и Санкт-Петербург", "москва и санкт-петербург",
       "МОСКВА И САНКТ-ПЕТЕРБУРГ", "москва и санкт-петербург"},
      // The ligature U+0587 has no simple upper case; it folds to two letters.
      {"Հայաստան Երևան", "հայաստան երևան", "ՀԱՅԱՍՏԱՆ ԵՐևԱՆ",
       "հայաստան երեւան"},
      {"東京タワー and 𐐀𐐨 Deseret", "東京タワー and 𐐨𐐨 deseret",
       "東京タワー AND 𐐀𐐀 DESERET", "東京タワー and 𐐨𐐨 deseret"},
      // Simple lower-casing maps U+0130 to a plain i; folding keeps the dot.
      {"İstanbul ﬁle", "istanbul ﬁle", "İSTANBUL ﬁLE", "i̇stanbul file"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ToLower(c.text), c.lower);
    EXPECT_EQ(ToUpper(c.text), c.upper);
    EXPECT_EQ(ToFolded(c.text), c.folded);
  }
}

TEST(UnilibConvertTest, CaseEdgeCases) {
  EXPECT_EQ(ToLower("ABC"), "abc");
  EXPECT_EQ(ToLower("\uFF21"), "\uFF41");
  // Unlike ToLower, which keeps U+FF21 full-width as U+FF41, this form also brings full-width
  // letters and digits down to ASCII.
  EXPECT_EQ(UniLib::ToLowerHack("\uFF21\uFF10", 6, false, nullptr), "a0");
  // With the flag set, half-width katakana widen, and a letter followed by the sound mark U+FF9E
  // joins it in one character. Without the flag U+FF76 stays as it is.
  EXPECT_EQ(UniLib::ToLowerHack("\uFF76\uFF9E", 6, true, nullptr),
            "\u30AC");
  EXPECT_EQ(UniLib::ToLowerHack("\uFF76", 3, true, nullptr), "\u30AB");
  EXPECT_EQ(UniLib::ToLowerHack("\uFF76", 3, false, nullptr), "\uFF76");
  EXPECT_EQ(ToFolded("\u00DF"), "ss");
  EXPECT_EQ(ToUpper("\u00DF"), "\u00DF");
  // Title case and upper case differ for this digraph: U+01C5 has just its first letter capital,
  // U+01C4 has both.
  EXPECT_EQ(ToTitle("\u01C6"), "\u01C5");
  EXPECT_EQ(ToUpper("\u01C6"), "\u01C4");
  EXPECT_EQ(ToTitle("\u10D0"), "\u10D0");  // Georgian stays as it is
  EXPECT_EQ(ToFolded("\u0130"), "i\u0307");
  // Invalid bytes are converted as if they were spaces.
  EXPECT_EQ(ToLower("A\x80" "B"), "a b");
  // Both bytes of the cut-off character become a space, so the result keeps the length of three.
  EXPECT_EQ(ToUpper(std::string("a\xE2\x82", 3)), "A  ");
}

TEST(UnilibConvertTest, StringFormsGrowTheirBuffers) {
  // Folding grows U+0390 from 2 to 6 bytes; 300 of them overflow the first
  // buffer several times.
  std::string in;
  std::string want;
  for (int i = 0; i < 300; ++i) {
    in += "\u0390";
    want += "\u03B9\u0308\u0301";
  }
  // 600 bytes of input must give 1800 bytes of output.
  EXPECT_EQ(ToFolded(in), want);
  // Lower-casing U+023A (2 bytes) gives U+2C65 (3 bytes).
  in.clear();
  want.clear();
  for (int i = 0; i < 200; ++i) {
    in += "\u023A";
    want += "\u2C65";
  }
  EXPECT_EQ(ToLower(in), want);
}

TEST(UnilibConvertTest, BufferFormsStopAtCharacterBoundaries) {
  char dst[64];
  // Starting at -1 makes the checks for 0 fail if a call leaves the counts unset.
  int consumed = -1;
  int filled = -1;
  // Five letters would fit, yet nothing is converted, because the six source bytes already exceed
  // the room of five.
  UniLib::ToLower("ABCDEF", 6, dst, 5, &consumed, &filled);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(filled, 0);
  UniLib::ToUpper("abc", 3, dst, 2, &consumed, &filled);
  EXPECT_EQ(consumed, 0);
  UniLib::ToFolded("\u00DF", 2, dst, 2, &consumed, &filled);
  // "ss" fits exactly: two bytes in, two bytes out.
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(std::string(dst, filled), "ss");
  // U+0390 grows by 4 bytes; a destination of the source's size converts
  // only what leaves room for the rest.
  UniLib::ToFolded("a\u0390b", 4, dst, 4, &consumed, &filled);
  EXPECT_EQ(consumed, 1);
  EXPECT_EQ(std::string(dst, filled), "a");
}

TEST(UnilibConvertTest, LowerRecordsLengthChangesInTheMap) {
  OffsetMap map;
  char dst[64];
  int consumed;
  int filled;
  // "AB", U+023A (2 -> 3 bytes), "C", U+1E9E (3 -> 2 bytes), "D".
  const std::string in = "AB\u023A" "C\u1E9E" "D";
  UniLib::ToLower(in.data(), static_cast<int>(in.size()), dst, 64, &consumed,
                  &filled, &map);
  EXPECT_EQ(std::string(dst, filled), "ab\u2C65" "c\u00DF" "d");
  // Both sides add up to 9 bytes. "AB" and two bytes of U+023A are =4 and its extra byte is +1;
  // "C" and two bytes of U+1E9E are =3 and its lost byte is -1; "D" is =1.
  EXPECT_EQ(map.DebugString(), "{Offsetmap icu::Edits: =4 +1 =3 -1 =1}");
  EXPECT_EQ(map.MapBack(filled), static_cast<int>(in.size()));
  // The +1 and -1 cancel before "D", so it sits at offset 8 on both sides.
  EXPECT_EQ(map.MapForward(static_cast<int>(in.size()) - 1), filled - 1);
}

TEST(UnilibConvertTest, WidthConversion) {
  using UniLib::FullwidthAlphanumToHalfwidth;
  using UniLib::FullwidthKatakanaToHalfwidth;
  using UniLib::FullwidthToHalfwidth;
  const std::string quote = "\uFF02";
  // The last argument asks for plain text; when it is false, characters with a meaning in markup
  // come out as entities.
  EXPECT_EQ(FullwidthToHalfwidth(quote.data(), 3, false), "&quot;");
  EXPECT_EQ(FullwidthToHalfwidth(quote.data(), 3, true), "\"");
  EXPECT_EQ(FullwidthToHalfwidth("\u3000", 3, true), " ");
  EXPECT_EQ(FullwidthToHalfwidth("\u30A6", 3, true), "\u30A6");
  const std::string mixed = "ＡＢＣ１２３　＜ｔａｇ＞￥";
  EXPECT_EQ(FullwidthToHalfwidth(mixed.data(), mixed.size(), true),
            "ABC123 <tag>\u00A5");
  EXPECT_EQ(FullwidthToHalfwidth(mixed.data(), mixed.size(), false),
            "ABC123 &lt;tag&gt;\u00A5");
  // This form changes just letters and digits; the wide space, brackets and yen sign stay
  // full-width.
  EXPECT_EQ(FullwidthAlphanumToHalfwidth(mixed.data(), mixed.size()),
            "ABC123　＜tag＞￥");
  EXPECT_EQ(FullwidthKatakanaToHalfwidth("\u30AC", 3), "\uFF76\uFF9E");
  const std::string katakana = "「カタカナ」、ガッコウ。パン";
  EXPECT_EQ(FullwidthKatakanaToHalfwidth(katakana.data(), katakana.size()),
            "｢ｶﾀｶﾅ｣､ｶﾞｯｺｳ｡ﾊﾟﾝ");

  char dst[16];
  int consumed = -1;
  int filled = -1;
  FullwidthToHalfwidth("\uFF21\uFF22", 6, dst, 5, true, &consumed, &filled);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(filled, 0);
  // U+30AC splits into a letter and a sound mark, 3 bytes in and 6 out. Room for 3 converts
  // nothing rather than half of the pair, and room for 6 is an exact fit.
  FullwidthKatakanaToHalfwidth("\u30AC", 3, dst, 3, &consumed, &filled);
  EXPECT_EQ(consumed, 0);
  FullwidthKatakanaToHalfwidth("\u30AC", 3, dst, 6, &consumed, &filled);
  EXPECT_EQ(consumed, 3);
  EXPECT_EQ(std::string(dst, filled), "\uFF76\uFF9E");
}

TEST(UnilibConvertTest, Escaping) {
  EXPECT_EQ(UniLib::UTF8EscapeString("\n"), "\\n");
  EXPECT_EQ(UniLib::UTF8EscapeString("say \"hi\"\t'x'\\\r"),
            "say \\\"hi\\\"\\t\\'x\\'\\\\\\r");
  EXPECT_EQ(UniLib::UTF8EscapeString("\u00E9"), "\\u00E9");
  EXPECT_EQ(UniLib::UTF8EscapeString("\U0001F600"), "\\U0001F600");
  EXPECT_EQ(UniLib::UTF8EscapeString(std::string("\x01\x7F", 2)),
            "\\u0001\\u007F");
  EXPECT_EQ(UniLib::UTF8EscapeString("a\xFF"), "a ");
  char dst[8];
  int consumed = -1;
  int filled = -1;
  UniLib::UTF8EscapeString("\u00E9", 2, dst, 5, &consumed, &filled);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(filled, 0);
  // "ab" plus a six-byte escape fills the 8 bytes exactly.
  UniLib::UTF8EscapeString("ab\u00E9", 4, dst, 8, &consumed, &filled);
  EXPECT_EQ(consumed, 4);
  EXPECT_EQ(std::string(dst, filled), "ab\\u00E9");
  // One byte is left after "abc", but the escape needs two, so the call stops rather than leave a
  // lone backslash.
  UniLib::UTF8EscapeString("abc\n", 4, dst, 4, &consumed, &filled);
  EXPECT_EQ(consumed, 3);
  EXPECT_EQ(std::string(dst, filled), "abc");
}

}  // namespace
