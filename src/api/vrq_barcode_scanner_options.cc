/*
 * Turns a format mask into the list of analytics codes for its formats. The constructor builds
 * that list once, after the mask is set, and keeps it for the scanner's events.
 */
#include "api/vrq_barcode_scanner_options.h"

VRQBarcodeScannerOptions::VRQBarcodeScannerOptions()
    : VRQBarcodeScannerOptions(VRQBarcodeFormatAll) {}

VRQBarcodeScannerOptions::VRQBarcodeScannerOptions(int64_t formats)
    : formats_(formats) {
  auto options = std::make_shared<VRQBarcodeInitializationOptions>();
  options->formatArray = formatArray();
  barcodeInitializationOptions_ = std::move(options);
}

std::vector<int32_t> VRQBarcodeScannerOptions::formatArray() const {
  std::vector<int32_t> codes;
  for (const auto& [bit, code] : barcodeFormatMap()) {
    // A bit passes when the mask contains it: 0x101 gives codes 1 and 9.
    if (formats_ == VRQBarcodeFormatAll || (bit & ~formats_) == 0) {
      codes.push_back(code);
    }
  }
  return codes;
}

const std::map<int64_t, int32_t>& VRQBarcodeScannerOptions::barcodeFormatMap() {
  // Never freed, so the returned reference stays valid until the program ends.
  static const auto* map = new std::map<int64_t, int32_t>{
      {VRQBarcodeFormatCode128, 1},    {VRQBarcodeFormatCode39, 2},
      {VRQBarcodeFormatCode93, 3},     {VRQBarcodeFormatCodaBar, 4},
      {VRQBarcodeFormatDataMatrix, 5}, {VRQBarcodeFormatEAN13, 6},
      {VRQBarcodeFormatEAN8, 7},       {VRQBarcodeFormatITF, 8},
      {VRQBarcodeFormatQRCode, 9},     {VRQBarcodeFormatUPCA, 10},
      {VRQBarcodeFormatUPCE, 11},      {VRQBarcodeFormatPDF417, 12},
      {VRQBarcodeFormatAztec, 13},
  };
  return *map;
}
