/*
 * Checks DriverLicenseParser::Parse on cards assembled in memory. The helpers join a header, a
 * designator whose offset and length are computed from the actual strings, and a subfile. A table
 * covers accepted and rejected layouts, and separate tests cover headers cut off at the end, a
 * length that stops short of the carriage return, and a full card with two subfiles.
 */
#include "pelindor/mobile/value_parsers/driver_license_parser.h"

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

// Pads to the four-digit width that the parser reads for offsets and lengths: 31 becomes "0031".
std::string Digits4(int value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%04d", value);
  return text;
}

// Compliance indicator, data element separator, record separator, segment
// terminator.
const std::string kPrefix = "@\n\x1e\r";

// A version-8 style card with one "DL" subfile; `offset_shift` moves the
// designator's offset away from the subfile's real start.
std::string VersionEightCard(const std::string& elements, int offset_shift = 0) {
  // The prefix has 4 bytes, the pattern with the issuer number 11, and the digits 6. The
  // designator therefore sits at 21 and, being 10 bytes long, puts the subfile at 31.
  std::string header = kPrefix + "ANSI 636014" + "08" + "00" + "01";
  std::string subfile = "DL" + elements + "\r";
  int offset = static_cast<int>(header.size()) + 10;
  return header + "DL" + Digits4(offset + offset_shift) +
         Digits4(static_cast<int>(subfile.size())) + subfile;
}

// For a rejected text, expected and display are not compared, so those rows leave them empty.
struct LicenseCase {
  std::string name;
  std::string text;
  bool accepted;
  DriverLicense expected;
  std::string display;
};

// The type is fixed to "DL"; members without a parameter keep their defaults until a test sets
// them.
DriverLicense License(const std::string& first, const std::string& middle,
                      const std::string& last, const std::string& number) {
  DriverLicense license;
  license.document_type = "DL";
  license.first_name = first;
  license.middle_name = middle;
  license.last_name = last;
  license.license_number = number;
  return license;
}

// Compares member by member so that a failure names the field that differs.
void ExpectLicense(const DriverLicense& actual, const DriverLicense& expected) {
  EXPECT_EQ(actual.document_type, expected.document_type);
  EXPECT_EQ(actual.first_name, expected.first_name);
  EXPECT_EQ(actual.middle_name, expected.middle_name);
  EXPECT_EQ(actual.last_name, expected.last_name);
  EXPECT_EQ(actual.gender, expected.gender);
  EXPECT_EQ(actual.address_street, expected.address_street);
  EXPECT_EQ(actual.address_city, expected.address_city);
  EXPECT_EQ(actual.address_state, expected.address_state);
  EXPECT_EQ(actual.address_zip, expected.address_zip);
  EXPECT_EQ(actual.license_number, expected.license_number);
  EXPECT_EQ(actual.issue_date, expected.issue_date);
  EXPECT_EQ(actual.expiry_date, expected.expiry_date);
  EXPECT_EQ(actual.birth_date, expected.birth_date);
  EXPECT_EQ(actual.issuing_country, expected.issuing_country);
}

TEST(DriverLicenseParserTest, Table) {
  const std::string basic = "DAQD1234567\nDCSSMITH\nDACJOHN\n";
  // Only two digits stand between the file version and the "D" of the designator, so the parser
  // takes its two-digit branch and assumes one entry.
  const std::string version_one_header = kPrefix + "AAMVA636014" + "01" + "01";
  const std::string version_one_subfile = "DLDAQX1\nDCSROE\nDCTJANE\n";
  const std::string version_one =
      version_one_header + "DL" +
      Digits4(static_cast<int>(version_one_header.size()) + 10) +
      Digits4(static_cast<int>(version_one_subfile.size())) + version_one_subfile;
  const std::string two_header = kPrefix + "ANSI 636014" + "08" + "00" + "02";
  // ParseSubfile would refuse the "ZV" entry for its offset of 0, so the case passes only if that
  // entry is skipped. The "DL" length of 20 is three less than the 23 bytes of the subfile: the
  // search for the carriage return has to go its full three bytes, or the first name "AL" would be
  // lost.
  const std::string two_entries =
      two_header + "ZV" + Digits4(0) + Digits4(0) + "DL" +
      Digits4(static_cast<int>(two_header.size()) + 20) + Digits4(20) +
      "DLDAQ42\nDCSJONES\nDACAL\r";
  // The hand-written texts that start with kPrefix have a 21-byte header, so 31 is the right
  // offset for them; 10 lies before the designator at 21. The "30 bytes" text is one short of the
  // minimum that Parse accepts.
  const std::vector<LicenseCase> cases = {
      {"version 8", VersionEightCard(basic), true,
       License("JOHN", "", "SMITH", "D1234567"), "DL SMITH JOHN"},
      {"offset one too high", VersionEightCard(basic, 1), true,
       License("JOHN", "", "SMITH", "D1234567"), "DL SMITH JOHN"},
      {"version 1 without jurisdiction version", version_one, true,
       License("JANE", "", "ROE", "X1"), "DL ROE JANE"},
      {"other subfile type first", two_entries, true,
       License("AL", "", "JONES", "42"), "DL JONES AL"},
      {"full name with override",
       VersionEightCard("DAADOE,JOHN,Q\nDCSSMITH\n"), true,
       License("JOHN", "Q", "SMITH", ""), "DL SMITH JOHN"},
      {"full name only", VersionEightCard("DAADOE,JOHN\n"), true,
       License("JOHN", "", "DOE", ""), "DL DOE JOHN"},
      {"DCT alone", VersionEightCard("DCTJANE\nDCSROE\n"), true,
       License("JANE", "", "ROE", ""), "DL ROE JANE"},
      {"DAC wins over DCT", VersionEightCard("DCTJANE\nDACJO\nDCSROE\n"), true,
       License("JO", "", "ROE", ""), "DL ROE JO"},
      {"known id with empty value", VersionEightCard("DAQ \nXYZ1\n"), true,
       License("", "", "", ""), "DL  "},
      {"only unknown ids", VersionEightCard("ZZZ1\nXYZ2\n"), false, {}, ""},
      {"30 bytes", "@ANSI " + std::string(24, '1'), false, {}, ""},
      {"no compliance indicator", VersionEightCard(basic).substr(1), false, {},
       ""},
      {"no header pattern", "@\n\x1e\rXXXXX636014080001DL00310020DLDAQ1\n",
       false, {}, ""},
      {"zero entries", kPrefix + "ANSI 636014080000DL00310020DLDAQ1\nDCSA\n",
       false, {}, ""},
      {"designators beyond the text",
       kPrefix + "ANSI 636014080009DL00310020DLDAQ1\nDCSA\n", false, {}, ""},
      {"offset before the designator",
       kPrefix + "ANSI 636014080001DL00100020DLDAQ1\nDCSA\n", false, {}, ""},
      {"offset past the end",
       kPrefix + "ANSI 636014080001DL99990020DLDAQ1\nDCSA\n", false, {}, ""},
      {"length past the end",
       kPrefix + "ANSI 636014080001DL00310999DLDAQ1\nDCSA\n", false, {}, ""},
      {"non-numeric length",
       kPrefix + "ANSI 636014080001DL003100x0DLDAQ1\nDCSA\n", false, {}, ""},
      {"negative length",
       kPrefix + "ANSI 636014080001DL0031-001DLDAQ1\nDCSA\n", false, {}, ""},
  };
  for (const LicenseCase& test : cases) {
    SCOPED_TRACE(test.name);
    Barcode barcode;
    barcode.raw_value = test.text;
    // A wrong verdict ends the test, since comparing the fields would then mean nothing.
    ASSERT_EQ(DriverLicenseParser::Parse(&barcode), test.accepted);
    if (!test.accepted) {
      // The format is set only on success, so a rejected card must still show the initial
      // kTextValue.
      EXPECT_EQ(barcode.value_format, kTextValue);
      continue;
    }
    EXPECT_EQ(barcode.value_format, kDriverLicenseValue);
    EXPECT_EQ(barcode.display_value, test.display);
    ExpectLicense(barcode.driver_license, test.expected);
  }
}

TEST(DriverLicenseParserTest, HeaderAtTheEndIsDeclined) {
  // The header pattern sits so close to the end that the designator
  // position lies at or past the end of the text.
  const std::vector<std::string> texts = {
      "@" + std::string(25, 'x') + "ANSI ",
      "@" + std::string(20, 'x') + "AAMVA12345678",
      "@" + std::string(20, 'x') + "AAMVA123456781",
      "@" + std::string(20, 'x') + "AAMVA12345678123",
      "@" + std::string(20, 'x') + "ANSI 1234567812DL",
      "@" + std::string(20, 'x') + "ANSI 12345678DL0036",
  };
  // The texts are 31 to 40 bytes long and contain an '@', so they pass the first check in Parse.
  // In the first two, the designator position (39 and 34) is not below the size (31 and 34). The
  // others leave less room than the 10 bytes of a designator: the last has 40 bytes and would need
  // 44.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Barcode barcode;
    barcode.raw_value = text;
    EXPECT_FALSE(DriverLicenseParser::Parse(&barcode));
  }
}

TEST(DriverLicenseParserTest, SubfileReachesItsCarriageReturn) {
  // The stated length stops two bytes short of the terminator.
  std::string header = kPrefix + "ANSI 636014" + "08" + "00" + "01";
  // The subfile has 21 bytes but states 19, so the cut would fall after "KI"; the parser must go
  // on to the carriage return at index 20.
  std::string subfile = "DLDAQ9\nDCSLEE\nDACKIM\r";
  std::string text = header + "DL" +
                     Digits4(static_cast<int>(header.size()) + 10) +
                     Digits4(static_cast<int>(subfile.size()) - 2) + subfile;
  Barcode barcode;
  barcode.raw_value = text;
  ASSERT_TRUE(DriverLicenseParser::Parse(&barcode));
  EXPECT_EQ(barcode.driver_license.first_name, "KIM");
}

TEST(DriverLicenseParserTest, FullCard) {
  // Elements such as DDE and DAU have no place in the record and must be passed over without
  // disturbing their neighbours. The blanks after the DAK value are there to be trimmed.
  const std::string dl =
      "DLDAQT64235789\nDCSSAMPLE\nDDEN\nDACMICHAEL\nDDFN\nDADJOHN\nDDGN\n"
      "DCUJR\nDCAD\nDCBK\nDCDPH\nDBD06062016\nDBB06061986\nDBA12102024\n"
      "DBC1\nDAU068 in\nDAYBRO\nDAG2300 WEST BROAD STREET\nDAIRICHMOND\n"
      "DAJVA\nDAK232690000  \nDCF2424244747474786102204\nDCGUSA\n"
      "DCK123456789\nDDAF\nDDB06062008\nDDC06062009\nDDD1\r";
  const std::string zv = "ZVZVA01\r";
  // Its 23 bytes, less the 2 blanks that Parse strips, plus 20 for two designators put the first
  // subfile at 41.
  const std::string header = "  " + kPrefix + "ANSI 636000" + "09" + "00" + "02";
  // Offsets count from the start of the text after the leading blanks.
  const int dl_offset = static_cast<int>(header.size()) - 2 + 20;
  const std::string text =
      header + "DL" + Digits4(dl_offset) + Digits4(static_cast<int>(dl.size())) +
      "ZV" + Digits4(dl_offset + static_cast<int>(dl.size())) +
      Digits4(static_cast<int>(zv.size())) + dl + zv;
  Barcode barcode;
  barcode.raw_value = text;
  ASSERT_TRUE(DriverLicenseParser::Parse(&barcode));
  EXPECT_EQ(barcode.display_value, "DL SAMPLE MICHAEL");
  DriverLicense expected = License("MICHAEL", "JOHN", "SAMPLE", "T64235789");
  expected.gender = "1";
  expected.address_street = "2300 WEST BROAD STREET";
  expected.address_city = "RICHMOND";
  expected.address_state = "VA";
  expected.address_zip = "232690000";
  expected.issue_date = "06062016";
  expected.expiry_date = "12102024";
  expected.birth_date = "06061986";
  expected.issuing_country = "USA";
  ExpectLicense(barcode.driver_license, expected);
}

}  // namespace
}  // namespace pelindor
