// Every converter machine against ICU's own mappings, on every code point.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

#include "gtest/gtest.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/utf8_machines.h"
#include "util/utf8/internal/utf8statetable.h"

namespace {

// runetochar returns the number of bytes written, which sets the length of the string; the buffer
// is not read as a C string.
std::string Utf8(int32 c) {
  char buf[UTFmax];
  return std::string(buf, runetochar(buf, &c));
}

std::string FromUnicodeString(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string Nfkc(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
  return FromUnicodeString(
      n->normalize(icu::UnicodeString::fromUTF8(text), status));
}

// Full folding can give several characters, as "ss" for U+00DF, so it works on a string where the
// other case mappings go from one code point to one.
std::string FoldFull(int32 c) {
  icu::UnicodeString s(static_cast<UChar32>(c));
  return FromUnicodeString(s.foldCase(U_FOLD_CASE_DEFAULT));
}

// Surrogates are left out because they have no well-formed UTF-8 form. The callers count up from
// 0, so c is not negative.
bool IsScalar(int32 c) { return c < 0xD800 || (c > 0xDFFF && c <= Runemax); }

// Runs `m` once over every scalar value, each on its own line, and compares
// line by line with `expected`. Returns the number of changed characters.
int CheckEveryCodePoint(const UTF8StateMachineObj& m,
                        const std::function<std::string(int32)>& expected,
                        bool plain_text = true) {
  std::string input;
  std::string want;
  for (int32 c = 0; c <= Runemax; ++c) {
    // The newline separates the lines, so it cannot be a test character itself. It also keeps
    // neighbours apart, so that a mapping of two characters, such as a half-width katakana letter
    // with its sound mark, does not apply.
    if (!IsScalar(c) || c == '\n') continue;
    input += Utf8(c) + "\n";
    want += expected(c) + "\n";
  }
  // Folding can triple a character, as U+0390 goes from 2 bytes to 6, so the output gets three
  // times the input size.
  std::string out(input.size() * 3, '\0');
  int consumed = 0;
  int filled = 0;
  int changed = 0;
  const int e = UTF8GenericReplace(&m, input, out.data(),
                                   static_cast<int>(out.size()), plain_text,
                                   &consumed, &filled, &changed, nullptr);
  EXPECT_EQ(e, kExitComplete);
  EXPECT_EQ(consumed, static_cast<int>(input.size()));
  out.resize(filled);
  if (out != want) {
    // The strings run to megabytes, so the report shows just a short piece. line_start moves
    // behind each newline both sides share, which leaves it at the start of the first differing
    // line. If one string is a prefix of the other, it still lies within both.
    size_t line_start = 0;
    for (size_t i = 0; i < std::min(out.size(), want.size()); ++i) {
      if (out[i] != want[i]) break;
      if (out[i] == '\n') line_start = i + 1;
    }
    ADD_FAILURE() << "first difference at output byte " << line_start
                  << ": got \"" << out.substr(line_start, 12) << "\" want \""
                  << want.substr(line_start, 12) << "\"";
  }
  return changed;
}

std::string IcuOr(int32 c, UChar32 (*fn)(UChar32)) { return Utf8(fn(c)); }

// Full-width digits and letters of both cases become ASCII: U+FF23 gives 'a' + 2, that is "c".
// These ranges come first because u_tolower would keep such letters full-width.
std::string LowerOrig(int32 c) {
  if (c >= 0xFF10 && c <= 0xFF19) return std::string(1, '0' + (c - 0xFF10));
  if (c >= 0xFF21 && c <= 0xFF3A) return std::string(1, 'a' + (c - 0xFF21));
  if (c >= 0xFF41 && c <= 0xFF5A) return std::string(1, 'a' + (c - 0xFF41));
  return Utf8(u_tolower(c));
}

// True for characters that Unicode defines as wide variants of others, such as U+FF21 or the space
// U+3000. Ordinary katakana are not among them.
bool IsWide(int32 c) {
  return u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE) == U_DT_WIDE;
}

TEST(Utf8TablesIcuTest, CaseMachinesFollowIcu) {
  // Besides the text, the number of changed characters is fixed. It depends on the Unicode data,
  // so a version that adds case pairs changes these figures.
  EXPECT_EQ(CheckEveryCodePoint(utf8cvtlower_obj,
                                [](int32 c) { return IcuOr(c, u_tolower); }),
            1433);
  EXPECT_EQ(CheckEveryCodePoint(utf8cvtupper_obj,
                                [](int32 c) { return IcuOr(c, u_toupper); }),
            1450);
  EXPECT_EQ(CheckEveryCodePoint(utf8cvttitle_obj,
                                [](int32 c) { return IcuOr(c, u_totitle); }),
            1404);
  EXPECT_EQ(CheckEveryCodePoint(utf8cvtfolded_obj, FoldFull), 1530);
}

TEST(Utf8TablesIcuTest, LowerHackMachinesFollowIcu) {
  // That is 36 more than plain lower-casing: 10 full-width digits and 26 full-width small letters.
  // The 26 full-width capitals change in both.
  EXPECT_EQ(CheckEveryCodePoint(utf8cvtlowerorig_obj, LowerOrig), 1469);
  EXPECT_EQ(CheckEveryCodePoint(utf8cvtlowerorigja_obj,
                                [](int32 c) {
                                  // This range holds 59 half-width characters, which accounts for
                                  // 1528 against 1469. Each is normalized alone, so no letter
                                  // joins a sound mark here.
                                  if (c >= 0xFF65 && c <= 0xFF9F) {
                                    return Nfkc(Utf8(c));
                                  }
                                  return LowerOrig(c);
                                }),
            1528);
}

TEST(Utf8TablesIcuTest, WidthMachinesFollowIcu) {
  auto halfwidth = [](int32 c) {
    return IsWide(c) ? Nfkc(Utf8(c)) : Utf8(c);
  };
  EXPECT_EQ(CheckEveryCodePoint(utf8cvtfw_obj, halfwidth), 104);
  EXPECT_EQ(CheckEveryCodePoint(utf8cvtfw_an_obj,
                                [&](int32 c) {
                                  std::string h = halfwidth(c);
                                  // The size test comes first, so h[0] is looked at only when the
                                  // result is a single ASCII byte. 10 digits and two sets of 26
                                  // letters make the 62 changes.
                                  bool alnum = h.size() == 1 &&
                                               std::isalnum(h[0]) &&
                                               c != h[0];
                                  return alnum ? h : Utf8(c);
                                }),
            62);
  // Markup alternatives apply only when the caller does not ask for plain
  // text.
  EXPECT_EQ(CheckEveryCodePoint(
                utf8cvtfw_obj,
                [&](int32 c) -> std::string {
                  // These five get an entity in place of the plain character. The same characters
                  // change as before, so the count stays 104.
                  switch (c) {
                    case 0xFF02: return "&quot;";
                    case 0xFF06: return "&amp;";
                    case 0xFF07: return "&apos;";
                    case 0xFF1C: return "&lt;";
                    case 0xFF1E: return "&gt;";
                    default: return halfwidth(c);
                  }
                },
                false),
            104);
}

TEST(Utf8TablesIcuTest, HalfwidthKatakanaIsCompatibleWithTheSource) {
  // Each change is a compatibility equivalent of the full-width text,
  // except the white corner brackets and the spacing sound marks, which
  // share the half-width form of their neighbours.
  std::string out(16, '\0');
  int changes = 0;
  for (int32 c = 0; c <= Runemax; ++c) {
    if (!IsScalar(c)) continue;
    const std::string in = Utf8(c);
    int consumed;
    int filled;
    int changed;
    // Characters go in one per call, so filled bounds the result within out, which still holds
    // bytes of earlier calls behind it.
    ASSERT_EQ(UTF8GenericReplace(&utf8cvthwk_obj, in, out.data(), 16, true,
                                 &consumed, &filled, &changed, nullptr),
              kExitComplete);
    if (changed == 0) continue;
    ++changes;
    const std::string result = out.substr(0, filled);
    // These four do not normalize to the same text as their source: U+300E becomes U+FF62, which
    // stands for the plain bracket U+300C. Their results are therefore given outright.
    switch (c) {
      case 0x300E: EXPECT_EQ(result, "\uFF62"); break;
      case 0x300F: EXPECT_EQ(result, "\uFF63"); break;
      case 0x309B: EXPECT_EQ(result, "\uFF9E"); break;
      case 0x309C: EXPECT_EQ(result, "\uFF9F"); break;
      // Both sides are normalized because one character may have become two: U+30AC gives U+FF76
      // U+FF9E, which NFKC joins again.
      default: EXPECT_EQ(Nfkc(result), Nfkc(in)) << std::hex << c;
    }
  }
  EXPECT_EQ(changes, 95);
}

TEST(Utf8TablesIcuTest, RuneCaseMappingFollowsIcu) {
  for (int32 c = 0; c <= Runemax; ++c) {
    if (!IsScalar(c)) continue;
    // ASSERT ends the test at the first mismatch, so a wrong table does not print a message for
    // thousands of code points.
    ASSERT_EQ(toupperrune(c), u_toupper(c)) << std::hex << c;
    ASSERT_EQ(tolowerrune(c), u_tolower(c)) << std::hex << c;
    ASSERT_EQ(totitlerune(c), u_totitle(c)) << std::hex << c;
    // The test is for the exact general category, so the title-case letter U+01C5 is neither upper
    // nor lower. It does count as a letter below, where the mask takes in the whole L group.
    ASSERT_EQ(isupperrune(c), u_charType(c) == U_UPPERCASE_LETTER) << c;
    ASSERT_EQ(islowerrune(c), u_charType(c) == U_LOWERCASE_LETTER) << c;
    ASSERT_EQ(isdigitrune(c), u_charType(c) == U_DECIMAL_DIGIT_NUMBER) << c;
    ASSERT_EQ(isalpharune(c), (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0) << c;
  }
}

}  // namespace
