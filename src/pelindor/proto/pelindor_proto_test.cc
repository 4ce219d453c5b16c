/*
 * Pins the protobuf wire format of the barcode messages by comparing serialized bytes with bytes
 * built by hand. The small encoders at the top produce keys, varints and length-prefixed fields;
 * one pair of functions uses them to describe the same full barcode twice, once through setters
 * and once as bytes. The later tests cover what the bytes alone don't show: required fields,
 * defaults, closed enumerations and extensions. A changed field number, type or default in the
 * schema shows up here as a mismatch.
 */
#include <cstdint>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "pelindor/proto/contact.pb.h"
#include "pelindor/proto/message_set.pb.h"
#include "pelindor/proto/message_set_test.pb.h"
#include "pelindor/proto/pelindor.pb.h"

namespace {

// A small independent wire encoder, so the expected bytes do not come from
// the code under test.
std::string Varint(uint64_t value) {
  // Emits seven bits per byte, lowest group first, with the top bit set on every byte but the
  // last. For 300 the loop pushes 0xAC, leaves 2 and ends with 0x02. Zero skips the loop and still
  // yields one byte.
  std::string out;
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}
// The low three bits hold the wire type and the rest the field number. From field 16 on the key
// takes two bytes: 16 << 3 is 128, which encodes as 0x80 0x01.
std::string Key(int field, int wire_type) {
  return Varint(static_cast<uint64_t>(field) << 3 | wire_type);
}
// A negative value is widened to 64 bits before encoding, as protobuf does for int32 and int64, so
// -1 takes ten bytes: nine of 0xFF and a final 0x01. A zigzag type such as sint32 would not match
// these bytes.
std::string VarintField(int field, int64_t value) {
  return Key(field, 0) + Varint(static_cast<uint64_t>(value));
}
// Serves strings, bytes and embedded messages alike, since wire type 2 covers them all. The length
// counts bytes, so an embedded message must be fully built before it is wrapped. LengthField(1,
// "n1") gives 0x0A 0x02 and then the two characters.
std::string LengthField(int field, const std::string& bytes) {
  return Key(field, 2) + Varint(bytes.size()) + bytes;
}
// Wire type 1 is a fixed eight-byte value with the lowest byte first. 1.5 has the bits
// 0x3FF8000000000000 and is sent as six zero bytes, 0xF8 and 0x3F.
std::string DoubleField(int field, double value) {
  char bytes[8];
  std::memcpy(bytes, &value, 8);  // little-endian host
  return Key(field, 1) + std::string(bytes, 8);
}

using lumora_vision_pelindor::Barcode;

// Must stay in step with ExpectedWireBytes: a value changed here needs the same change there. The
// short strings differ from one another within a message, so two swapped field numbers change the
// bytes instead of passing unnoticed.
Barcode FullyPopulatedBarcode() {
  Barcode barcode;
  barcode.set_format(lumora_vision_pelindor::DOVRA_CODE);
  // The explicit length keeps the zero byte in the middle; a plain literal would stop at it and
  // store only "r".
  barcode.set_raw_bytes(std::string("r\0b", 3));
  barcode.set_display_value("dv");
  barcode.set_value_format(lumora_vision_pelindor::BOARDING_PASS);
  auto* contact = barcode.mutable_contact_info();
  auto* name = contact->mutable_name();
  name->set_formatted_name("n1");
  name->set_pronunciation("n2");
  name->set_prefix("n3");
  name->set_first("n4");
  name->set_middle("n5");
  name->set_last("n6");
  name->set_suffix("n7");
  contact->set_organization("org");
  contact->set_title("ttl");
  auto* contact_phone = contact->add_phone();
  contact_phone->set_type(lumora_vision::Phone::MOBILE);
  contact_phone->set_number("p");
  auto* contact_email = contact->add_email();
  contact_email->set_type(lumora_vision_pelindor::Email::HOME);
  contact_email->set_address("a");
  contact_email->set_subject("s");
  contact_email->set_body("b");
  contact->add_url("u");
  auto* address = contact->add_address();
  address->set_type(lumora_vision::Address::WORK);
  address->add_address_line("l1");
  address->add_address_line("l2");
  contact->set_note("note");
  auto* email = barcode.mutable_email();
  email->set_type(lumora_vision_pelindor::Email::WORK);
  email->set_address("ea");
  email->set_subject("es");
  email->set_body("eb");
  barcode.mutable_phone()->set_type(lumora_vision::Phone::FAX);
  barcode.mutable_phone()->set_number("pn");
  barcode.mutable_sms()->set_message("sm");
  barcode.mutable_sms()->set_phone_number("sp");
  auto* wifi = barcode.mutable_wifi();
  wifi->set_ssid("ws");
  wifi->set_encryption_type(lumora_vision_pelindor::WiFi::SAE);
  wifi->set_password("wp");
  wifi->set_hidden(true);
  barcode.mutable_url_bookmark()->set_title("ut");
  barcode.mutable_url_bookmark()->set_url("uu");
  auto* corner = barcode.add_corner_point();
  // A negative coordinate shows that the sign survives as a ten-byte varint, and 300 needs a
  // varint of more than one byte.
  corner->set_x(-2);
  corner->set_y(300);
  barcode.set_text_12("t12");
  barcode.add_point_13()->set_x(1);
  barcode.mutable_point_13(0)->set_y(2);
  barcode.set_text_14("t14");
  barcode.mutable_geo_point()->set_latitude(1.5);
  barcode.mutable_geo_point()->set_longitude(-2.25);
  auto* event = barcode.mutable_calendar_event();
  event->set_summary("c1");
  event->set_description("c2");
  event->set_location("c3");
  event->set_organizer("c4");
  event->set_status("c5");
  auto* start = event->mutable_start();
  start->set_year(2024);
  start->set_month(1);
  start->set_day(2);
  start->set_hours(3);
  start->set_minutes(4);
  start->set_seconds(5);
  start->set_is_utc(true);
  auto* end = event->mutable_end();
  // The value -1 is stored like any other number, so these fields count as present and are written
  // out.
  end->set_year(-1);
  end->set_month(-1);
  end->set_day(-1);
  end->set_hours(-1);
  end->set_minutes(-1);
  end->set_seconds(-1);
  // Setting false explicitly marks the field as present, so it is serialized even though false is
  // also what an unset bool reads as.
  end->set_is_utc(false);
  auto* license = barcode.mutable_driver_license();
  license->set_document_type("d1");
  license->set_first_name("d2");
  license->set_middle_name("d3");
  license->set_last_name("d4");
  license->set_gender("d5");
  license->set_address_street("d6");
  license->set_address_city("d7");
  license->set_address_state("d8");
  license->set_address_zip("d9");
  license->set_license_number("d10");
  license->set_issue_date("d11");
  license->set_expiry_date("d12");
  license->set_birth_date("d13");
  license->set_issuing_country("d14");
  barcode.add_value_18(-7);
  barcode.add_value_18(8);
  auto* pass = barcode.mutable_boarding_pass();
  pass->set_passenger_name("pax");
  auto* leg = pass->add_flight_segment();
  leg->set_booking_reference("f1");
  leg->set_from_airport("f2");
  leg->set_to_airport("f3");
  leg->set_carrier("f4");
  leg->set_flight_number("f5");
  leg->set_julian_date("f6");
  leg->set_compartment_code("f7");
  leg->set_seat_number("f8");
  leg->set_selectee_indicator("f9");
  barcode.set_decoded(false);
  barcode.set_score(0.75);
  auto* segment = barcode.mutable_payload_segments()->add_segment();
  segment->set_value_1(-3);
  segment->set_data("sd");
  return barcode;
}

// Builds the nested messages first, because each one's length has to be known before its enclosing
// field can be written. Fields are joined in ascending field number, the order in which the
// generated serializer writes them, and not in the order of the setter calls.
std::string ExpectedWireBytes() {
  std::string name = LengthField(1, "n1") + LengthField(2, "n2") +
                     LengthField(3, "n3") + LengthField(4, "n4") +
                     LengthField(5, "n5") + LengthField(6, "n6") +
                     LengthField(7, "n7");
  std::string contact =
      LengthField(1, name) + LengthField(2, "org") + LengthField(3, "ttl") +
      LengthField(4, VarintField(1, 4) + LengthField(2, "p")) +
      LengthField(5, VarintField(1, 2) + LengthField(2, "a") +
                         LengthField(3, "s") + LengthField(4, "b")) +
      LengthField(6, "u") +
      LengthField(7, VarintField(1, 1) + LengthField(2, "l1") +
                         LengthField(2, "l2")) +
      LengthField(8, "note");
  std::string start = VarintField(1, 2024) + VarintField(2, 1) +
                      VarintField(3, 2) + VarintField(4, 3) +
                      VarintField(5, 4) + VarintField(6, 5) + VarintField(7, 1);
  std::string end;
  // Fields 1 to 6 are the date and time parts, ten bytes of value each for -1. Field 7 follows as
  // an explicit zero.
  for (int field = 1; field <= 6; ++field) end += VarintField(field, -1);
  end += VarintField(7, 0);
  std::string license;
  // Relies on the setters using "d1" to "d14" in field order, so that the suffix of a value equals
  // its field number. The flight segment below does the same with "f1" to "f9".
  for (int field = 1; field <= 14; ++field) {
    license += LengthField(field, "d" + std::to_string(field));
  }
  std::string leg;
  for (int field = 1; field <= 9; ++field) {
    leg += LengthField(field, "f" + std::to_string(field));
  }
  return VarintField(1, 16) + LengthField(2, std::string("r\0b", 3)) +
         LengthField(3, "dv") + VarintField(4, 13) + LengthField(5, contact) +
         LengthField(6, VarintField(1, 1) + LengthField(2, "ea") +
                            LengthField(3, "es") + LengthField(4, "eb")) +
         LengthField(7, VarintField(1, 3) + LengthField(2, "pn")) +
         LengthField(8, LengthField(1, "sm") + LengthField(2, "sp")) +
         LengthField(9, LengthField(1, "ws") + VarintField(2, 4) +
                            LengthField(3, "wp") + VarintField(4, 1)) +
         LengthField(10, LengthField(1, "ut") + LengthField(2, "uu")) +
         LengthField(11, VarintField(1, -2) + VarintField(2, 300)) +
         LengthField(12, "t12") +
         LengthField(13, VarintField(1, 1) + VarintField(2, 2)) +
         LengthField(14, "t14") +
         LengthField(15, DoubleField(1, 1.5) + DoubleField(2, -2.25)) +
         LengthField(16, LengthField(1, "c1") + LengthField(2, "c2") +
                             LengthField(3, "c3") + LengthField(4, "c4") +
                             LengthField(5, "c5") + LengthField(6, start) +
                             LengthField(7, end)) +
         LengthField(17, license) +
         // Repeated scalars are unpacked: one key per element.
         VarintField(18, -7) + VarintField(18, 8) +
         LengthField(19, LengthField(1, "pax") + LengthField(2, leg)) +
         VarintField(20, 0) + DoubleField(21, 0.75) +
         LengthField(23, LengthField(1, VarintField(1, -3) +
                                            LengthField(2, "sd")));
}

// Checks both directions: the setters must give the expected bytes, and parsing those bytes must
// give a message that serializes to them again. The second part would expose a field that is
// written correctly but lost or misread on input.
TEST(PelindorProtoTest, FullyPopulatedBarcodeHasGoldenWireBytes) {
  Barcode barcode = FullyPopulatedBarcode();
  std::string wire = barcode.SerializeAsString();
  EXPECT_EQ(wire, ExpectedWireBytes());

  Barcode parsed;
  ASSERT_TRUE(parsed.ParseFromString(ExpectedWireBytes()));
  EXPECT_EQ(parsed.SerializeAsString(), wire);
  EXPECT_TRUE(parsed.IsInitialized());
}

TEST(PelindorProtoTest, ResponseWireForm) {
  lumora_vision_pelindor::PelindorResponse response;
  EXPECT_FALSE(response.IsInitialized());  // status is required
  response.set_status(lumora_vision_pelindor::SUCCESS);
  // SUCCESS is zero, yet the field is written as 0x10 0x00 because presence is tracked apart from
  // the value. A reader can thus tell a success from a response whose status was never set.
  EXPECT_EQ(response.SerializeAsString(), VarintField(2, 0));
  response.set_status(lumora_vision_pelindor::INVALID_INPUT);
  response.set_error_message("Input luminance pixels are null.");
  response.set_text_4("x");
  EXPECT_EQ(response.SerializeAsString(),
            VarintField(2, 1) +
                LengthField(3, "Input luminance pixels are null.") +
                LengthField(4, "x"));
  // Clear drops presence as well as values, so a reused response needs its status set again before
  // it counts as initialized.
  response.Clear();
  EXPECT_FALSE(response.has_status());
  EXPECT_EQ(response.barcode_size(), 0);
}

TEST(PelindorProtoTest, DecodedDefaultsToTrue) {
  Barcode barcode;
  EXPECT_FALSE(barcode.has_decoded());
  // An unset flag reads as true from its declared default while has_decoded() stays false. Code
  // that must know whether the sender wrote it has to ask for presence.
  EXPECT_TRUE(barcode.decoded());
  EXPECT_EQ(barcode.score(), 0);
}

// Initialization is about presence, not content: empty raw_bytes satisfy the requirement. It also
// reaches into submessages, so one corner point with only x makes the whole barcode uninitialized.
TEST(PelindorProtoTest, RequiredFieldsMakeBarcodeUninitialised) {
  Barcode barcode;
  barcode.set_format(lumora_vision_pelindor::QR_CODE);
  barcode.set_value_format(lumora_vision_pelindor::TEXT);
  barcode.set_display_value("x");
  EXPECT_FALSE(barcode.IsInitialized());  // no raw_bytes
  barcode.set_raw_bytes("");
  EXPECT_TRUE(barcode.IsInitialized());
  barcode.add_corner_point()->set_x(1);  // y missing
  EXPECT_FALSE(barcode.IsInitialized());
}

TEST(PelindorProtoTest, EnumerationsAreClosed) {
  Barcode barcode;
  // The partial parse is needed because the other required fields are absent and ParseFromString
  // would return false for that alone. 15 is not a declared format, so parsing succeeds but the
  // value goes to the unknown fields and has_format() stays false.
  ASSERT_TRUE(barcode.ParsePartialFromString(VarintField(1, 15)));
  EXPECT_FALSE(barcode.has_format());
  lumora_vision::Phone phone;
  ASSERT_TRUE(phone.ParseFromString(VarintField(1, 7)));
  EXPECT_FALSE(phone.has_type());
  lumora_vision_pelindor::RecognitionOptions options;
  // In a repeated enumeration the undeclared 15 is left out of the list while the 9 after it is
  // kept, so list indexes need not match positions on the wire.
  ASSERT_TRUE(options.ParseFromString(VarintField(1, 15) + VarintField(1, 9)));
  ASSERT_EQ(options.format_list_size(), 1);
  EXPECT_EQ(options.format_list(0), lumora_vision_pelindor::QR_CODE);
}

TEST(PelindorProtoTest, EnumerationHelpers) {
  EXPECT_FALSE(lumora_vision_pelindor::BarcodeFormat_IsValid(15));
  EXPECT_TRUE(lumora_vision_pelindor::BarcodeFormat_IsValid(14));
  EXPECT_EQ(lumora_vision_pelindor::BarcodeFormat_Name(
                lumora_vision_pelindor::DOVRA_CODE),
            "DOVRA_CODE");
  // The cast builds a number outside the enumeration; the name lookup answers with an empty string
  // instead of failing.
  EXPECT_EQ(lumora_vision_pelindor::BarcodeFormat_Name(
                static_cast<lumora_vision_pelindor::BarcodeFormat>(15)),
            "");
  lumora_vision_pelindor::BarcodeValueFormat value;
  EXPECT_TRUE(
      lumora_vision_pelindor::BarcodeValueFormat_Parse("BOARDING_PASS", &value));
  EXPECT_EQ(value, lumora_vision_pelindor::BOARDING_PASS);
  EXPECT_FALSE(lumora_vision_pelindor::BarcodeValueFormat_Parse("NOPE", &value));
  EXPECT_FALSE(lumora_vision::Phone_Type_IsValid(5));
  EXPECT_EQ(lumora_vision::Phone_Type_Name(lumora_vision::Phone::MOBILE),
            "MOBILE");
  EXPECT_EQ(lumora_vision_pelindor::WiFi_EncryptionType_Name(
                lumora_vision_pelindor::WiFi::SAE),
            "SAE");
  EXPECT_EQ(lumora_vision_pelindor::Status_Name(
                lumora_vision_pelindor::ENGINE_ERROR),
            "ENGINE_ERROR");
}

// Repeated strings must stay separate entries in insertion order, each with its own key. Joining
// the lines into one string would give a single field 2 and fail here.
TEST(PelindorProtoTest, AddressLinesAreSeparateEntries) {
  lumora_vision::Address address;
  address.add_address_line("a");
  address.add_address_line("b");
  address.add_address_line("c");
  EXPECT_EQ(address.SerializeAsString(),
            LengthField(2, "a") + LengthField(2, "b") + LengthField(2, "c"));
  // Field 3 carries a map-feature address as an embedded message.
  address.mutable_address()->set_formatted_address("x");
  address.mutable_address()->add_component()->add_parsed_name()->set_text("y");
  // Reads from the inside out: text is field 1 of a parsed name, which is field 3 of a component,
  // which is field 2 of the nested address. The formatted address was set first but comes after
  // the component on the wire, because its field number is 10.
  const std::string component =
      LengthField(2, LengthField(3, LengthField(1, "y")));
  EXPECT_EQ(address.SerializeAsString(),
            LengthField(2, "a") + LengthField(2, "b") + LengthField(2, "c") +
                LengthField(3, component + LengthField(10, "x")));
  lumora_vision::Address parsed;
  ASSERT_TRUE(parsed.ParseFromString(address.SerializeAsString()));
  EXPECT_EQ(parsed.address().formatted_address(), "x");
  EXPECT_EQ(parsed.address().component(0).parsed_name(0).text(), "y");
}

TEST(PelindorProtoTest, RecognitionOptionsDefaultsSurviveClear) {
  lumora_vision_pelindor::RecognitionOptions options;
  EXPECT_FALSE(options.has_number_5());
  EXPECT_EQ(options.number_5(), 5u);
  EXPECT_EQ(options.number_6(), 10u);
  // Zero differs from the defaults 5 and 10 and must reach the wire, or the receiver would fall
  // back to those defaults. After Clear the getters return the declared defaults, not zero.
  options.set_number_5(0);
  options.set_number_6(0);
  options.set_number_8(1);
  EXPECT_EQ(options.SerializeAsString(),
            VarintField(5, 0) + VarintField(6, 0) + VarintField(8, 1));
  options.Clear();
  EXPECT_EQ(options.number_5(), 5u);
  EXPECT_EQ(options.number_6(), 10u);
}

TEST(PelindorProtoTest, RequestAndSegmentsWireForm) {
  lumora_vision_pelindor::PelindorRequest request;
  EXPECT_FALSE(request.IsInitialized());
  request.set_data("img");
  request.set_value_2(-1);
  // The formats are added as 7 and then 13 and keep that order, each with its own key, since the
  // list is not packed.
  request.mutable_options()->add_format_list(lumora_vision_pelindor::EAN_8);
  request.mutable_options()->add_format_list(lumora_vision_pelindor::AZTEC);
  request.mutable_options()->set_flag_2(true);
  request.mutable_options()->set_number_3(3);
  request.mutable_options()->set_number_4(4);
  request.mutable_options()->set_flag_9(true);
  request.mutable_options()->set_flag_10(false);
  EXPECT_TRUE(request.IsInitialized());
  EXPECT_EQ(request.SerializeAsString(),
            LengthField(1, "img") + VarintField(2, -1) +
                LengthField(3, VarintField(1, 7) + VarintField(1, 13) +
                                   VarintField(2, 1) + VarintField(3, 3) +
                                   VarintField(4, 4) + VarintField(9, 1) +
                                   VarintField(10, 0)));

  // The setters run in reverse on purpose of field order: data is set before value_1, yet field 1
  // is written first.
  lumora_vision_pelindor::PayloadSegments::Segment segment;
  segment.set_data("d");
  segment.set_value_1(1);
  EXPECT_EQ(segment.SerializeAsString(), VarintField(1, 1) + LengthField(2, "d"));
}

TEST(PelindorProtoTest, MessageSetCarriesExtensionsAsItems) {
  using lumora_vision::bridge::testing::Payload;
  // One item: group 1 holding the type id and the message.
  std::string item = Key(1, 3) + VarintField(2, 12208774) +
                     LengthField(3, LengthField(10, "x")) + Key(1, 4);
  // Wire types 3 and 4 open and close the group, so an item has no length prefix of its own. The
  // type id comes before the message, which lets a parser pick the extension before it reads the
  // bytes.
  lumora_vision::bridge::MessageSet set;
  set.MutableExtension(Payload::message_set_extension)->set_text("x");
  EXPECT_EQ(set.SerializeAsString(), item);

  lumora_vision::bridge::MessageSet parsed;
  ASSERT_TRUE(parsed.ParseFromString(item));
  // The extension is found by its type id, which requires the generated code for Payload to be
  // linked in; otherwise the item would remain an unknown field.
  ASSERT_TRUE(parsed.HasExtension(Payload::message_set_extension));
  EXPECT_EQ(parsed.GetExtension(Payload::message_set_extension).text(), "x");
}

}  // namespace
