// The mapping of one result message to a VRQBarcode.
#include <algorithm>
#include <cstring>
#include <limits>

#include "api/vrq_vision_pelindor_v3_engine.h"
#include "pelindor/mobile/common/encodings.h"

// Gives no value for empty input and for text that is not valid UTF-8. The emptiness check looks
// at all the bytes, before the cut at the first zero byte, so "\0x" yields an engaged empty string
// rather than no value. Callers that care about the lost tail have to compare the result with
// their input themselves.
std::optional<std::string> VRQVisionPelindorV3Engine::stringWithStdString(
    const std::string& bytes) {
  if (bytes.empty()) return std::nullopt;
  // The text ends at the first zero byte, as for a C string.
  const std::string text(bytes.c_str(), std::strlen(bytes.c_str()));
  // The check covers the cut text only, so malformed bytes after the first zero byte do not cause
  // a rejection.
  if (!pelindor::Encodings::IsValidUtf8(text)) return std::nullopt;
  return text;
}

// Takes a plain int rather than the enumeration, so a negative or unlisted number is accepted and
// comes back as the unknown format.
VRQBarcodeFormat VRQVisionPelindorV3Engine::formatFromPelindorFormat(
    int format) {
  switch (format) {
    case lumora_vision_pelindor::CODE_128:
      return VRQBarcodeFormatCode128;
    case lumora_vision_pelindor::CODE_39:
      return VRQBarcodeFormatCode39;
    case lumora_vision_pelindor::CODE_93:
      return VRQBarcodeFormatCode93;
    case lumora_vision_pelindor::CODABAR:
      return VRQBarcodeFormatCodaBar;
    case lumora_vision_pelindor::DATA_MATRIX:
      return VRQBarcodeFormatDataMatrix;
    case lumora_vision_pelindor::EAN_13:
      return VRQBarcodeFormatEAN13;
    case lumora_vision_pelindor::EAN_8:
      return VRQBarcodeFormatEAN8;
    case lumora_vision_pelindor::ITF:
      return VRQBarcodeFormatITF;
    case lumora_vision_pelindor::QR_CODE:
      return VRQBarcodeFormatQRCode;
    case lumora_vision_pelindor::UPC_A:
      return VRQBarcodeFormatUPCA;
    case lumora_vision_pelindor::UPC_E:
      return VRQBarcodeFormatUPCE;
    case lumora_vision_pelindor::PDF417:
      return VRQBarcodeFormatPDF417;
    case lumora_vision_pelindor::AZTEC:
      return VRQBarcodeFormatAztec;
    // DATABAR and DOVRA_CODE have no public format.
    default:
      return VRQBarcodeFormatUnknown;
  }
}

// Converts the type only and loses a distinction: a boarding pass and plain text give the same
// result. Code that must tell them apart has to read the message's own value format.
VRQBarcodeValueType VRQVisionPelindorV3Engine::valueTypeFromPelindorValueFormat(
    int valueFormat) {
  switch (valueFormat) {
    case lumora_vision_pelindor::CONTACT_INFO:
      return VRQBarcodeValueTypeContactInfo;
    case lumora_vision_pelindor::EMAIL:
      return VRQBarcodeValueTypeEmail;
    case lumora_vision_pelindor::ISBN:
      return VRQBarcodeValueTypeISBN;
    case lumora_vision_pelindor::PHONE:
      return VRQBarcodeValueTypePhone;
    case lumora_vision_pelindor::PRODUCT:
      return VRQBarcodeValueTypeProduct;
    case lumora_vision_pelindor::SMS:
      return VRQBarcodeValueTypeSMS;
    case lumora_vision_pelindor::TEXT:
      return VRQBarcodeValueTypeText;
    case lumora_vision_pelindor::URL:
      return VRQBarcodeValueTypeURL;
    case lumora_vision_pelindor::WIFI:
      return VRQBarcodeValueTypeWiFi;
    case lumora_vision_pelindor::GEO:
      return VRQBarcodeValueTypeGeographicCoordinates;
    case lumora_vision_pelindor::CALENDAR_EVENT:
      return VRQBarcodeValueTypeCalendarEvent;
    case lumora_vision_pelindor::DRIVER_LICENSE:
      return VRQBarcodeValueTypeDriversLicense;
    // A boarding pass reaches applications as its text.
    case lumora_vision_pelindor::BOARDING_PASS:
      return VRQBarcodeValueTypeText;
    default:
      return VRQBarcodeValueTypeUnknown;
  }
}

std::shared_ptr<VRQBarcode>
VRQVisionPelindorV3Engine::barcodeFromPelindorBarcode(
    const lumora_vision_pelindor::Barcode& message) {
  auto barcode = VRQBarcode::initInternal();
  const std::string& raw = message.raw_bytes();
  // Set even when the message has no bytes, which leaves an engaged but empty vector, while the
  // raw value below is then absent.
  barcode->setRawData(std::vector<uint8_t>(raw.begin(), raw.end()));
  // The raw value is the bytes as text only when the text is all of them.
  std::optional<std::string> rawValue = stringWithStdString(raw);
  // For the four bytes "ab\0c" the text is "ab", which differs from the input, so the raw value is
  // dropped and only the raw data keeps the content. The display value gets no such check and
  // stays cut.
  if (rawValue.has_value() && *rawValue != raw) rawValue.reset();
  barcode->setRawValue(std::move(rawValue));
  barcode->setFormat(formatFromPelindorFormat(message.format()));
  barcode->setDisplayValue(stringWithStdString(message.display_value()));

  std::vector<VRQPoint> corners;
  corners.reserve(message.corner_point_size());
  // The limits start inverted so that the first corner replaces all four. The maxima need
  // lowest(), since min() is the smallest positive double and would win over negative coordinates.
  double minX = std::numeric_limits<double>::max();
  double minY = std::numeric_limits<double>::max();
  double maxX = std::numeric_limits<double>::lowest();
  double maxY = std::numeric_limits<double>::lowest();
  for (const lumora_vision_pelindor::Point& point : message.corner_point()) {
    const VRQPoint corner{static_cast<double>(point.x()),
                          static_cast<double>(point.y())};
    corners.push_back(corner);
    minX = std::min(minX, corner.x);
    maxX = std::max(maxX, corner.x);
    minY = std::min(minY, corner.y);
    maxY = std::max(maxY, corner.y);
  }
  // A message without corners gets an empty frame at the origin.
  if (!corners.empty()) {
    // Corners (30,5), (2,40), (-7,9) and (12,-3) give the origin (-7,-3) and the size 37 by 43.
    // With no corners the inverted limits would produce a meaningless size, hence the condition.
    barcode->setFrame(VRQRect{{minX, minY}, {maxX - minX, maxY - minY}});
  }
  // Has to come after the frame is set, because the move gives up the vector that the emptiness
  // test reads.
  barcode->setCornerPoints(std::move(corners));
  barcode->setValueType(
      valueTypeFromPelindorValueFormat(message.value_format()));

  // Picks the payload by the message's value format, not by which parts the message contains. Each
  // converter receives the whole message, and at most one payload is set.
  switch (message.value_format()) {
    case lumora_vision_pelindor::CONTACT_INFO:
      barcode->setContactInfo(contactInfoFromBarcode(message));
      break;
    case lumora_vision_pelindor::EMAIL:
      barcode->setEmail(emailFromBarcode(message));
      break;
    case lumora_vision_pelindor::PHONE:
      barcode->setPhone(phoneFromBarcode(message));
      break;
    case lumora_vision_pelindor::SMS:
      barcode->setSms(SMSFromBarcode(message));
      break;
    case lumora_vision_pelindor::URL:
      barcode->setURL(bookmarkFromBarcode(message));
      break;
    case lumora_vision_pelindor::WIFI:
      barcode->setWifi(WifiFromBarcode(message));
      break;
    case lumora_vision_pelindor::GEO:
      barcode->setGeoPoint(geoPointFromBarcode(message));
      break;
    case lumora_vision_pelindor::CALENDAR_EVENT:
      barcode->setCalendarEvent(calendarEventFromBarcode(message));
      break;
    case lumora_vision_pelindor::DRIVER_LICENSE:
      barcode->setDriverLicense(driverLicenseFromBarcode(message));
      break;
    // ISBN, product, text, boarding pass and unknown values carry no structured payload, so their
    // payload properties stay unset.
    default:
      break;
  }
  return barcode;
}
