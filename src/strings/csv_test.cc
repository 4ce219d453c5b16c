/*
 * Pins down exact results for the CSV joiner and splitters, the splitter that keeps bracketed
 * groups whole, and the clipping and line-breaking helpers. Tables pair an input with its expected
 * columns or text, and a failed check prints the input that caused it. The in-place splitters hand
 * back pointers, so their tests own a writable buffer that must live until the columns have been
 * compared.
 */
#include "strings/csv.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "strings/clip_string.h"
#include "strings/structured_line.h"

namespace VISTRELx_strings {
namespace {

using Columns = std::vector<std::string>;

// Starts from an empty vector on each call, so results from one line cannot mix with the next.
Columns Split(const std::string& line, char delim = ',') {
  Columns cols;
  SplitCSVLineWithDelimiterForStrings(line, delim, &cols);
  return cols;
}

TEST(CsvJoinTest, QuotesOnlyWhatNeedsIt) {
  // The delimiter, a leading space and a quote each force quoting, and the inner quote is doubled.
  EXPECT_EQ(JoinCSVLine({"a", "b,c", " lead", "e\"f"}), "a,\"b,c\",\" lead\",\"e\"\"f\"");
  EXPECT_EQ(JoinCSVLine({"", "trail\t", "x"}), ",\"trail\t\",x");
  EXPECT_EQ(JoinCSVLine({}), "");
  std::string out;
  // With ';' as delimiter the comma is ordinary text, so "c,d" stays bare while "a;b" is quoted.
  JoinCSVLineWithDelimiter(Columns{"a;b", "c,d"}, ';', &out);
  EXPECT_EQ(out, "\"a;b\";c,d");
  // `out` still holds the previous line here, and joining into a string that is not empty must
  // die.
  EXPECT_DEATH(JoinCSVLine({"a"}, &out), "output->empty");
}

TEST(CsvJoinTest, SplitReadsBackWhatJoinWrote) {
  // " padded " survives because the joiner quotes it; the splitter trims blanks around bare
  // fields, as the next table shows.
  const Columns fields = {"plain", "with, comma", "say \"hi\"", " padded ", "",
                          "line one\nline two", "\"\"", "tab\tinside"};
  EXPECT_EQ(Split(JoinCSVLine(fields)), fields);
}

TEST(CsvSplitTest, Table) {
  struct Case { std::string line; char delim; Columns cols; };
  // An empty line gives no columns, but blanks alone give one empty column, and a trailing
  // delimiter adds an empty last one. Quotes are decoded with ',' but kept as text with ';'. The
  // NUL row needs an explicit length of 7, since a plain literal would already stop at the NUL.
  for (const Case& c : std::vector<Case>{
           {"a, \"b\"\"c\"\"d\" ,d,", ',', {"a", "b\"c\"d", "d", ""}},
           {"a; \"b\"\"c\" ;d;", ';', {"a", "\"b\"\"c\"", "d", ""}},
           {"", ',', {}},
           {"   ", ',', {""}},
           {",", ',', {"", ""}},
           {" x , y ", ',', {"x", "y"}},
           {"\"unterminated, still", ',', {"unterminated, still"}},
           {"\"q\"junk,next", ',', {"q", "next"}},
           {"id,\"Main St\nSuite 4\",\"12\"\" screen\"", ',',
            {"id", "Main St\nSuite 4", "12\" screen"}},
           {"a\tb\t", '\t', {"a", "b", ""}},
           {std::string("a,b\0c,d", 7), ',', {"a", "b"}},
       }) {
    EXPECT_EQ(Split(c.line, c.delim), c.cols) << c.line;
  }
}

TEST(CsvSplitTest, InPlacePointersIntoTheLine) {
  char line[] = "1,\"two\",3";
  std::vector<char*> cols;
  SplitCSVLine(line, &cols);
  // Asserted rather than expected, because the indexing below needs three columns.
  ASSERT_EQ(cols.size(), 3u);
  // Compares addresses, not text: the first column must start in the caller's own buffer.
  EXPECT_EQ(cols[0], line);
  EXPECT_STREQ(cols[1], "two");
  EXPECT_STREQ(cols[2], "3");
}

TEST(StructuredLineTest, InPlaceTable) {
  // `bad` is the offset of the reported error, or -1 for none. An unclosed group is reported at
  // the end of the text, so "a,(b" gives 4, while a wrong closer is reported where it stands, as
  // in "(a,]" with 3.
  struct Case { const char* line; const char* pairs; bool escapes; long bad; Columns cols; };
  for (const Case& c : std::vector<Case>{
           {"a,(b,c),d", "()", false, -1, {"a", "(b,c)", "d"}},
           {"a,(b", "()", false, 4, {"a"}},
           {"a)", "()", false, 1, {}},
           {"", "()", false, -1, {""}},
           {"x,[a,{b,c}],\"q,r\"", "()[]{}\"", false, -1, {"x", "[a,{b,c}]", "\"q,r\""}},
           {"(a,]", "()[]", false, 3, {}},
           {"a\\,b,c", "()", true, -1, {"a\\,b", "c"}},
           {"a\\,b,c", "()", false, -1, {"a\\", "b", "c"}},
           {"(a\\)b),c", "()", true, -1, {"(a\\)b)", "c"}},
       }) {
    // The in-place form gets a fresh copy, which leaves `c.line` intact for the view form below.
    std::string buffer(c.line);
    std::vector<char*> cols;
    char* bad = c.escapes ? SplitStructuredLineWithEscapes(buffer.data(), ',', c.pairs, &cols)
                          : SplitStructuredLine(buffer.data(), ',', c.pairs, &cols);
    EXPECT_EQ(bad == nullptr ? -1 : bad - buffer.data(), c.bad) << c.line;
    // Error rows stop here, so their `cols` entry is not compared.
    if (c.bad >= 0) continue;
    EXPECT_EQ(Columns(cols.begin(), cols.end()), c.cols) << c.line;

    std::vector<absl::string_view> views;
    const bool ok = c.escapes ? SplitStructuredLineWithEscapes(c.line, ',', c.pairs, &views)
                              : SplitStructuredLine(absl::string_view(c.line), ',', c.pairs, &views);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Columns(views.begin(), views.end()), c.cols) << c.line;
  }
  // The loop reaches the view form for good rows alone, so its failure result is checked here.
  std::vector<absl::string_view> views;
  EXPECT_FALSE(SplitStructuredLine(absl::string_view("a,(b"), ',', "()", &views));
}

TEST(ClipStringTest, Table) {
  struct Case { const char* in; int max_len; const char* out; };
  // The three dots count towards the limit: 15 leaves 12 bytes, "hello wonder", which is cut back
  // to the last whole word. A limit of 3 leaves no room for dots, and text of exactly 21 bytes
  // fits a limit of 21.
  for (const Case& c : {Case{"hello wonderful world", 15, "hello..."},
                        Case{"hello wonderful world", 30, "hello wonderful world"},
                        Case{"hello wonderful world", 21, "hello wonderful world"},
                        Case{"abcdefghij", 6, "abc..."}, Case{"abcdef", 3, "abc"},
                        Case{"ab cdef", 3, "ab"}, Case{"abc", 0, ""},
                        Case{"abcdefghijklmnopqrstuvwxyz abc", 20, "abcdefghijklmnopq..."},
                        Case{"one two three four five six seven", 20, "one two three..."}}) {
    std::string s = c.in;
    ClipString(&s, c.max_len);
    EXPECT_EQ(s, c.out) << c.in << " " << c.max_len;
  }
  // Nine bytes against a limit of 4, yet nothing changes: the text before the NUL is just 3 long.
  std::string with_nul("abc\0defgh", 9);
  ClipString(&with_nul, 4);
  EXPECT_EQ(with_nul, std::string("abc\0defgh", 9));
}

TEST(ClipStringTest, SplitToLines) {
  // The first entry shows that new lines are appended.
  std::vector<std::string> lines = {"kept"};
  SplitStringToLines("the quick brown fox jumps", 10, 0, &lines);
  EXPECT_EQ(lines, (Columns{"kept", "the quick", " brown fox", " jumps"}));
  lines.clear();
  // With at most two lines, the rest of the text is clipped into the second, dots included.
  SplitStringToLines("the quick brown fox jumps", 10, 2, &lines);
  EXPECT_EQ(lines, (Columns{"the quick", " brown..."}));
  lines.clear();
  SplitStringToLines("short", 10, 1, &lines);
  EXPECT_EQ(lines, (Columns{"short"}));
  // `lines` is not cleared first, so the count of 1 shows that a width of 0 adds nothing.
  SplitStringToLines("anything", 0, 3, &lines);
  EXPECT_EQ(lines.size(), 1u);
  lines.clear();
  SplitStringToLines("abcdefgh", 2, 0, &lines);
  EXPECT_EQ(lines, (Columns{"ab", "cd", "ef", "gh"}));
}

}  // namespace
}  // namespace VISTRELx_strings
