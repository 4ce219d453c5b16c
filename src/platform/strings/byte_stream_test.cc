/*
 * Checks the base-class behaviour of the byte streams, with a string as the sink and a source that
 * serves small fragments, and then the CSV and white space helpers.
 */
#include <string>

#include "gtest/gtest.h"
#include "platform/strings/byte_sink.h"
#include "platform/strings/byte_source.h"
#include "platform/strings/csv_escape.h"
#include "platform/strings/whitespace.h"

namespace VISTRELx_strings {
namespace {

// Serves a text in fragments of at most `step` bytes.
class SteppedSource : public ByteSource {
 public:
  SteppedSource(absl::string_view text, size_t step) : text_(text), step_(step) {}
  size_t Available() const override { return text_.size(); }
  absl::string_view Peek() override { return text_.substr(0, step_); }
  void Skip(size_t n) override { text_.remove_prefix(n); }

 private:
  // Only a view, so the text must outlive the source; the test passes a literal.
  absl::string_view text_;
  size_t step_;
};

TEST(ByteSourceTest, BaseCopyToCrossesFragmentsAndStopsAtTheEnd) {
  SteppedSource source("abcdefg", 3);
  std::string out;
  StringByteSink sink(&out);
  // Takes all of "abc" and two bytes of "def", so the copy ends inside a fragment.
  source.CopyTo(&sink, 5);
  EXPECT_EQ(out, "abcde");
  EXPECT_EQ(source.Available(), 2u);
  // Asks for 10 with 2 left; the empty Peek ends the loop.
  source.CopyTo(&sink, 10);
  EXPECT_EQ(out, "abcdefg");
}

TEST(ByteSinkTest, ExternalMemoryIsCopiedAndReleasedAtOnce) {
  std::string out;
  StringByteSink sink(&out);
  int released = 0;
  sink.AppendExternalMemory("xyz", &released, [](void* p) { ++*static_cast<int*>(p); });
  EXPECT_EQ(out, "xyz");
  EXPECT_EQ(released, 1);
  EXPECT_EQ(sink.GetTypeId(), nullptr);
}

TEST(CsvEscapeTest, DoublesQuotesAndReportsShortBuffers) {
  char buf[16];
  EXPECT_EQ(EscapeStrForCSV("a\"b", buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "a\"\"b");
  // The escaped text takes 4 bytes and the NUL a fifth, so 4 fails and 5 is just enough.
  EXPECT_EQ(EscapeStrForCSV("a\"b", buf, 4), -1);
  EXPECT_EQ(EscapeStrForCSV("a\"b", buf, 5), 4);
  EXPECT_EQ(EscapeStrForCSV("", buf, 1), 0);
}

TEST(WhitespaceTest, DropsOnlyLeadingSpace) {
  absl::string_view text = " \t\nab c";
  EXPECT_EQ(RemoveLeadingWhitespace(&text), 3u);
  EXPECT_EQ(text, "ab c");
}

}  // namespace
}  // namespace VISTRELx_strings
