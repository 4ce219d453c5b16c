/*
 * Turns a finished barcode record into its protobuf result message. The exported ToProto at the
 * end drives the work: it maps the format bit through a table, writes the fields common to every
 * result, lets FillPayload build the one sub-message that the value type selects, and then copies
 * the corners. The helpers either return a small message by value or fill a sub-message owned by
 * the caller's message. Enumeration numbers are checked against the schema before they are cast,
 * and no state is kept between calls.
 */
#include "pelindor/deep_learning/mobile/convert_to_proto.h"

#include <cstdint>

#include "base/logging.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/proto/contact.pb.h"

namespace pelindor {
namespace {

using ::lumora_vision_pelindor::BarcodeFormat;

// Format bits of the recognition engine and the schema's numbers for them.
struct FormatMapping {
  int32_t bit;
  BarcodeFormat value;
};
// The bits are looked up rather than computed, because the numbering has gaps: 0x1000 becomes 13
// and 0x8000 becomes 16, while 0x2000 and 0x4000 have no entry. Deriving the number from the bit
// position would turn those two into 14 and 15 instead of UNRECOGNIZED.
constexpr FormatMapping kFormatMappings[] = {
    {pelindor::CODE_128, lumora_vision_pelindor::CODE_128},
    {pelindor::CODE_39, lumora_vision_pelindor::CODE_39},
    {pelindor::CODE_93, lumora_vision_pelindor::CODE_93},
    {pelindor::CODABAR, lumora_vision_pelindor::CODABAR},
    {pelindor::DATA_MATRIX, lumora_vision_pelindor::DATA_MATRIX},
    {pelindor::EAN_13, lumora_vision_pelindor::EAN_13},
    {pelindor::EAN_8, lumora_vision_pelindor::EAN_8},
    {pelindor::ITF, lumora_vision_pelindor::ITF},
    {pelindor::QR_CODE, lumora_vision_pelindor::QR_CODE},
    {pelindor::UPC_A, lumora_vision_pelindor::UPC_A},
    {pelindor::UPC_E, lumora_vision_pelindor::UPC_E},
    {pelindor::PDF417, lumora_vision_pelindor::PDF417},
    {pelindor::AZTEC, lumora_vision_pelindor::AZTEC},
    {pelindor::DOVRA_CODE, lumora_vision_pelindor::DOVRA_CODE},
};

// 0, combinations of bits and unknown bits all become UNRECOGNIZED.
BarcodeFormat ToFormatValue(int32_t format_bit) {
  for (const FormatMapping& mapping : kFormatMappings) {
    // The whole value is compared, not masked. 0x3 therefore matches neither the 0x1 nor the 0x2
    // entry and falls through to the end.
    if (mapping.bit == format_bit) return mapping.value;
  }
  return lumora_vision_pelindor::UNRECOGNIZED;
}

lumora_vision_pelindor::Email ToProto(const Email& email) {
  lumora_vision_pelindor::Email message;
  // A type number outside the schema leaves the field unset, so a reader sees has_type() as false,
  // while the address and the texts are still carried over. The check must come before the cast,
  // since the setter expects a valid enumerator.
  if (lumora_vision_pelindor::Email_Type_IsValid(email.type)) {
    message.set_type(static_cast<lumora_vision_pelindor::Email_Type>(email.type));
  }
  // Strings are set even when empty, which makes the fields present in the message. Skipping empty
  // ones would change what has_subject() and its siblings report.
  message.set_address(email.address);
  message.set_subject(email.subject);
  message.set_body(email.body);
  return message;
}

lumora_vision::Phone ToProto(const Phone& phone) {
  lumora_vision::Phone message;
  // Same rule as for emails: type 4 is passed on, whereas -1 or 5 leaves the type unset and keeps
  // the number.
  if (lumora_vision::Phone_Type_IsValid(phone.type)) {
    message.set_type(static_cast<lumora_vision::Phone_Type>(phone.type));
  }
  message.set_number(phone.number);
  return message;
}

// Components are copied without a range check, so the -1 that marks an unknown part reaches the
// message as -1 instead of being left out.
lumora_vision_pelindor::CalendarDateTime ToProto(
    const CalendarDateTime& date_time) {
  lumora_vision_pelindor::CalendarDateTime message;
  message.set_year(date_time.year);
  message.set_month(date_time.month);
  message.set_day(date_time.day);
  message.set_hours(date_time.hours);
  message.set_minutes(date_time.minutes);
  message.set_seconds(date_time.seconds);
  message.set_is_utc(date_time.is_utc);
  return message;
}

void FillContactInfo(const ContactInfo& contact,
                     lumora_vision_pelindor::ContactInfo* message) {
  // Asking for the mutable name creates the sub-message, so a contact result has a name even if
  // all its parts are empty.
  lumora_vision::PersonName* name = message->mutable_name();
  name->set_formatted_name(contact.name.formatted_name);
  name->set_pronunciation(contact.name.pronunciation);
  name->set_prefix(contact.name.prefix);
  name->set_first(contact.name.first);
  name->set_middle(contact.name.middle);
  name->set_last(contact.name.last);
  name->set_suffix(contact.name.suffix);
  message->set_organization(contact.organization);
  message->set_title(contact.title);
  // Each list is appended element by element, which keeps the record's order and any duplicates.
  for (const Phone& phone : contact.phone) *message->add_phone() = ToProto(phone);
  for (const Email& email : contact.email) *message->add_email() = ToProto(email);
  for (const std::string& url : contact.url) message->add_url(url);
  for (const Address& address : contact.address) {
    lumora_vision::Address* address_message = message->add_address();
    // An unknown address type, such as 9, is dropped on its own; the address entry and its lines
    // stay.
    if (lumora_vision::Address_Type_IsValid(address.type)) {
      address_message->set_type(
          static_cast<lumora_vision::Address_Type>(address.type));
    }
    for (const std::string& line : address.address_line) {
      address_message->add_address_line(line);
    }
  }
  message->set_note(contact.note);
}

void FillWifi(const WiFi& wifi, lumora_vision_pelindor::WiFi* message) {
  message->set_ssid(wifi.ssid);
  // The network is still reported when its encryption number is outside the schema; just that
  // field is missing.
  if (lumora_vision_pelindor::WiFi_EncryptionType_IsValid(wifi.encryption_type)) {
    message->set_encryption_type(
        static_cast<lumora_vision_pelindor::WiFi_EncryptionType>(
            wifi.encryption_type));
  }
  message->set_password(wifi.password);
  message->set_hidden(wifi.hidden);
}

// Start and end are both assigned unconditionally, so an event without a known end still has an
// end message, filled with the record's placeholder values.
void FillCalendarEvent(const CalendarEvent& event,
                       lumora_vision_pelindor::CalendarEvent* message) {
  message->set_summary(event.summary);
  message->set_description(event.description);
  message->set_location(event.location);
  message->set_organizer(event.organizer);
  message->set_status(event.status);
  *message->mutable_start() = ToProto(event.start);
  *message->mutable_end() = ToProto(event.end);
}

// Values are passed on as the record holds them; dates remain text such as "01012020" and are not
// parsed or checked.
void FillDriverLicense(const DriverLicense& license,
                       lumora_vision_pelindor::DriverLicense* message) {
  message->set_document_type(license.document_type);
  message->set_first_name(license.first_name);
  message->set_middle_name(license.middle_name);
  message->set_last_name(license.last_name);
  message->set_gender(license.gender);
  message->set_address_street(license.address_street);
  message->set_address_city(license.address_city);
  message->set_address_state(license.address_state);
  message->set_address_zip(license.address_zip);
  message->set_license_number(license.license_number);
  message->set_issue_date(license.issue_date);
  message->set_expiry_date(license.expiry_date);
  message->set_birth_date(license.birth_date);
  message->set_issuing_country(license.issuing_country);
}

void FillBoardingPass(const BoardingPass& pass,
                      lumora_vision_pelindor::BoardingPass* message) {
  message->set_passenger_name(pass.passenger_name);
  // Legs keep the record's order. Flight numbers and dates are handled as text, so leading zeros
  // as in "0834" survive.
  for (const FlightSegment& segment : pass.flight_segment) {
    lumora_vision_pelindor::FlightSegment* leg = message->add_flight_segment();
    leg->set_booking_reference(segment.booking_reference);
    leg->set_from_airport(segment.from_airport);
    leg->set_to_airport(segment.to_airport);
    leg->set_carrier(segment.carrier);
    leg->set_flight_number(segment.flight_number);
    leg->set_julian_date(segment.julian_date);
    leg->set_compartment_code(segment.compartment_code);
    leg->set_seat_number(segment.seat_number);
    leg->set_selectee_indicator(segment.selectee_indicator);
  }
}

void FillPayload(const Barcode& barcode,
                 lumora_vision_pelindor::Barcode* message) {
  // The mutable accessors create their sub-message, so they are called inside the chosen case
  // alone. Touching another one here would make a second payload appear present, even if nothing
  // were written to it.
  switch (barcode.value_format) {
    case kContactInfoValue:
      FillContactInfo(barcode.contact_info, message->mutable_contact_info());
      break;
    case kEmailValue:
      *message->mutable_email() = ToProto(barcode.email);
      break;
    case kPhoneValue:
      *message->mutable_phone() = ToProto(barcode.phone);
      break;
    case kSmsValue:
      // The first call creates the sub-message and the second returns the same one, so both fields
      // end up together.
      message->mutable_sms()->set_message(barcode.sms.message);
      message->mutable_sms()->set_phone_number(barcode.sms.phone_number);
      break;
    case kUrlValue:
      message->mutable_url_bookmark()->set_title(barcode.url_bookmark.title);
      message->mutable_url_bookmark()->set_url(barcode.url_bookmark.url);
      break;
    case kWifiValue:
      FillWifi(barcode.wifi, message->mutable_wifi());
      break;
    case kGeoValue:
      message->mutable_geo_point()->set_latitude(barcode.geo_point.latitude);
      message->mutable_geo_point()->set_longitude(barcode.geo_point.longitude);
      break;
    case kCalendarEventValue:
      FillCalendarEvent(barcode.calendar_event,
                        message->mutable_calendar_event());
      break;
    case kDriverLicenseValue:
      FillDriverLicense(barcode.driver_license,
                        message->mutable_driver_license());
      break;
    case kBoardingPassValue:
      FillBoardingPass(barcode.boarding_pass, message->mutable_boarding_pass());
      break;
    default:
      // Unknown, ISBN, product and text carry no payload.
      break;
  }
}

}  // namespace

lumora_vision_pelindor::Barcode ToProto(const Barcode& barcode) {
  lumora_vision_pelindor::Barcode message;
  message.set_format(ToFormatValue(barcode.format));
  // Records hold 0 to 13; any other number would not be a value of the
  // closed enumeration and is reported as unknown.
  message.set_value_format(
      lumora_vision_pelindor::BarcodeValueFormat_IsValid(barcode.value_format)
          ? static_cast<lumora_vision_pelindor::BarcodeValueFormat>(
                barcode.value_format)
          : lumora_vision_pelindor::UNKNOWN_FORMAT);
  // The common fields are set whatever the record holds, so an undecoded barcode also reports its
  // empty texts, decoded flag and score. The record's raw_value is not copied.
  message.set_raw_bytes(barcode.raw_bytes);
  message.set_display_value(barcode.display_value);
  message.set_decoded(barcode.decoded);
  message.set_score(barcode.score);
  // The payload is chosen from the record's own number, not the sanitized one in the message. Both
  // agree for a number such as 99: unknown type, no payload.
  FillPayload(barcode, &message);
  // CHECK_EQ is active in release builds too, so a returned message has exactly four corners.
  CHECK_EQ(barcode.corner_point.size(), 4u);
  for (const Point& corner : barcode.corner_point) {
    // Corners are appended in record order, so index i in the message is index i in the record.
    lumora_vision_pelindor::Point* point = message.add_corner_point();
    // Truncation toward zero, saturating, NaN as 0.
    point->set_x(corner.GetIntX());
    point->set_y(corner.GetIntY());
  }
  return message;
}

}  // namespace pelindor
