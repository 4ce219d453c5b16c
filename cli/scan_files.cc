/*
 * Parses the format list and runs the scan over image files. ScanFiles creates one scanner for the
 * whole list, then reads, scans and prints file by file, sending results to stdout and problems to
 * stderr. A failing file clears the overall result but does not stop the ones after it.
 * PrintBarcode writes either the JSON line or a plain line built from the same helpers.
 */
#include "cli/scan_files.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"
#include "api/vrq_barcode.h"
#include "api/vrq_barcode_scanner.h"
#include "api/vrq_barcode_scanner_options.h"
#include "cli/barcode_json.h"
#include "cli/json_text.h"
#include "platform/image_file.h"
#include "platform/vision_image.h"

namespace scan_tool {
namespace {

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
  // A list with no names leaves the mask 0, which ScanFiles takes as all formats.
  int64_t mask = 0;
  // Empty and blank pieces are skipped, so "qr_code,,ean_8" names two formats.
  for (absl::string_view piece :
       absl::StrSplit(absl::string_view(list.data(), list.size()), ',', absl::SkipWhitespace())) {
    const std::string_view item(piece.data(), piece.size());
    // Both sides of the comparison go through Canonical: "EAN-13" and the table's "EAN_13" both
    // become "EAN13".
    const std::string wanted = Canonical(item);
    if (wanted == "ALL") {
      mask |= VRQBarcodeFormatAll;
      continue;
    }
    bool known = false;
    for (const FormatName& entry : FormatNames()) {
      if (Canonical(entry.name) == wanted) {
        mask |= entry.format;
        known = true;
      }
    }
    if (!known) {
      std::cerr << "scan: unknown format \"" << item << "\"; known formats: ";
      for (const FormatName& entry : FormatNames()) std::cerr << entry.name << " ";
      std::cerr << "ALL\n";
      return std::nullopt;
    }
  }
  return mask;
}

namespace {

void PrintBarcode(const std::string& file, const VRQBarcode& barcode, bool json) {
  if (json) {
    std::printf("%s\n", BarcodeJson(file, barcode).c_str());
    return;
  }
  std::string corners;
  for (const VRQPoint& point : barcode.cornerPoints()) {
    // The cast drops the fraction, so x = 12.9 prints as 12; the JSON form keeps it.
    corners += (corners.empty() ? "(" : " (") + std::to_string(static_cast<int>(point.x)) +
               "," + std::to_string(static_cast<int>(point.y)) + ")";
  }
  const std::optional<std::string> text = DecodedText(barcode);
  std::printf("%s: %s %s display=%s text=%s raw_hex=%s corners=%s\n", file.c_str(),
              FormatText(barcode.format()).c_str(), ValueTypeText(barcode.valueType()).c_str(),
              JsonText(barcode.displayValue().value_or("")).c_str(),
              text ? JsonText(*text).c_str() : "null", RawHex(barcode).c_str(), corners.c_str());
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
      // An unreadable file gets no "done" line, only the message on stderr.
      continue;
    }
    // The size is copied out before the pixels are moved into the image.
    const int width = gray->width;
    const int height = gray->height;
    auto image = std::make_shared<VRQVisionImage>(std::make_shared<VRQStillImage>(
        width, height, 1, std::move(gray->pixels), VRQColorModel::kMonochrome));

    // The clock starts after the file is read and the image object built, so only the scanner call
    // is timed.
    const auto start = std::chrono::steady_clock::now();
    std::optional<VRQError> error;
    std::optional<VRQBarcodes> barcodes = scanner->resultsInImage(image, &error);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    // An error does not end the iteration: barcodes returned with it are still printed, and so is
    // the "done" line in JSON mode.
    if (error) {
      std::fprintf(stderr, "scan: %s: %s\n", file.c_str(),
                   error->localizedDescription().c_str());
      all_ok = false;
    }
    if (barcodes) {
      for (const std::shared_ptr<VRQBarcode>& barcode : *barcodes) {
        // JsonText and JsonString escape line feeds, so each JSON object stays on one line.
        if (barcode != nullptr) PrintBarcode(file, *barcode, json);
      }
    }
    if (json) {
      std::printf("{\"file\": %s, \"done\": true, \"ms\": %.3f}\n", JsonString(file).c_str(),
                  ms);
    } else if (!barcodes || barcodes->empty()) {
      std::printf("%s: no barcode found\n", file.c_str());
    }
    // Flushing per image lets a program reading through a pipe see each result before the next
    // scan begins.
    std::fflush(stdout);
  }
  return all_ok;
}

}  // namespace scan_tool
