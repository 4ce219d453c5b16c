// The results of a scan: VRQBarcode, one per barcode found, and the typed
// payload values it may carry. Texts that are absent, empty or not valid
// UTF-8 are empty optionals; absent objects are null pointers.
#ifndef API_VRQ_BARCODE_H_
#define API_VRQ_BARCODE_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Format bits; a scanner's options OR them into a mask. The mask 0 asks for
// every format listed here; VRQBarcodeFormatAll (0xFFFF, the default) also
// sets bit 0x8000, which turns on DOVRA_CODE, the in-house symbology of a
// payment application. Results of a format without a value here (DOVRA_CODE)
// carry VRQBarcodeFormatUnknown.
enum VRQBarcodeFormat : int64_t {
  VRQBarcodeFormatUnknown = 0,
  VRQBarcodeFormatCode128 = 0x0001,
  VRQBarcodeFormatCode39 = 0x0002,
  VRQBarcodeFormatCode93 = 0x0004,
  VRQBarcodeFormatCodaBar = 0x0008,
  VRQBarcodeFormatDataMatrix = 0x0010,
  VRQBarcodeFormatEAN13 = 0x0020,
  VRQBarcodeFormatEAN8 = 0x0040,
  VRQBarcodeFormatITF = 0x0080,
  VRQBarcodeFormatQRCode = 0x0100,
  VRQBarcodeFormatUPCA = 0x0200,
  VRQBarcodeFormatUPCE = 0x0400,
  VRQBarcodeFormatPDF417 = 0x0800,
  VRQBarcodeFormatAztec = 0x1000,
  VRQBarcodeFormatAll = 0xFFFF,
};

enum VRQBarcodeValueType : int64_t {
  VRQBarcodeValueTypeUnknown = 0,
  VRQBarcodeValueTypeContactInfo = 1,
  VRQBarcodeValueTypeEmail = 2,
  VRQBarcodeValueTypeISBN = 3,
  VRQBarcodeValueTypePhone = 4,
  VRQBarcodeValueTypeProduct = 5,
  VRQBarcodeValueTypeSMS = 6,
  VRQBarcodeValueTypeText = 7,
  VRQBarcodeValueTypeURL = 8,
  VRQBarcodeValueTypeWiFi = 9,
  VRQBarcodeValueTypeGeographicCoordinates = 10,
  VRQBarcodeValueTypeCalendarEvent = 11,
  VRQBarcodeValueTypeDriversLicense = 12,
};

enum VRQBarcodeEmailType : int64_t {
  VRQBarcodeEmailTypeUnknown = 0,
  VRQBarcodeEmailTypeWork = 1,
  VRQBarcodeEmailTypeHome = 2,
};

enum VRQBarcodePhoneType : int64_t {
  VRQBarcodePhoneTypeUnknown = 0,
  VRQBarcodePhoneTypeWork = 1,
  VRQBarcodePhoneTypeHome = 2,
  VRQBarcodePhoneTypeFax = 3,
  VRQBarcodePhoneTypeMobile = 4,
};

enum VRQBarcodeWiFiEncryptionType : int64_t {
  VRQBarcodeWiFiEncryptionTypeUnknown = 0,
  VRQBarcodeWiFiEncryptionTypeOpen = 1,
  VRQBarcodeWiFiEncryptionTypeWPA = 2,
  VRQBarcodeWiFiEncryptionTypeWEP = 3,
  VRQBarcodeWiFiEncryptionTypeSAE = 4,
};

enum VRQBarcodeAddressType : int64_t {
  VRQBarcodeAddressTypeUnknown = 0,
  VRQBarcodeAddressTypeWork = 1,
  VRQBarcodeAddressTypeHome = 2,
};

struct VRQPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const VRQPoint&, const VRQPoint&) = default;
};

struct VRQSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const VRQSize&, const VRQSize&) = default;
};

struct VRQRect {
  VRQPoint origin;
  VRQSize size;
  friend bool operator==(const VRQRect&, const VRQRect&) = default;
};

// An instant, in whole seconds since the Unix epoch (UTC).
using VRQDate = std::chrono::sys_seconds;

// An e-mail address with an optional message.
class VRQBarcodeEmail {
 public:
  // Made by the engine adapter only; applications read results.
  static std::shared_ptr<VRQBarcodeEmail> initInternal() {
    return std::shared_ptr<VRQBarcodeEmail>(new VRQBarcodeEmail);
  }

  const std::optional<std::string>& address() const { return address_; }
  void setAddress(std::optional<std::string> value) {
    address_ = std::move(value);
  }
  const std::optional<std::string>& body() const { return body_; }
  void setBody(std::optional<std::string> value) { body_ = std::move(value); }
  const std::optional<std::string>& subject() const { return subject_; }
  void setSubject(std::optional<std::string> value) {
    subject_ = std::move(value);
  }
  VRQBarcodeEmailType type() const { return type_; }
  void setType(VRQBarcodeEmailType value) { type_ = value; }

 private:
  VRQBarcodeEmail() = default;

  std::optional<std::string> address_;
  std::optional<std::string> body_;
  std::optional<std::string> subject_;
  VRQBarcodeEmailType type_ = {};
};

// A phone number.
class VRQBarcodePhone {
 public:
  // Made by the engine adapter only; applications read results.
  static std::shared_ptr<VRQBarcodePhone> initInternal() {
    return std::shared_ptr<VRQBarcodePhone>(new VRQBarcodePhone);
  }

  const std::optional<std::string>& number() const { return number_; }
  void setNumber(std::optional<std::string> value) {
    number_ = std::move(value);
  }
  VRQBarcodePhoneType type() const { return type_; }
  void setType(VRQBarcodePhoneType value) { type_ = value; }

 private:
  VRQBarcodePhone() = default;

  std::optional<std::string> number_;
  VRQBarcodePhoneType type_ = {};
};

// A short message to send.
class VRQBarcodeSMS {
 public:
  // Made by the engine adapter only; applications read results.
  static std::shared_ptr<VRQBarcodeSMS> initInternal() {
    return std::shared_ptr<VRQBarcodeSMS>(new VRQBarcodeSMS);
  }

  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> value) {
    message_ = std::move(value);
  }
  const std::optional<std::string>& phoneNumber() const { return phoneNumber_; }
  void setPhoneNumber(std::optional<std::string> value) {
    phoneNumber_ = std::move(value);
  }

 private:
  VRQBarcodeSMS() = default;

  std::optional<std::string> message_;
  std::optional<std::string> phoneNumber_;
};

// A web address with an optional title.
class VRQBarcodeURLBookmark {
 public:
  // Made by the engine adapter only; applications read results.
  static std::shared_ptr<VRQBarcodeURLBookmark> initInternal() {
    return std::shared_ptr<VRQBarcodeURLBookmark>(new VRQBarcodeURLBookmark);
  }

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> value) { title_ = std::move(value); }
  const std::optional<std::string>& url() const { return url_; }
  void setUrl(std::optional<std::string> value) { url_ = std::move(value); }

 private:
  VRQBarcodeURLBookmark() = default;

  std::optional<std::string> title_;
  std::optional<std::string> url_;
};

// The settings of a wireless network.
class VRQBarcodeWiFi {
 public:
  // Made by the engine adapter only; applications read results.
  static std::shared_ptr<VRQBarcodeWiFi> initInternal() {
    return std::shared_ptr<VRQBarcodeWiFi>(new VRQBarcodeWiFi);
  }

  const std::optional<std::string>& ssid() const { return ssid_; }
  void setSsid(std::optional<std::string> value) { ssid_ = std::move(value); }
  const std::optional<std::string>& password() const { return password_; }
  void setPassword(std::optional<std::string> value) {
    password_ = std::move(value);
  }
  VRQBarcodeWiFiEncryptionType type() const { return type_; }
  void setType(VRQBarcodeWiFiEncryptionType value) { type_ = value; }

 private:
  VRQBarcodeWiFi() = default;

  std::optional<std::string> ssid_;
  std::optional<std::string> password_;
  VRQBarcodeWiFiEncryptionType type_ = {};
};

// A geographic position.
class VRQBarcodeGeoPoint {
 public:
  // Made by the engine adapter only; applications read results.
  static std::shared_ptr<VRQBarcodeGeoPoint> initInternal() {
    return std::shared_ptr<VRQBarcodeGeoPoint>(new VRQBarcodeGeoPoint);
  }

  double latitude() const { return latitude_; }
  void setLatitude(double value) { latitude_ = value; }
  double longitude() const { return longitude_; }
  void setLongitude(double value) { longitude_ = value; }

 private:
  VRQBarcodeGeoPoint() = default;

  double latitude_ = 0;
  double longitude_ = 0;
};

// An event; start and end are instants, empty when the date cannot be formed.
class VRQBarcodeCalendarEvent {
 public:
  // Made by the engine adapter only; applications read results.
  static std::shared_ptr<VRQBarcodeCalendarEvent> initInternal() {
    return std::shared_ptr<VRQBarcodeCalendarEvent>(
        new VRQBarcodeCalendarEvent);
  }

  const std::optional<std::string>& eventDescription() const {
    return eventDescription_;
  }
  void setEventDescription(std::optional<std::string> value) {
    eventDescription_ = std::move(value);
  }
  const std::optional<std::string>& location() const { return location_; }
  void setLocation(std::optional<std::string> value) {
    location_ = std::move(value);
  }
  const std::optional<std::string>& organizer() const { return organizer_; }
  void setOrganizer(std::optional<std::string> value) {
    organizer_ = std::move(value);
  }
  const std::optional<std::string>& status() const { return status_; }
  void setStatus(std::optional<std::string> value) {
    status_ = std::move(value);
  }
  const std::optional<std::string>& summary() const { return summary_; }
  void setSummary(std::optional<std::string> value) {
    summary_ = std::move(value);
  }
  const std::optional<VRQDate>& start() const { return start_; }
  void setStart(std::optional<VRQDate> value) { start_ = std::move(value); }
  const std::optional<VRQDate>& end() const { return end_; }
  void setEnd(std::optional<VRQDate> value) { end_ = std::move(value); }

 private:
  VRQBarcodeCalendarEvent() = default;

  std::optional<std::string> eventDescription_;
  std::optional<std::string> location_;
  std::optional<std::string> organizer_;
  std::optional<std::string> status_;
  std::optional<std::string> summary_;
  std::optional<VRQDate> start_;
  std::optional<VRQDate> end_;
};

// The parts of a person's name.
class VRQBarcodePersonName {
 public:
  // Made by the engine adapter only; applications read results.
  static std::shared_ptr<VRQBarcodePersonName> initInternal() {
    return std::shared_ptr<VRQBarcodePersonName>(new VRQBarcodePersonName);
  }

  const std::optional<std::string>& formattedName() const {
    return formattedName_;
  }
  void setFormattedName(std::optional<std::string> value) {
    formattedName_ = std::move(value);
  }
  const std::optional<std::string>& first() const { return first_; }
  void setFirst(std::optional<std::string> value) { first_ = std::move(value); }
  const std::optional<std::string>& last() const { return last_; }
  void setLast(std::optional<std::string> value) { last_ = std::move(value); }
  const std::optional<std::string>& middle() const { return middle_; }
  void setMiddle(std::optional<std::string> value) {
    middle_ = std::move(value);
  }
  const std::optional<std::string>& prefix() const { return prefix_; }
  void setPrefix(std::optional<std::string> value) {
    prefix_ = std::move(value);
  }
  const std::optional<std::string>& pronunciation() const {
    return pronunciation_;
  }
  void setPronunciation(std::optional<std::string> value) {
    pronunciation_ = std::move(value);
  }
  const std::optional<std::string>& suffix() const { return suffix_; }
  void setSuffix(std::optional<std::string> value) {
    suffix_ = std::move(value);
  }

 private:
  VRQBarcodePersonName() = default;

  std::optional<std::string> formattedName_;
  std::optional<std::string> first_;
  std::optional<std::string> last_;
  std::optional<std::string> middle_;
  std::optional<std::string> prefix_;
  std::optional<std::string> pronunciation_;
  std::optional<std::string> suffix_;
};

// A postal address.
class VRQBarcodeAddress {
 public:
  // Made by the engine adapter only; applications read results.
  static std::shared_ptr<VRQBarcodeAddress> initInternal() {
    return std::shared_ptr<VRQBarcodeAddress>(new VRQBarcodeAddress);
  }

  const std::vector<std::string>& addressLines() const { return addressLines_; }
  void setAddressLines(std::vector<std::string> value) {
    addressLines_ = std::move(value);
  }
  VRQBarcodeAddressType type() const { return type_; }
  void setType(VRQBarcodeAddressType value) { type_ = value; }

 private:
  VRQBarcodeAddress() = default;

  std::vector<std::string> addressLines_;
  VRQBarcodeAddressType type_ = {};
};

// A contact card.
class VRQBarcodeContactInfo {
 public:
  // Made by the engine adapter only; applications read results.
  static std::shared_ptr<VRQBarcodeContactInfo> initInternal() {
    return std::shared_ptr<VRQBarcodeContactInfo>(new VRQBarcodeContactInfo);
  }

  const std::vector<std::shared_ptr<VRQBarcodeAddress>>& addresses() const {
    return addresses_;
  }
  void setAddresses(std::vector<std::shared_ptr<VRQBarcodeAddress>> value) {
    addresses_ = std::move(value);
  }
  const std::vector<std::shared_ptr<VRQBarcodeEmail>>& emails() const {
    return emails_;
  }
  void setEmails(std::vector<std::shared_ptr<VRQBarcodeEmail>> value) {
    emails_ = std::move(value);
  }
  const std::shared_ptr<VRQBarcodePersonName>& name() const { return name_; }
  void setName(std::shared_ptr<VRQBarcodePersonName> value) {
    name_ = std::move(value);
  }
  const std::vector<std::shared_ptr<VRQBarcodePhone>>& phones() const {
    return phones_;
  }
  void setPhones(std::vector<std::shared_ptr<VRQBarcodePhone>> value) {
    phones_ = std::move(value);
  }
  const std::vector<std::string>& urls() const { return urls_; }
  void setUrls(std::vector<std::string> value) { urls_ = std::move(value); }
  const std::optional<std::string>& jobTitle() const { return jobTitle_; }
  void setJobTitle(std::optional<std::string> value) {
    jobTitle_ = std::move(value);
  }
  const std::optional<std::string>& organization() const {
    return organization_;
  }
  void setOrganization(std::optional<std::string> value) {
    organization_ = std::move(value);
  }

 private:
  VRQBarcodeContactInfo() = default;

  std::vector<std::shared_ptr<VRQBarcodeAddress>> addresses_;
  std::vector<std::shared_ptr<VRQBarcodeEmail>> emails_;
  std::shared_ptr<VRQBarcodePersonName> name_;
  std::vector<std::shared_ptr<VRQBarcodePhone>> phones_;
  std::vector<std::string> urls_;
  std::optional<std::string> jobTitle_;
  std::optional<std::string> organization_;
};

// The data elements of a driver's licence or identity card, as texts exactly as
// the barcode holds them (dates included).
class VRQBarcodeDriverLicense {
 public:
  // Made by the engine adapter only; applications read results.
  static std::shared_ptr<VRQBarcodeDriverLicense> initInternal() {
    return std::shared_ptr<VRQBarcodeDriverLicense>(
        new VRQBarcodeDriverLicense);
  }

  const std::optional<std::string>& firstName() const { return firstName_; }
  void setFirstName(std::optional<std::string> value) {
    firstName_ = std::move(value);
  }
  const std::optional<std::string>& middleName() const { return middleName_; }
  void setMiddleName(std::optional<std::string> value) {
    middleName_ = std::move(value);
  }
  const std::optional<std::string>& lastName() const { return lastName_; }
  void setLastName(std::optional<std::string> value) {
    lastName_ = std::move(value);
  }
  const std::optional<std::string>& gender() const { return gender_; }
  void setGender(std::optional<std::string> value) {
    gender_ = std::move(value);
  }
  const std::optional<std::string>& addressCity() const { return addressCity_; }
  void setAddressCity(std::optional<std::string> value) {
    addressCity_ = std::move(value);
  }
  const std::optional<std::string>& addressState() const {
    return addressState_;
  }
  void setAddressState(std::optional<std::string> value) {
    addressState_ = std::move(value);
  }
  const std::optional<std::string>& addressStreet() const {
    return addressStreet_;
  }
  void setAddressStreet(std::optional<std::string> value) {
    addressStreet_ = std::move(value);
  }
  const std::optional<std::string>& addressZip() const { return addressZip_; }
  void setAddressZip(std::optional<std::string> value) {
    addressZip_ = std::move(value);
  }
  const std::optional<std::string>& birthDate() const { return birthDate_; }
  void setBirthDate(std::optional<std::string> value) {
    birthDate_ = std::move(value);
  }
  const std::optional<std::string>& documentType() const {
    return documentType_;
  }
  void setDocumentType(std::optional<std::string> value) {
    documentType_ = std::move(value);
  }
  const std::optional<std::string>& licenseNumber() const {
    return licenseNumber_;
  }
  void setLicenseNumber(std::optional<std::string> value) {
    licenseNumber_ = std::move(value);
  }
  const std::optional<std::string>& expiryDate() const { return expiryDate_; }
  void setExpiryDate(std::optional<std::string> value) {
    expiryDate_ = std::move(value);
  }
  const std::optional<std::string>& issuingDate() const { return issuingDate_; }
  void setIssuingDate(std::optional<std::string> value) {
    issuingDate_ = std::move(value);
  }
  const std::optional<std::string>& issuingCountry() const {
    return issuingCountry_;
  }
  void setIssuingCountry(std::optional<std::string> value) {
    issuingCountry_ = std::move(value);
  }

 private:
  VRQBarcodeDriverLicense() = default;

  std::optional<std::string> firstName_;
  std::optional<std::string> middleName_;
  std::optional<std::string> lastName_;
  std::optional<std::string> gender_;
  std::optional<std::string> addressCity_;
  std::optional<std::string> addressState_;
  std::optional<std::string> addressStreet_;
  std::optional<std::string> addressZip_;
  std::optional<std::string> birthDate_;
  std::optional<std::string> documentType_;
  std::optional<std::string> licenseNumber_;
  std::optional<std::string> expiryDate_;
  std::optional<std::string> issuingDate_;
  std::optional<std::string> issuingCountry_;
};

// One barcode found in a scan. At most one payload is set: the one its value
// type names.
class VRQBarcode {
 public:
  // Made by the engine adapter only; applications read results.
  static std::shared_ptr<VRQBarcode> initInternal() {
    return std::shared_ptr<VRQBarcode>(new VRQBarcode);
  }

  // rawData: the barcode's bytes exactly as decoded, always present (empty
  // when the symbol held none). rawValue: the same bytes as text, present
  // only when they are non-empty, valid UTF-8 without a zero byte; binary
  // content is in rawData alone. displayValue: the text to show a person
  // (for a URL, a contact or a product code the parser's reading; often
  // equal to rawValue), absent when empty.
  const std::optional<std::string>& rawValue() const { return rawValue_; }
  void setRawValue(std::optional<std::string> value) {
    rawValue_ = std::move(value);
  }
  const std::optional<std::vector<uint8_t>>& rawData() const {
    return rawData_;
  }
  void setRawData(std::optional<std::vector<uint8_t>> value) {
    rawData_ = std::move(value);
  }
  const std::optional<std::string>& displayValue() const {
    return displayValue_;
  }
  void setDisplayValue(std::optional<std::string> value) {
    displayValue_ = std::move(value);
  }
  VRQBarcodeFormat format() const { return format_; }
  void setFormat(VRQBarcodeFormat value) { format_ = value; }
  // The four corners in pixels of the scanned image, whole numbers, ordered
  // top-left, top-right, bottom-right, bottom-left as seen on the image
  // (y grows downwards), whatever the symbol's rotation.
  const std::vector<VRQPoint>& cornerPoints() const { return cornerPoints_; }
  void setCornerPoints(std::vector<VRQPoint> value) {
    cornerPoints_ = std::move(value);
  }
  VRQBarcodeValueType valueType() const { return valueType_; }
  void setValueType(VRQBarcodeValueType value) { valueType_ = value; }
  const std::shared_ptr<VRQBarcodeEmail>& email() const { return email_; }
  void setEmail(std::shared_ptr<VRQBarcodeEmail> value) {
    email_ = std::move(value);
  }
  const std::shared_ptr<VRQBarcodePhone>& phone() const { return phone_; }
  void setPhone(std::shared_ptr<VRQBarcodePhone> value) {
    phone_ = std::move(value);
  }
  const std::shared_ptr<VRQBarcodeSMS>& sms() const { return sms_; }
  void setSms(std::shared_ptr<VRQBarcodeSMS> value) { sms_ = std::move(value); }
  const std::shared_ptr<VRQBarcodeURLBookmark>& URL() const { return URL_; }
  void setURL(std::shared_ptr<VRQBarcodeURLBookmark> value) {
    URL_ = std::move(value);
  }
  const std::shared_ptr<VRQBarcodeWiFi>& wifi() const { return wifi_; }
  void setWifi(std::shared_ptr<VRQBarcodeWiFi> value) {
    wifi_ = std::move(value);
  }
  const std::shared_ptr<VRQBarcodeGeoPoint>& geoPoint() const {
    return geoPoint_;
  }
  void setGeoPoint(std::shared_ptr<VRQBarcodeGeoPoint> value) {
    geoPoint_ = std::move(value);
  }
  const std::shared_ptr<VRQBarcodeContactInfo>& contactInfo() const {
    return contactInfo_;
  }
  void setContactInfo(std::shared_ptr<VRQBarcodeContactInfo> value) {
    contactInfo_ = std::move(value);
  }
  const std::shared_ptr<VRQBarcodeCalendarEvent>& calendarEvent() const {
    return calendarEvent_;
  }
  void setCalendarEvent(std::shared_ptr<VRQBarcodeCalendarEvent> value) {
    calendarEvent_ = std::move(value);
  }
  const std::shared_ptr<VRQBarcodeDriverLicense>& driverLicense() const {
    return driverLicense_;
  }
  void setDriverLicense(std::shared_ptr<VRQBarcodeDriverLicense> value) {
    driverLicense_ = std::move(value);
  }
  VRQRect frame() const { return frame_; }
  void setFrame(VRQRect value) { frame_ = value; }

  // Analytics codes of `format` and `valueType`; 0 for a value that the
  // class's maps do not list.
  int32_t formatProto() const;
  int32_t valueTypeProto() const;
  static const std::map<int64_t, int32_t>& barcodeFormatMap();
  static const std::map<int64_t, int32_t>& barcodeValueTypeMap();

 private:
  VRQBarcode() = default;

  std::optional<std::string> rawValue_;
  std::optional<std::vector<uint8_t>> rawData_;
  std::optional<std::string> displayValue_;
  VRQBarcodeFormat format_ = {};
  std::vector<VRQPoint> cornerPoints_;
  VRQBarcodeValueType valueType_ = {};
  std::shared_ptr<VRQBarcodeEmail> email_;
  std::shared_ptr<VRQBarcodePhone> phone_;
  std::shared_ptr<VRQBarcodeSMS> sms_;
  std::shared_ptr<VRQBarcodeURLBookmark> URL_;
  std::shared_ptr<VRQBarcodeWiFi> wifi_;
  std::shared_ptr<VRQBarcodeGeoPoint> geoPoint_;
  std::shared_ptr<VRQBarcodeContactInfo> contactInfo_;
  std::shared_ptr<VRQBarcodeCalendarEvent> calendarEvent_;
  std::shared_ptr<VRQBarcodeDriverLicense> driverLicense_;
  VRQRect frame_ = {};
};
#endif  // API_VRQ_BARCODE_H_
