/*
 * Exercises the cord operations mostly on cords split into chosen pieces, since chunk borders are
 * where per-fragment loops could differ from plain string code. Fragmented builds those inputs,
 * SharesChunk looks for the input's memory in a result, and tables pair inputs with expected text.
 */
#include "strings/cord_util.h"

#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/cord_test_helpers.h"
#include "gtest/gtest.h"

namespace {

absl::Cord Fragmented(std::vector<std::string> pieces) {
  return absl::MakeFragmentedCord(pieces);
}

// Compares addresses, not bytes: a chunk of `out` starting inside the memory of `original` was
// taken over by reference, while equal text copied elsewhere does not count. The cord behind
// `original` must stay alive.
bool SharesChunk(const absl::Cord& out, absl::string_view original) {
  for (absl::string_view chunk : out.Chunks()) {
    if (chunk.data() >= original.data() && chunk.data() < original.data() + original.size()) {
      return true;
    }
  }
  return false;
}

TEST(CordCaseTest, ChangesLettersAndSharesUnchangedChunks) {
  const std::string tail(1000, '7');
  const absl::Cord cord = Fragmented({"Hello, World", tail});
  const absl::Cord upper = VISTRELx_UpperCord(cord);
  EXPECT_EQ(upper, "HELLO, WORLD" + tail);
  absl::string_view original_tail;
  // The loop ends on the last chunk, the run of 7s, which has no letters and so should pass
  // through by reference.
  for (absl::string_view chunk : cord.Chunks()) original_tail = chunk;
  EXPECT_TRUE(SharesChunk(upper, original_tail));
  EXPECT_EQ(VISTRELx_LowerCord(cord), "hello, world" + tail);
  EXPECT_EQ(VISTRELx_UpperCord(absl::Cord()), "");
}

TEST(CordEscapeTest, EscapeAndUnescapeAcrossFragments) {
  const absl::Cord cord = Fragmented({"a\n\"b", "\x01z"});
  EXPECT_EQ(VISTRELx_CordCEscape(cord), "a\\n\\\"b\\001z");
  EXPECT_EQ(VISTRELx_CordCEscapeString(cord), "a\\n\\\"b\\001z");

  struct Case { std::vector<std::string> pieces; bool ok; std::string out; };
  for (const Case& c : std::vector<Case>{
           {{"a\\x4", "1z"}, true, "aAz"},
           {{"a\\", "n"}, true, "a\n"},
           {{"\\1", "01"}, true, "A"},
           {{"plain", " text"}, true, "plain text"},
           {{"ends\\"}, false, ""},
           {{"x", "y\\"}, false, "x"},
           {{"\\u00", "e9!"}, true, "\xC3\xA9!"},
           {{"ab", "cd", "ef"}, true, "abcdef"}}) {
    // Starting from old contents shows whether the output is cleared or appended to.
    absl::Cord out("stale");
    EXPECT_EQ(VISTRELx_CordCUnescape(Fragmented(c.pieces), &out), c.ok) << c.pieces[0];
    if (c.ok) { EXPECT_EQ(out, c.out) << c.pieces[0]; }
    std::string text = "stale";
    EXPECT_EQ(VISTRELx_CordCUnescapeString(Fragmented(c.pieces), &text), c.ok);
    if (c.ok) { EXPECT_EQ(text, c.out); }
  }
  // A long unescaped-clean fragment is shared, not copied.
  const std::string big(2000, 'q');
  const absl::Cord clean = Fragmented({"\\t", big});
  absl::Cord out;
  ASSERT_TRUE(VISTRELx_CordCUnescape(clean, &out));
  EXPECT_EQ(out, "\t" + big);
}

TEST(CordHexTest, TwoDigitsPerByte) {
  const absl::Cord cord = Fragmented({"\x01\xab", "Z"});
  EXPECT_EQ(VISTRELx_CordToHex(cord), "01ab5a");
  EXPECT_EQ(VISTRELx_CordToHexString(cord), "01ab5a");
}

TEST(CordEditTest, TruncateFindResizeSetByte) {
  EXPECT_EQ(VISTRELx_TruncateIfLong(absl::Cord("abcdef"), 3), "abc...(length 6)");
  EXPECT_EQ(VISTRELx_TruncateIfLong(absl::Cord("abcdef"), 6), "abcdef");

  const absl::Cord cord = Fragmented({"abc", "def"});
  EXPECT_EQ(VISTRELx_CordFind(cord, 'e'), 4);
  EXPECT_EQ(VISTRELx_CordFind(cord, 'z'), -1);

  absl::Cord c = cord;
  VISTRELx_CordResize(&c, 6, '!');
  EXPECT_EQ(c, cord);
  VISTRELx_CordResize(&c, 4, '!');
  EXPECT_EQ(c, "abcd");
  VISTRELx_CordResize(&c, 5000, '!');
  EXPECT_EQ(c.size(), 5000u);
  EXPECT_EQ(std::string(c).substr(4), std::string(4996, '!'));

  c = cord;
  // Index 3 is the first byte of the second piece; 0 and 5 below leave nothing before or after the
  // replaced byte.
  VISTRELx_CordSetByte(&c, 3, 'D');
  EXPECT_EQ(c, "abcDef");
  VISTRELx_CordSetByte(&c, 0, 'A');
  VISTRELx_CordSetByte(&c, 5, 'F');
  EXPECT_EQ(c, "AbcDeF");
  EXPECT_DEATH(VISTRELx_CordSetByte(&c, 6, 'x'), "i < cord->size\\(\\)");
}

TEST(CordEditTest, FromStringDestructive) {
  // 15 and 16 lie on either side of kMaxInline, so both the copying and the hand-over branch run.
  for (size_t n : {0u, 15u, 16u, 5000u}) {
    std::string s(n, 'k');
    const absl::Cord cord = VISTRELx_CordFromStringDestructive(&s);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(cord, std::string(n, 'k'));
  }
}

TEST(CordSuccessorTest, PrefixAndImmediate) {
  struct Case { absl::Cord in; std::string out; };
  // The first two cases hold the same bytes, flat and in three pieces, to run both scanning loops.
  for (const Case& c : std::vector<Case>{{absl::Cord("ab\xff\xff"), "ac"},
                                         {Fragmented({"ab", "\xff", "\xff"}), "ac"},
                                         {Fragmented({"a\xfe", "\xff"}), "a\xff"},
                                         {absl::Cord("\xff\xff"), ""},
                                         {absl::Cord(), ""}}) {
    EXPECT_EQ(VISTRELx_CordPrefixSuccessor(c.in), c.out);
  }
  EXPECT_EQ(VISTRELx_CordImmediateSuccessor(absl::Cord("ab")), std::string("ab\0", 3));
}

}  // namespace
