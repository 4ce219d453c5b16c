/*
 * Feeds literal card texts to VCardParser::Parse through the helper Parsed and inspects the
 * contact in the returned barcode. Separate tests cover the opening line, the name fields with the
 * display name built from them, phone types, and addresses with repeated properties. The last test
 * reads a longer card of mixed lines and fixes which of them are taken and which are passed over.
 */
#include "pelindor/mobile/value_parsers/v_card_parser.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

// Builds a new barcode for each call, so lists filled by one text cannot leak into the next check.
// The verdict goes through `accepted` because the return value carries the barcode.
Barcode Parsed(const std::string& text, bool* accepted) {
  Barcode barcode;
  barcode.raw_value = text;
  *accepted = VCardParser::Parse(&barcode);
  return barcode;
}

TEST(VCardParserTest, OpeningLine) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // White space, line breaks included, may precede the opening, but another byte may not. The
  // comparison is case-sensitive, and the bare opening without a line break is enough.
  const std::vector<Case> cases = {
      {"BEGIN:VCARD", true},
      {"  \r\n\tBEGIN:VCARD\nFN:x", true},
      {"begin:vcard\nFN:x", false},
      {"BEGIN:VCAR", false},
      {"xBEGIN:VCARD", false},
      {"", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    bool accepted = false;
    Barcode barcode = Parsed(test.text, &accepted);
    EXPECT_EQ(accepted, test.accepted);
    // A rejected text must leave the format of a new barcode as it was.
    EXPECT_EQ(barcode.value_format, test.accepted ? kContactInfoValue : kTextValue);
  }
}

TEST(VCardParserTest, Names) {
  struct Case {
    std::string lines;
    std::string formatted, prefix, first, middle, last, suffix;
  };
  // The first row shows the reordering: N lists the last name first, while the built name runs
  // prefix, first, middle, last, suffix. In the second row FN replaces the built name but the N
  // parts are still stored. "extra" is a sixth piece and is cut off, and an empty N leaves
  // everything empty.
  const std::vector<Case> cases = {
      {"N:Doe;John;Q;Dr.;Jr.", "Dr. John Q Doe Jr.", "Dr.", "John", "Q", "Doe",
       "Jr."},
      {"N:Doe;John\nFN:Johnny", "Johnny", "", "John", "", "Doe", ""},
      {"N:Doe;;;;", "Doe", "", "", "", "Doe", ""},
      {"N:;John;;;;extra", "John", "", "John", "", "", ""},
      {"N:", "", "", "", "", "", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.lines);
    bool accepted = false;
    Barcode barcode =
        Parsed("BEGIN:VCARD\n" + test.lines + "\nEND:VCARD", &accepted);
    // Ends the test at the first card that is refused, before its fields are compared.
    ASSERT_TRUE(accepted);
    const PersonName& name = barcode.contact_info.name;
    EXPECT_EQ(name.formatted_name, test.formatted);
    EXPECT_EQ(barcode.display_value, test.formatted);
    EXPECT_EQ(name.prefix, test.prefix);
    EXPECT_EQ(name.first, test.first);
    EXPECT_EQ(name.middle, test.middle);
    EXPECT_EQ(name.last, test.last);
    EXPECT_EQ(name.suffix, test.suffix);
  }
}

TEST(VCardParserTest, PhoneTypes) {
  // With two known types the later wins, so WORK then CELL expects 4, and the unknown VOICE leaves
  // WORK at 1. Lower-case "work" and the combined "WORK,VOICE" match no type and give 0. A
  // parameter named X-TYPE is not looked at.
  const std::vector<std::pair<std::string, int>> cases = {
      {"TEL;TYPE=WORK;TYPE=CELL:1", 4}, {"TEL;WORK;VOICE:1", 1},
      {"TEL;TYPE=work:1", 0},           {"TEL;TYPE=WORK,VOICE:1", 0},
      {"TEL;HOME:1", 2},                {"TEL;FAX:1", 3},
      {"TEL;X-TYPE=CELL:1", 0},         {"TEL:1", 0},
  };
  for (const auto& [line, type] : cases) {
    SCOPED_TRACE(line);
    bool accepted = false;
    Barcode barcode = Parsed("BEGIN:VCARD\n" + line, &accepted);
    // Exactly one phone must exist before element 0 is read.
    ASSERT_EQ(barcode.contact_info.phone.size(), 1u);
    EXPECT_EQ(barcode.contact_info.phone[0].type, type);
    EXPECT_EQ(barcode.contact_info.phone[0].number, "1");
  }
  // Neither a lower-case name nor one with a group prefix equals "TEL", so both lines are ignored.
  bool accepted = false;
  EXPECT_TRUE(Parsed("BEGIN:VCARD\ntel:1\nitem1.TEL:2", &accepted)
                  .contact_info.phone.empty());
}

TEST(VCardParserTest, AddressesAndRepeatedProperties) {
  bool accepted = false;
  // Covers both ways of repeating a property: ADR and URL add to lists, ORG overwrites. The NOTE
  // value is folded over two lines, and the space that marks the fold is not part of the text.
  Barcode barcode = Parsed(
      "BEGIN:VCARD\nADR;TYPE=HOME:;;1 Main St;Town;;12345;\nADR:;;;;\n"
      "ADR;WORK:PO Box 1\nORG:First\nORG:Second\nURL:a\nURL:b\n"
      "EMAIL;TYPE=INTERNET:x@y.z\nNOTE:ab\r\n cd\nTITLE:Boss",
      &accepted);
  const ContactInfo& contact = barcode.contact_info;
  // Three ADR lines give two entries, because the one holding only semicolons is dropped.
  ASSERT_EQ(contact.address.size(), 2u);
  EXPECT_EQ(contact.address[0].type, 2);
  // The two leading semicolons and the last one are trimmed away as spaces; the empty piece before
  // "12345" leaves a double space.
  EXPECT_EQ(contact.address[0].address_line,
            std::vector<std::string>{"1 Main St Town  12345"});
  EXPECT_EQ(contact.address[1].type, 1);
  EXPECT_EQ(contact.organization, "Second");
  EXPECT_EQ(contact.url, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(contact.email.size(), 1u);
  EXPECT_EQ(contact.email[0].address, "x@y.z");
  // The e-mail type stays 0, whatever the TYPE parameter says.
  EXPECT_EQ(contact.email[0].type, 0);
  EXPECT_EQ(contact.note, "abcd");
  EXPECT_EQ(contact.title, "Boss");
}

TEST(VCardParserTest, PhoneExportedCard) {
  // As a phone's contacts app exports it: CRLF, version 3.0, grouped and
  // charset-tagged lines.
  bool accepted = false;
  Barcode barcode = Parsed(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17.0//EN\r\n"
      "N:Appleseed;Johnny;;;\r\nFN:Johnny Appleseed\r\nORG:Example Inc.;\r\n"
      "TITLE:Engineer\r\nEMAIL;type=INTERNET;type=WORK;type=pref:j@example.com\r\n"
      "TEL;type=CELL;type=VOICE;type=pref:+1 (555) 010-0000\r\n"
      "TEL;TYPE=HOME:+1 555 010 0001\r\n"
      "item1.ADR;type=HOME;type=pref:;;1 Infinite Loop;Cupertino;CA;95014;USA\r\n"
      "URL;type=pref:https://example.com\r\nNOTE;CHARSET=UTF-8:Caf\xC3\xA9\r\n"
      "END:VCARD\r\n",
      &accepted);
  ASSERT_TRUE(accepted);
  const ContactInfo& contact = barcode.contact_info;
  EXPECT_EQ(barcode.display_value, "Johnny Appleseed");
  EXPECT_EQ(contact.name.last, "Appleseed");
  // Unlike ADR, an ORG value is stored unchanged, so its closing semicolon remains.
  EXPECT_EQ(contact.organization, "Example Inc.;");
  ASSERT_EQ(contact.phone.size(), 2u);
  EXPECT_EQ(contact.phone[0].type, 0);  // lower-case "type" is not read
  EXPECT_EQ(contact.phone[0].number, "+1 (555) 010-0000");
  // Upper-case "TYPE=HOME" is recognised, in contrast to the line before it.
  EXPECT_EQ(contact.phone[1].type, 2);
  EXPECT_TRUE(contact.address.empty());  // grouped names are not read
  EXPECT_EQ(contact.url, std::vector<std::string>{"https://example.com"});
  // The CHARSET parameter has no effect: the value's bytes are copied without conversion.
  EXPECT_EQ(contact.note, "Caf\xC3\xA9");
}

}  // namespace
}  // namespace pelindor
