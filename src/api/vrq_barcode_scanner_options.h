// The formats a scanner looks for. Immutable once made, and shared by
// pointer with the scanners made from it.
#ifndef API_VRQ_BARCODE_SCANNER_OPTIONS_H_
#define API_VRQ_BARCODE_SCANNER_OPTIONS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "api/vrq_barcode.h"
#include "platform/analytics_messages.h"

class VRQBarcodeScannerOptions {
 public:
  // Every format (mask 0xFFFF, VRQBarcodeFormatAll), DOVRA_CODE included.
  VRQBarcodeScannerOptions();
  // `formats` is an OR of VRQBarcodeFormat bits, kept as given: 0 asks the
  // engine for every format but DOVRA_CODE, and bits without a public format
  // (0x8000 turns on DOVRA_CODE) are passed on.
  explicit VRQBarcodeScannerOptions(int64_t formats);

  int64_t formats() const { return formats_; }
  // The analytics description of the requested formats.
  const std::shared_ptr<const VRQBarcodeInitializationOptions>&
  barcodeInitializationOptions() const {
    return barcodeInitializationOptions_;
  }
  // Analytics option codes (1 to 13) of the requested formats, each once.
  std::vector<int32_t> formatArray() const;

  // From each public format bit to its analytics option code.
  static const std::map<int64_t, int32_t>& barcodeFormatMap();

 private:
  const int64_t formats_;
  std::shared_ptr<const VRQBarcodeInitializationOptions>
      barcodeInitializationOptions_;
};

#endif  // API_VRQ_BARCODE_SCANNER_OPTIONS_H_
