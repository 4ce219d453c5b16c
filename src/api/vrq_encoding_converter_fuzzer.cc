// Fuzz target: conversion of arbitrary decoded bytes in every encoding, and
// the mapping of arbitrary result messages to public barcode objects.
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/vrq_encoding_converter.h"
#include "api/vrq_vision_pelindor_v3_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the encoding, including numbers outside the table.
  const auto encoding =
      static_cast<pelindor::Encoding>(static_cast<int8_t>(data[0]) % 40);
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const VRQEncodingConverter converter;
  converter.Convert(bytes, encoding);

  lumora_vision_pelindor::Barcode message;
  if (message.ParsePartialFromString(bytes)) {
    VRQVisionPelindorV3Engine::barcodeFromPelindorBarcode(message);
    for (int valueFormat = 0; valueFormat <= 13; ++valueFormat) {
      message.set_value_format(
          static_cast<lumora_vision_pelindor::BarcodeValueFormat>(valueFormat));
      VRQVisionPelindorV3Engine::barcodeFromPelindorBarcode(message);
    }
  }
  return 0;
}
