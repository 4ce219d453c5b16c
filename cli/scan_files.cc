#include "cli/scan_files.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"
#include "api/vrq_barcode.h"
#include "api/vrq_barcode_scanner.h"
#include "api/vrq_barcode_scanner_options.h"
#include "cli/json_text.h"
#include "platform/image_file.h"
#include "platform/vision_image.h"

namespace scan_tool {
namespace {

struct FormatName {
  const char* name;
  VRQBarcodeFormat format;
};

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

// Letters and digits only, upper case: "qr-code", "QR_CODE" and "qrcode"
// name the same format.
std::string Canonical(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (absl::ascii_isalnum(static_cast<unsigned char>(c))) {
      out += absl::ascii_toupper(static_cast<unsigned char>(c));
    }
  }
  return out;
}

}  // namespace

std::optional<int64_t> ParseFormats(std::string_view list) {
  int64_t mask = 0;
  for (absl::string_view piece :
       absl::StrSplit(absl::string_view(list.data(), list.size()), ',', absl::SkipWhitespace())) {
    const std::string_view item(piece.data(), piece.size());
    const std::string wanted = Canonical(item);
    if (wanted == "ALL") {
      mask |= VRQBarcodeFormatAll;
      continue;
    }
    bool known = false;
    for (const FormatName& entry : kFormatNames) {
      if (Canonical(entry.name) == wanted) {
        mask |= entry.format;
        known = true;
      }
    }
    if (!known) {
      std::cerr << "scan: unknown format \"" << item << "\"; known formats: ";
      for (const FormatName& entry : kFormatNames) std::cerr << entry.name << " ";
      std::cerr << "ALL\n";
      return std::nullopt;
    }
  }
  return mask;
}

namespace {

// The raw value as text, or its bytes when the text is not valid UTF-8.
std::string RawText(const VRQBarcode& barcode) {
  if (barcode.rawValue() && !barcode.rawValue()->empty()) return *barcode.rawValue();
  if (barcode.rawData()) {
    return std::string(barcode.rawData()->begin(), barcode.rawData()->end());
  }
  return "";
}

std::string Corners(const VRQBarcode& barcode, bool json) {
  std::ostringstream out;
  out << (json ? "[" : "");
  bool first = true;
  for (const VRQPoint& point : barcode.cornerPoints()) {
    if (!first) out << (json ? ", " : " ");
    first = false;
    if (json) {
      out << "[" << point.x << ", " << point.y << "]";
    } else {
      out << "(" << point.x << "," << point.y << ")";
    }
  }
  out << (json ? "]" : "");
  return out.str();
}

void PrintBarcode(const std::string& file, const VRQBarcode& barcode, bool json) {
  const std::string display = barcode.displayValue().value_or("");
  if (json) {
    std::printf("{\"file\": %s, \"format\": %s, \"value_type\": %s, \"text\": %s, "
                "\"display\": %s, \"corners\": %s}\n",
                JsonString(file).c_str(), JsonString(FormatText(barcode.format())).c_str(),
                JsonString(ValueTypeText(barcode.valueType())).c_str(),
                JsonString(RawText(barcode)).c_str(), JsonString(display).c_str(),
                Corners(barcode, true).c_str());
  } else {
    std::printf("%s: %s %s display=%s raw=%s corners=%s\n", file.c_str(),
                FormatText(barcode.format()).c_str(),
                ValueTypeText(barcode.valueType()).c_str(), JsonString(display).c_str(),
                JsonString(RawText(barcode)).c_str(), Corners(barcode, false).c_str());
  }
}

}  // namespace

bool ScanFiles(const std::vector<std::string>& files, int64_t formats, bool json) {
  auto options = std::make_shared<VRQBarcodeScannerOptions>(formats);
  std::shared_ptr<VRQBarcodeScanner> scanner =
      VRQBarcodeScanner::initWithOptions(options, nullptr);
  bool all_ok = true;
  for (const std::string& file : files) {
    absl::StatusOr<platform::GrayImage> gray = platform::ReadGrayImage(file);
    if (!gray.ok()) {
      std::fprintf(stderr, "scan: %s\n", std::string(gray.status().message()).c_str());
      all_ok = false;
      continue;
    }
    const int width = gray->width;
    const int height = gray->height;
    auto image = std::make_shared<VRQVisionImage>(std::make_shared<VRQStillImage>(
        width, height, 1, std::move(gray->pixels), VRQColorModel::kMonochrome));

    const auto start = std::chrono::steady_clock::now();
    std::optional<VRQError> error;
    std::optional<VRQBarcodes> barcodes = scanner->resultsInImage(image, &error);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    if (error) {
      std::fprintf(stderr, "scan: %s: %s\n", file.c_str(),
                   error->localizedDescription().c_str());
      all_ok = false;
    }
    if (barcodes) {
      for (const std::shared_ptr<VRQBarcode>& barcode : *barcodes) {
        if (barcode != nullptr) PrintBarcode(file, *barcode, json);
      }
    }
    if (json) {
      std::printf("{\"file\": %s, \"done\": true, \"ms\": %.3f}\n", JsonString(file).c_str(),
                  ms);
    } else if (!barcodes || barcodes->empty()) {
      std::printf("%s: no barcode found\n", file.c_str());
    }
    std::fflush(stdout);
  }
  return all_ok;
}

}  // namespace scan_tool
