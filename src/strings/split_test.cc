/*
 * Exercises the splitting functions on small literal inputs, comparing return values, outputs and
 * the cursor left behind. The token tests send several readers over one cursor, so each call
 * starts where the one before it stopped and their order matters. The dictionary and range tables
 * give each row fresh outputs, while the key-value and escaping tests reuse theirs, which shows
 * where old content is replaced and where it is kept.
 */
#include "strings/split.h"

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace VISTRELx_strings {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

TEST(TokenTest, StringTokens) {
  const char* cursor = "a,b;;c";
  EXPECT_EQ(SplitOneStringToken(&cursor, ",;"), "a");
  EXPECT_EQ(SplitOneStringToken(&cursor, ",;"), "b");
  // The two semicolons enclose an empty token, so a run of delimiters is not collapsed.
  EXPECT_EQ(SplitOneStringToken(&cursor, ",;"), "");
  EXPECT_EQ(SplitOneStringToken(&cursor, ",;"), "c");
  // Only the null cursor tells an exhausted text from an empty token, because the next call
  // returns an empty string as well.
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(SplitOneStringToken(&cursor, ",;"), "");
}

TEST(TokenTest, NumericTokens) {
  const char* cursor = "12,34";
  int32_t v = 0;
  EXPECT_TRUE(SplitOneIntToken(&cursor, ",", &v));
  EXPECT_EQ(v, 12);
  EXPECT_TRUE(SplitOneIntToken(&cursor, ",", &v));
  EXPECT_EQ(v, 34);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_FALSE(SplitOneIntToken(&cursor, ",", &v));

  cursor = "12x";
  EXPECT_FALSE(SplitOneIntToken(&cursor, ",", &v));
  EXPECT_EQ(v, 12);  // Written even though the token is rejected.
  cursor = "x";
  EXPECT_FALSE(SplitOneInt32Token(&cursor, ",", &v));

  // The general reader honours the 0x prefix, while the decimal one reads 010 as ten, not as octal
  // eight.
  cursor = "0x10 010 -1";
  EXPECT_TRUE(SplitOneInt32Token(&cursor, " ", &v));
  EXPECT_EQ(v, 16);
  EXPECT_TRUE(SplitOneDecimalInt32Token(&cursor, " ", &v));
  EXPECT_EQ(v, 10);
  uint32_t u = 0;
  // A negative number wraps in the unsigned reader instead of being refused, so -1 becomes
  // UINT32_MAX.
  EXPECT_TRUE(SplitOneUint32Token(&cursor, " ", &u));
  EXPECT_EQ(u, UINT32_MAX);

  // Six fields, each meant for the reader called at that point. The first exceeds 32 bits and is
  // clamped to INT32_MAX with a true result; the ten F digits need 40 bits, so they go to the
  // 64-bit reader.
  cursor = "99999999999:ff:FFFFFFFFFF:18446744073709551615:-9:0x1f";
  EXPECT_TRUE(SplitOneDecimalIntToken(&cursor, ":", &v));
  EXPECT_EQ(v, INT32_MAX);
  EXPECT_TRUE(SplitOneHexUint32Token(&cursor, ":", &u));
  EXPECT_EQ(u, 255u);
  uint64_t u64 = 0;
  EXPECT_TRUE(SplitOneHexUint64Token(&cursor, ":", &u64));
  EXPECT_EQ(u64, 0xFFFFFFFFFFu);
  EXPECT_TRUE(SplitOneDecimalUint64Token(&cursor, ":", &u64));
  EXPECT_EQ(u64, UINT64_MAX);
  int64_t i64 = 0;
  EXPECT_TRUE(SplitOneDecimalInt64Token(&cursor, ":", &i64));
  EXPECT_EQ(i64, -9);
  EXPECT_TRUE(SplitOneInt64Token(&cursor, ":", &i64));
  EXPECT_EQ(i64, 31);
  EXPECT_EQ(cursor, nullptr);

  cursor = "7|8|2.5|0.25";
  EXPECT_TRUE(SplitOneDecimalUint32Token(&cursor, "|", &u));
  EXPECT_TRUE(SplitOneUint64Token(&cursor, "|", &u64));
  EXPECT_EQ(u64, 8u);
  // 2.5 and 0.25 have exact binary forms, so plain equality is enough here and below.
  double d = 0;
  EXPECT_TRUE(SplitOneDoubleToken(&cursor, "|", &d));
  EXPECT_EQ(d, 2.5);
  float f = 0;
  EXPECT_TRUE(SplitOneFloatToken(&cursor, "|", &f));
  EXPECT_EQ(f, 0.25f);
}

TEST(DictionaryTest, Table) {
  struct Case { absl::string_view text; bool ok; Pairs pairs; };
  // A null view succeeds with no pairs, but "" counts as one malformed item and fails. In the same
  // way the trailing comma of "a:1," opens an empty last item, which fails after the first pair
  // was delivered.
  for (const Case& c : std::vector<Case>{
           {"a:1,b:2", true, {{"a", "1"}, {"b", "2"}}},
           {"a:1,b", false, {{"a", "1"}}},
           {"a:b:c", false, {}},
           {absl::string_view(), true, {}},
           {"", false, {}},
           {" k : v ", true, {{" k ", " v "}}},
           {"a:,:b", true, {{"a", ""}, {"", "b"}}},
           {"a:1,", false, {{"a", "1"}}}}) {
    Pairs pairs;
    EXPECT_EQ(DictionaryParse(c.text, &pairs), c.ok) << c.text;
    EXPECT_EQ(pairs, c.pairs) << c.text;
  }
}

TEST(SplitRangeTest, Table) {
  struct Case { const char* text; bool ok; int from; int to; };
  // In "3--4" the first dash separates and the second is a sign, giving 3 and -4. "1-x" expects
  // both outputs untouched although its first number is readable.
  for (const Case& c : {Case{"5-10", true, 5, 10}, Case{"5-", true, 5, -1},
                        Case{"5", true, 5, -1}, Case{"-10", true, -1, 10},
                        Case{"5-10 trailing", true, 5, 10}, Case{"x-1", false, -1, -1},
                        Case{"1-x", false, -1, -1}, Case{"", true, -1, -1},
                        Case{"3--4", true, 3, -4}, Case{"99999999999", false, -1, -1}}) {
    // -1 marks an output that was not written.
    int from = -1, to = -1;
    EXPECT_EQ(SplitRange(c.text, &from, &to), c.ok) << c.text;
    EXPECT_EQ(from, c.from) << c.text;
    EXPECT_EQ(to, c.to) << c.text;
  }
}

TEST(KeyValueTest, KeyValues) {
  std::string key = "stale";
  Strings values = {"stale"};
  EXPECT_TRUE(SplitStringIntoKeyValues("k==red,,blue", "=", ",", &key, &values));
  EXPECT_EQ(key, "k");
  EXPECT_EQ(values, (Strings{"red", "blue"}));
  // A failed call still replaces the key left by the call before it.
  EXPECT_FALSE(SplitStringIntoKeyValues("k=", "=", ",", &key, &values));
  EXPECT_TRUE(key.empty());
  EXPECT_FALSE(SplitStringIntoKeyValues("k", "=", ",", &key, &values));
  EXPECT_FALSE(SplitStringIntoKeyValues("", "=", ",", &key, &values));
  // With no separator bytes there is nothing that could end the key.
  EXPECT_FALSE(SplitStringIntoKeyValues("k=v", "", ",", &key, &values));
  EXPECT_FALSE(SplitStringIntoKeyValues("k=,,", "=", ",", &key, &values));
  EXPECT_TRUE(SplitStringIntoKeyValues("=v, w", "=", "", &key, &values));
  EXPECT_EQ(key, "");
  EXPECT_EQ(values, (Strings{"v, w"}));
}

TEST(KeyValueTest, Pairs) {
  Pairs pairs = {{"old", "old"}};
  // The malformed middle piece yields an empty pair, so later pairs keep their positions.
  EXPECT_FALSE(SplitStringIntoKeyValuePairs("a=1;b;c=3", "=", ";", &pairs));
  EXPECT_EQ(pairs, (Pairs{{"a", "1"}, {"", ""}, {"c", "3"}}));
  // Empty pieces from ";;" and the final ";" are skipped and do not count as malformed.
  EXPECT_TRUE(SplitStringIntoKeyValuePairs("host=db1;;port=5432;", "=", ";", &pairs));
  EXPECT_EQ(pairs, (Pairs{{"host", "db1"}, {"port", "5432"}}));
  EXPECT_TRUE(SplitStringIntoKeyValuePairs("", "=", ";", &pairs));
  EXPECT_TRUE(pairs.empty());
  // Without pair separators the whole line is one pair, and only its first "=" splits.
  EXPECT_TRUE(SplitStringIntoKeyValuePairs("a=1;b=2", "=", "", &pairs));
  EXPECT_EQ(pairs, (Pairs{{"a", "1;b=2"}}));
}

TEST(EscapedSplitTest, Table) {
  // The old element must survive, since results are appended; that is why the cases below clear
  // the vector.
  Strings out = {"kept"};
  SplitStringWithEscaping("a\\,b,,c\\", ',', &out);
  EXPECT_EQ(out, (Strings{"kept", "a,b", "c\\"}));
  out.clear();
  SplitStringWithEscapingAllowEmpty("a\\,b,,c\\", ',', &out);
  EXPECT_EQ(out, (Strings{"a,b", "", "c\\"}));
  out.clear();
  SplitStringWithEscapingAllowEmpty("", ',', &out);
  EXPECT_EQ(out, (Strings{""}));
  out.clear();
  SplitStringWithEscaping("C:\\\\dir\\n;x", ';', &out);
  EXPECT_EQ(out, (Strings{"C:\\dir\\n", "x"}));
  out.clear();
  SplitStringWithEscaping("a b\\ c\td", CharSet(" \t"), &out);
  EXPECT_EQ(out, (Strings{"a", "b c", "d"}));
  out.clear();
  SplitStringWithEscapingAllowEmpty("a  b", CharSet(" "), &out);
  EXPECT_EQ(out, (Strings{"a", "", "b"}));
  std::set<std::string> set;
  SplitStringWithEscapingToSet("b,a,b,,", ',', &set);
  EXPECT_EQ(set, (std::set<std::string>{"a", "b"}));
  set.clear();
  SplitStringWithEscapingToSet("x;y", CharSet(";"), &set);
  EXPECT_EQ(set.size(), 2u);
  // The death checks run their statement in a child process, so the vector here is not affected.
  EXPECT_DEATH(SplitStringWithEscaping("a", '\\', &out), "is not allowed as a delimiter");
  EXPECT_DEATH(SplitStringWithEscaping("a", CharSet(",\\"), &out), "delimiter_check");
}

}  // namespace
}  // namespace VISTRELx_strings
