/*
 * Runs texts through the complete ValueParser::Parse, so the results depend on the order of its
 * steps as well as on the parser that accepts. A table pairs text and format with the expected
 * value type and display value, and the tests after it look into the payloads. kTextValue can come
 * from the fallback but also from the Codabar and Code 128 rules; there the display value tells
 * which one it was.
 */
#include "pelindor/mobile/value_parsers/value_parser.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

// The numbers are written out instead of taken from the barcode_format.h that the parser uses, so
// a changed number there makes the format cases fail.
constexpr int32_t kCode128 = 0x1;
constexpr int32_t kCodabar = 0x8;
constexpr int32_t kDataMatrix = 0x10;
constexpr int32_t kEan13 = 0x20;
constexpr int32_t kEan8 = 0x40;
constexpr int32_t kQrCode = 0x100;
constexpr int32_t kUpcA = 0x200;
constexpr int32_t kUpcE = 0x400;
constexpr int32_t kPdf417 = 0x800;
constexpr int32_t kAztec = 0x1000;

// Starts from a new Barcode on every call, so no payload carries over between cases. The default
// is a QR code because no format rule in value_parser.cc names it, which leaves the decision to
// the text.
Barcode Parsed(const std::string& text, int32_t format = kQrCode) {
  Barcode barcode;
  barcode.format = format;
  barcode.raw_value = text;
  barcode.raw_bytes = text;
  ValueParser::Parse(&barcode);
  return barcode;
}

// The format is part of the input because one text can have several meanings: 9780306406157
// appears once as an ISBN and once as a product.
struct DispatchCase {
  std::string text;
  int32_t format;
  int32_t value_format;
  std::string display_value;
};

TEST(ValueParserTest, DispatchTable) {
  // The separator is added as a char of its own: a hex escape inside a literal runs on through the
  // hex digits after it and would swallow the "10".
  const std::string gs1 = std::string("]C101") + '\x1D' + "10AB";
  // The literal is broken after each \x1D for the same reason. There is no "]C1" at the front, and
  // the formats used with it are not Code 128, so the separators must stay in the display value.
  const std::string gs1_2d =
      "01095040000591012112345678p901\x1D" "101234567p\x1D"
      "171411208200http://www.gs1.org";
  const std::vector<DispatchCase> cases = {
      // Fallback and the prefix forms.
      {"", kQrCode, kTextValue, ""},
      {"hello world", kQrCode, kTextValue, "hello world"},
      {"SMSTO:", kQrCode, kTextValue, "SMSTO:"},
      {"smsto:+123:Hello", kQrCode, kSmsValue, "+123\nHello"},
      {"SMSTO:123:", kQrCode, kSmsValue, "123"},
      {"MMSTO:555", kQrCode, kSmsValue, "555"},
      {"GEO:40.7,-74.0?q=x", kQrCode, kGeoValue, "GEO:40.7,-74.0?q=x"},
      {"geo:1,2,3", kQrCode, kGeoValue, "geo:1,2,3"},
      {"GEO:abc,1", kQrCode, kTextValue, "GEO:abc,1"},
      {"GEO:12", kQrCode, kTextValue, "GEO:12"},
      // Only places on the earth, written in decimals, are points.
      {"GEO:-90,180", kQrCode, kGeoValue, "GEO:-90,180"},
      {"GEO:9e1,-1.8E2", kQrCode, kGeoValue, "GEO:9e1,-1.8E2"},
      {"GEO:nan,inf", kQrCode, kTextValue, "GEO:nan,inf"},
      {"GEO:1,-INFINITY", kQrCode, kTextValue, "GEO:1,-INFINITY"},
      {"GEO:999,-999", kQrCode, kTextValue, "GEO:999,-999"},
      {"GEO:90.5,0", kQrCode, kTextValue, "GEO:90.5,0"},
      {"GEO:0,180.01", kQrCode, kTextValue, "GEO:0,180.01"},
      {"GEO:1e400,1", kQrCode, kTextValue, "GEO:1e400,1"},
      {"GEO:0x1p4,0x10", kQrCode, kTextValue, "GEO:0x1p4,0x10"},
      {"TEL:+1 555", kQrCode, kPhoneValue, "+1 555"},
      {"TEL:", kQrCode, kTextValue, "TEL:"},
      {"FOO:bar", kQrCode, kTextValue, "FOO:bar"},
      // Format rules.
      {"9780306406157", kEan13, kIsbnValue, "9780306406157"},
      {"9791234567896", kEan13, kIsbnValue, "9791234567896"},
      {"4006381333931", kEan13, kProductValue, "4006381333931"},
      {"97", kEan13, kProductValue, "97"},
      {"9780306406157", kUpcA, kProductValue, "9780306406157"},
      {"96385074", kEan8, kProductValue, "96385074"},
      {"01234565", kUpcE, kProductValue, "01234565"},
      {"A401B", kCodabar, kTextValue, "401"},
      {"A", kCodabar, kTextValue, "A"},
      {gs1, kCode128, kTextValue, "0110AB"},
      {std::string("01\x1D") + "10", kCode128, kTextValue, "0110"},
      {"]C1", kCode128, kTextValue, ""},
      // GS1 element strings of two-dimensional symbols (no identifier, a
      // separator after each variable-length field) are plain text shown
      // as read, even where a field holds a URL.
      {gs1_2d, kDataMatrix, kTextValue, gs1_2d},
      {gs1_2d, kAztec, kTextValue, gs1_2d},
      {"8200http://www.gs1.org", kDataMatrix, kTextValue,
       "8200http://www.gs1.org"},
      // The prefix forms come before the format rules.
      {"SMSTO:1:2", kCode128, kSmsValue, "1\n2"},
      // Parsers ahead of the prefix forms.
      {"http://example.com", kQrCode, kUrlValue, "http://example.com"},
      {"user@example.com", kQrCode, kEmailValue, "user@example.com"},
      {"WIFI:S:Home;;", kQrCode, kWifiValue, "Home"},
  };
  for (const DispatchCase& test : cases) {
    // Names the table row in a failure, since all rows share the same three expectations.
    SCOPED_TRACE(test.text);
    Barcode barcode = Parsed(test.text, test.format);
    EXPECT_EQ(barcode.value_format, test.value_format);
    EXPECT_EQ(barcode.display_value, test.display_value);
    // Parsing must leave the decoded text alone even when the display value drops characters from
    // it.
    EXPECT_EQ(barcode.raw_value, test.text);
  }
}

TEST(ValueParserTest, SmsGeoAndPhonePayloads) {
  Barcode sms = Parsed("smsto:+123:Hello");
  EXPECT_EQ(sms.sms.phone_number, "+123");
  EXPECT_EQ(sms.sms.message, "Hello");
  // Only the first colon splits; the second belongs to the message.
  sms = Parsed("SMSTO:a:b:c");
  EXPECT_EQ(sms.sms.phone_number, "a");
  EXPECT_EQ(sms.sms.message, "b:c");
  sms = Parsed("SMSTO:123:");
  EXPECT_EQ(sms.sms.phone_number, "123");
  EXPECT_EQ(sms.sms.message, "");

  Barcode geo = Parsed("GEO:40.7,-74.0?q=x");
  // 40.7 has no exact binary form, hence the comparison with tolerance; the whole numbers below
  // compare exactly.
  EXPECT_DOUBLE_EQ(geo.geo_point.latitude, 40.7);
  EXPECT_DOUBLE_EQ(geo.geo_point.longitude, -74.0);
  // Spaces around a coordinate are accepted and the third number is ignored.
  geo = Parsed("geo:1, 2 ,3");
  EXPECT_EQ(geo.geo_point.latitude, 1);
  EXPECT_EQ(geo.geo_point.longitude, 2);

  Barcode phone = Parsed("tel:+1 555");
  EXPECT_EQ(phone.phone.number, "+1 555");
  // A TEL text sets only the number, so the type keeps its initial 0.
  EXPECT_EQ(phone.phone.type, 0);
}

// One text in three formats. PDF417 gets through to the boarding pass step, which is last; the
// Code 128 rule and the product rule take the other two before it.
TEST(ValueParserTest, BoardingPassOnlyForOtherFormats) {
  const std::string pass =
      "M1DOE/JOHN            EABC123 YULFRAAC 0834 326J001A0025 100";
  EXPECT_EQ(Parsed(pass, kPdf417).value_format, kBoardingPassValue);
  EXPECT_EQ(Parsed(pass, kCode128).value_format, kTextValue);
  EXPECT_EQ(Parsed(pass, kEan13).value_format, kProductValue);
}

TEST(ValueParserTest, MeCard) {
  // A repeated TEL adds a second phone in the order of the text.
  Barcode barcode = Parsed("MECARD:N:Doe,John;TEL:123;TEL:456;EMAIL:a@b.c;;");
  EXPECT_EQ(barcode.value_format, kContactInfoValue);
  EXPECT_EQ(barcode.display_value, "John Doe");
  const ContactInfo& contact = barcode.contact_info;
  EXPECT_EQ(contact.name.formatted_name, "John Doe");
  EXPECT_EQ(contact.name.first, "John");
  EXPECT_EQ(contact.name.last, "Doe");
  // Stops the test here if the size is wrong, because the next lines index into the vector.
  ASSERT_EQ(contact.phone.size(), 2u);
  EXPECT_EQ(contact.phone[1].number, "456");
  EXPECT_EQ(contact.phone[1].type, 0);
  ASSERT_EQ(contact.email.size(), 1u);
  EXPECT_EQ(contact.email[0].address, "a@b.c");

  barcode = Parsed("MECARD:N:John Ronald Smith;");
  EXPECT_EQ(barcode.contact_info.name.formatted_name, "John Ronald Smith");
  EXPECT_EQ(barcode.contact_info.name.first, "John");
  // Without a comma the second word is taken as the last name, and the third stays only in the
  // formatted name.
  EXPECT_EQ(barcode.contact_info.name.last, "Ronald");

  barcode = Parsed("MECARD:N:Doe, John;");
  // The space after the comma is kept, so both the first name and the display value begin with it.
  EXPECT_EQ(barcode.display_value, " John Doe");
  EXPECT_EQ(barcode.contact_info.name.first, " John");

  // A card without N is no contact, and its TEL field does not make it a phone number, as the
  // prefix is still MECARD.
  barcode = Parsed("MECARD:TEL:123;");
  EXPECT_EQ(barcode.value_format, kTextValue);
  EXPECT_EQ(barcode.display_value, "MECARD:TEL:123;");

  // The doubled backslash is a single one in the text. It marks the semicolon as part of the name
  // instead of the end of the field.
  barcode = Parsed("MECARD:N:A\\;B;ADR:x\ny;SOUND:ay;ORG:Acme;URL:u;NOTE:n;;");
  EXPECT_EQ(barcode.contact_info.name.formatted_name, "A;B");
  EXPECT_EQ(barcode.contact_info.name.pronunciation, "ay");
  ASSERT_EQ(barcode.contact_info.address.size(), 1u);
  EXPECT_EQ(barcode.contact_info.address[0].address_line,
            (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(barcode.contact_info.organization, "Acme");
  EXPECT_EQ(barcode.contact_info.url, std::vector<std::string>{"u"});
  EXPECT_EQ(barcode.contact_info.note, "n");

  // A phone-exported card.
  barcode = Parsed(
      "MECARD:N:Yamada,Taro;SOUND:yamada,taro;TEL:+81312345678;"
      "EMAIL:taro@example.jp;ADR:1-2-3 Chiyoda, Tokyo;"
      "URL:https://example.jp;NOTE:Met at the fair;;");
  EXPECT_EQ(barcode.display_value, "Taro Yamada");
  // The colon inside the address does not end the field; only the semicolon does.
  EXPECT_EQ(barcode.contact_info.url[0], "https://example.jp");
}

TEST(ValueParserTest, Bizcard) {
  // N is missing, so the name consists of X alone and must show no leading space.
  Barcode barcode = Parsed("BIZCARD:X:Doe;B:1;M:2;F:3;;");
  EXPECT_EQ(barcode.value_format, kContactInfoValue);
  EXPECT_EQ(barcode.display_value, "Doe");
  EXPECT_EQ(barcode.contact_info.name.last, "Doe");
  const std::vector<Phone>& phones = barcode.contact_info.phone;
  ASSERT_EQ(phones.size(), 3u);
  EXPECT_EQ(phones[0].number, "1");
  EXPECT_EQ(phones[0].type, 1);
  // The mobile number has type 4 and the fax type 3, so the types do not rise with the position in
  // the list.
  EXPECT_EQ(phones[1].type, 4);
  EXPECT_EQ(phones[2].type, 3);

  barcode = Parsed("BIZCARD:C:Acme;");
  EXPECT_EQ(barcode.value_format, kContactInfoValue);
  // A company alone is enough for a contact, but it is not used as the display value.
  EXPECT_EQ(barcode.display_value, "");
  EXPECT_EQ(barcode.contact_info.organization, "Acme");

  barcode = Parsed(
      "BIZCARD:N:Sean;X:Owen;T:Software Engineer;C:Acme Inc.;"
      "A:1 Main St, Town;E:sean@example.com;U:www.example.com;;");
  EXPECT_EQ(barcode.display_value, "Sean Owen");
  EXPECT_EQ(barcode.contact_info.title, "Software Engineer");
  ASSERT_EQ(barcode.contact_info.address.size(), 1u);
  // ParseBizcard does not split an address, so the comma stays within a single line.
  EXPECT_EQ(barcode.contact_info.address[0].address_line[0], "1 Main St, Town");
  EXPECT_EQ(barcode.contact_info.email[0].address, "sean@example.com");
  EXPECT_EQ(barcode.contact_info.url[0], "www.example.com");
}

TEST(ValueParserTest, AuKddiMemory) {
  Barcode barcode = Parsed(
      "MEMORY:Friends\r\nNAME1:Taro\r\nNAME2:taro\r\nTEL1:1\r\nTEL2:2\r\n"
      "MAIL1:t@example.jp\r\nADD:Tokyo\r\nTEL:03:1234\r\n");
  EXPECT_EQ(barcode.value_format, kContactInfoValue);
  EXPECT_EQ(barcode.display_value, "Taro");
  const ContactInfo& contact = barcode.contact_info;
  // The lines end in CRLF, so this also shows that the '\r' is stripped from the values.
  EXPECT_EQ(contact.organization, "Friends");
  EXPECT_EQ(contact.name.pronunciation, "taro");
  // Two and not three: "TEL:03:1234" has a second colon, and its line is skipped.
  ASSERT_EQ(contact.phone.size(), 2u);
  EXPECT_EQ(contact.phone[0].number, "1");
  EXPECT_EQ(contact.phone[1].number, "2");
  ASSERT_EQ(contact.email.size(), 1u);
  ASSERT_EQ(contact.address.size(), 1u);
  EXPECT_EQ(contact.address[0].address_line[0], "Tokyo");

  // Three ways to be refused: two names, a group key in lower case, and a reading without a NAME1.
  // Each ends as plain text, not as a partly filled contact.
  EXPECT_EQ(Parsed("MEMORY:Friends\nNAME1:Taro\nNAME1:Jiro").value_format,
            kTextValue);
  EXPECT_EQ(Parsed("memory:x\nNAME1:Taro").value_format, kTextValue);
  EXPECT_EQ(Parsed("MEMORY:Friends\nNAME2:taro").value_format, kTextValue);
}

TEST(ValueParserDeathTest, NullBarcode) {
  // The call has to end the process, and its error output has to contain the text of the failed
  // CHECK condition.
  EXPECT_DEATH(ValueParser::Parse(nullptr), "barcode != nullptr");
}

}  // namespace
}  // namespace pelindor
