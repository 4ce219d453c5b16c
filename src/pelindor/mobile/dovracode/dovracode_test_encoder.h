// Test-only: a DOVRA_CODE encoder and renderer, written from the symbol's
// layout, for exercising the reader on known symbols.
#ifndef PELINDOR_MOBILE_DOVRACODE_DOVRACODE_TEST_ENCODER_H_
#define PELINDOR_MOBILE_DOVRACODE_DOVRACODE_TEST_ENCODER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "pelindor/mobile/dovracode/decoder/uint128.h"

namespace pelindor::dovracode::testing {

// Module colours as the detector samples them: true = a dot of the symbol's
// colour.
struct Samples {
  std::vector<bool> metadata;  // 24
  std::vector<bool> payload;   // 280
};

// The 64-bit layout with an entity number (or any raw value) and a type.
Samples Encode64(uint64_t value, int type);
// The 64-bit layout with a short token of 1 to 10 digits (each 0 to 63,
// out-of-alphabet digits allowed for testing), type 4.
Samples EncodeShortToken(const std::vector<int>& digits);
// The 128-bit layout.
Samples Encode128(uint128 value, int type);
// A metadata layout value other than 0 and 1, with a valid 64-bit payload.
Samples EncodeWithLayout(int layout, uint64_t value, int type);

// Flips the lowest bit of payload codeword `codeword` (metadata when
// `metadata` is set).
void FlipCodewordBit(Samples& samples, int codeword, bool metadata = false);

// Draws the symbol (finder patterns and dots) into a 1500 x 1500 raster of
// layout units, row-major, true = dark.
std::vector<bool> RenderLayout(const Samples& samples);

}  // namespace pelindor::dovracode::testing

#endif  // PELINDOR_MOBILE_DOVRACODE_DOVRACODE_TEST_ENCODER_H_
