/*
 * Builds boarding pass texts from fixed-width pieces and checks what BoardingPassParser accepts
 * and which fields it fills. The helpers nest the sizes: FirstSection writes the inner item sizes,
 * and WithSize puts the size of the whole section in front. A table covers accepted and refused
 * forms, and a last test reads a two-leg pass with data after its legs.
 */
#include "pelindor/mobile/value_parsers/boarding_pass_parser.h"

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

std::string Hex2(size_t value) {
  // Room for two digits and the terminator, with a byte to spare. The zero fill matters: 5 must
  // become 05, since the parser reads sizes as two bytes.
  char text[4];
  std::snprintf(text, sizeof(text), "%02zX", value);
  return text;
}

const std::string kName = "DESMARAIS/LUC       ";  // 20 bytes
// 35 bytes, cut by the parser into 7, 3, 3, 3, 5, 3, 1 and 4, then 6 skipped. The section size is
// not part of it, so the cases append their own.
const std::string kLegOne = "ABC123 YULFRAAC 0834 326J001A0025 1";
const std::string kLegTwo = "DEF456 FRAGVALH 3664 327C012C0002 1";

// A first-leg conditional section with version mark, unique and repeated
// items.
std::string FirstSection(const std::string& unique, const std::string& repeated) {
  // For "1WW" and no repeated items this gives >5031WW00: mark and version, size 03, the three
  // bytes, size 00.
  return ">5" + Hex2(unique.size()) + unique + Hex2(repeated.size()) + repeated;
}

std::string WithSize(const std::string& section) {
  return Hex2(section.size()) + section;
}

struct PassCase {
  std::string name;
  std::string text;
  bool accepted;
  size_t legs;
  std::string selectee;  // of the first leg
};

TEST(BoardingPassParserTest, Table) {
  const std::string head = "M1" + kName + "E";
  // The indicator is read at offset 13, so the Y is the 14th byte; the 13-byte form below stops
  // just before it and leaves the field empty.
  const std::string repeated14 = "0141234567890" "Y";
  const std::string repeated13 = "0141234567890";
  // Sizes are hexadecimal. In "0AABC" the size 0A asks for 10 bytes and only 3 follow. ">5FF1WW"
  // skips 255 bytes, past its section's end, so the next read fails. ">50210FFabc" skips 2 bytes
  // and then asks for 255 with 3 left. "-1x" yields -1 and is refused as negative. A second leg's
  // section has no mark or unique items, so it starts at the repeated size.
  const std::vector<PassCase> cases = {
      {"one leg", head + kLegOne + "00", true, 1, ""},
      {"legs digit 0", "M0" + kName + "E" + kLegOne + "00", false, 0, ""},
      {"legs digit 5", "M5" + kName + "E" + kLegOne + "00", false, 0, ""},
      {"legs not a digit", "MX" + kName + "E" + kLegOne + "00", false, 0, ""},
      {"format code N", "N1" + kName + "E" + kLegOne + "00", false, 0, ""},
      {"conditional size ZZ", head + kLegOne + "ZZ", false, 0, ""},
      {"negative conditional size", head + kLegOne + "-1x", false, 0, ""},
      {"truncated leg", head + kLegOne.substr(0, 20), false, 0, ""},
      {"missing conditional size", head + kLegOne, false, 0, ""},
      {"selectee indicator",
       head + kLegOne + WithSize(FirstSection("1WW", repeated14)), true, 1,
       "Y"},
      {"selectee blank",
       head + kLegOne + WithSize(FirstSection("1WW", "0141234567890 X")), true,
       1, ""},
      {"repeated items too short for the indicator",
       head + kLegOne + WithSize(FirstSection("1WW", repeated13)), true, 1, ""},
      {"no repeated items",
       head + kLegOne + WithSize(FirstSection("1WW", "")), true, 1, ""},
      {"section without version mark", head + kLegOne + "05ABCDE", true, 1, ""},
      {"section larger than the rest", head + kLegOne + "0AABC", false, 0, ""},
      {"unique size beyond the section",
       head + kLegOne + WithSize(">5FF1WW"), false, 0, ""},
      {"repeated size beyond the section",
       head + kLegOne + WithSize(">50210FFabc"), false, 0, ""},
      {"repeated size not hexadecimal",
       head + kLegOne + WithSize(">501Aqq"), false, 0, ""},
      {"extra bytes after the leg", head + kLegOne + "00^164GIWVC5EH7JNT", true,
       1, ""},
      {"two legs announced, one present",
       "M2" + kName + "E" + kLegOne + "00", false, 0, ""},
      {"two legs",
       "M2" + kName + "E" + kLegOne + WithSize(FirstSection("1WW", repeated14)) +
           kLegTwo + WithSize(Hex2(repeated14.size()) + repeated14),
       true, 2, "Y"},
      {"two legs, second without section",
       "M2" + kName + "E" + kLegOne + "00" + kLegTwo + "00", true, 2, ""},
      {"second leg section too short",
       "M2" + kName + "E" + kLegOne + "00" + kLegTwo + "0320", false, 0, ""},
      {"empty", "", false, 0, ""},
      {"format code only", "M", false, 0, ""},
  };
  for (const PassCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Parse appends to flight_segment without clearing it, so each case needs a fresh Barcode.
    Barcode barcode;
    barcode.raw_value = test.text;
    ASSERT_EQ(BoardingPassParser::Parse(&barcode), test.accepted);
    if (!test.accepted) {
      EXPECT_EQ(barcode.value_format, kTextValue);
      continue;
    }
    EXPECT_EQ(barcode.value_format, kBoardingPassValue);
    EXPECT_EQ(barcode.display_value, "DESMARAIS/LUC");
    const BoardingPass& pass = barcode.boarding_pass;
    EXPECT_EQ(pass.passenger_name, "DESMARAIS/LUC");
    ASSERT_EQ(pass.flight_segment.size(), test.legs);
    const FlightSegment& first = pass.flight_segment[0];
    EXPECT_EQ(first.booking_reference, "ABC123");
    EXPECT_EQ(first.from_airport, "YUL");
    EXPECT_EQ(first.to_airport, "FRA");
    EXPECT_EQ(first.carrier, "AC");
    EXPECT_EQ(first.flight_number, "0834");
    EXPECT_EQ(first.julian_date, "326");
    EXPECT_EQ(first.compartment_code, "J");
    EXPECT_EQ(first.seat_number, "001A");
    EXPECT_EQ(first.selectee_indicator, test.selectee);
    if (test.legs == 2) {
      EXPECT_EQ(pass.flight_segment[1].to_airport, "GVA");
      EXPECT_EQ(pass.flight_segment[1].carrier, "LH");
      EXPECT_EQ(pass.flight_segment[1].seat_number, "012C");
    }
  }
}

TEST(BoardingPassParserTest, TwoLegPassWithSecurityData) {
  Barcode barcode;
  // The first section is 0x67 = 103 bytes: mark and version, 0x32 = 50 unique bytes that are
  // skipped, then 0x2A = 42 repeated bytes whose 14th is a blank, hence the empty indicator. The
  // second is 0x2E = 46 bytes and starts at its repeated size. Parsing ends with the second leg,
  // so the text from ^ on is not looked at.
  barcode.raw_value =
      "M2DESMARAIS/LUC       EABC123 YULFRAAC 0834 326J003A0027 167>5321WW1325B"
      "AC 0014123456002001412346700100141234789012A0141234567890 1AC AC 1234567"
      "890123    20KYLX58ZDEF456 FRAGVALH 3664 327C012C0002 12E2A0140987654321"
      " 1AC AC 1234567890123    2PCNWQ^164GIWVC5EH7JNT684FVNJ91W2QA4DVN5J8K4F0L0"
      "GEQ3DF5TGBN8709HKT5D3DW3GBHFCVHMY7J5T6HFR41W2QA4DVN5J8K4F0L0GE";
  ASSERT_TRUE(BoardingPassParser::Parse(&barcode));
  const BoardingPass& pass = barcode.boarding_pass;
  ASSERT_EQ(pass.flight_segment.size(), 2u);
  EXPECT_EQ(pass.flight_segment[0].seat_number, "003A");
  EXPECT_EQ(pass.flight_segment[0].selectee_indicator, "");
  EXPECT_EQ(pass.flight_segment[1].booking_reference, "DEF456");
  EXPECT_EQ(pass.flight_segment[1].flight_number, "3664");
  EXPECT_EQ(pass.flight_segment[1].julian_date, "327");
  EXPECT_EQ(pass.flight_segment[1].compartment_code, "C");
}

}  // namespace
}  // namespace pelindor
