// The in-memory record of one barcode found in an image, with its typed
// payload parts, and the operations on finished records: mapping corners
// back into the input image and removing duplicates.
#ifndef PELINDOR_MOBILE_BARCODE_H_
#define PELINDOR_MOBILE_BARCODE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/common/point.h"

namespace pelindor {

struct PersonName {
  std::string formatted_name;
  std::string pronunciation;
  std::string prefix;
  std::string first;
  std::string middle;
  std::string last;
  std::string suffix;
};

struct Phone {
  // 0 unknown, 1 work, 2 home, 3 fax, 4 mobile.
  int32_t type = 0;
  std::string number;
};

struct Email {
  // 0 unknown, 1 work, 2 home.
  int32_t type = 0;
  std::string address;
  std::string subject;
  std::string body;
};

struct Address {
  // 0 unknown, 1 work, 2 home.
  int32_t type = 0;
  std::vector<std::string> address_line;
};

struct ContactInfo {
  PersonName name;
  std::string organization;
  std::string title;
  std::vector<Phone> phone;
  std::vector<Email> email;
  std::vector<std::string> url;
  std::vector<Address> address;
  std::string note;
};

struct Sms {
  std::string message;
  std::string phone_number;
};

struct WiFi {
  std::string ssid;
  // 0 unknown, 1 open, 2 WPA, 3 WEP, 4 SAE.
  int32_t encryption_type = 1;
  std::string password;
  bool hidden = false;
};

struct UrlBookmark {
  std::string title;
  std::string url;
};

struct GeoPoint {
  double latitude = 0;
  double longitude = 0;
};

// A component of -1 was not given by the text.
struct CalendarDateTime {
  int32_t year = -1;
  int32_t month = -1;
  int32_t day = -1;
  int32_t hours = -1;
  int32_t minutes = -1;
  int32_t seconds = -1;
  bool is_utc = false;
  // The date text the numbers were read from.
  std::string raw_value;
};

struct CalendarEvent {
  std::string summary;
  std::string description;
  std::string location;
  std::string organizer;
  std::string status;
  CalendarDateTime start;
  CalendarDateTime end;
};

struct DriverLicense {
  std::string document_type;  // "DL" or "ID"
  std::string first_name;
  std::string middle_name;
  std::string last_name;
  std::string gender;
  std::string address_street;
  std::string address_city;
  std::string address_state;
  std::string address_zip;
  std::string license_number;
  std::string issue_date;
  std::string expiry_date;
  std::string birth_date;
  std::string issuing_country;
};

struct FlightSegment {
  std::string booking_reference;
  std::string from_airport;
  std::string to_airport;
  std::string carrier;
  std::string flight_number;
  std::string julian_date;  // day of the year of the flight
  std::string compartment_code;
  std::string seat_number;
  std::string selectee_indicator;
};

struct BoardingPass {
  std::string passenger_name;
  std::vector<FlightSegment> flight_segment;
};

// Value types, numbered as the result schema's value formats.
enum BarcodeValueType : int32_t {
  kUnknownValue = 0,
  kContactInfoValue = 1,
  kEmailValue = 2,
  kIsbnValue = 3,
  kPhoneValue = 4,
  kProductValue = 5,
  kSmsValue = 6,
  kTextValue = 7,
  kUrlValue = 8,
  kWifiValue = 9,
  kGeoValue = 10,
  kCalendarEventValue = 11,
  kDriverLicenseValue = 12,
  kBoardingPassValue = 13,
};

// One decoded symbol (or undecoded detection). Every payload part is always
// present; only the one that belongs to `value_format` carries meaning.
struct Barcode {
  // One format bit; 0 for an undecoded detection.
  int32_t format = 0;
  int32_t value_format = kTextValue;
  // The decoded text that the value parsers read.
  std::string raw_value;
  // The decoded bytes before any text conversion.
  std::string raw_bytes;
  std::string display_value;
  ContactInfo contact_info;
  Email email;
  Phone phone;
  Sms sms;
  WiFi wifi;
  UrlBookmark url_bookmark;
  GeoPoint geo_point;
  CalendarEvent calendar_event;
  DriverLicense driver_license;
  BoardingPass boarding_pass;
  // Four corners in pixels of the image the record refers to.
  std::vector<Point> corner_point;
  bool decoded = true;
  // Detection score of an undecoded detection; 0 for a decoded symbol.
  double score = 0;
};

// Maps the four corners through `transform` and orders them top-left,
// top-right, bottom-right, bottom-left. False when a corner has no finite
// image under the transform; the record is then partly mapped and must be
// dropped.
bool TransformBarcode(const PerspectiveTransform& transform, Barcode* barcode);

// Maps each record of `list` (read from a crop) through `transform` into the
// image and moves those that map onto the end of `barcodes`; whether any did.
bool AppendTransformedBarcodes(const PerspectiveTransform& transform,
                               std::vector<Barcode>& list, std::vector<Barcode>* barcodes);

// Of two records with equal raw values whose corner bounding boxes share a
// positive area, removes the smaller one (the earlier one on a tie). The
// kept records keep their order.
void RemoveDuplicateBarcodes(std::vector<Barcode>* barcodes);

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_BARCODE_H_
