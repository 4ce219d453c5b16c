#include "util/utf8/internal/rune.h"

#include <cstdlib>
#include <string>

#include "gtest/gtest.h"

namespace {

struct DecodeCase {
  std::string bytes;
  int n;  // bytes available to charntorune
  int32 rune;
  int used;
};

TEST(RuneTest, CharntoruneDecodesAndRejects) {
  const DecodeCase cases[] = {
      {"A", 1, 'A', 1},
      {"\xC3\xA9", 2, 0xE9, 2},
      {"\xE2\x82\xAC", 3, 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 4, 0x1F600, 4},
      {"\xC0\x80", 2, Runeerror, 1},          // overlong NUL
      {"\xED\xA0\x80", 3, 0xD800, 3},         // surrogates decode
      {"\xF4\x90\x80\x80", 4, Runeerror, 1},  // above U+10FFFF
      {"\x80", 1, Runeerror, 0},              // too short to judge
      {"\x80\x41", 2, Runeerror, 1},
      {"\xE2\x82", 2, Runeerror, 0},          // needs one more byte
      {"\xE2\x28", 2, Runeerror, 1},
      {"\xF0\x9F\x98", 3, Runeerror, 0},
      {"\xF8\x88\x80\x80\x80", 5, Runeerror, 1},
      {"", 0, Runeerror, 0},
  };
  for (const auto& c : cases) {
    int32 r = 0;
    EXPECT_EQ(charntorune(&r, c.bytes.data(), c.n), c.used) << c.bytes;
    EXPECT_EQ(r, c.rune) << c.bytes;
  }
}

TEST(RuneTest, ChartoruneStopsAtTheTerminator) {
  int32 r;
  EXPECT_EQ(chartorune(&r, "\xC0\x80"), 1);
  EXPECT_EQ(r, Runeerror);
  EXPECT_EQ(chartorune(&r, "\xE2\x82"), 1);  // the NUL is no continuation
  EXPECT_EQ(r, Runeerror);
  EXPECT_EQ(chartorune(&r, "\xED\xA0\x80"), 3);
  EXPECT_EQ(r, 0xD800);
}

TEST(RuneTest, ValidCharacterIncludesEncodedReplacementCharacter) {
  int32 r;
  int consumed;
  EXPECT_TRUE(isvalidcharntorune("\xEF\xBF\xBD", 3, &r, &consumed));
  EXPECT_EQ(consumed, 3);
  EXPECT_FALSE(isvalidcharntorune("\xFF", 1, &r, &consumed));
}

TEST(RuneTest, EncodeRoundTripsAndReplacesOutOfRange) {
  for (int32 c : {0x41, 0x7FF, 0x800, 0xD800, 0xFFFF, 0x10000, 0x10FFFF}) {
    char buf[UTFmax];
    const int n = runetochar(buf, &c);
    EXPECT_EQ(n, runelen(c));
    int32 back;
    EXPECT_EQ(charntorune(&back, buf, n), n);
    EXPECT_EQ(back, c);
  }
  for (int32 c : {0x110000, -1}) {
    char buf[UTFmax];
    ASSERT_EQ(runetochar(buf, &c), 3);
    EXPECT_EQ(std::string(buf, 3), "\xEF\xBF\xBD");
  }
  const int32 runes[] = {0x41, 0x20AC, 0x1F600};
  EXPECT_EQ(runenlen(runes, 3), 8);
  EXPECT_EQ(runenlen(runes, 0), 0);
}

TEST(RuneTest, FullruneByLeadByte) {
  EXPECT_FALSE(fullrune("A", 0));
  EXPECT_TRUE(fullrune("A", 1));
  EXPECT_FALSE(fullrune("\xC3", 1));
  EXPECT_TRUE(fullrune("\xC3\xA9", 2));
  EXPECT_FALSE(fullrune("\xE2\x82", 2));
  EXPECT_FALSE(fullrune("\xF0\x9F\x98", 3));
  EXPECT_TRUE(fullrune("\xF0\x9F\x98\x80", 4));
}

TEST(RuneTest, Utf8StringFunctions) {
  const char* s = "a\xC3\xA9\xE2\x82\xAC" "b\xE2\x82\xAC";
  EXPECT_EQ(utflen(s), 5);
  EXPECT_EQ(utflen("\x80\x80"), 2);
  EXPECT_EQ(utfnlen(s, 4), 2);  // the euro sign is cut
  EXPECT_EQ(utfnlen(s, 0), 0);
  EXPECT_EQ(utfrune(s, 0x20AC), s + 3);
  EXPECT_EQ(utfrrune(s, 0x20AC), s + 7);
  EXPECT_EQ(utfrune(s, 'b'), s + 6);
  EXPECT_EQ(utfrune(s, 0), s + 10);
  EXPECT_EQ(utfrune(s, 0x1F600), nullptr);
  EXPECT_EQ(utfutf(s, "\xE2\x82\xAC" "b"), s + 3);
  EXPECT_EQ(utfutf(s, "\xC3\xA9\xE2"), s + 1);
  EXPECT_EQ(utfutf(s, "\xE2\x82\xAC" "c"), nullptr);
}

TEST(RuneTest, UtfecpyCutsBeforeTheLastCharacter) {
  char buf[8];
  char* end = utfecpy(buf, buf + 4, "abcdef");
  EXPECT_EQ(end, buf + 2);
  EXPECT_STREQ(buf, "ab");
  end = utfecpy(buf, buf + 8, "abc");
  EXPECT_EQ(end, buf + 3);
  EXPECT_STREQ(buf, "abc");
  // A cut inside a character never leaves a partial character behind.
  end = utfecpy(buf, buf + 5, "a\xE2\x82\xAC" "bc");
  EXPECT_STREQ(buf, "a");
  EXPECT_EQ(utfecpy(buf + 4, buf + 4, "x"), buf + 4);
}

TEST(RuneTest, RuneStrings) {
  const int32 hello[] = {'h', 0x20AC, 'l', 'l', 'o', 0};
  const int32 ll[] = {'l', 'l', 0};
  int32 buf[16];
  EXPECT_EQ(runestrlen(hello), 5);
  runestrcpy(buf, hello);
  EXPECT_EQ(runestrcmp(buf, hello), 0);
  runestrcat(buf, ll);
  EXPECT_EQ(runestrlen(buf), 7);
  EXPECT_EQ(runestrcmp(hello, ll), -1);
  EXPECT_EQ(runestrcmp(ll, hello), 1);
  EXPECT_EQ(runestrncmp(hello, buf, 5), 0);
  EXPECT_EQ(runestrchr(hello, 'l'), hello + 2);
  EXPECT_EQ(runestrrchr(hello, 'l'), hello + 3);
  EXPECT_EQ(runestrchr(hello, 0), hello + 5);
  EXPECT_EQ(runestrstr(hello, ll), hello + 2);
  EXPECT_EQ(runestrstr(hello, ll + 2), hello);
  int32 padded[6] = {9, 9, 9, 9, 9, 9};
  runestrncpy(padded, ll, 6);
  EXPECT_EQ(padded[1], 'l');
  EXPECT_EQ(padded[5], 0);
  int32 cat[8] = {'a', 0};
  runestrncat(cat, hello, 2);
  EXPECT_EQ(runestrlen(cat), 3);
  runestrncat(cat, hello, 0);
  EXPECT_EQ(runestrlen(cat), 3);
  int32* dup = runestrdup(hello);
  EXPECT_EQ(runestrcmp(dup, hello), 0);
  std::free(dup);
}

TEST(RuneTest, RunestrecpyTerminatesInTheLastSlot) {
  const int32 three[] = {1, 2, 3, 0};
  int32 buf[4];
  int32* end = runestrecpy(buf, buf + 2, three);
  EXPECT_EQ(end, buf + 1);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[1], 0);
  end = runestrecpy(buf, buf + 4, three);
  EXPECT_EQ(end, buf + 4);
  EXPECT_EQ(buf[3], 0);
  EXPECT_EQ(runestrecpy(buf, buf, three), buf);
}

TEST(RuneTest, ClassificationAndCase) {
  EXPECT_EQ(toupperrune(0x61), 0x41);
  EXPECT_EQ(toupperrune(0xB5), 0x39C);
  EXPECT_EQ(tolowerrune(0x100), 0x101);
  EXPECT_EQ(toupperrune(0x101), 0x100);
  EXPECT_EQ(toupperrune(0x102), 0x102);
  EXPECT_EQ(totitlerune(0x1C6), 0x1C5);
  EXPECT_EQ(toupperrune(0x1C6), 0x1C4);
  EXPECT_EQ(tolowerrune(0x10400), 0x10428);
  EXPECT_EQ(tolowerrune(-5), -5);
  EXPECT_TRUE(isspacerune(0x85));
  EXPECT_TRUE(isspacerune(0xFEFF));
  EXPECT_FALSE(isspacerune(0x200B));
  EXPECT_TRUE(isideographicrune(0x3007));
  EXPECT_FALSE(isideographicrune(0x3008));
  EXPECT_FALSE(isdigitrune(0x41));
  EXPECT_TRUE(isdigitrune(0x0669));
  EXPECT_TRUE(isalpharune(0x05D0));
  EXPECT_TRUE(istitlerune(0x1C5));
  EXPECT_TRUE(istitlerune('A'));
  EXPECT_FALSE(istitlerune(0x1C4));
  EXPECT_FALSE(istitlerune('a'));
  EXPECT_TRUE(isupperrune(0x100));
  EXPECT_FALSE(isupperrune(0x101));
  EXPECT_TRUE(islowerrune(0x101));
}

}  // namespace
