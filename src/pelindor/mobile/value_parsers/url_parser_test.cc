/*
 * Runs UrlParser::Parse over one table of raw texts. Each row holds a text, the verdict, and the
 * address and title expected from it. Rejected rows check instead that the barcode keeps its text
 * format and an empty address.
 */
#include "pelindor/mobile/value_parsers/url_parser.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

struct UrlCase {
  std::string text;
  bool accepted;
  std::string url, title;
};

TEST(UrlParserTest, Table) {
  const std::vector<UrlCase> cases = {
      {"URL:host", true, "host", ""},
      {"url:HTTP//host", true, "HTTP://host", ""},
      {"URI:  https://a.b/c  ", true, "https://a.b/c", ""},
      {"http:/host", true, "http://host", ""},
      {"http:host", true, "http://host", ""},
      {"http://http://host", true, "http://host", ""},
      {"http://http//host", true, "http://host", ""},
      {"HTTPS://HOST", true, "HTTPS://HOST", ""},
      {"Http:/Host/Path?q=A", true, "Http://Host/Path?q=A", ""},
      {"www.ab", true, "www.ab", ""},
      {"www.a", false, "", ""},
      {"http://", false, "", ""},
      {"https://", false, "", ""},
      {"ftp://host", false, "", ""},
      {"Market://details?id=x", true, "Market://details?id=x", ""},
      {"MEBKM:TITLE:My Site;URL:http\\://host;;", true, "http://host",
       "My Site"},
      {"MEBKM:TITLE:x;;", false, "", ""},
      {"Visit\nMEBKM:URL:host;;", true, "host", ""},
      {"Visit\r\nnothing\r\nmebkm:TITLE:T;URL:http:h;;", true, "http://h", "T"},
      {"MEBKM:URL:a;;\nnot a url", true, "a", ""},
      {"Example http://host", true, "http://host", "Example "},
      {"Our shop:\twww.shop.example", true, "www.shop.example",
       "Our shop:\t"},
      {"a\nb http://host", false, "", ""},
      {"http://host\n", true, "http://host", ""},
      {"http://host\nmore", false, "", ""},
      {"plain text", false, "", ""},
      {"http://\xE4\xBE\x8B.jp", true, "http://\xE4\xBE\x8B.jp", ""},
      {"x\xA0http://host", false, "", ""},  // 0xA0 is not white space
      {"", false, "", ""},
  };
  for (const UrlCase& test : cases) {
    SCOPED_TRACE(test.text);
    // Each row needs a new barcode, because Parse does not clear a title left by an earlier text.
    Barcode barcode;
    barcode.raw_value = test.text;
    // A wrong verdict ends the whole test, so later rows are not run.
    ASSERT_EQ(UrlParser::Parse(&barcode), test.accepted);
    if (!test.accepted) {
      EXPECT_EQ(barcode.value_format, kTextValue);
      EXPECT_EQ(barcode.url_bookmark.url, "");
      continue;
    }
    EXPECT_EQ(barcode.value_format, kUrlValue);
    EXPECT_EQ(barcode.display_value, test.url);
    EXPECT_EQ(barcode.url_bookmark.url, test.url);
    EXPECT_EQ(barcode.url_bookmark.title, test.title);
  }
}

}  // namespace
}  // namespace pelindor
