// Test-only: QR Code module matrices from two independent encoders
// (libqrencode and libzint), and a converter backed by iconv.
#ifndef PELINDOR_MOBILE_QRCODE_DECODER_QR_TEST_SYMBOLS_H_
#define PELINDOR_MOBILE_QRCODE_DECODER_QR_TEST_SYMBOLS_H_

#include <optional>
#include <string>
#include <vector>

#include "pelindor/mobile/common/encodings_converter.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::qrcode::testing {

using pelindor::testing::ModuleMatrix;

// EC level index: 0 = L, 1 = M, 2 = Q, 3 = H.
struct QrencodeRequest {
  std::string data;
  int version = 0;  // 0 picks the smallest that fits.
  int level = 0;
  enum Kind { kAuto, kEightBit, kKanji } kind = kAuto;
  int eci = -1;              // Prepends an ECI header; data goes as 8-bit.
  int fnc1_second_appid = -1;
};

std::optional<ModuleMatrix> EncodeQrencode(const QrencodeRequest& request);
// Every symbol of a structured-append sequence for `data`.
std::vector<ModuleMatrix> EncodeQrencodeStructured(const std::string& data,
                                                   int version, int level);

struct ZintQrRequest {
  std::string data;
  int version = 0;
  int level = 0;
  int mask = -1;  // -1 lets the encoder choose.
  int eci = 0;
  bool gs1 = false;
  bool utf8_input = false;
  int structured_index = 0;  // 1-based; 0 for none.
  int structured_count = 0;
};

std::optional<ModuleMatrix> EncodeZintQr(const ZintQrRequest& request);

// The matrix as the decoder takes it (dimension x dimension, row-major).
std::vector<uint8_t> ToDecoderMatrix(const ModuleMatrix& modules);
// Swaps rows and columns.
std::vector<uint8_t> Transpose(const std::vector<uint8_t>& matrix,
                               int dimension);

// Converts through iconv, for texts in legacy encodings.
class IconvConverter : public EncodingsConverter {
 public:
  std::string Convert(const std::string& bytes,
                      Encoding encoding) const override;
};

// `text` converted from UTF-8 to `charset` by iconv.
std::string FromUtf8(const std::string& text, const char* charset);

}  // namespace pelindor::qrcode::testing

#endif  // PELINDOR_MOBILE_QRCODE_DECODER_QR_TEST_SYMBOLS_H_
