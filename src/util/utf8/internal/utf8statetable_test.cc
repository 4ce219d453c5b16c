/*
 * Checks the scanner, the property lookups, the replacer and the case drivers by exit code and
 * counts as well as by output. Most tests run the utf8cvt and utf8accept machines, with the
 * Replace helper gathering one conversion's results in a Result. The 16-bit machines are built by
 * Widen and TwoByteOf from one-byte ones, so that both layouts can be held to the same behaviour.
 * The last test uses a small hand-made table for a pass that cannot advance.
 */
#include "util/utf8/internal/utf8statetable.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "util/utf8/internal/offsetmap.h"
#include "util/utf8/internal/utf8_machines.h"

namespace {

struct Result {
  int exit;
  int consumed;
  int filled;
  int changed;
  std::string out;
};

// `dst_len` is both the size of the buffer and the limit given to the replacer, so a test picks
// the room exactly.
Result Replace(const UTF8StateMachineObj& m, const std::string& src, int dst_len,
           OffsetMap* map = nullptr, bool plain_text = true) {
  std::string dst(dst_len, '\0');
  Result r;
  r.exit = UTF8GenericReplace(&m, src, dst.data(), dst_len, plain_text,
                              &r.consumed, &r.filled, &r.changed, map);
  // Cuts at `filled`, because bytes of a character that was given back may lie beyond it.
  r.out = dst.substr(0, r.filled);
  return r;
}

// The length check fails before a byte is read, so not even "ABC" is converted.
TEST(Utf8StateTableTest, ShortDestinationConsumesNothing) {
  const Result r = Replace(utf8cvtlower_obj, "ABCD", 3);
  EXPECT_EQ(r.exit, kExitOutputFull);
  EXPECT_EQ(r.consumed, 0);
  EXPECT_EQ(r.filled, 0);
  EXPECT_EQ(r.changed, 0);
}

// U+30AC takes three bytes and becomes two characters of three bytes each. With 9 bytes for two of
// them, the first leaves 9 - 6 = 3 bytes for the 3 still unread, but the second would need 12 in
// all.
TEST(Utf8StateTableTest, GrowingReplacementNeedsRoomForTheRest) {
  Result r = Replace(utf8cvthwk_obj, "\u30AC", 3);
  EXPECT_EQ(r.exit, kExitOutputFull);
  EXPECT_EQ(r.consumed, 0);
  r = Replace(utf8cvthwk_obj, "\u30AC", 6);
  EXPECT_EQ(r.exit, kExitComplete);
  EXPECT_EQ(r.out, "\uFF76\uFF9E");
  EXPECT_EQ(r.changed, 1);
  // The output never passes its end: the second character stays unread.
  r = Replace(utf8cvthwk_obj, "\u30AC\u30AC", 9);
  EXPECT_EQ(r.exit, kExitOutputFull);
  EXPECT_EQ(r.consumed, 3);
  EXPECT_EQ(r.out, "\uFF76\uFF9E");
}

TEST(Utf8StateTableTest, MalformedInputStopsAtTheCharacter) {
  // The bad sequence starts at offset 2 in each case, so "ab" must come out and the copied bytes
  // of the broken character must be given back.
  const std::pair<std::string, int> cases[] = {
      {"AB\xE2\x82", 2},     // ends inside a character
      {"AB\xE2" "C", 2},     // ASCII inside a character
      {"AB\x80" "C", 2},     // stray continuation byte
      {"AB\xC0\x80", 2},     // overlong
      {"AB\xED\xA0\x80", 2}, // surrogate
  };
  for (const auto& [src, consumed] : cases) {
    const Result r = Replace(utf8cvtlower_obj, src, 16);
    EXPECT_EQ(r.exit, kExitMalformed) << testing::PrintToString(src);
    EXPECT_EQ(r.consumed, consumed);
    EXPECT_EQ(r.out, "ab");
  }
}

// The composing pairs exercise each way the replacer merges a mark: plus one, a carry, the special
// case of U+FF73, and plus two. Where no composed form exists, the mark comes out separately as
// U+3099 or U+309A.
TEST(Utf8StateTableTest, KanaCompositionWithSoundMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"\uFF76\uFF9E", "\u30AC"},          // KA + voiced mark
      {"\uFF80\uFF9E", "\u30C0"},          // TA: carries into the middle byte
      {"\uFF73\uFF9E", "\u30F4"},          // U becomes VU
      {"\uFF8A\uFF9F", "\u30D1"},          // HA + semi-voiced mark
      {"\uFF76\uFF9F", "\u30AB\u309A"},    // no semi-voiced KA
      {"\uFF71\uFF9E", "\u30A2\u3099"},    // A takes no mark
      {"\uFF9E", "\u3099"},
  };
  for (const auto& [src, want] : cases) {
    const Result r = Replace(utf8cvtlowerorigja_obj, src, 32);
    EXPECT_EQ(r.exit, kExitComplete);
    EXPECT_EQ(r.consumed, static_cast<int>(src.size()));
    EXPECT_EQ(r.out, want) << testing::PrintToString(src);
  }
  // The kana and the mark merged into it count as one change each.
  EXPECT_EQ(Replace(utf8cvtlowerorigja_obj, "\uFF76\uFF9E", 32).changed, 2);
}

TEST(Utf8StateTableTest, MapRecordsOnlyLengthChanges) {
  OffsetMap map;
  Result r = Replace(utf8cvtfolded_obj, "x\u00DFy", 8, &map);
  EXPECT_EQ(r.out, "xssy");
  // U+00DF and "ss" both take two bytes, so a changed text is still a single unchanged run.
  EXPECT_EQ(map.DebugString(), "{Offsetmap icu::Edits: =4}");

  OffsetMap grow;
  r = Replace(utf8cvthwk_obj, "a\u30ACb", 16, &grow);
  EXPECT_EQ(r.out, "a\uFF76\uFF9Eb");
  // 'a' and the three source bytes make 4, the extra output is 6 - 3 = 3, and 'b' is the last 1.
  EXPECT_EQ(grow.DebugString(), "{Offsetmap icu::Edits: =4 +3 =1}");
  // Both offsets are text ends: the output has 1 + 6 + 1 = 8 bytes and the source 1 + 3 + 1 = 5.
  EXPECT_EQ(grow.MapBack(8), 5);
  // Output offset 2 lies inside the character that starts at 1, and that character came from
  // source offset 1.
  EXPECT_EQ(grow.MapBackAligned(2, "a\u30ACb", r.out), 1);

  OffsetMap shrink;
  r = Replace(utf8cvtlowerorigja_obj, "a\uFF76\uFF9Eb", 16, &shrink);
  EXPECT_EQ(r.out, "a\u30ACb");
  // Of the 8 source bytes, the three of the sound mark are the ones deleted.
  EXPECT_EQ(shrink.DebugString(), "{Offsetmap icu::Edits: =4 -3 =1}");

  OffsetMap markup;
  // With plain_text false, U+FF1C grows from three bytes to the four of "&lt;". U+FF21 then
  // shrinks from three bytes to one, which gives 1 kept and 2 removed.
  r = Replace(utf8cvtfw_obj, "\uFF1C\uFF21", 16, &markup, false);
  EXPECT_EQ(r.out, "&lt;A");
  EXPECT_EQ(markup.DebugString(), "{Offsetmap icu::Edits: =3 +1 =1 -2}");
}

TEST(Utf8StateTableTest, AsciiFastPath) {
  const std::string src = "Hello, WORLD! mixed Case text\xC3\x89T\xC3\x89";
  std::string dst(src.size(), '\0');
  // Four neighbouring start offsets give the destination each alignment modulo 4, so the byte loop
  // ahead of the word loop runs zero to three times.
  for (int offset = 0; offset < 4; ++offset) {
    std::string buf(src.size() + 4, '\0');
    int consumed;
    int filled;
    int changed;
    const int e = UTF8AsciiToLowerInternal(
        reinterpret_cast<const uint8_t*>(src.data()),
        static_cast<int>(src.size()),
        reinterpret_cast<uint8_t*>(buf.data() + offset),
        static_cast<int>(src.size()), &consumed, &filled, &changed);
    // The ASCII run ends at the first \xC3, so the 'T' behind it is not reached.
    EXPECT_EQ(consumed, 29);
    EXPECT_EQ(filled, 29);
    // The capitals are H, the five of WORLD, and C.
    EXPECT_EQ(changed, 7);
    EXPECT_EQ(buf.substr(offset, 29), "hello, world! mixed case text");
    EXPECT_EQ(e, kExitDoAgain);  // five bytes remain
  }
  int consumed;
  int filled;
  int changed;
  uint8_t out[4];
  EXPECT_EQ(UTF8AsciiToLowerInternal(reinterpret_cast<const uint8_t*>("AB"),
                                     2, out, 1, &consumed, &filled, &changed),
            kExitOutputFull);
  // Five bytes do not fit in four, so the ASCII pass refuses and the machine is not run.
  EXPECT_EQ(UTF8ToLowerReplace("ABC\xC3\x89", reinterpret_cast<char*>(out), 4,
                               &consumed, &filled, &changed, true, false,
                               nullptr),
            kExitOutputFull);
}

TEST(Utf8StateTableTest, DriversPickTheirMachines) {
  char out[32];
  int consumed;
  int filled;
  int changed;
  // The text starts with a non-ASCII character, so the ASCII pass consumes nothing and the machine
  // also handles the 'Z'.
  UTF8ToLowerReplace("\uFF21Z", out, 32, &consumed, &filled, &changed, true,
                     false, nullptr);
  EXPECT_EQ(std::string(out, filled), "\uFF41z");
  UTF8ToLowerReplace("\uFF21Z", out, 32, &consumed, &filled, &changed, false,
                     false, nullptr);
  // With `lower` false, the chosen machine also turns the fullwidth letter into plain ASCII.
  EXPECT_EQ(std::string(out, filled), "az");
  UTF8ToUpperReplace("\u01C6x", out, 32, &consumed, &filled, &changed);
  EXPECT_EQ(std::string(out, filled), "\u01C4X");
  UTF8ToTitleReplace("\u01C6x", out, 32, &consumed, &filled, &changed);
  // U+01C6 has a title-case form, U+01C5, distinct from its capital U+01C4; 'x' gives 'X' in both
  // machines.
  EXPECT_EQ(std::string(out, filled), "\u01C5X");
  EXPECT_EQ(changed, 2);
}

TEST(Utf8StateTableTest, PropertyLookupsFollowTheChain) {
  // With the interchange acceptor, the property of a character is its last
  // entry: 0 for an accepted character, an exit code otherwise.
  const std::string text = "a\x7F\xC2\xA0\xEF\xBF\xBE\xF0\x9F\x98\x80\xE2";
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  int left = static_cast<int>(text.size());
  std::vector<int> props;
  while (left > 0) props.push_back(UTF8GenericProperty(&utf8acceptinterchange_obj, &p, &left));
  // 0x7F and U+FFFE are the refused ones. The final \xE2 lacks its continuation bytes, so it is
  // used up alone with result 0, which lets the loop end.
  EXPECT_EQ(props, (std::vector<int>{0, kExitRefused, 0, kExitRefused, 0, 0}));
  EXPECT_FALSE(UTF8HasGenericProperty(utf8acceptinterchange_obj, "\xC2\xA0"));
  EXPECT_TRUE(UTF8HasGenericProperty(utf8acceptinterchange_obj, "\xEF\xBF\xBF"));
}

// The 16-bit layout of a one-byte machine: every entry that the machine
// reads as a state entry is widened, exits moved into the upper half; side
// rows keep their byte values.
std::vector<uint16_t> Widen(const UTF8StateMachineObj& m) {
  // Starts from the byte values, so side rows that the walk below does not visit keep them.
  std::vector<uint16_t> wide(m.states, m.states + m.table_bytes);
  std::vector<bool> seen(256, false);
  std::vector<int> pending = {0};
  seen[0] = true;
  while (!pending.empty()) {
    const int s = pending.back();
    pending.pop_back();
    // Only the start state has a full row. With row_shift 6, the other states own just the 64
    // slots for continuation bytes, and a wider loop would run into neighbouring rows.
    for (int b = s == 0 ? 0 : 0x80; b < (s == 0 ? 256 : 0xC0); ++b) {
      // Leaves out initial_state, so `m` must have its start row at the front of `states`.
      const size_t at = (static_cast<size_t>(s) << m.row_shift) + b;
      const uint8_t e = m.states[at];
      if (e >= kExitMalformed) {
        // For example, 242 becomes 0x8002.
        wide[at] = static_cast<uint16_t>(e + kExitOffset_2);
      } else if (!seen[e]) {
        seen[e] = true;
        pending.push_back(e);
      }
    }
  }
  return wide;
}

// The result points into `wide`, which must outlive it and must not be resized. table_bytes
// doubles because each entry now takes two bytes.
UTF8StateMachineObj_2 TwoByteOf(const UTF8StateMachineObj& m,
                                const std::vector<uint16_t>& wide) {
  return {m.initial_state, m.start_state_limit, m.table_bytes * 2,
          m.max_growth, m.row_shift, 2, m.skip_low, m.skip_high,
          wide.data(), m.remap_base, m.remap_string, m.fast_table};
}

TEST(Utf8StateTableTest, TwoByteMachineMatchesTheOneByteMachine) {
  const UTF8StateMachineObj& m = utf8cvtlower_obj;
  const std::vector<uint16_t> wide = Widen(m);
  const UTF8StateMachineObj_2 m2 = TwoByteOf(m, wide);
  // Besides plain case changes, the inputs cover a text that ends inside a character and a letter
  // that grows: U+023A takes two bytes and its lower case U+2C65 three.
  for (const std::string src :
       {"Ünïcödé ÀÉÎÕÜ ΑΒΓ АБВ 𐐀", "ABC\xE2\x82", "\u023A\u023A"}) {
    std::string out1(64, '\0');
    std::string out2(64, '\0');
    int c1, f1, n1, c2, f2, n2;
    const int e1 = UTF8GenericReplace(&m, src, out1.data(), 64, true, &c1,
                                      &f1, &n1, nullptr);
    const int e2 = UTF8GenericReplaceTwoByte(&m2, src, out2.data(), 64, true,
                                             &c2, &f2, &n2, nullptr);
    EXPECT_EQ(e1, e2);
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(out1.substr(0, f1), out2.substr(0, f2));
    EXPECT_EQ(n1, n2);
  }
}

TEST(Utf8StateTableTest, TwoByteScanAndProperties) {
  const std::vector<uint16_t> wide = Widen(utf8acceptinterchange_obj);
  const UTF8StateMachineObj_2 m2 = TwoByteOf(utf8acceptinterchange_obj, wide);
  int consumed;
  // The walk stops at the first character whose last entry is not zero.
  EXPECT_EQ(UTF8GenericScanTwoByte(&m2, "ab\xC3\xA9\x7F" "c", &consumed),
            kExitComplete);
  EXPECT_EQ(consumed, 4);
  EXPECT_EQ(UTF8GenericScanTwoByte(&m2, "ab\xC3\xA9", &consumed),
            kExitComplete);
  EXPECT_EQ(consumed, 4);
  // 0xE2 asks for three bytes and only two are left, so the scan stops at offset 2 without reading
  // an entry for it.
  EXPECT_EQ(UTF8GenericScanTwoByte(&m2, "ab\xE2\x82", &consumed),
            kExitMalformed);
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(UTF8GenericScanTwoByte(&m2, "a\x80", &consumed), kExitMalformed);
  EXPECT_EQ(consumed, 1);

  const std::string text = "\xEF\xBF\xBE" "a";
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  int left = 4;
  // The lookup returns the raw 16-bit entry, 242 + 0x7F10 = 0x8002, and not the exit code.
  EXPECT_EQ(UTF8GenericPropertyTwoByte(&m2, &p, &left),
            kExitRefused + kExitOffset_2);
  EXPECT_EQ(UTF8GenericPropertyTwoByte(&m2, &p, &left), 0);
  EXPECT_EQ(left, 0);
  EXPECT_TRUE(UTF8HasGenericPropertyTwoByte(m2, "\x7F"));
  EXPECT_FALSE(UTF8HasGenericPropertyTwoByte(m2, "\xC3\xA9"));
}

// A machine whose start row asks for another pass on '|' and passes every
// other byte: the next pass starts at the '|' and cannot advance.
TEST(Utf8StateTableTest, AnotherPassThatCannotAdvanceIsFatal) {
  static uint8_t states[256] = {};
  static uint8_t fast[256] = {};
  states[static_cast<uint8_t>('|')] = kExitDoAgain;
  fast[static_cast<uint8_t>('|')] = 1;
  // With both skip constants 0, a word of ASCII bytes passes the range test without a look at
  // `fast`, so '|' would be skipped in a run of 8 bytes. The texts below must stay shorter than
  // that.
  const UTF8StateMachineObj m = {0, 256, 256, 0, 8, 1, 0, 0,
                                 states, nullptr, nullptr, fast};
  char out[16];
  int consumed;
  int filled;
  int changed;
  EXPECT_EQ(UTF8GenericReplace(&m, "abc", out, 16, true, &consumed, &filled,
                               &changed, nullptr),
            kExitComplete);
  // The first pass consumes "ab"; the second starts at '|', consumes nothing and runs into the
  // fatal check.
  EXPECT_DEATH(UTF8GenericReplace(&m, "ab|c", out, 16, true, &consumed,
                                  &filled, &changed, nullptr),
               "Internal error: GenericReplace source pointer did not "
               "advance.");
  // The scanner resumes with the fast skip, and reports the position when
  // a further pass would start where the last one did.
  EXPECT_EQ(UTF8GenericScan(&m, "abc", &consumed), kExitComplete);
  EXPECT_EQ(UTF8GenericScan(&m, "ab|c", &consumed), kExitDoAgain);
  EXPECT_EQ(consumed, 2);
}

}  // namespace
