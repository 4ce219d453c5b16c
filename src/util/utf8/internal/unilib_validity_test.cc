/*
 * Pins down two rules for UTF-8 text: structural validity, which asks for well-formed bytes, and
 * the stricter interchange validity, which also refuses most controls and the noncharacters.
 * Tables of byte strings feed the same row to several entry points, so that the flag, the span and
 * the Cord forms have to agree. Further tests cover repair of bad bytes, fatal argument checks,
 * the Latin-1 and 7-bit variants, and finding character boundaries.
 */
#include <iterator>
#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/cord_test_helpers.h"
#include "gtest/gtest.h"
#include "util/utf8/internal/unilib.h"
#include "util/utf8/internal/utf8_machines.h"
#include "util/utf8/internal/utf8statetable.h"

namespace {

// The spans are byte lengths of the longest valid prefix, so a flag is true exactly when its span
// equals the size of bytes. For "ab\x7F" the structural span is 3, but the interchange span is 2,
// since DEL is well-formed yet refused.
struct ValidityCase {
  std::string bytes;
  bool structural;
  int structural_span;
  bool interchange;
  int interchange_span;
};

// Boundaries of both checks: overlong forms, surrogates, the top of the
// code space, noncharacters, controls and truncation.
TEST(UnilibValidityTest, StructuralAndInterchangeBoundaries) {
  // Rows come in pairs on either side of a limit, such as U+D7FF and U+D800. In the last row 16
  // ASCII bytes and a two-byte character come before the control byte, which gives the span of 18.
  const ValidityCase cases[] = {
      {"", true, 0, true, 0},
      {"plain ascii\t\r\n\f", true, 15, true, 15},
      {"ab\x7F", true, 3, false, 2},
      {"\x0B", true, 1, false, 0},
      {"\x1F", true, 1, false, 0},
      {"\xC2\x80", true, 2, false, 0},            // U+0080, a C1 control
      {"\xC2\x9F", true, 2, false, 0},            // U+009F
      {"\xC2\xA0", true, 2, true, 2},             // U+00A0
      {"\xC0\xAF", false, 0, false, 0},           // overlong '/'
      {"\xC1\xBF", false, 0, false, 0},
      {"\xE0\x9F\xBF", false, 0, false, 0},       // overlong U+07FF
      {"\xE0\xA0\x80", true, 3, true, 3},         // U+0800
      {"\xED\x9F\xBF", true, 3, true, 3},         // U+D7FF
      {"\xED\xA0\x80", false, 0, false, 0},       // U+D800
      {"\xED\xBF\xBF", false, 0, false, 0},       // U+DFFF
      {"\xEE\x80\x80", true, 3, true, 3},         // U+E000
      {"\xEF\xB7\x8F", true, 3, true, 3},         // U+FDCF
      {"\xEF\xB7\x90", true, 3, false, 0},        // U+FDD0
      {"\xEF\xB7\xAF", true, 3, false, 0},        // U+FDEF
      {"\xEF\xB7\xB0", true, 3, true, 3},         // U+FDF0
      {"\xEF\xBF\xBD", true, 3, true, 3},         // U+FFFD
      {"\xEF\xBF\xBE", true, 3, false, 0},        // U+FFFE
      {"\xEF\xBF\xBF", true, 3, false, 0},        // U+FFFF
      {"\xF0\x8F\xBF\xBF", false, 0, false, 0},   // overlong U+FFFF
      {"\xF0\x90\x80\x80", true, 4, true, 4},     // U+10000
      {"\xF0\x9F\xBF\xBE", true, 4, false, 0},    // U+1FFFE
      {"\xF3\xBF\xBF\xBF", true, 4, false, 0},    // U+FFFFF
      {"\xF4\x8F\xBF\xBD", true, 4, true, 4},     // U+10FFFD
      {"\xF4\x8F\xBF\xBF", true, 4, false, 0},    // U+10FFFF
      {"\xF4\x90\x80\x80", false, 0, false, 0},   // U+110000
      {"\xF5\x80\x80\x80", false, 0, false, 0},
      {"\xFF", false, 0, false, 0},
      {"a\x80", false, 1, false, 1},
      {"a\xE2\x82", false, 1, false, 1},          // truncated
      {"a\xF0\x9F\x98", false, 1, false, 1},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC 20 \xF0\x9F\x98\x80 \xD0\xB4\xD0\xB0",
       true, 22, true, 22},
      {"0123456789abcdef\xC3\xA9\x01xyz", true, 22, false, 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const int n = static_cast<int>(c.bytes.size());
    EXPECT_EQ(UniLib::IsStructurallyValid(c.bytes), c.structural);
    EXPECT_EQ(UniLib::IsStructurallyValid(c.bytes.data(), n), c.structural);
    EXPECT_EQ(UniLib::SpanStructurallyValid(c.bytes), c.structural_span);
    EXPECT_EQ(UniLib::IsInterchangeValid(c.bytes), c.interchange);
    EXPECT_EQ(UniLib::SpanInterchangeValid(c.bytes.data(), n),
              c.interchange_span);
    // The Cord forms get the same bytes and must reach the same verdict as the flat ones.
    EXPECT_EQ(UniLib::IsStructurallyValid(absl::Cord(c.bytes)), c.structural);
    EXPECT_EQ(UniLib::IsInterchangeValid(absl::Cord(c.bytes)),
              c.interchange);
  }
}

TEST(UnilibValidityTest, CodePointInterchangeRule) {
  // An int argument is judged as a code point, so surrogates and values outside the code space can
  // be tried directly. Several values sit next to accepted ones: 0x0B lies between 0x0A and 0x0C,
  // and 0x9F just below 0xA0.
  for (int c : {0xFFFE, 0x1FFFF, 0xFDD0, 0x7F, 0x0B, 0x9F, 0xD800, 0xDFFF,
                0x110000, -1, 0x10FFFF}) {
    EXPECT_FALSE(UniLib::IsInterchangeValid(c)) << std::hex << c;
  }
  for (int c : {0x09, 0x0A, 0x0C, 0x0D, 0x20, 0x7E, 0xA0, 0xD7FF, 0xE000,
                0xFDF0, 0xFFFD, 0x10FFFD}) {
    EXPECT_TRUE(UniLib::IsInterchangeValid(c)) << std::hex << c;
  }
}

TEST(UnilibValidityTest, ScannerStopsOnACharacterBoundary) {
  int consumed;
  // The exit code tells two stops apart: malformed for broken bytes, refused for a well-formed
  // character that the machine does not accept. In both cases consumed ends before the offending
  // character, not inside it.
  EXPECT_EQ(UTF8GenericScan(&utf8acceptinterchange_obj, "a\xE2\x82",
                            &consumed),
            kExitMalformed);
  EXPECT_EQ(consumed, 1);
  EXPECT_EQ(UTF8GenericScan(&utf8acceptinterchange_obj,
                            "abcdefghij\xEF\xB7\x90xyz", &consumed),
            kExitRefused);
  // The ten letters are consumed and U+FDD0 is not, even though its first bytes could begin an
  // accepted character.
  EXPECT_EQ(consumed, 10);
  // A lead byte followed by an ASCII byte mid-character.
  EXPECT_EQ(UTF8GenericScan(&utf8acceptinterchange_obj, "ab\xE2\x82z",
                            &consumed),
            kExitMalformed);
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(UTF8GenericScan(&utf8acceptinterchange_obj, "", &consumed),
            kExitComplete);
  EXPECT_EQ(consumed, 0);
}

// A Cord whose chunks are exactly `chunks`.
absl::Cord CordOf(const std::vector<std::string>& chunks) {
  absl::Cord cord = absl::MakeFragmentedCord(chunks);
  // The split points are what the callers test. If the helper merged chunks, their cases would
  // pass without a character ever crossing a boundary.
  EXPECT_EQ(std::distance(cord.Chunks().begin(), cord.Chunks().end()),
            static_cast<std::ptrdiff_t>(chunks.size()));
  return cord;
}

TEST(UnilibValidityTest, CordChunksSplitCharacters) {
  const std::string smile = "\xF0\x9F\x98\x80";
  struct CordCase {
    std::vector<std::string> chunks;
    bool valid;
  };
  // A literal such as "\x80" "cd" is written in two parts because a hex escape takes in the hex
  // digits after it, here c and d. A character may span up to four chunks, so a check has to carry
  // its unfinished bytes along.
  const CordCase cases[] = {
      {{"ab\xF0", "\x9F\x98\x80" "cd"}, true},       // 1 + 3
      {{"ab\xF0\x9F\x98", "\x80" "cd"}, true},       // 3 + 1
      {{"\xF0", "\x9F", "\x98", "\x80"}, true},      // byte by byte
      {{"x\xF0\x9F", "\x98", "\x80y", "\xC3", "\xA9"}, true},
      {{"ok", "\xE2\x82"}, false},                   // ends inside
      {{"\x80xyz", "abc"}, false},                   // 3 bytes after it
      {{"ab\x80", "cdef"}, false},                   // carried, then invalid
      {{"ab", "\xED\xA0", "\x80"}, false},           // split surrogate
      {{"\xC3", "\x28"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UniLib::IsStructurallyValid(CordOf(c.chunks)), c.valid)
        << testing::PrintToString(c.chunks);
  }
  EXPECT_TRUE(UniLib::IsStructurallyValid(absl::Cord()));
  // Interchange validity over chunks: a noncharacter split 2 + 1.
  EXPECT_FALSE(UniLib::IsInterchangeValid(CordOf({"a\xEF\xBF", "\xBF"})));
  // The same split with a last byte that gives U+FFFD passes, so the refusal above comes from the
  // character and not from the split.
  EXPECT_TRUE(UniLib::IsInterchangeValid(CordOf({"a\xEF\xBF", "\xBD"})));
  EXPECT_FALSE(UniLib::IsInterchangeValid(CordOf({"abc", "\x7F"})));
}

TEST(UnilibValidityTest, CoercionReplacesEachBadByteOneForOne) {
  struct CoerceCase {
    std::string in;
    std::string structural;
    std::string interchange;
  };
  const CoerceCase cases[] = {
      {"\xC3\x28", "?(", "?("},
      {"\xE2\x82", "??", "??"},
      {"ok\xED\xA0\x80!", "ok??" "?!", "ok??" "?!"},
      {"\xEF\xBF\xBE|\x01|\xC3\xA9", "\xEF\xBF\xBE|\x01|\xC3\xA9",
       "???|?|\xC3\xA9"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.in.size());
    EXPECT_EQ(UniLib::CoerceToStructurallyValid(c.in.data(), n, '?'),
              c.structural);
    EXPECT_EQ(UniLib::CoerceToInterchangeValid(c.in, '?'), c.interchange);
    std::string in_place = c.in;
    UniLib::CoerceToStructurallyValid(&in_place, '?');
    EXPECT_EQ(in_place, c.structural);
    // The call above may have rewritten the string, so the next form starts from a fresh copy.
    in_place = c.in;
    // Source and destination are the same array here, which works because the output has the same
    // length as the input. The return value is the byte count n.
    EXPECT_EQ(UniLib::CoerceToInterchangeValid(in_place.data(), n, '?',
                                               in_place.data(), n),
              n);
    EXPECT_EQ(in_place, c.interchange);
    std::string scratch;
    absl::string_view maybe =
        UniLib::MaybeCoerceToStructurallyValid(c.in, &scratch, '?');
    EXPECT_EQ(maybe, c.structural);
    // The view must point at the input itself exactly when no repair was needed. That goes by the
    // structural rule, so the row with U+FFFE counts as unchanged.
    EXPECT_EQ(maybe.data() == c.in.data(), c.in == c.structural);
  }
  // There is no result to compare; the call just has to return when given a null string.
  UniLib::CoerceToStructurallyValid(static_cast<std::string*>(nullptr), '?');
}

TEST(UnilibValidityTest, FffdRepairUsesMaximalSubparts) {
  // Bytes that begin a possible character share one U+FFFD: F0 9F 98 gives one. ED cannot be
  // followed by A0, so ED A0 80 gives three. The byte that breaks a sequence is looked at again,
  // which keeps the "(" after E2 82.
  const std::pair<std::string, std::string> cases[] = {
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"a\xF0\x9F\x98", "a\uFFFD"},
      {"\xE2\x82\x28", "\uFFFD("},
      {"\xC3\x28", "\uFFFD("},
      {"\xE0\x80\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF1\x80\x80\x41", "\uFFFDA"},
      {"\xF1\x80\x41", "\uFFFDA"},
      {"\xE1\x80", "\uFFFD"},
      {"\xFF\xC3\xA9", "\uFFFD\xC3\xA9"},
      {"valid \xE2\x82\xAC", "valid \xE2\x82\xAC"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(UniLib::CoerceToStructurallyValidWithFFFD(in), want)
        << testing::PrintToString(in);
    // The pointer form changes its argument, so it gets a copy; the result is read through the
    // pointer it returns.
    std::string s = in;
    EXPECT_EQ(*UniLib::CoerceToStructurallyValidWithFFFD(&s), want);
  }
}

TEST(UnilibValidityTest, BadReplacementCharacterIsFatal) {
  char buf[4];
  // "ok" needs no repair, yet the call dies: this form checks the replacement even when it is not
  // used. 0x1F and 0x7F lie just outside the permitted range of 0x20 to 0x7E.
  EXPECT_DEATH(UniLib::CoerceToStructurallyValid("ok", 2, 0x1F, buf, 4),
               "replace_char >= 0x20 && replace_char <= 0x7E");
  EXPECT_DEATH(UniLib::CoerceToInterchangeValid("ok", 2, 0x7F, buf, 4),
               "replace_char");
  EXPECT_DEATH(UniLib::CoerceToStructurallyValid("okay", 4, '?', buf, 2),
               "dst_bytes >= src_bytes");
  std::string scratch;
  // This form looks at the replacement only once a repair is needed, so 0x7F passes with valid
  // text and is fatal with "\xFF".
  EXPECT_EQ(UniLib::MaybeCoerceToStructurallyValid("ok", &scratch, 0x7F),
            "ok");
  EXPECT_DEATH(
      UniLib::MaybeCoerceToStructurallyValid("\xFF", &scratch, 0x7F),
      "0x20 <= replace_char && replace_char <= 0x7E");
  EXPECT_DEATH(UniLib::IsStructurallyValid("x", -1), "byte_length >= 0");
  EXPECT_DEATH(UniLib::SpanInterchangeValid("x", -1), "byte_length >= 0");
  EXPECT_DEATH(UniLib::CoerceToInterchangeValid("x", -1, '?', buf, 4),
               "src_bytes >= 0");
}

TEST(UnilibValidityTest, Latin1And7BitAscii) {
  EXPECT_TRUE(UniLib::IsValidLatin1("", 0));
  // Each byte is a character of its own here, so a lone 0xE9 is accepted although it would be
  // malformed as UTF-8.
  EXPECT_TRUE(UniLib::IsValidLatin1("caf\xE9\t\xA0", 6));
  EXPECT_FALSE(UniLib::IsValidLatin1("a\x85", 2));
  EXPECT_FALSE(UniLib::IsValidLatin1("a\x0B", 2));
  const std::string text = "0123456789abcdefghij";
  EXPECT_TRUE(UniLib::IsInterchangeValid7BitAscii(text));
  EXPECT_EQ(UniLib::SpanInterchangeValid7BitAscii(text), 20);
  // The positions cover the first byte, the last byte and places between. 17 and 19 lie beyond two
  // full groups of eight, where a scan by words has a tail of four bytes left.
  for (size_t at : {0, 3, 5, 8, 13, 17, 19}) {
    for (char bad : {'\x7F', '\x01', '\x80', '\xFF'}) {
      std::string s = text;
      s[at] = bad;
      EXPECT_FALSE(UniLib::IsInterchangeValid7BitAscii(s));
      // The span has to be the exact position of the bad byte, not the start of a group around it.
      EXPECT_EQ(UniLib::SpanInterchangeValid7BitAscii(s), static_cast<int>(at));
    }
  }
  EXPECT_TRUE(UniLib::IsInterchangeValid7BitAscii("tab\there\r\n", 10));
}

TEST(UnilibValidityTest, CharacterBoundaries) {
  // The result leaves out an unfinished character at the end: 2 of these 4 bytes, but all 5 once
  // the third byte of the character is there.
  EXPECT_EQ(UniLib::CompleteCharLength("ab\xE2\x82", 4), 2);
  EXPECT_EQ(UniLib::CompleteCharLength("ab\xE2\x82\xAC", 5), 5);
  EXPECT_EQ(UniLib::CompleteCharLength("\x80\x80", 2), 0);
  EXPECT_EQ(UniLib::CompleteCharLength("abc", 0), 0);
  // Just the first characters are compared, so the different letters behind them do not matter.
  EXPECT_TRUE(UniLib::UTF8CharEqual("\xE2\x82\xAC" "a", "\xE2\x82\xAC" "b"));
  EXPECT_FALSE(UniLib::UTF8CharEqual("\xE2\x82\xAC", "\xE2\x82\xAD"));

  // Stray continuation bytes go from the front, and unfinished characters or surplus continuation
  // bytes from the end.
  const std::pair<std::string, std::string> trims[] = {
      {"\x80\x80", ""},
      {"\x80" "a\xC3\xA9", "a\xC3\xA9"},
      {"ab\xE2\x82", "ab"},
      {"ab\xC3\xA9\x80\x80", "ab\xC3\xA9"},
      {"abc", "abc"},
      {"", ""},
  };
  for (const auto& [in, want] : trims) {
    absl::string_view view = in;
    UTF8TrimToChars(&view);
    EXPECT_EQ(view, want) << testing::PrintToString(in);
  }
}

TEST(UnilibValidityTest, ValidCodepointLooksAtTheFirstCharacterOnly) {
  EXPECT_FALSE(UniLib::IsUTF8ValidCodepoint("\xED\xA0\x80"));
  EXPECT_TRUE(UniLib::IsUTF8ValidCodepoint("a\xFF"));
  // U+FFFD written out in the text is a valid character and must not be taken for a decoding
  // error.
  EXPECT_TRUE(UniLib::IsUTF8ValidCodepoint("\xEF\xBF\xBD"));
  EXPECT_FALSE(UniLib::IsUTF8ValidCodepoint(""));
  EXPECT_FALSE(UniLib::IsUTF8ValidCodepoint("\xC3"));
}

}  // namespace
