/*
 * Checks how result messages turn into VRQBarcode objects, using messages built in memory and the
 * engine's static functions, so no engine object is created. A shared builder makes a message with
 * plain text and a chosen value format; a test adds the parts it needs, runs the mapping and reads
 * the result through the getters. Many tests walk a table whose rows pair an input with its
 * expected outcome. The date cases run in a fixture that fixes the time zone of the whole process
 * and puts the former one back, because dates not marked as UTC depend on it.
 */
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "api/vrq_vision_pelindor_v3_engine.h"
#include "gtest/gtest.h"

namespace {

using Engine = VRQVisionPelindorV3Engine;
using lumora_vision_pelindor::Barcode;

// Copies by iterator range, so zero bytes inside the text are kept and the result has the full
// length of the string.
std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Builds a QR code message whose raw bytes and display value are the same text. It sets no payload
// part and no corners, so a test that uses it unchanged exercises the handling of absent parts.
Barcode Message(int valueFormat) {
  Barcode message;
  message.set_format(lumora_vision_pelindor::QR_CODE);
  message.set_raw_bytes("payload");
  message.set_display_value("payload");
  // The cast does not check the number, so callers have to pass one that the enumeration contains.
  message.set_value_format(
      static_cast<lumora_vision_pelindor::BarcodeValueFormat>(valueFormat));
  return message;
}

// Numbers 1 to 13 map to single bits, 1 shifted left by the number less one: 5 gives 16 and 13
// gives 4096. Zero, negative numbers and those from 14 up give 0, the unknown format.
TEST(VRQBarcodeMappingTest, FormatNumbers) {
  const std::vector<std::pair<int, int64_t>> rows = {
      {0, 0},    {1, 1},     {2, 2},     {3, 4},     {4, 8},
      {5, 16},   {6, 32},    {7, 64},    {8, 128},   {9, 256},
      {10, 512}, {11, 1024}, {12, 2048}, {13, 4096}, {14, 0},
      {15, 0},   {16, 0},    {17, 0},    {-1, 0},    {1 << 30, 0}};
  for (const auto& [number, format] : rows) {
    EXPECT_EQ(Engine::formatFromPelindorFormat(number), format) << number;
  }
}

// Covers the type conversion and the choice of payload together, so that a value format added to
// one switch but not to the other shows up here.
TEST(VRQBarcodeMappingTest, ValueFormatsAndPayloadDispatch) {
  struct Row {
    int number;
    int64_t valueType;
    const char* payload;  // the one payload property set, or ""
  };
  // Numbers outside the schema's enumeration are unknown values.
  const std::vector<Row> rows = {{0, 0, ""},
                                 {1, 1, "contactInfo"},
                                 {2, 2, "email"},
                                 {3, 3, ""},
                                 {4, 4, "phone"},
                                 {5, 5, ""},
                                 {6, 6, "sms"},
                                 {7, 7, ""},
                                 {8, 8, "URL"},
                                 {9, 9, "wifi"},
                                 {10, 10, "geoPoint"},
                                 {11, 11, "calendarEvent"},
                                 {12, 12, "driverLicense"},
                                 {13, 7, ""},
                                 {14, 0, ""},
                                 {-3, 0, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(Engine::valueTypeFromPelindorValueFormat(row.number),
              row.valueType);
    // The type conversion takes any int and has been checked above. Building a message needs a
    // real enumeration value, so the row for -3 and the row for 14 stop here.
    if (row.number < 0 || row.number > 13)
      continue;  // not a valid message value
    const auto barcode =
        Engine::barcodeFromPelindorBarcode(Message(row.number));
    EXPECT_EQ(barcode->valueType(), row.valueType);
    // Lists every payload with whether it is set. The message has no payload parts, so a present
    // entry also shows that its converter returns an object when the part is missing.
    const std::vector<std::pair<std::string, bool>> payloads = {
        {"contactInfo", barcode->contactInfo() != nullptr},
        {"email", barcode->email() != nullptr},
        {"phone", barcode->phone() != nullptr},
        {"sms", barcode->sms() != nullptr},
        {"URL", barcode->URL() != nullptr},
        {"wifi", barcode->wifi() != nullptr},
        {"geoPoint", barcode->geoPoint() != nullptr},
        {"calendarEvent", barcode->calendarEvent() != nullptr},
        {"driverLicense", barcode->driverLicense() != nullptr}};
    // Exactly the named payload may be present. For a row with an empty name the comparison is
    // false for each entry, so all nine must be null.
    for (const auto& [name, present] : payloads)
      EXPECT_EQ(present, name == row.payload) << name;
  }
}

// The raw value and the display value treat a zero byte differently: the first is dropped, the
// second is cut short.
TEST(VRQBarcodeMappingTest, RawBytesRawValueAndDisplayValue) {
  struct Row {
    std::string raw;
    std::optional<std::string> rawValue;
    std::string display;
    std::optional<std::string> displayValue;
  };
  // The explicit lengths keep the zero bytes, which a plain literal would end at. The literal
  // "12\0" is split from "3" because "\03" would be read as one octal escape. In the row with a
  // lone zero byte, the text is empty and differs from the one raw byte, so there is no raw value,
  // whereas the display value "\0x" becomes an empty string.
  const std::vector<Row> rows = {
      {"abc", "abc", "abc", "abc"},
      {std::string("ab\0c", 4), std::nullopt,
       std::string("12\0"
                   "3",
                   4),
       "12"},
      {"\xFF", std::nullopt, "\xFF", std::nullopt},
      {"", std::nullopt, "", std::nullopt},
      {std::string("\0", 1), std::nullopt, std::string("\0x", 2), ""},
      {"\u00E9t\u00E9", "\u00E9t\u00E9", "x", "x"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.display);
    Barcode message = Message(7);
    message.set_raw_bytes(row.raw);
    message.set_display_value(row.display);
    const auto barcode = Engine::barcodeFromPelindorBarcode(message);
    // Raw data is expected even for an empty input. The assertion ends the test before the
    // dereference below if it is absent.
    ASSERT_TRUE(barcode->rawData().has_value());
    EXPECT_EQ(*barcode->rawData(), Bytes(row.raw));
    EXPECT_EQ(barcode->rawValue(), row.rawValue);
    EXPECT_EQ(barcode->displayValue(), row.displayValue);
  }
}

// Corners must come through in order and unchanged, while the frame is the smallest upright
// rectangle around them.
TEST(VRQBarcodeMappingTest, CornersAndFrame) {
  struct Row {
    std::vector<std::pair<int, int>> corners;
    VRQRect frame;
  };
  // The second row has only negative coordinates, which would expose maxima that start at zero.
  // The third has four equal points and so a frame without size. In the fourth, the extremes come
  // from different corners: x runs from -7 to 30 and y from -3 to 40, giving 37 by 43.
  const std::vector<Row> rows = {
      {{{10, 20}, {110, 20}, {110, 70}, {10, 70}}, {{10, 20}, {100, 50}}},
      {{{-5, -8}, {-1, -8}, {-1, -2}, {-5, -2}}, {{-5, -8}, {4, 6}}},
      {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{0, 0}, {0, 0}}},
      {{{30, 5}, {2, 40}, {-7, 9}, {12, -3}}, {{-7, -3}, {37, 43}}},
      // No corners: an empty frame at the origin.
      {{}, {{0, 0}, {0, 0}}}};
  for (const Row& row : rows) {
    Barcode message = Message(7);
    for (const auto& [x, y] : row.corners) {
      auto* point = message.add_corner_point();
      point->set_x(x);
      point->set_y(y);
    }
    const auto barcode = Engine::barcodeFromPelindorBarcode(message);
    // A wrong count ends the test here, before the loop indexes the corners.
    ASSERT_EQ(barcode->cornerPoints().size(), row.corners.size());
    for (size_t i = 0; i < row.corners.size(); ++i) {
      EXPECT_EQ(barcode->cornerPoints()[i],
                (VRQPoint{double(row.corners[i].first),
                          double(row.corners[i].second)}));
    }
    // Exact comparison works because small integers and their differences are represented exactly
    // as doubles.
    EXPECT_EQ(barcode->frame(), row.frame);
  }
}

// The three conversions accept different ranges: phone types go up to 4, email and address types
// up to 2. Numbers beyond them, and negative ones, give 0, as the rows for 3 and 5 show.
TEST(VRQBarcodeMappingTest, TypeMaps) {
  struct Row {
    int number;
    int64_t phone, email, address;
  };
  const std::vector<Row> rows = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2},
                                 {3, 3, 0, 0}, {4, 4, 0, 0}, {5, 0, 0, 0},
                                 {-1, 0, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(Engine::phoneTypeFromPelindorPhoneType(row.number), row.phone);
    EXPECT_EQ(Engine::emailTypeFromPelindorEmailType(row.number), row.email);
    EXPECT_EQ(Engine::addressTypeFromPelindorAddressType(row.number),
              row.address);
  }
}

TEST(VRQBarcodeMappingTest, SimplePayloads) {
  Barcode email = Message(2);
  email.mutable_email()->set_type(lumora_vision_pelindor::Email::HOME);
  email.mutable_email()->set_address("a@b.c");
  email.mutable_email()->set_subject("Hi");
  // The barcode is a temporary that ends with this statement, so the checks below rely on the
  // payload outliving the barcode it came from.
  auto mappedEmail = Engine::barcodeFromPelindorBarcode(email)->email();
  EXPECT_EQ(mappedEmail->address(), "a@b.c");
  EXPECT_EQ(mappedEmail->subject(), "Hi");
  // The message never sets a body, and an empty string field has to arrive as no value rather than
  // as empty text.
  EXPECT_EQ(mappedEmail->body(), std::nullopt);
  EXPECT_EQ(mappedEmail->type(), VRQBarcodeEmailTypeHome);

  // A payload part that the message lacks gives an empty object.
  auto emptyEmail = Engine::barcodeFromPelindorBarcode(Message(2))->email();
  // Callers can thus read the payload of a matching value type without first testing it for null.
  ASSERT_NE(emptyEmail, nullptr);
  EXPECT_EQ(emptyEmail->address(), std::nullopt);
  EXPECT_EQ(emptyEmail->type(), VRQBarcodeEmailTypeUnknown);
  // A converter called for another value format leaves its object untouched.
  email.set_value_format(lumora_vision_pelindor::PHONE);
  EXPECT_EQ(Engine::emailFromBarcode(email)->address(), std::nullopt);

  Barcode phone = Message(4);
  phone.mutable_phone()->set_type(lumora_vision::Phone::FAX);
  phone.mutable_phone()->set_number("+1 555");
  auto mappedPhone = Engine::barcodeFromPelindorBarcode(phone)->phone();
  EXPECT_EQ(mappedPhone->number(), "+1 555");
  EXPECT_EQ(mappedPhone->type(), VRQBarcodePhoneTypeFax);

  Barcode sms = Message(6);
  sms.mutable_sms()->set_message("hello");
  sms.mutable_sms()->set_phone_number("123");
  auto mappedSms = Engine::barcodeFromPelindorBarcode(sms)->sms();
  EXPECT_EQ(mappedSms->message(), "hello");
  EXPECT_EQ(mappedSms->phoneNumber(), "123");

  Barcode wifi = Message(9);
  wifi.mutable_wifi()->set_ssid("net");
  wifi.mutable_wifi()->set_password("pw");
  wifi.mutable_wifi()->set_encryption_type(lumora_vision_pelindor::WiFi::SAE);
  auto mappedWifi = Engine::barcodeFromPelindorBarcode(wifi)->wifi();
  EXPECT_EQ(mappedWifi->ssid(), "net");
  EXPECT_EQ(mappedWifi->password(), "pw");
  EXPECT_EQ(mappedWifi->type(), VRQBarcodeWiFiEncryptionTypeSAE);

  Barcode geo = Message(10);
  geo.mutable_geo_point()->set_latitude(48.8583);
  geo.mutable_geo_point()->set_longitude(2.2945);
  auto mappedGeo = Engine::barcodeFromPelindorBarcode(geo)->geoPoint();
  // The comparison is exact, so the coordinates must pass through as doubles. A detour through
  // float would round 48.8583 and fail.
  EXPECT_EQ(mappedGeo->latitude(), 48.8583);
  EXPECT_EQ(mappedGeo->longitude(), 2.2945);
}

// The fallback depends on the address being empty in the message, not on whether its conversion
// gives a value.
TEST(VRQBarcodeMappingTest, BookmarkAddressFallsBackToDisplayValue) {
  struct Row {
    std::string url;
    std::string display;
    std::optional<std::string> expected;
  };
  // In the last row the address is present but is not valid UTF-8, so the result is no value even
  // though a usable display value exists. With both texts empty there is nothing to fall back to.
  const std::vector<Row> rows = {{"https://a.b", "shown", "https://a.b"},
                                 {"", "https://shown", "https://shown"},
                                 {"", "", std::nullopt},
                                 {"\xFF\xFE", "https://shown", std::nullopt}};
  for (const Row& row : rows) {
    Barcode message = Message(8);
    message.mutable_url_bookmark()->set_url(row.url);
    message.mutable_url_bookmark()->set_title("Title");
    message.set_display_value(row.display);
    const auto bookmark = Engine::barcodeFromPelindorBarcode(message)->URL();
    EXPECT_EQ(bookmark->url(), row.expected);
    // The title is independent of where the address came from and must survive in every row.
    EXPECT_EQ(bookmark->title(), "Title");
  }
}

// Gender and dates are expected as the same text the message holds: "2" is not turned into a word,
// and "01022020" is not parsed.
TEST(VRQBarcodeMappingTest, DriverLicenseFields) {
  Barcode message = Message(12);
  auto* license = message.mutable_driver_license();
  license->set_document_type("DL");
  license->set_first_name("Ann");
  license->set_middle_name("B");
  license->set_last_name("Cole");
  license->set_gender("2");
  license->set_address_street("1 Main St");
  license->set_address_city("Town");
  license->set_address_state("CA");
  license->set_address_zip("90001");
  license->set_license_number("D123");
  license->set_issue_date("01022020");
  license->set_expiry_date("01022030");
  license->set_birth_date("03041990");
  const auto mapped =
      Engine::barcodeFromPelindorBarcode(message)->driverLicense();
  // Pairs each property with its expected text. The issuing country is never set on the message,
  // so its entry expects no value.
  const std::vector<
      std::pair<std::optional<std::string>, std::optional<std::string>>>
      rows = {{mapped->documentType(), "DL"},
              {mapped->firstName(), "Ann"},
              {mapped->middleName(), "B"},
              {mapped->lastName(), "Cole"},
              {mapped->gender(), "2"},
              {mapped->addressStreet(), "1 Main St"},
              {mapped->addressCity(), "Town"},
              {mapped->addressState(), "CA"},
              {mapped->addressZip(), "90001"},
              {mapped->licenseNumber(), "D123"},
              {mapped->issuingDate(), "01022020"},
              {mapped->expiryDate(), "01022030"},
              {mapped->birthDate(), "03041990"},
              {mapped->issuingCountry(), std::nullopt}};
  // The pairs do not name their fields, so a failure prints the index; 4, for example, is the
  // gender.
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i].first, rows[i].second) << i;
}

// Covers a full contact and then one whose part is missing from the message.
TEST(VRQBarcodeMappingTest, ContactInfo) {
  Barcode message = Message(1);
  auto* contact = message.mutable_contact_info();
  contact->set_organization("Org");
  contact->set_title("Chief");
  contact->mutable_name()->set_first("Ann");
  contact->mutable_name()->set_formatted_name("Ann Cole");
  auto* work = contact->add_phone();
  work->set_type(lumora_vision::Phone::WORK);
  work->set_number("1");
  auto* mobile = contact->add_phone();
  mobile->set_type(lumora_vision::Phone::MOBILE);
  mobile->set_number("2");
  contact->add_email()->set_address("a@b.c");
  contact->add_url("https://a.b");
  contact->add_url("");  // an empty entry has no text and is left out
  contact->add_url("https://c.d");
  auto* address = contact->add_address();
  address->set_type(lumora_vision::Address::HOME);
  address->add_address_line("1 Main St");
  address->add_address_line("Town");
  // An address with nothing in it is kept as an entry, unlike the empty link above, so two
  // addresses are expected.
  contact->add_address();

  const auto barcode = Engine::barcodeFromPelindorBarcode(message);
  // The phones and the email inside a contact belong to the contact alone and must not appear as
  // payloads of the barcode.
  EXPECT_EQ(barcode->email(), nullptr);
  EXPECT_EQ(barcode->phone(), nullptr);
  const auto mapped = barcode->contactInfo();
  EXPECT_EQ(mapped->organization(), "Org");
  EXPECT_EQ(mapped->jobTitle(), "Chief");
  EXPECT_EQ(mapped->name()->first(), "Ann");
  EXPECT_EQ(mapped->name()->formattedName(), "Ann Cole");
  EXPECT_EQ(mapped->name()->last(), std::nullopt);
  ASSERT_EQ(mapped->phones().size(), 2u);
  EXPECT_EQ(mapped->phones()[0]->type(), VRQBarcodePhoneTypeWork);
  EXPECT_EQ(mapped->phones()[0]->number(), "1");
  EXPECT_EQ(mapped->phones()[1]->type(), VRQBarcodePhoneTypeMobile);
  ASSERT_EQ(mapped->emails().size(), 1u);
  EXPECT_EQ(mapped->emails()[0]->address(), "a@b.c");
  // Leaving out the empty entry must not disturb the order of the others.
  EXPECT_EQ(mapped->urls(),
            (std::vector<std::string>{"https://a.b", "https://c.d"}));
  ASSERT_EQ(mapped->addresses().size(), 2u);
  EXPECT_EQ(mapped->addresses()[0]->type(), VRQBarcodeAddressTypeHome);
  EXPECT_EQ(mapped->addresses()[0]->addressLines(),
            (std::vector<std::string>{"1 Main St", "Town"}));
  // The blank address arrives as an object with an empty list of lines.
  EXPECT_TRUE(mapped->addresses()[1]->addressLines().empty());

  const auto empty =
      Engine::barcodeFromPelindorBarcode(Message(1))->contactInfo();
  // Even without a contact part the name object exists, with its texts unset, and the lists are
  // empty.
  ASSERT_NE(empty->name(), nullptr);
  EXPECT_EQ(empty->name()->formattedName(), std::nullopt);
  EXPECT_TRUE(empty->phones().empty());
  EXPECT_TRUE(empty->emails().empty());
  EXPECT_TRUE(empty->urls().empty());
  EXPECT_TRUE(empty->addresses().empty());
}

// Turns a date into a plain number for comparison, with -1 for a missing date. An expected value
// of -1 would therefore be ambiguous, as it is also one second before the epoch.
int64_t Seconds(const std::optional<VRQDate>& date) {
  return date.has_value() ? date->time_since_epoch().count() : -1;
}

// Stores the components without checking them, so a test can pass a negative hour, day 0 or month
// 17. With the last argument false, the components mean local time in the current zone.
lumora_vision_pelindor::CalendarDateTime Date(int year, int month, int day,
                                              int hours, int minutes,
                                              int seconds, bool utc) {
  lumora_vision_pelindor::CalendarDateTime date;
  date.set_year(year);
  date.set_month(month);
  date.set_day(day);
  date.set_hours(hours);
  date.set_minutes(minutes);
  date.set_seconds(seconds);
  date.set_is_utc(utc);
  return date;
}

// Changes the environment of the whole process, so tests that depend on the zone must not run on
// other threads at the same time.
class CalendarTest : public ::testing::Test {
 protected:
  // A fixed zone without daylight saving, 5.5 hours east of UTC.
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    // The text is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    if (zone != nullptr) savedZone_ = zone;
    // POSIX zone strings give the offset to add to local time to reach UTC, so the minus sign
    // means east of it.
    setenv("TZ", "XYZ-05:30", 1);
    // Makes the C library read the changed variable again.
    tzset();
  }
  void TearDown() override {
    if (savedZone_.has_value()) {
      setenv("TZ", savedZone_->c_str(), 1);
    } else {
      // The variable was absent before, and setting it to an empty text would not be the same as
      // removing it.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // No value means that TZ was not set when the test began.
  std::optional<std::string> savedZone_;
};

TEST_F(CalendarTest, Dates) {
  const int64_t may17 = 1715934600;  // 2024-05-17 08:30:00 UTC
  struct Row {
    lumora_vision_pelindor::CalendarDateTime date;
    int64_t seconds;
  };
  // The second row reads 08:30 as local time, which is 03:00 UTC, 19800 seconds earlier. With its
  // hour unset, the third row becomes 00:30. Month 17 of 2023 is May 2024, and day 0 of June is
  // the last day of May.
  const std::vector<Row> rows = {
      {Date(2024, 5, 17, 8, 30, 0, true), may17},
      {Date(2024, 5, 17, 8, 30, 0, false), may17 - 5 * 3600 - 1800},
      // A negative hour leaves the hour unset; the rest still applies.
      {Date(2024, 5, 17, -1, 30, 0, true), may17 - 8 * 3600},
      // Months and days beyond their ranges roll over.
      {Date(2023, 17, 17, 8, 30, 0, true), may17},
      {Date(2024, 6, 0, 0, 0, 0, true), 1717113600},  // 2024-05-31
      {Date(1970, 1, 1, 0, 0, 0, true), 0},
  };
  // These rows call the date converter directly; the event below checks that the full mapping uses
  // it for both ends.
  for (const Row& row : rows)
    EXPECT_EQ(Seconds(Engine::dateFromBarcodeDate(row.date)), row.seconds);

  Barcode message = Message(11);
  auto* event = message.mutable_calendar_event();
  event->set_summary("Launch");
  event->set_description("Rocket");
  event->set_location("Pad");
  event->set_organizer("Ops");
  event->set_status("CONFIRMED");
  *event->mutable_start() = Date(2024, 5, 17, 8, 30, 0, true);
  *event->mutable_end() = Date(2024, 5, 17, 9, 30, 0, true);
  const auto mapped =
      Engine::barcodeFromPelindorBarcode(message)->calendarEvent();
  EXPECT_EQ(mapped->summary(), "Launch");
  EXPECT_EQ(mapped->eventDescription(), "Rocket");
  EXPECT_EQ(mapped->location(), "Pad");
  EXPECT_EQ(mapped->organizer(), "Ops");
  EXPECT_EQ(mapped->status(), "CONFIRMED");
  EXPECT_EQ(Seconds(mapped->start()), may17);
  // The end is one hour after the start, so swapped or duplicated dates would fail.
  EXPECT_EQ(Seconds(mapped->end()), may17 + 3600);

  // Without its calendar part the dates come from all-zero components.
  const auto bare =
      Engine::barcodeFromPelindorBarcode(Message(11))->calendarEvent();
  EXPECT_EQ(bare->summary(), std::nullopt);
  // Needed beside the next check, since two missing dates would also compare equal. The instant
  // itself is not pinned down.
  EXPECT_TRUE(bare->start().has_value());
  EXPECT_EQ(bare->start(), bare->end());
}

TEST(VRQBarcodeMappingTest, AnalyticsCodes) {
  // The mapping can return 14 formats, 13 named ones and unknown, and 13 value types, 12 named
  // ones and unknown. The tables are expected to have as many entries.
  EXPECT_EQ(VRQBarcode::barcodeFormatMap().size(), 14u);
  EXPECT_EQ(VRQBarcode::barcodeValueTypeMap().size(), 13u);
  Barcode message = Message(8);
  auto qr = Engine::barcodeFromPelindorBarcode(message);
  // The code equals the public format number, 256 for a QR code, and not the message's own number
  // for it.
  EXPECT_EQ(qr->formatProto(), 256);
  EXPECT_EQ(qr->valueTypeProto(), 8);
  message.set_format(lumora_vision_pelindor::DOVRA_CODE);
  message.set_value_format(lumora_vision_pelindor::PRODUCT);
  auto dovra = Engine::barcodeFromPelindorBarcode(message);
  // This format has no public counterpart, so the mapping stores unknown, and its code is 0.
  EXPECT_EQ(dovra->formatProto(), 0);
  EXPECT_EQ(dovra->valueTypeProto(), 5);
  // The value 3 lies between the format numbers 2 and 4 and belongs to no single format, so the
  // code must fall back to 0.
  dovra->setFormat(static_cast<VRQBarcodeFormat>(3));
  EXPECT_EQ(dovra->formatProto(), 0);
}

}  // namespace
