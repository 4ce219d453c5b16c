#include "cli/barcode_json.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>

#include "cli/json_text.h"
#include "pelindor/mobile/common/encodings.h"

namespace scan_tool {
namespace {

constexpr FormatName kFormatNames[] = {
    {"CODE_128", VRQBarcodeFormatCode128}, {"CODE_39", VRQBarcodeFormatCode39},
    {"CODE_93", VRQBarcodeFormatCode93},   {"CODABAR", VRQBarcodeFormatCodaBar},
    {"DATA_MATRIX", VRQBarcodeFormatDataMatrix}, {"EAN_13", VRQBarcodeFormatEAN13},
    {"EAN_8", VRQBarcodeFormatEAN8},       {"ITF", VRQBarcodeFormatITF},
    {"QR_CODE", VRQBarcodeFormatQRCode},   {"UPC_A", VRQBarcodeFormatUPCA},
    {"UPC_E", VRQBarcodeFormatUPCE},       {"PDF417", VRQBarcodeFormatPDF417},
    {"AZTEC", VRQBarcodeFormatAztec},
};

const char* kValueTypeNames[] = {
    "UNKNOWN", "CONTACT_INFO", "EMAIL", "ISBN",     "PHONE", "PRODUCT",        "SMS",
    "TEXT",    "URL",          "WIFI",  "GEO",      "CALENDAR_EVENT", "DRIVERS_LICENSE",
};

std::string Corners(const VRQBarcode& barcode) {
  std::ostringstream out;
  out << "[";
  bool first = true;
  for (const VRQPoint& point : barcode.cornerPoints()) {
    if (!first) out << ", ";
    first = false;
    out << "[" << point.x << ", " << point.y << "]";
  }
  out << "]";
  return out.str();
}

}  // namespace

std::span<const FormatName> FormatNames() { return kFormatNames; }

std::string FormatText(VRQBarcodeFormat format) {
  for (const FormatName& entry : kFormatNames) {
    if (entry.format == format) return entry.name;
  }
  return "UNKNOWN";
}

std::string ValueTypeText(VRQBarcodeValueType type) {
  const auto index = static_cast<size_t>(type);
  if (index < std::size(kValueTypeNames)) return kValueTypeNames[index];
  return "UNKNOWN";
}

std::optional<std::string> DecodedText(const VRQBarcode& barcode) {
  if (barcode.rawValue() && !barcode.rawValue()->empty()) return barcode.rawValue();
  const std::optional<std::string>& display = barcode.displayValue();
  // The display value stops at the first zero byte. Binary data has no text
  // but its own bytes (each part that is not UTF-8 shown as U+FFFD); when the
  // display is the start of that, all of it is the text.
  if (barcode.valueType() == VRQBarcodeValueTypeText && barcode.rawData() &&
      std::find(barcode.rawData()->begin(), barcode.rawData()->end(), 0) !=
          barcode.rawData()->end()) {
    const std::string bytes(barcode.rawData()->begin(), barcode.rawData()->end());
    std::string own_text = pelindor::Encodings::CoerceUtf8(bytes);
    if (own_text.starts_with(display.value_or(""))) return own_text;
  }
  return display;
}

std::string RawHex(const VRQBarcode& barcode) {
  std::string hex;
  if (!barcode.rawData()) return hex;
  for (uint8_t byte : *barcode.rawData()) {
    char digits[3];
    std::snprintf(digits, sizeof(digits), "%02x", byte);
    hex += digits;
  }
  return hex;
}

std::string BarcodeJson(const std::string& file, const VRQBarcode& barcode) {
  const std::optional<std::string> text = DecodedText(barcode);
  return "{\"file\": " + JsonString(file) +
         ", \"format\": " + JsonString(FormatText(barcode.format())) +
         ", \"value_type\": " + JsonString(ValueTypeText(barcode.valueType())) +
         ", \"text\": " + (text ? JsonText(*text) : "null") +
         ", \"raw_hex\": \"" + RawHex(barcode) + "\"" +
         ", \"display\": " + JsonText(barcode.displayValue().value_or("")) +
         ", \"corners\": " + Corners(barcode) + "}";
}

}  // namespace scan_tool
