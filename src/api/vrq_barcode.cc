/*
 * Translates a barcode's public format and value type into analytics codes. Both go through maps
 * that are built on first use, never freed and map each key to its own number; a key that is not
 * listed gives 0.
 */
#include "api/vrq_barcode.h"

namespace {

int32_t Lookup(const std::map<int64_t, int32_t>& map, int64_t key) {
  const auto it = map.find(key);
  return it != map.end() ? it->second : 0;
}

}  // namespace

int32_t VRQBarcode::formatProto() const {
  return Lookup(barcodeFormatMap(), format_);
}

int32_t VRQBarcode::valueTypeProto() const {
  return Lookup(barcodeValueTypeMap(), valueType_);
}

const std::map<int64_t, int32_t>& VRQBarcode::barcodeFormatMap() {
  // Usage events count formats by their public bit value.
  static const auto* map = [] {
    auto* formats =
        new std::map<int64_t, int32_t>{{VRQBarcodeFormatUnknown, 0}};
    // Doubles from 0x0001 up to 0x1000, adding 13 single bits. VRQBarcodeFormatAll is a mask, not
    // one of them, so it gives 0.
    for (int64_t bit = VRQBarcodeFormatCode128; bit <= VRQBarcodeFormatAztec;
         bit <<= 1) {
      formats->emplace(bit, static_cast<int32_t>(bit));
    }
    return formats;
  }();
  return *map;
}

const std::map<int64_t, int32_t>& VRQBarcode::barcodeValueTypeMap() {
  static const auto* map = [] {
    auto* types = new std::map<int64_t, int32_t>;
    for (int32_t type = VRQBarcodeValueTypeUnknown;
         type <= VRQBarcodeValueTypeDriversLicense; ++type) {
      types->emplace(type, type);
    }
    return types;
  }();
  return *map;
}
