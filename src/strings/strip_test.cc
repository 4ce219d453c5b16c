/*
 * Checks the string and view helpers together with the C-string functions of cstring_util.h on
 * literal inputs. Results that point into the input are mostly compared with an offset from the
 * same pointer, which verifies the position and not just the text. Functions that edit C strings
 * get local arrays, as literals must not be written to. Inputs holding NUL bytes are built with
 * explicit lengths, and preconditions are covered by death checks.
 */
#include "strings/strip.h"

#include <cstdio>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "strings/cstring_util.h"

namespace VISTRELx_strings {
namespace {

TEST(StripTest, BracketsTagsAndNewlines) {
  std::string s = "a{b{c}d}e";
  StripBrackets('{', '}', &s);
  EXPECT_EQ(s, "ad}e");
  s = "x{y";
  StripCurlyBraces(&s);
  EXPECT_EQ(s, "x{y");
  // An unclosed "<" discards the rest, unlike the unclosed "{" above, which leaves the text as it
  // was.
  s = "x<b>y</b>z<i";
  StripMarkupTags(&s);
  EXPECT_EQ(s, "xyz");
  EXPECT_EQ(OutputWithMarkupTagsStripped("<p>hi</p>"), "hi");

  struct Case { const char* in; const char* out; bool removed; };
  // A lone CR is not a line ending here, and of two LFs only the last one goes.
  for (const Case& c : {Case{"a\r\n", "a", true}, Case{"a\n", "a", true},
                        Case{"a\r", "a\r", false}, Case{"", "", false},
                        Case{"\n\n", "\n", true}}) {
    std::string t = c.in;
    EXPECT_EQ(StripTrailingNewline(&t), c.removed) << c.in;
    EXPECT_EQ(t, c.out);
  }
}

TEST(StripTest, TrimmingCountsAndRuns) {
  std::string s = "xxabcxx";
  EXPECT_EQ(TrimStringLeft(&s, "x"), 2u);
  // The set is matched byte by byte in any order: from "abcxx" both x bytes and then the c are
  // removed.
  EXPECT_EQ(TrimStringRight(&s, "xc"), 3u);
  EXPECT_EQ(s, "ab");
  absl::string_view v = "  hi ";
  EXPECT_EQ(TrimStringLeft(&v, " "), 2u);
  EXPECT_EQ(TrimStringRight(&v, " "), 1u);
  EXPECT_EQ(v, "hi");
  // With every byte in the set, the count must stop at the length of the view.
  absl::string_view all = "   ";
  EXPECT_EQ(TrimStringRight(&all, " "), 3u);

  struct Case { const char* in; const char* set; const char* out; };
  // The two tabs become a space because the space comes first in the set; an empty set leaves the
  // text alone.
  for (const Case& c : {Case{"  a   b  ", " ", "a b"}, Case{"a\t\tb", " \t", "a b"},
                        Case{"   ", " ", ""}, Case{"ab", "", "ab"},
                        Case{"\t a \t b", " \t", "a b"}}) {
    std::string t = c.in;
    TrimRunsInString(&t, c.set);
    EXPECT_EQ(t, c.out) << c.in;
  }
}

TEST(StripTest, RemovalHelpers) {
  std::string s = "aa//b///c/";
  // A negative start counts as 0. One slash goes from "//" and two from "///", which makes three.
  EXPECT_EQ(StripDupCharacters(&s, '/', -4), 3u);
  EXPECT_EQ(s, "aa/b/c/");
  s = "//a//";
  // The pair at the front lies before index 2 and is kept.
  EXPECT_EQ(StripDupCharacters(&s, '/', 2), 1u);
  EXPECT_EQ(s, "//a/");
  EXPECT_EQ(StripDupCharacters(&s, '/', 100), 0u);

  // The length is given because construction from the bare literal would stop at the first NUL.
  s = std::string("a\0b\0", 4);
  RemoveNullsInString(&s);
  EXPECT_EQ(s, "ab");
  s = "a-b_c";
  EXPECT_EQ(strrmm(&s, "-_"), 3u);
  EXPECT_EQ(s, "abc");

  char c_text[] = "banana";
  EXPECT_EQ(strrm(c_text, 'a'), 3u);
  EXPECT_STREQ(c_text, "bnn");
  char c_set[] = "a,b;c";
  EXPECT_EQ(strrmm(c_set, ",;"), 3u);
  EXPECT_STREQ(c_set, "abc");
  // memrm works on a counted buffer, so the NUL is ordinary data: two x bytes go, and the NUL and
  // y move to the front.
  char bytes[] = {'x', 0, 'x', 'y'};
  EXPECT_EQ(memrm(bytes, 4, 'x'), 2);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 'y');
}

TEST(StripTest, InsertFindAndLines) {
  struct Case { const char* in; int interval; const char* out; };
  // "abcdef" shows that no separator is added after a full last group; an interval of 0 changes
  // nothing.
  for (const Case& c : {Case{"abcdef", 2, "ab-cd-ef"}, Case{"abcde", 2, "ab-cd-e"},
                        Case{"abc", 0, "abc"}, Case{"", 2, ""}, Case{"ab", 5, "ab"}}) {
    std::string t = c.in;
    UniformInsertString(&t, c.interval, "-");
    EXPECT_EQ(t, c.out) << c.in;
  }
  EXPECT_EQ(FindNth("a,b,c", ',', 2), 3u);
  EXPECT_EQ(FindNth("a,b,c", ',', 3), absl::string_view::npos);
  EXPECT_EQ(FindNth("a,b,c", ',', 0), absl::string_view::npos);
  EXPECT_EQ(ReverseFindNth("a,b,c", ',', 1), 3u);
  EXPECT_EQ(ReverseFindNth("a,b,c", ',', 2), 1u);
  EXPECT_EQ(ReverseFindNth("a,b,c", ',', 3), absl::string_view::npos);
  // A match at index 0 has to be reported as 0, not as a miss.
  EXPECT_EQ(ReverseFindNth(",", ',', 1), 0u);

  const absl::string_view text = "ab\r\ncd";
  EXPECT_EQ(FindEol(text), "\r\n");
  // The result must alias the input, so its address is compared too.
  EXPECT_EQ(FindEol(text).data(), text.data() + 2);
  EXPECT_EQ(FindEol("a\rb"), "\r");
  EXPECT_EQ(FindEol("ab\n"), "\n");
  // Named once so that both checks use the same storage; equal literals need not share an address.
  const absl::string_view none = "abc";
  EXPECT_TRUE(FindEol(none).empty());
  EXPECT_EQ(FindEol(none).data(), none.data() + 3);
}

TEST(StripTest, WordsIdentifiersAndClasses) {
  EXPECT_EQ(ScanForFirstWord("  hello world"), "hello");
  EXPECT_EQ(ScanForFirstWord(" \t "), "");
  const char* end = nullptr;
  const char* text = " \tfoo bar";
  EXPECT_EQ(ScanForFirstWord(text, &end), text + 2);
  EXPECT_EQ(end, text + 5);
  // The C-string form signals "no word" with null, where the view form returns an empty view.
  EXPECT_EQ(ScanForFirstWord("   ", &end), nullptr);
  EXPECT_DEATH(ScanForFirstWord("x", nullptr), "end_ptr != nullptr");

  absl::string_view id = "_a1+b";
  EXPECT_TRUE(AdvanceIdentifier(&id));
  EXPECT_EQ(id, "+b");
  EXPECT_FALSE(AdvanceIdentifier(&id));
  // The explicit view selects the view overload; a bare literal would go to the C-string one.
  EXPECT_TRUE(IsIdentifier(absl::string_view("x_9")));
  EXPECT_FALSE(IsIdentifier(absl::string_view("9x")));
  EXPECT_FALSE(IsIdentifier(absl::string_view("")));
  EXPECT_STREQ(::AdvanceIdentifier("ab c"), " c");
  EXPECT_EQ(::AdvanceIdentifier("1ab"), nullptr);
  EXPECT_TRUE(::IsIdentifier("Abc_"));
  EXPECT_FALSE(::IsIdentifier("a-b"));

  EXPECT_TRUE(ContainsWhitespace("a b"));
  EXPECT_FALSE(ContainsWhitespace("ab"));
  EXPECT_TRUE(OnlyWhitespace(""));
  EXPECT_TRUE(OnlyWhitespace(" \n"));
  EXPECT_FALSE(OnlyWhitespace(" x"));
  // "~" is 0x7E, the last printable byte. 0x7F is refused by IsPrint but still passes IsAscii,
  // whose limit shows at 0x80.
  EXPECT_TRUE(IsPrint("a ~"));
  EXPECT_FALSE(IsPrint("a\x7f"));
  EXPECT_TRUE(IsAscii("a\x7f", 2));
  EXPECT_FALSE(IsAscii("a\x80", 2));
}

TEST(StripTest, SuccessorsAndSeparators) {
  struct Case { std::string in; std::string out; };
  for (const Case& c : {Case{"ab\xff\xff", "ac"}, Case{"\xff\xff", ""}, Case{"", ""},
                        Case{"a\xfe", "a\xff"}}) {
    std::string t = c.in;
    PrefixSuccessor(&t);
    EXPECT_EQ(t, c.out);
  }
  // Length 3 takes in the appended NUL, which a plain literal comparison would lose.
  EXPECT_EQ(ImmediateSuccessor("ab"), std::string("ab\0", 3));

  struct Sep { std::string start, limit, out; };
  // The literal is broken after \xff because "b" is a hex digit and would be read as part of the
  // escape. "ab" with limit "az" returns `start`, since raising its last byte would not make it
  // shorter.
  for (const Sep& c : {Sep{"abcd", "abzz", "abd"}, Sep{"abcd", "abd", "abcd"},
                       Sep{"ab", "abc", "ab"}, Sep{"a\xff" "b", "b", "a\xff" "b"},
                       Sep{"abc", "abc", "abc"}, Sep{"ab", "az", "ab"}}) {
    // The old content must be replaced even when the result is just `start`.
    std::string out = "junk";
    FindShortestSeparator(c.start, c.limit, &out);
    EXPECT_EQ(out, c.out) << c.start << " " << c.limit;
  }
}

TEST(StripTest, CountSubstringCountsOverlapsAndRejectsEmpty) {
  EXPECT_EQ(CountSubstring("aaaa", "aa"), 3u);
  EXPECT_EQ(CountSubstring("abc", "x"), 0u);
  // The message is matched as a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(CountSubstring("abc", ""), "substring.length\\(\\) > 0");
}

TEST(StripTest, GetlineKeepsPartialLines) {
  // The deleter closes the temporary file on every way out of the test, and closing it also
  // removes it.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), &std::fclose);
  ASSERT_NE(file, nullptr);
  std::fputs("one\ntwo", file.get());
  // A stream needs repositioning between writing and reading, and this also returns to the start.
  std::rewind(file.get());
  std::string line = "stale";
  EXPECT_TRUE(GetlineFromStdioFile(file.get(), &line, '\n'));
  EXPECT_EQ(line, "one");
  // "two" has no newline after it, so the call reports false but still delivers the text.
  EXPECT_FALSE(GetlineFromStdioFile(file.get(), &line, '\n'));
  EXPECT_EQ(line, "two");
}

TEST(CStringTest, BoundedAndCaseInsensitiveSearches) {
  const char* hay = "Hello, World";
  // "World" covers bytes 7 to 11, so a bound of 12 just contains it and 11 cuts it off.
  EXPECT_EQ(strnstr(hay, "World", 12), hay + 7);
  EXPECT_EQ(strnstr(hay, "World", 11), nullptr);
  EXPECT_EQ(strnstr(hay, "", 0), hay);
  // The search stops at the NUL although the bound reaches past it.
  EXPECT_EQ(strnstr("ab\0cd", "cd", 5), nullptr);
  EXPECT_EQ(gstrcasestr(hay, "wORLD"), hay + 7);
  EXPECT_EQ(gstrcasestr(hay, "xyz"), nullptr);
  EXPECT_EQ(gstrncasestr(hay, "hello", 4), nullptr);
  EXPECT_EQ(gstrncasestr(hay, "hello", 5), hay);

  const char* header = "Content-Type: text";
  // Left part, separator and right part take 7 + 1 + 4 = 12 bytes, so below a bound of 12 matches
  // and 11 does not. Null parts leave only the separator to find.
  EXPECT_EQ(gstrncasestr_split(header, "content", '-', "TYPE", 18), header);
  EXPECT_EQ(gstrncasestr_split(header, "content", '_', "type", 18), nullptr);
  EXPECT_EQ(gstrncasestr_split(header, nullptr, ':', nullptr, 18), header + 12);
  EXPECT_EQ(gstrncasestr_split(header, "content", '-', "type", 11), nullptr);
  EXPECT_EQ(gstrncasestr_split(header, "content", '-', "type", 12), header);

  const char* product = "The Foo-Bar 2000!";
  // Punctuation and spaces are skipped on both sides, so "foobar2000" matches "Foo-Bar 2000". A
  // needle with no letters or digits matches at the start.
  EXPECT_EQ(strcasestr_alnum(product, "foobar2000"), product + 4);
  EXPECT_EQ(strcasestr_alnum(product, "bar-2000"), product + 8);
  EXPECT_EQ(strcasestr_alnum(product, "--"), product);
  EXPECT_EQ(strcasestr_alnum(product, "foobaz"), nullptr);
  // The first "a" begins a match that fails at the second byte, so the search has to restart one
  // byte later.
  const char* aab = "aab";
  EXPECT_EQ(strcasestr_alnum(aab, "ab"), aab + 1);
}

TEST(CStringTest, PrefixesSuffixesAndNth) {
  const char* s = "prefix.body";
  EXPECT_EQ(strnprefix(s, 11, "prefix", 6), s + 6);
  // A text shorter than the prefix cannot match, whatever its bytes are.
  EXPECT_EQ(strnprefix(s, 5, "prefix", 6), nullptr);
  EXPECT_EQ(strncaseprefix(s, 11, "PREFIX", 6), s + 6);
  EXPECT_EQ(strcasesuffix(s, "BODY"), s + 7);
  EXPECT_EQ(strcasesuffix(s, "x"), nullptr);
  EXPECT_EQ(strnsuffix(s, 11, "body", 4), s + 7);
  EXPECT_EQ(strnsuffix(s, 11, "BODY", 4), nullptr);
  EXPECT_EQ(strncasesuffix(s, 11, "BODY", 4), s + 7);
  EXPECT_EQ(strnsuffix(s, 2, "body", 4), nullptr);

  const char* path = "a/b/c/d";
  // The slashes are at 1, 3 and 5. Asking strchrnth for a fourth gives null and for none gives the
  // string itself, whereas AdjustedLastPos falls back to the last slash for both 9 and 0.
  EXPECT_EQ(strchrnth(path, '/', 2), path + 3);
  EXPECT_EQ(strchrnth(path, '/', 4), nullptr);
  EXPECT_EQ(strchrnth(path, '/', 0), path);
  EXPECT_EQ(strchrnth(nullptr, '/', 1), nullptr);
  EXPECT_EQ(AdjustedLastPos(path, '/', 1), path + 1);
  EXPECT_EQ(AdjustedLastPos(path, '/', 9), path + 5);
  EXPECT_EQ(AdjustedLastPos(path, '/', 0), path + 5);
  EXPECT_EQ(AdjustedLastPos(nullptr, '/', 1), nullptr);
}

TEST(CStringTest, DelimitedListSearch) {
  struct Case { const char* hay; const char* needle; long index; };
  // Only whole items count: "c" is found at 7, not inside "abc" at 5, and "abc" is not found in
  // "abcd". An index of -1 stands for a null result.
  for (const Case& c : {Case{"ab,abc,c", "abc", 3}, Case{"ab,abc,c", "b", -1},
                        Case{"ab,abc,c", "ab", 0}, Case{"ab,abc,c", "c", 7},
                        Case{"abc", "abc", 0}, Case{"abc", "", 0},
                        Case{"abcd,x", "abc", -1}, Case{"x,abcd", "abc", -1}}) {
    const char* found = strstr_delimited(c.hay, c.needle, ',');
    EXPECT_EQ(found == nullptr ? -1 : found - c.hay, c.index) << c.hay << " " << c.needle;
  }
  EXPECT_EQ(strstr_delimited(nullptr, "a", ','), nullptr);
}

TEST(CStringTest, SepDupAndPrintf) {
  char text[] = "a, b";
  char* cursor = text;
  EXPECT_STREQ(gstrsep(&cursor, ", "), "a");
  // Comma and space are separate delimiters, so an empty piece lies between them.
  EXPECT_STREQ(gstrsep(&cursor, ", "), "");
  EXPECT_STREQ(gstrsep(&cursor, ", "), "b");
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(gstrsep(&cursor, ", "), nullptr);

  std::unique_ptr<char[]> copy(strdup_with_new("abc"));
  EXPECT_STREQ(copy.get(), "abc");
  std::unique_ptr<char[]> padded(strndup_with_new("ab", 4));
  // Comparing all five bytes checks that the copy is filled with NULs up to the requested size,
  // plus the terminator.
  EXPECT_EQ(std::string(padded.get(), 5), std::string("ab\0\0\0", 5));
  std::unique_ptr<char[]> cut(strndup_with_new("abcdef", 2));
  EXPECT_STREQ(cut.get(), "ab");
  EXPECT_EQ(strdup_with_new(nullptr), nullptr);

  char buf[8];
  EXPECT_EQ(SafeSnprintf(buf, sizeof buf, "%d", 1234), 4);
  EXPECT_STREQ(buf, "1234");
  // Eight characters and a terminator need nine bytes, and output that does not fit is reported as
  // 0, not as the length it would have had.
  EXPECT_EQ(SafeSnprintf(buf, sizeof buf, "%s", "12345678"), 0);
}

}  // namespace
}  // namespace VISTRELx_strings
