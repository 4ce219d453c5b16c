/*
 * Checks the pattern matcher and the counted byte helpers against fixed tables and a deliberately
 * simple search. Matches arrive as pointers into the text and are turned into offsets, so that
 * they can be compared with expected lists. Random text uses a fixed seed, which makes a failure
 * repeatable. The comparison tests check signs, and exact magnitudes only together with the dither
 * that was chosen at load.
 */
#include "strings/memutil.h"

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "strings/fast_string_matcher.h"

namespace VISTRELx_strings {
namespace {

std::vector<size_t> Offsets(const FastStringMatcher& matcher, absl::string_view text) {
  std::vector<size_t> offsets;
  // The pointers refer to the bytes of `text` itself, so subtracting its start gives the offset.
  for (const char* p : matcher.MatchAll(text)) offsets.push_back(static_cast<size_t>(p - text.data()));
  return offsets;
}

// Every start position where the pattern occurs, found the slow way.
std::vector<size_t> NaiveOffsets(absl::string_view pattern, absl::string_view text) {
  std::vector<size_t> offsets;
  // Adding on the left avoids the unsigned wrap that text.size() - pattern.size() would give for a
  // pattern longer than the text.
  for (size_t i = 0; i + pattern.size() <= text.size(); ++i) {
    if (text.substr(i, pattern.size()) == pattern) offsets.push_back(i);
  }
  return offsets;
}

TEST(FastStringMatcherTest, Table) {
  struct Case { const char* pattern; const char* text; std::vector<size_t> offsets; };
  // Overlapping matches count: "aa" occurs in "aaaa" at 0, 1 and 2, and "ana" in "bananas" at 1
  // and 3.
  for (const Case& c : std::vector<Case>{{"aa", "aaaa", {0, 1, 2}},
                                         {"a", "banana", {1, 3, 5}},
                                         {"abc", "ab", {}},
                                         {"abc", "abc", {0}},
                                         {"ana", "bananas", {1, 3}},
                                         {"xyz", "xyxyzxyz", {2, 5}}}) {
    EXPECT_EQ(Offsets(FastStringMatcher(c.pattern), c.text), c.offsets) << c.pattern;
  }
  EXPECT_DEATH(FastStringMatcher(""), "pattern_.length\\(\\) >= 1u");
}

TEST(FastStringMatcherTest, AgreesWithNaiveSearchOnRandomText) {
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    std::string text(rng() % 200, ' ');
    // Three letters and patterns of 1 to 5 bytes make matches and near misses frequent. The text
    // may also be empty or shorter than the pattern.
    for (char& c : text) c = static_cast<char>('a' + rng() % 3);
    std::string pattern(1 + rng() % 5, ' ');
    for (char& c : pattern) c = static_cast<char>('a' + rng() % 3);
    EXPECT_EQ(Offsets(FastStringMatcher(pattern), text), NaiveOffsets(pattern, text))
        << pattern << " in " << text;
  }
  // Long patterns whose skips are capped at 255 still find every match.
  const std::string pattern = std::string(299, 'x') + "y";
  // The pattern is 300 bytes long and occurs twice: at 201, ending with the first 'y' at 500, and
  // at 521, after the run of 'z'.
  const std::string text = std::string(500, 'x') + "y" + std::string(20, 'z') + pattern;
  EXPECT_EQ(Offsets(FastStringMatcher(pattern), text), NaiveOffsets(pattern, text));
}

TEST(MemcasecmpTest, SignAndMagnitude) {
  EXPECT_LT(memcasecmp("abC", "ABD", 3), 0);
  EXPECT_GT(memcasecmp("abD", "ABC", 3), 0);
  EXPECT_EQ(memcasecmp("abc", "ABC", 3), 0);
  // The NUL in the middle is compared like any other byte and does not end the comparison.
  EXPECT_EQ(memcasecmp("a\0b", "A\0B", 3), 0);
  // The mismatch is at index 3, so the result is -(3 + 1), or one less when the dither is 1.
  const int r = memcasecmp("xyzA", "XYZb", 4);
  EXPECT_TRUE(r == -4 || r == -5) << r;
  EXPECT_EQ(std::abs(memcasecmp("q", "r", 1)), 1 + kMemcasecmpDither);
  EXPECT_LT(memcasecmp("[", "a", 1), 0);  // '[' is not folded: 0x5B < 0x61.
  EXPECT_TRUE(kMemcasecmpDither == 0 || kMemcasecmpDither == 1);
}

TEST(MemutilTest, ScansOverCountedBytes) {
  const char bytes[] = {'a', 'b', '\0', 'a', 'c'};
  EXPECT_EQ(memrchr(bytes, 'a', 5), bytes + 3);
  // With a length of 3 the later 'a' at index 3 is out of reach.
  EXPECT_EQ(memrchr(bytes, 'a', 3), bytes);
  EXPECT_EQ(memrchr(bytes, 'z', 5), nullptr);
  // The NUL at index 2 is not in the set and ends the run there, while for memcspn below it is an
  // ordinary byte and the run reaches the 'c' at 4.
  EXPECT_EQ(memspn(bytes, 5, "ab"), 2u);
  EXPECT_EQ(memcspn(bytes, 5, "c"), 4u);
  EXPECT_EQ(memcspn(bytes, 2, "c"), 2u);
  EXPECT_EQ(mempbrk(bytes, 5, "cx"), bytes + 4);
  EXPECT_EQ(mempbrk(bytes, 4, "cx"), nullptr);
  char* copy = memdup(bytes, 5);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy, 5), std::string(bytes, 5));
  std::free(copy);
}

TEST(MemutilTest, Matching) {
  // The length is given because the text holds a NUL; "hello" starts at 5 and "HELLO" at 11.
  const std::string hay("say \0hello HELLO", 16);
  EXPECT_EQ(memmatch(hay.data(), hay.size(), "hello", 5), hay.data() + 5);
  EXPECT_EQ(memmatch(hay.data(), hay.size(), "\0h", 2), hay.data() + 4);
  EXPECT_EQ(memmatch(hay.data(), hay.size(), "", 0), hay.data());
  EXPECT_EQ(memmatch(hay.data(), 3, "hello", 5), nullptr);
  // Six bytes fit no later than offset 10, so the 'H' at 11 is never even a candidate.
  EXPECT_EQ(memmatch(hay.data(), hay.size(), "HELLO!", 6), nullptr);
  EXPECT_EQ(int_memmatch<true>(hay.data(), hay.size(), "HELLO", 5), hay.data() + 11);
  EXPECT_EQ(int_memmatch<false>(hay.data(), hay.size(), "HELLO", 5), hay.data() + 5);
  const char* text = "aaab";
  // The attempt at 0 fails only on its third byte, and the search must then restart at 1, not
  // behind the bytes already compared.
  EXPECT_EQ(int_memmatch<true>(text, 4, "aab", 3), text + 1);
  EXPECT_EQ(int_memmatch<false>(text, 0, "a", 1), nullptr);
  // The empty needle is checked before the empty haystack, so this matches where the line above
  // does not.
  EXPECT_EQ(int_memmatch<false>(text, 0, "", 0), text);
}

}  // namespace
}  // namespace VISTRELx_strings
