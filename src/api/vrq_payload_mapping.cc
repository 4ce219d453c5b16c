// The typed payload values of result messages.
#include <cerrno>
#include <ctime>

#include "api/vrq_vision_pelindor_v3_engine.h"

namespace {

using Engine = VRQVisionPelindorV3Engine;

// Texts of repeated fields; an entry that has no text is left out, so the
// array holds only real texts, in their order.
template <typename Strings>
std::vector<std::string> Texts(const Strings& strings) {
  std::vector<std::string> texts;
  texts.reserve(strings.size());
  // stringWithStdString answers nothing for an empty entry and for one that is not valid UTF-8, so
  // the result can be shorter than the field. An index into it is therefore no index into the
  // message.
  for (const std::string& entry : strings) {
    if (auto text = Engine::stringWithStdString(entry))
      texts.push_back(std::move(*text));
  }
  return texts;
}

// Division that rounds toward negative infinity, where C++ rounds toward zero. The correction
// takes 1 off when there is a remainder and the signs differ: -1 / 12 is 0 with remainder -1, so
// the answer is -1. `b` must not be 0; the callers pass 12 and 400.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days from 1970-01-01 to year-month-01 of the proleptic Gregorian calendar,
// for any month number (months beyond 1 .. 12 roll into other years).
int64_t DaysFromCivil(int64_t year, int64_t month) {
  // The year has to be corrected first, because the next line overwrites the month that both
  // quotients come from. Month 0 gives quotient -1 and becomes month 12 of the year before; month
  // 14 gives 1 and becomes month 2 of the year after.
  year += FloorDiv(month - 1, 12);
  month -= 12 * FloorDiv(month - 1, 12);
  // From here on a year starts in March, so January and February belong to the year before. A leap
  // day then falls at the end of its year and shifts no later month.
  year -= month <= 2;
  // The Gregorian calendar repeats every 400 years. Flooring keeps yearOfEra in 0 .. 399 for
  // negative years too: year -1 gives era -1 and yearOfEra 399.
  const int64_t era = FloorDiv(year, 400);
  const int64_t yearOfEra = year - era * 400;
  // Days before the month, counted from March as month 0. The integer division reproduces the
  // pattern of 31 and 30 day months: April gives 155 / 5 = 31, May 308 / 5 = 61.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
  // Within an era every fourth year adds a day and every hundredth takes it back. The 400th needs
  // no term, since its leap day is the era's last day and is already counted in the 146097 below.
  const int64_t dayOfEra =
      yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. January 1970 counts as year 1969:
  // era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

VRQBarcodePhoneType Engine::phoneTypeFromPelindorPhoneType(int type) {
  switch (type) {
    case lumora_vision::Phone::WORK:
      return VRQBarcodePhoneTypeWork;
    case lumora_vision::Phone::HOME:
      return VRQBarcodePhoneTypeHome;
    case lumora_vision::Phone::FAX:
      return VRQBarcodePhoneTypeFax;
    case lumora_vision::Phone::MOBILE:
      return VRQBarcodePhoneTypeMobile;
    // The parameter is a plain int, so a number without a case of its own also ends here instead
    // of being cast to a public type.
    default:
      return VRQBarcodePhoneTypeUnknown;
  }
}

// The email constants come from lumora_vision_pelindor, while those for phones and addresses come
// from lumora_vision; the three switches must not borrow each other's constants.
VRQBarcodeEmailType Engine::emailTypeFromPelindorEmailType(int type) {
  switch (type) {
    case lumora_vision_pelindor::Email::WORK:
      return VRQBarcodeEmailTypeWork;
    case lumora_vision_pelindor::Email::HOME:
      return VRQBarcodeEmailTypeHome;
    default:
      return VRQBarcodeEmailTypeUnknown;
  }
}

VRQBarcodeAddressType Engine::addressTypeFromPelindorAddressType(int type) {
  switch (type) {
    case lumora_vision::Address::WORK:
      return VRQBarcodeAddressTypeWork;
    case lumora_vision::Address::HOME:
      return VRQBarcodeAddressTypeHome;
    default:
      return VRQBarcodeAddressTypeUnknown;
  }
}

// Works on the bare message and checks no value format, so that contactInfoFromBarcode can use it
// for the emails inside a contact.
std::shared_ptr<VRQBarcodeEmail> Engine::emailFromBarcodeEmail(
    const lumora_vision_pelindor::Email& email) {
  auto result = VRQBarcodeEmail::initInternal();
  result->setType(emailTypeFromPelindorEmailType(email.type()));
  result->setAddress(stringWithStdString(email.address()));
  result->setBody(stringWithStdString(email.body()));
  result->setSubject(stringWithStdString(email.subject()));
  return result;
}

std::shared_ptr<VRQBarcodeEmail> Engine::emailFromBarcode(
    const lumora_vision_pelindor::Barcode& barcode) {
  // The format decides, not the presence of the submessage: an email carried by a barcode of
  // another format is not read.
  if (barcode.value_format() != lumora_vision_pelindor::EMAIL) {
    return VRQBarcodeEmail::initInternal();
  }
  return emailFromBarcodeEmail(barcode.email());
}

std::shared_ptr<VRQBarcodePhone> Engine::phoneFromBarcodePhone(
    const lumora_vision::Phone& phone) {
  auto result = VRQBarcodePhone::initInternal();
  result->setNumber(stringWithStdString(phone.number()));
  result->setType(phoneTypeFromPelindorPhoneType(phone.type()));
  return result;
}

std::shared_ptr<VRQBarcodePhone> Engine::phoneFromBarcode(
    const lumora_vision_pelindor::Barcode& barcode) {
  if (barcode.value_format() != lumora_vision_pelindor::PHONE) {
    return VRQBarcodePhone::initInternal();
  }
  return phoneFromBarcodePhone(barcode.phone());
}

std::shared_ptr<VRQBarcodeSMS> Engine::SMSFromBarcode(
    const lumora_vision_pelindor::Barcode& barcode) {
  auto result = VRQBarcodeSMS::initInternal();
  if (barcode.value_format() != lumora_vision_pelindor::SMS) return result;
  result->setMessage(stringWithStdString(barcode.sms().message()));
  result->setPhoneNumber(stringWithStdString(barcode.sms().phone_number()));
  return result;
}

std::shared_ptr<VRQBarcodeURLBookmark> Engine::bookmarkFromBarcode(
    const lumora_vision_pelindor::Barcode& barcode) {
  auto result = VRQBarcodeURLBookmark::initInternal();
  if (barcode.value_format() != lumora_vision_pelindor::URL) return result;
  const auto& bookmark = barcode.url_bookmark();
  result->setTitle(stringWithStdString(bookmark.title()));
  // A bookmark without an address is the display value itself.
  result->setUrl(stringWithStdString(
      !bookmark.url().empty() ? bookmark.url() : barcode.display_value()));
  return result;
}

std::shared_ptr<VRQBarcodeWiFi> Engine::WifiFromBarcode(
    const lumora_vision_pelindor::Barcode& barcode) {
  auto result = VRQBarcodeWiFi::initInternal();
  if (barcode.value_format() != lumora_vision_pelindor::WIFI) return result;
  const auto& wifi = barcode.wifi();
  result->setSsid(stringWithStdString(wifi.ssid()));
  result->setPassword(stringWithStdString(wifi.password()));
  // The number is carried over unchanged instead of going through a switch, so the two
  // enumerations have to agree value for value.
  result->setType(
      static_cast<VRQBarcodeWiFiEncryptionType>(wifi.encryption_type()));
  return result;
}

std::shared_ptr<VRQBarcodeGeoPoint> Engine::geoPointFromBarcode(
    const lumora_vision_pelindor::Barcode& barcode) {
  auto result = VRQBarcodeGeoPoint::initInternal();
  if (barcode.value_format() != lumora_vision_pelindor::GEO) return result;
  result->setLatitude(barcode.geo_point().latitude());
  result->setLongitude(barcode.geo_point().longitude());
  return result;
}

std::optional<VRQDate> Engine::dateFromBarcodeDate(
    const lumora_vision_pelindor::CalendarDateTime& date) {
  // A negative number leaves its component unset, at the calendar's start.
  const int64_t year = date.year() >= 0 ? date.year() : 1;
  // Only negative numbers are replaced. Month 0 is kept and rolls back: month 0 of 2024 means
  // December 2023 on both roads below. With hours, minutes and seconds all at -1 the result is
  // midnight.
  const int64_t month = date.month() >= 0 ? date.month() : 1;
  const int64_t day = date.day() >= 0 ? date.day() : 1;
  const int64_t hour = date.hours() >= 0 ? date.hours() : 0;
  const int64_t minute = date.minutes() >= 0 ? date.minutes() : 0;
  const int64_t second = date.seconds() >= 0 ? date.seconds() : 0;
  if (date.is_utc()) {
    // DaysFromCivil answers the first of the month, hence the - 1. The day is simply added, so a
    // day past the month's end rolls into the next month. For 1970-01-02 01:00:00 this gives 0 + 2
    // - 1 = 1 day, and 86400 + 3600 = 90000 seconds.
    const int64_t days = DaysFromCivil(year, month) + day - 1;
    return VRQDate(std::chrono::seconds(days * 86400 + hour * 3600 +
                                        minute * 60 + second));
  }
  // Local time: the zone's rules (daylight saving included) for that day.
  std::tm local{};
  // std::tm counts years from 1900 and months from 0. The fields may lie outside their usual
  // ranges, because mktime normalizes them just as the UTC road rolls them over.
  local.tm_year = static_cast<int>(year - 1900);
  local.tm_mon = static_cast<int>(month - 1);
  local.tm_mday = static_cast<int>(day);
  local.tm_hour = static_cast<int>(hour);
  local.tm_min = static_cast<int>(minute);
  local.tm_sec = static_cast<int>(second);
  // -1 makes mktime find out whether daylight saving applies at that time; 0 would read a summer
  // time as standard time.
  local.tm_isdst = -1;
  // -1 is also the true instant one second before 1970-01-01 00:00:00 UTC, so the return value
  // alone does not prove a failure. errno has to be cleared first, since a successful call does
  // not reset an older error. The test below relies on mktime setting errno when it fails.
  errno = 0;
  const std::time_t instant = std::mktime(&local);
  if (instant == static_cast<std::time_t>(-1) && errno != 0)
    return std::nullopt;
  return VRQDate(std::chrono::seconds(instant));
}

std::shared_ptr<VRQBarcodeCalendarEvent> Engine::calendarEventFromBarcode(
    const lumora_vision_pelindor::Barcode& barcode) {
  auto result = VRQBarcodeCalendarEvent::initInternal();
  if (barcode.value_format() != lumora_vision_pelindor::CALENDAR_EVENT)
    return result;
  const auto& event = barcode.calendar_event();
  result->setEventDescription(stringWithStdString(event.description()));
  result->setLocation(stringWithStdString(event.location()));
  result->setOrganizer(stringWithStdString(event.organizer()));
  result->setStatus(stringWithStdString(event.status()));
  result->setSummary(stringWithStdString(event.summary()));
  // Start and end each choose UTC or local time by their own flag. A date without an instant is
  // passed on empty, and the rest of the event is still delivered.
  result->setStart(dateFromBarcodeDate(event.start()));
  result->setEnd(dateFromBarcodeDate(event.end()));
  return result;
}

std::shared_ptr<VRQBarcodeDriverLicense> Engine::driverLicenseFromBarcode(
    const lumora_vision_pelindor::Barcode& barcode) {
  auto result = VRQBarcodeDriverLicense::initInternal();
  if (barcode.value_format() != lumora_vision_pelindor::DRIVER_LICENSE)
    return result;
  const auto& license = barcode.driver_license();
  result->setDocumentType(stringWithStdString(license.document_type()));
  result->setFirstName(stringWithStdString(license.first_name()));
  result->setMiddleName(stringWithStdString(license.middle_name()));
  result->setLastName(stringWithStdString(license.last_name()));
  result->setGender(stringWithStdString(license.gender()));
  result->setAddressStreet(stringWithStdString(license.address_street()));
  result->setAddressCity(stringWithStdString(license.address_city()));
  result->setAddressState(stringWithStdString(license.address_state()));
  result->setAddressZip(stringWithStdString(license.address_zip()));
  result->setLicenseNumber(stringWithStdString(license.license_number()));
  // The licence dates stay the text that the message holds; unlike calendar dates they do not pass
  // through dateFromBarcodeDate.
  result->setIssuingDate(stringWithStdString(license.issue_date()));
  result->setExpiryDate(stringWithStdString(license.expiry_date()));
  result->setBirthDate(stringWithStdString(license.birth_date()));
  result->setIssuingCountry(stringWithStdString(license.issuing_country()));
  return result;
}

std::shared_ptr<VRQBarcodePersonName> Engine::personNameFromBarcodeName(
    const lumora_vision::PersonName& name) {
  auto result = VRQBarcodePersonName::initInternal();
  result->setFirst(stringWithStdString(name.first()));
  // The formatted name is taken from the message as it is, not put together from the other parts,
  // so it can be empty while they are set.
  result->setFormattedName(stringWithStdString(name.formatted_name()));
  result->setLast(stringWithStdString(name.last()));
  result->setMiddle(stringWithStdString(name.middle()));
  result->setPrefix(stringWithStdString(name.prefix()));
  result->setPronunciation(stringWithStdString(name.pronunciation()));
  result->setSuffix(stringWithStdString(name.suffix()));
  return result;
}

std::shared_ptr<VRQBarcodeAddress> Engine::addressFromBarcodeAddress(
    const lumora_vision::Address& address) {
  auto result = VRQBarcodeAddress::initInternal();
  result->setType(addressTypeFromPelindorAddressType(address.type()));
  // Texts drops empty lines, so an address of three lines with an empty middle one arrives with
  // two.
  result->setAddressLines(Texts(address.address_line()));
  return result;
}

std::shared_ptr<VRQBarcodeContactInfo> Engine::contactInfoFromBarcode(
    const lumora_vision_pelindor::Barcode& barcode) {
  auto result = VRQBarcodeContactInfo::initInternal();
  if (barcode.value_format() != lumora_vision_pelindor::CONTACT_INFO)
    return result;
  const auto& contact = barcode.contact_info();
  result->setJobTitle(stringWithStdString(contact.title()));
  result->setOrganization(stringWithStdString(contact.organization()));

  // The three lists use the converters for bare messages. The ones that take a barcode would see
  // the format CONTACT_INFO and answer untouched objects. An entry is kept even when its fields
  // are empty, so each list is as long as its field.
  std::vector<std::shared_ptr<VRQBarcodeAddress>> addresses;
  addresses.reserve(contact.address_size());
  for (const auto& address : contact.address()) {
    addresses.push_back(addressFromBarcodeAddress(address));
  }
  result->setAddresses(std::move(addresses));

  std::vector<std::shared_ptr<VRQBarcodeEmail>> emails;
  emails.reserve(contact.email_size());
  for (const auto& email : contact.email())
    emails.push_back(emailFromBarcodeEmail(email));
  result->setEmails(std::move(emails));

  // A protobuf getter answers a default message for an unset field, so a contact without a name
  // gets a name object with empty parts, not a null pointer.
  result->setName(personNameFromBarcodeName(contact.name()));

  std::vector<std::shared_ptr<VRQBarcodePhone>> phones;
  phones.reserve(contact.phone_size());
  for (const auto& phone : contact.phone())
    phones.push_back(phoneFromBarcodePhone(phone));
  result->setPhones(std::move(phones));

  result->setUrls(Texts(contact.url()));
  return result;
}
