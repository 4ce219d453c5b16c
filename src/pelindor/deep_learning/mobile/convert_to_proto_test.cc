/*
 * Checks the conversion of barcode records into result messages field by field. Each test starts
 * from a record with four corners, changes the parts it is about, converts it and inspects the
 * message. Much of the checking concerns presence as well as value: which fields are set though
 * empty, which enumeration fields stay unset, and which payload exists. The last test expects the
 * process to end when the corner count is wrong.
 */
#include "pelindor/deep_learning/mobile/convert_to_proto.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

// Four corners are the least a record needs to get through ToProto, so every test builds on this
// one. The value type is left at the record's default, which the common field test expects to come
// out as TEXT.
Barcode FourCornerBarcode() {
  Barcode barcode;
  barcode.format = 0x100;
  barcode.corner_point = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  return barcode;
}

TEST(ToProtoTest, FormatBits) {
  // Pairs of engine bit and expected schema number, written as literals so that a renumbering on
  // either side makes the test fail instead of going along with it.
  const std::vector<std::pair<int, int>> cases = {
      {0x1, 1},     {0x2, 2},     {0x4, 3},     {0x8, 4},    {0x10, 5},
      {0x20, 6},    {0x40, 7},    {0x80, 8},    {0x100, 9},  {0x200, 10},
      {0x400, 11},  {0x800, 12},  {0x1000, 13}, {0x8000, 16},
      // Undecoded, combined bits and unknown bits.
      {0, 0},       {0x3, 0},     {0x2000, 0},  {0x4000, 0}, {-1, 0},
  };
  for (const auto& [bit, value] : cases) {
    SCOPED_TRACE(bit);
    Barcode barcode = FourCornerBarcode();
    barcode.format = bit;
    lumora_vision_pelindor::Barcode message = ToProto(barcode);
    // Presence is checked separately because an unset format could read as a default value;
    // UNRECOGNIZED has to be set explicitly.
    EXPECT_TRUE(message.has_format());
    EXPECT_EQ(message.format(), value);
  }
}

TEST(ToProtoTest, CommonFieldsAreAlwaysSet) {
  Barcode barcode = FourCornerBarcode();
  // A distinctive text that is searched for in the serialized message further down.
  barcode.raw_value = "not carried";
  barcode.decoded = false;
  barcode.score = 0.25;
  lumora_vision_pelindor::Barcode message = ToProto(barcode);
  EXPECT_TRUE(message.has_raw_bytes());
  // The display value was not assigned above, so this shows that an empty text is still marked as
  // present.
  EXPECT_TRUE(message.has_display_value());
  EXPECT_TRUE(message.has_value_format());
  EXPECT_EQ(message.value_format(), lumora_vision_pelindor::TEXT);
  EXPECT_TRUE(message.has_decoded());
  EXPECT_FALSE(message.decoded());
  EXPECT_TRUE(message.has_score());
  EXPECT_EQ(message.score(), 0.25);
  // True only if every required field of the message, nested ones included, has been set.
  EXPECT_TRUE(message.IsInitialized());
  // Protobuf writes string contents verbatim into its binary form, so this search would find the
  // raw value in whichever field it had ended up.
  EXPECT_EQ(message.SerializeAsString().find("not carried"), std::string::npos);
}

// Which sub-message each value type creates.
struct PayloadPresence {
  // Presence() fills these by position, so the order here and there must stay the same; a swap
  // would compile and mix up the results.
  bool contact, email, phone, sms, wifi, url, geo, event, license, pass;
};

// Uses the has accessors, which look without creating anything. A mutable accessor would produce
// the very sub-message being tested for.
PayloadPresence Presence(const lumora_vision_pelindor::Barcode& message) {
  return {message.has_contact_info(),   message.has_email(),
          message.has_phone(),          message.has_sms(),
          message.has_wifi(),           message.has_url_bookmark(),
          message.has_geo_point(),      message.has_calendar_event(),
          message.has_driver_license(), message.has_boarding_pass()};
}

TEST(ToProtoTest, OnlyThePayloadOfTheValueTypeIsCreated) {
  // Runs through 0 to 13 and one number past the end; 14 must behave like a type without payload.
  for (int value_format = 0; value_format <= 14; ++value_format) {
    SCOPED_TRACE(value_format);
    Barcode barcode = FourCornerBarcode();
    barcode.value_format = value_format;
    // Every part holds data, as declining parsers may leave behind.
    barcode.url_bookmark.url = "http://x";
    // With several parts filled, a converter that picked payloads by content rather than by value
    // type would create more than one.
    barcode.sms.phone_number = "1";
    barcode.contact_info.name.first = "n";
    lumora_vision_pelindor::Barcode message = ToProto(barcode);
    PayloadPresence presence = Presence(message);
    // Each flag counts as 0 or 1, so the sum is the number of payloads in the message.
    int count = presence.contact + presence.email + presence.phone +
                presence.sms + presence.wifi + presence.url + presence.geo +
                presence.event + presence.license + presence.pass;
    // Leaves 0, 3, 5, 7 and 14 as the numbers that must produce no payload.
    const bool has_payload = value_format == 1 || value_format == 2 ||
                             value_format == 4 || value_format == 6 ||
                             (value_format >= 8 && value_format <= 13);
    // The count rules out extra payloads, and the comparisons after it make sure that the single
    // one is the right one.
    EXPECT_EQ(count, has_payload ? 1 : 0);
    EXPECT_EQ(presence.contact, value_format == 1);
    EXPECT_EQ(presence.email, value_format == 2);
    EXPECT_EQ(presence.phone, value_format == 4);
    EXPECT_EQ(presence.sms, value_format == 6);
    EXPECT_EQ(presence.url, value_format == 8);
    EXPECT_EQ(presence.wifi, value_format == 9);
    EXPECT_EQ(presence.geo, value_format == 10);
    EXPECT_EQ(presence.event, value_format == 11);
    EXPECT_EQ(presence.license, value_format == 12);
    EXPECT_EQ(presence.pass, value_format == 13);
  }
}

TEST(ToProtoTest, ContactInfo) {
  Barcode barcode = FourCornerBarcode();
  barcode.value_format = kContactInfoValue;
  barcode.contact_info.name.first = "John";
  barcode.contact_info.organization = "Acme";
  // One valid type, then one below and one above the range. All three entries must survive, the
  // last two without a type.
  barcode.contact_info.phone = {{4, "1"}, {-1, "2"}, {5, "3"}};
  barcode.contact_info.email = {{2, "a@b.c", "s", "b"}, {3, "x@y.z", "", ""}};
  barcode.contact_info.url = {"u1", "u2"};
  // Type 9 is not in the schema, so the second address must keep its line and lose its type.
  barcode.contact_info.address = {{1, {"l1", "l2"}}, {9, {"l3"}}};
  lumora_vision_pelindor::Barcode message = ToProto(barcode);
  const auto& contact = message.contact_info();
  // The test assigns just the first name; the other name parts must nevertheless be present as
  // empty strings.
  EXPECT_TRUE(contact.name().has_formatted_name());
  EXPECT_TRUE(contact.name().has_suffix());
  EXPECT_EQ(contact.name().first(), "John");
  EXPECT_EQ(contact.organization(), "Acme");
  EXPECT_TRUE(contact.has_title());
  EXPECT_TRUE(contact.has_note());
  ASSERT_EQ(contact.phone_size(), 3);
  EXPECT_EQ(contact.phone(0).type(), lumora_vision::Phone::MOBILE);
  EXPECT_FALSE(contact.phone(1).has_type());
  EXPECT_FALSE(contact.phone(2).has_type());
  EXPECT_EQ(contact.phone(2).number(), "3");
  ASSERT_EQ(contact.email_size(), 2);
  EXPECT_EQ(contact.email(0).type(), lumora_vision_pelindor::Email::HOME);
  EXPECT_EQ(contact.email(0).subject(), "s");
  EXPECT_FALSE(contact.email(1).has_type());
  EXPECT_TRUE(contact.email(1).has_body());
  ASSERT_EQ(contact.url_size(), 2);
  EXPECT_EQ(contact.url(1), "u2");
  ASSERT_EQ(contact.address_size(), 2);
  EXPECT_EQ(contact.address(0).type(), lumora_vision::Address::WORK);
  ASSERT_EQ(contact.address(0).address_line_size(), 2);
  EXPECT_EQ(contact.address(0).address_line(1), "l2");
  EXPECT_FALSE(contact.address(1).has_type());
  EXPECT_EQ(contact.address(1).address_line(0), "l3");
  // The schema's address message also has an address field that the converter leaves alone; the
  // text travels in the address lines.
  EXPECT_FALSE(contact.address(1).has_address());
}

TEST(ToProtoTest, EmailPhoneSmsUrlGeo) {
  Barcode barcode = FourCornerBarcode();
  // All five parts are filled once, and the value type is switched before each conversion to
  // select the one to look at.
  barcode.email = {1, "a@b.c", "", "body"};
  barcode.phone = {3, "555"};
  barcode.sms = {"", "123"};
  barcode.url_bookmark = {"", "http://x"};
  barcode.geo_point = {40.5, -74.25};

  barcode.value_format = kEmailValue;
  // Plain auto copies the sub-message out of the temporary result. A reference would dangle once
  // the statement ends.
  auto email = ToProto(barcode).email();
  EXPECT_EQ(email.type(), lumora_vision_pelindor::Email::WORK);
  EXPECT_EQ(email.address(), "a@b.c");
  // The subject was given as an empty string and must still count as set.
  EXPECT_TRUE(email.has_subject());
  EXPECT_EQ(email.body(), "body");

  barcode.value_format = kPhoneValue;
  auto phone = ToProto(barcode).phone();
  EXPECT_EQ(phone.type(), lumora_vision::Phone::FAX);
  EXPECT_EQ(phone.number(), "555");

  barcode.value_format = kSmsValue;
  auto sms = ToProto(barcode).sms();
  EXPECT_TRUE(sms.has_message());
  EXPECT_EQ(sms.phone_number(), "123");

  barcode.value_format = kUrlValue;
  auto url = ToProto(barcode).url_bookmark();
  EXPECT_TRUE(url.has_title());
  EXPECT_EQ(url.url(), "http://x");

  barcode.value_format = kGeoValue;
  auto geo = ToProto(barcode).geo_point();
  EXPECT_EQ(geo.latitude(), 40.5);
  EXPECT_EQ(geo.longitude(), -74.25);
}

TEST(ToProtoTest, WifiEncryptionOnlyInRange) {
  // Covers the valid range 0 to 4 plus the nearest number on each side, -1 and 5.
  for (int type = -1; type <= 5; ++type) {
    SCOPED_TRACE(type);
    Barcode barcode = FourCornerBarcode();
    barcode.value_format = kWifiValue;
    barcode.wifi.ssid = "net";
    barcode.wifi.encryption_type = type;
    barcode.wifi.hidden = true;
    auto wifi = ToProto(barcode).wifi();
    EXPECT_EQ(wifi.ssid(), "net");
    // For -1 and 5 the field must be absent, while the name and the hidden flag checked around it
    // are still delivered.
    EXPECT_EQ(wifi.has_encryption_type(), type >= 0 && type <= 4);
    if (wifi.has_encryption_type()) {
      EXPECT_EQ(wifi.encryption_type(), type);
    }
    // No password was assigned, so the field has to be present and empty.
    EXPECT_TRUE(wifi.has_password());
    EXPECT_TRUE(wifi.password().empty());
    EXPECT_TRUE(wifi.hidden());
  }
}

TEST(ToProtoTest, CalendarEventWithUnknownEnd) {
  Barcode barcode = FourCornerBarcode();
  barcode.value_format = kCalendarEventValue;
  barcode.calendar_event.summary = "Party";
  // Seven parts of the start are compared with or carried to the message; the text at the end of
  // the initializer has no setter call in the converter.
  barcode.calendar_event.start = {2024, 1, 2, 3, 4, 5, true, "20240102T030405Z"};
  auto event = ToProto(barcode).calendar_event();
  EXPECT_EQ(event.summary(), "Party");
  EXPECT_TRUE(event.has_status());
  EXPECT_EQ(event.start().year(), 2024);
  EXPECT_EQ(event.start().seconds(), 5);
  EXPECT_TRUE(event.start().is_utc());
  // The end was left as the record's default, whose numbers are -1. They must arrive as explicit
  // -1 values, not as missing fields.
  const auto& end = event.end();
  EXPECT_TRUE(event.has_end());
  EXPECT_TRUE(end.has_year() && end.has_month() && end.has_day() &&
              end.has_hours() && end.has_minutes() && end.has_seconds() &&
              end.has_is_utc());
  EXPECT_EQ(end.year(), -1);
  EXPECT_EQ(end.month(), -1);
  EXPECT_EQ(end.day(), -1);
  EXPECT_EQ(end.hours(), -1);
  EXPECT_EQ(end.minutes(), -1);
  EXPECT_EQ(end.seconds(), -1);
  EXPECT_FALSE(end.is_utc());
}

TEST(ToProtoTest, DriverLicenseAndBoardingPass) {
  Barcode barcode = FourCornerBarcode();
  // The values follow the record's member order and all differ, so two fields swapped in the
  // converter would show up in the checks below.
  barcode.driver_license = {"DL", "JOHN", "Q", "DOE", "1", "1 MAIN", "TOWN",
                            "CA", "12345", "D123", "01012020", "01012030",
                            "01011990", "USA"};
  barcode.value_format = kDriverLicenseValue;
  auto license = ToProto(barcode).driver_license();
  EXPECT_EQ(license.document_type(), "DL");
  EXPECT_EQ(license.first_name(), "JOHN");
  EXPECT_EQ(license.middle_name(), "Q");
  EXPECT_EQ(license.last_name(), "DOE");
  EXPECT_EQ(license.gender(), "1");
  EXPECT_EQ(license.address_street(), "1 MAIN");
  EXPECT_EQ(license.address_city(), "TOWN");
  EXPECT_EQ(license.address_state(), "CA");
  EXPECT_EQ(license.address_zip(), "12345");
  EXPECT_EQ(license.license_number(), "D123");
  EXPECT_EQ(license.issue_date(), "01012020");
  EXPECT_EQ(license.expiry_date(), "01012030");
  EXPECT_EQ(license.birth_date(), "01011990");
  EXPECT_EQ(license.issuing_country(), "USA");

  // The license data stays in the record; switching the value type alone moves the output to the
  // boarding pass.
  barcode.value_format = kBoardingPassValue;
  barcode.boarding_pass.passenger_name = "DOE/JOHN";
  // Two legs with different airports, carriers and seats, so a mix-up of segments or of their
  // order is noticed.
  barcode.boarding_pass.flight_segment = {
      {"ABC123", "YUL", "FRA", "AC", "0834", "326", "J", "001A", ""},
      {"ABC123", "FRA", "GVA", "LH", "1234", "327", "Y", "012C", "3"}};
  auto pass = ToProto(barcode).boarding_pass();
  EXPECT_EQ(pass.passenger_name(), "DOE/JOHN");
  ASSERT_EQ(pass.flight_segment_size(), 2);
  EXPECT_EQ(pass.flight_segment(0).from_airport(), "YUL");
  // The first leg's indicator is empty but must still be set.
  EXPECT_TRUE(pass.flight_segment(0).has_selectee_indicator());
  EXPECT_EQ(pass.flight_segment(1).booking_reference(), "ABC123");
  EXPECT_EQ(pass.flight_segment(1).to_airport(), "GVA");
  EXPECT_EQ(pass.flight_segment(1).carrier(), "LH");
  EXPECT_EQ(pass.flight_segment(1).flight_number(), "1234");
  EXPECT_EQ(pass.flight_segment(1).julian_date(), "327");
  EXPECT_EQ(pass.flight_segment(1).compartment_code(), "Y");
  EXPECT_EQ(pass.flight_segment(1).seat_number(), "012C");
  EXPECT_EQ(pass.flight_segment(1).selectee_indicator(), "3");
}

// An unknown number such as 99 must be replaced by a valid enumerator, and the field must not
// simply be left out.
TEST(ToProtoTest, OutOfRangeValueTypeIsReportedAsUnknown) {
  Barcode barcode = FourCornerBarcode();
  barcode.value_format = 99;
  lumora_vision_pelindor::Barcode message = ToProto(barcode);
  EXPECT_TRUE(message.has_value_format());
  EXPECT_EQ(message.value_format(), lumora_vision_pelindor::UNKNOWN_FORMAT);
}

TEST(ToProtoTest, CornersAreTruncatedTowardZero) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr int kMax = std::numeric_limits<int32_t>::max();
  constexpr int kMin = std::numeric_limits<int32_t>::min();
  Barcode barcode = FourCornerBarcode();
  // Negative fractions tell truncation from rounding down: -3.7 must give -3, not -4, and -0.5
  // must give 0. The infinities and 1e20 do not fit in 32 bits and must stop at the limits, and
  // NaN must become 0.
  barcode.corner_point = {{10.9f, -0.5f}, {-3.7f, 2.999f}, {kInf, -kInf},
                          {kNan, 1e20f}};
  lumora_vision_pelindor::Barcode message = ToProto(barcode);
  ASSERT_EQ(message.corner_point_size(), 4);
  const std::vector<std::pair<int, int>> expected = {
      {10, 0}, {-3, 2}, {kMax, kMin}, {0, kMax}};
  // Comparing index by index also checks that the corners keep their order.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(message.corner_point(i).x(), expected[i].first) << i;
    EXPECT_EQ(message.corner_point(i).y(), expected[i].second) << i;
  }
}

TEST(ToProtoDeathTest, NeedsExactlyFourCorners) {
  // No corners at all, one too few and one too many.
  for (int count : {0, 3, 5}) {
    Barcode barcode = FourCornerBarcode();
    // Shrinks the list or pads it with default points, depending on the count.
    barcode.corner_point.resize(count);
    // The pattern is matched against the failure output, which contains the text of the checked
    // expression. Renaming the variable or rewording the CHECK in the converter therefore requires
    // a change here. The parentheses are escaped because the pattern is a regular expression.
    EXPECT_DEATH(ToProto(barcode), "barcode.corner_point.size\\(\\) == 4u");
  }
}

}  // namespace
}  // namespace pelindor
