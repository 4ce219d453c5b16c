/*
 * Turns one barcode into a single-line JSON object and supplies the names and text used in it.
 * BarcodeJson gathers the pieces: names looked up in two constant tables, hex digits built from
 * the raw bytes, and the text DecodedText chooses among the raw value, the display value and the
 * raw bytes. Escaping is left to JsonString and JsonText. The functions keep no state between
 * calls.
 */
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

// ValueTypeText indexes this table with the enum's numeric value, so the order must follow the
// enum: value 8 prints URL.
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

// Control characters that text does not hold but binary data does: C0
// controls other than tab, line feed, carriage return, end of transmission
// and the four separators that structured formats (GS1, ISO/IEC 15434)
// use, and the C1 controls U+0080 .. U+009F.
bool HoldsDataControls(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != 0x04 && (c < 0x1C || c > 0x1F)) {
      return true;
    }
    // In UTF-8 the C1 controls are 0xC2 followed by 0x80 .. 0x9F, so C2 82 counts as data while C3
    // A9 does not. A trailing 0xC2 has no next byte to test.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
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
  // A negative value converts to a very large size_t, so the single upper bound below covers both
  // ends.
  const auto index = static_cast<size_t>(type);
  if (index < std::size(kValueTypeNames)) return kValueTypeNames[index];
  return "UNKNOWN";
}

std::optional<std::string> DecodedText(const VRQBarcode& barcode) {
  // An empty raw value counts as missing and falls through to the display value or the raw bytes.
  if (barcode.rawValue() && !barcode.rawValue()->empty()) return barcode.rawValue();
  const std::optional<std::string>& display = barcode.displayValue();
  if (barcode.valueType() == VRQBarcodeValueTypeText && barcode.rawData() &&
      !barcode.rawData()->empty() && (!display || HoldsDataControls(*display))) {
    const std::string bytes(barcode.rawData()->begin(), barcode.rawData()->end());
    return pelindor::Encodings::CoerceUtf8(bytes);
  }
  return display;
}

std::string RawHex(const VRQBarcode& barcode) {
  std::string hex;
  if (!barcode.rawData()) return hex;
  for (uint8_t byte : *barcode.rawData()) {
    // Two digits and the terminating zero that snprintf writes.
    char digits[3];
    std::snprintf(digits, sizeof(digits), "%02x", byte);
    hex += digits;
  }
  return hex;
}

std::string BarcodeJson(const std::string& file, const VRQBarcode& barcode) {
  const std::optional<std::string> text = DecodedText(barcode);
  // A barcode without text gives null, but one without a display value gives an empty string. The
  // hex needs no escaping, so it is quoted directly.
  return "{\"file\": " + JsonString(file) +
         ", \"format\": " + JsonString(FormatText(barcode.format())) +
         ", \"value_type\": " + JsonString(ValueTypeText(barcode.valueType())) +
         ", \"text\": " + (text ? JsonText(*text) : "null") +
         ", \"raw_hex\": \"" + RawHex(barcode) + "\"" +
         ", \"display\": " + JsonText(barcode.displayValue().value_or("")) +
         ", \"corners\": " + Corners(barcode) + "}";
}

}  // namespace scan_tool
