/*
 * Runs EmailParser::Parse over a table of texts, covering the three prefixed forms and plain
 * addresses, and compares the verdict and the filled fields.
 */
#include "pelindor/mobile/value_parsers/email_parser.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

struct EmailCase {
  std::string text;
  bool accepted;
  std::string address, subject, body;
};

TEST(EmailParserTest, Table) {
  // The mailto rows pin down the query handling: a repeated subject keeps its last value, "=x" and
  // "novalue" are ignored, and "a%40b.com" stays undecoded. The plain rows mark the bounds of the
  // part after the last dot: two and four letters are accepted, one and six are rejected.
  const std::vector<EmailCase> cases = {
      {"SMTP:x:Hi:Body:more", true, "x", "Hi", "Body"},
      {"smtp:a@b.cd", true, "a@b.cd", "", ""},
      {"SMTP::Hi:Body", false, "", "", ""},
      {"MAILTO:x?subject=Hi%20there&body=Yo+yo", true, "x", "Hi there", "Yo yo"},
      {"mailto:x?Subject=a&SUBJECT=b", true, "x", "b", ""},
      {"MAILTO:?subject=x", false, "", "", ""},
      {"mailto:a@b.com", true, "a@b.com", "", ""},
      {"mailto:a%40b.com?=x&novalue&body=%E2%9C%93", true, "a%40b.com", "",
       "\xE2\x9C\x93"},
      {"mailto:info@example.org?subject=Order%20%2312&body=Line1%0ALine2",
       true, "info@example.org", "Order #12", "Line1\nLine2"},
      {"MATMSG:TO:x;SUB:Hi;BODY:Yo;;", true, "x", "Hi", "Yo"},
      {"MATMSG:TO:a@b.jp;SUB:Re\\: plan;BODY:See you\\; bye;;", true, "a@b.jp",
       "Re: plan", "See you; bye"},
      {"MATMSG:SUB:Hi;;", false, "", "", ""},
      // Plain addresses.
      {"john.doe+tag@mail.example.co", true, "john.doe+tag@mail.example.co", "",
       ""},
      {"a@b.cd", true, "a@b.cd", "", ""},
      {"a@b.info", true, "a@b.info", "", ""},
      {"a@b.c", false, "", "", ""},
      {"a@b.museum", false, "", "", ""},
      {"a@b@c.com", false, "", "", ""},
      {"a b@c.com", false, "", "", ""},
      {"@b.com", false, "", "", ""},
      {"ab.com", false, "", "", ""},
      {"a@bcom", false, "", "", ""},
      {"", false, "", "", ""},
      {"\xC3\xA9@b.com", false, "", "", ""},
      {"a@b\xC3\xA9.com", false, "", "", ""},
  };
  for (const EmailCase& test : cases) {
    SCOPED_TRACE(test.text);
    Barcode barcode;
    barcode.raw_value = test.text;
    // A wrong verdict ends the test, as the checks below depend on the branch taken.
    ASSERT_EQ(EmailParser::Parse(&barcode), test.accepted);
    if (!test.accepted) {
      // A rejected text must leave the barcode at its initial values.
      EXPECT_EQ(barcode.value_format, kTextValue);
      EXPECT_EQ(barcode.display_value, "");
      continue;
    }
    EXPECT_EQ(barcode.value_format, kEmailValue);
    EXPECT_EQ(barcode.display_value, test.address);
    EXPECT_EQ(barcode.email.address, test.address);
    EXPECT_EQ(barcode.email.subject, test.subject);
    EXPECT_EQ(barcode.email.body, test.body);
    // The parser sets no type, so the initial 0 has to remain.
    EXPECT_EQ(barcode.email.type, 0);
  }
}

}  // namespace
}  // namespace pelindor
