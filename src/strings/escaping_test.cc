/*
 * Checks backslash escaping and searching, C escape decoding, UTF-8 encoding and unpadded base64,
 * and also the ASCII case helpers from another header. Most tests walk a table of inputs with
 * exact results, many of them on either side of a limit. Expected bytes are held in std::string
 * wherever they may include a NUL.
 */
#include "strings/escaping.h"

#include <sstream>
#include <string>
#include <unordered_set>

#include "gtest/gtest.h"
#include "strings/ascii_case.h"

namespace VISTRELx_strings {
namespace {

TEST(BackslashTest, EscapeAndUnescape) {
  std::string out;
  BackslashEscape("a,b", ',', &out);
  EXPECT_EQ(out, "a\\,b");
  std::string back;
  BackslashUnescape(out, ',', &back);
  EXPECT_EQ(back, "a,b");

  struct Case { const char* text; const char* unescaped; };
  // Source literals double their backslashes, so the second row is two backslashes and a comma.
  // Just the backslash directly before the comma goes, which leaves one and the comma.
  for (const Case& c : {Case{"a\\b", "a\\b"}, Case{"\\\\,", "\\,"}, Case{"\\\\\\,", "\\\\,"},
                        Case{"end\\", "end\\"}, Case{"\\\\x", "\\\\x"}, Case{"", ""}}) {
    std::string u;
    BackslashUnescape(c.text, ',', &u);
    EXPECT_EQ(u, c.unescaped) << c.text;
  }
  // The functions append, so the strings are cleared before reuse.
  out.clear();
  // With the backslash among the targets it is doubled too, so unescaping with the same set
  // restores the text.
  BackslashEscape("a\\b;c", CharSet(";\\"), &out);
  EXPECT_EQ(out, "a\\\\b\\;c");
  back.clear();
  BackslashUnescape(out, CharSet(";\\"), &back);
  EXPECT_EQ(back, "a\\b;c");
  out.clear();
  BackslashEscape("a\\b", ',', &out);
  EXPECT_EQ(out, "a\\b");
}

TEST(BackslashTest, UnescapedFind) {
  const size_t npos = absl::string_view::npos;
  struct Case { const char* text; char c; size_t index; };
  // In the first row the comma at 2 is escaped, so the one at 4 is found. Two backslashes escape
  // each other, so the comma at 3 counts. When searching for backslashes, a pair is no match, but
  // the third of three is.
  for (const Case& c : {Case{"a\\,b,c", ',', 4}, Case{"a\\\\,b", ',', 3}, Case{"ab\\", '\\', 2},
                        Case{"a\\\\b", '\\', npos}, Case{"a\\\\\\b", '\\', 3},
                        Case{"abc", ',', npos}, Case{"\\,", ',', npos}, Case{"", ',', npos}}) {
    EXPECT_EQ(BackslashUnescapedFind(c.text, c.c), c.index) << c.text;
  }
  EXPECT_EQ(BackslashUnescapedFind("x\\;y;", CharSet(",;")), 4u);
  EXPECT_EQ(BackslashUnescapedFind("a\\;b", CharSet(";\\")), npos);
  EXPECT_EQ(BackslashUnescapedFind("a\\\\;b", CharSet(";\\")), 3u);
  // 'q' is not in the set, so the backslash escapes nothing and is itself the match.
  EXPECT_EQ(BackslashUnescapedFind("a\\q", CharSet(";\\")), 1u);
}

TEST(CEscapeTest, DecodeTable) {
  struct Case { std::string in; std::string out; };
  // Covers values just past a byte, bad digits, surrogates and short escapes. In "\U1234567" the
  // sixth digit already passes 0x10FFFF, so decoding stops and "7" remains as text. The last row
  // has a real NUL at index 1, where decoding ends.
  for (const Case& c : std::vector<Case>{
           {"\\101\\x41\\u00e9", "AA\xC3\xA9"},
           {"\\400", ""}, {"\\x100", ""}, {"\\q", ""}, {"\\ud800", ""},
           {"\\x", ""}, {"\\xg", "g"}, {"\\x0041", "A"}, {"\\X7e", "~"},
           {"\\n\\r\\t\\v\\b\\f\\a", "\n\r\t\v\b\f\a"},
           {"\\\\\\?\\'\\\"", "\\?'\""},
           {"\\0", std::string(1, '\0')}, {"\\1234", "S4"},
           {"\\u12", ""}, {"\\u12zz", "zz"},
           {"\\U0001F600", "\xF0\x9F\x98\x80"}, {"\\U0010FFFF", "\xF4\x8F\xBF\xBF"},
           {"\\U00110000", ""}, {"\\U0000D800", ""}, {"\\U1234567", "7"},
           {"\\U0011FFFFx", "x"}, {"\\U01100000x", "0x"},
           {"plain", "plain"}, {"trailing\\", "trailing"},
           {std::string("a\0\\n", 4), "a"}}) {
    EXPECT_EQ(UnescapeCEscapeString(c.in), c.out) << c.in;
  }
  char in_place[] = "ab\\x41\\u00e9\\n";
  // Source and destination are the same buffer. The six bytes are "abA", two for U+00E9 and the
  // newline.
  EXPECT_EQ(UnescapeCEscapeSequences(in_place, in_place), 6u);
  EXPECT_STREQ(in_place, "abA\xC3\xA9\n");
  std::string dest = "junk";
  EXPECT_EQ(UnescapeCEscapeString("x\\ty", &dest), 3u);
  EXPECT_EQ(dest, "x\ty");
  // The null destination is caught by a CHECK whose message names `dest`.
  EXPECT_DEATH(UnescapeCEscapeString("x", nullptr), "dest");
}

TEST(CEscapeTest, EncodeUtf8Boundaries) {
  char buf[4];
  struct Case { char32_t cp; std::string bytes; };
  // The pairs 0x7F/0x80, 0x7FF/0x800 and 0xFFFF/0x10000 sit on both sides of each change in
  // length. `buf` gets no NUL, so the string is built from the returned count.
  for (const Case& c : {Case{0x41, "A"}, Case{0x7F, "\x7F"}, Case{0x80, "\xC2\x80"},
                        Case{0x7FF, "\xDF\xBF"}, Case{0x800, "\xE0\xA0\x80"},
                        Case{0xFFFF, "\xEF\xBF\xBF"}, Case{0x10000, "\xF0\x90\x80\x80"}}) {
    const size_t n = strings_internal::EncodeUTF8Char(buf, c.cp);
    EXPECT_EQ(std::string(buf, n), c.bytes);
  }
}

TEST(Base64Test, NoPadding) {
  std::string out = "stale";
  // One, two and three input bytes would end in two, one and no '='. The last row yields '+' and
  // '/', the two digits that are not letters or numbers. `out` starts as "stale" and is reused, so
  // old content must be replaced.
  for (const auto& [in, b64] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "+/8"}}) {
    LegacyBase64EscapeWithoutPadding(in, &out);
    EXPECT_EQ(out, b64);
  }
}

TEST(AsciiCaseTest, Capitalization) {
  struct Case { const char* text; AsciiCapitalizationType type; };
  // Digits and blanks are ignored. A single capital is kUpper, not kFirst, and a second capital
  // after lower case makes "Hello World" kMixed.
  for (const Case& c : {Case{"", kNoAlpha}, Case{"123", kNoAlpha}, Case{"A", kUpper},
                        Case{"a", kLower}, Case{"Ab", kFirst}, Case{"aB", kMixed},
                        Case{"ABc", kMixed}, Case{"A1b2c", kFirst}, Case{"HELLO", kUpper},
                        Case{"hello world", kLower}, Case{"Hello World", kMixed},
                        Case{"abC", kMixed}}) {
    EXPECT_EQ(GetAsciiCapitalization(c.text), c.type) << c.text;
  }
  std::ostringstream os;
  // 9 matches no enumerator, so printing has to fall back to a fixed word.
  os << kFirst << " " << static_cast<AsciiCapitalizationType>(9);
  EXPECT_EQ(os.str(), "kFirst INVALID");
}

TEST(AsciiCaseTest, CompareHashAndTitle) {
  EXPECT_EQ(AsciiCaseInsensitiveCompare("Hello", "hELLO"), 0);
  // Compared as raw bytes "abc" would sort after "ABD"; with case folded, 'c' comes before 'd'.
  EXPECT_LT(AsciiCaseInsensitiveCompare("abc", "ABD"), 0);
  EXPECT_EQ(AsciiCaseInsensitiveCompare("ab", "ABC"), -1);
  EXPECT_EQ(AsciiCaseInsensitiveCompare("abc", "AB"), 1);
  // The lookup works only if hash and equality both ignore case, since equal keys must land in the
  // same bucket.
  std::unordered_set<std::string, AsciiCaseInsensitiveHash, AsciiCaseInsensitiveEq> set;
  set.insert("Content-Type");
  EXPECT_EQ(set.count("content-type"), 1u);
  EXPECT_EQ(set.count("content-typ"), 0u);
  EXPECT_EQ(MakeAsciiTitlecase("hello world-x", " -"), "Hello World-X");
  std::string s = "aab";
  // The second 'a' stays lower case, so it does delimit, and the 'b' after it is raised.
  MakeAsciiTitlecase(&s, "a");
  EXPECT_EQ(s, "AaB");  // The first byte, once upper-cased, no longer delimits.
  EXPECT_EQ(MakeAsciiTitlecase("", " "), "");
}

}  // namespace
}  // namespace VISTRELx_strings
