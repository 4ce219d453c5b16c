/*
 * Builds test symbols by filling in the request structures of libqrencode and libzint and copying
 * their results into the common ModuleMatrix, one byte per module with 1 for dark. The library
 * objects are released before each function returns, so callers own plain vectors only. An encoder
 * that refuses a request yields nullopt. The iconv helpers at the end supply legacy-encoded input
 * and convert decoded bytes back to UTF-8.
 */
#include "pelindor/mobile/qrcode/decoder/qr_test_symbols.h"

#include <iconv.h>
#include <qrencode.h>
#include <zint.h>

#include <cstring>
#include <memory>

namespace pelindor::qrcode::testing {
namespace {

ModuleMatrix FromQrcode(const QRcode* code) {
  ModuleMatrix modules;
  modules.columns = code->width;
  modules.rows = code->width;
  modules.row_heights.assign(code->width, 1.0f);
  modules.dark.resize(static_cast<size_t>(code->width) * code->width);
  for (size_t i = 0; i < modules.dark.size(); ++i) {
    // libqrencode keeps the colour in the lowest bit and uses the others to flag the module's role
    // in the symbol.
    modules.dark[i] = code->data[i] & 1;
  }
  return modules;
}

// The level must be 0 to 3, as it indexes the table unchecked.
QRecLevel Level(int level) {
  static constexpr QRecLevel kLevels[4] = {QR_ECLEVEL_L, QR_ECLEVEL_M,
                                           QR_ECLEVEL_Q, QR_ECLEVEL_H};
  return kLevels[level];
}

// Returns an empty string both when iconv does not know the charset pair and when the input cannot
// be converted.
std::string Iconv(const std::string& bytes, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in = bytes;
  std::string out(4 * bytes.size() + 16, '\0');
  char* in_ptr = in.data();
  size_t in_left = in.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  const size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (result == static_cast<size_t>(-1)) return "";
  // iconv lowers out_left by what it wrote. Four Latin-1 bytes ending in 0xE9 get a buffer of 32;
  // 5 bytes are written, 27 are left, and the string shrinks to 5.
  out.resize(out.size() - out_left);
  return out;
}

const char* CharsetOf(Encoding encoding) {
  switch (encoding) {
    case ISO_8859_1: return "ISO-8859-1";
    case ISO_8859_2: return "ISO-8859-2";
    case ISO_8859_5: return "ISO-8859-5";
    case ISO_8859_7: return "ISO-8859-7";
    case SHIFT_JIS: return "SHIFT_JIS";
    case GB2312: return "GB2312";
    case WINDOWS_1251: return "WINDOWS-1251";
    case CP437: return "CP437";
    case UTF_16BE: return "UTF-16BE";
    default: return nullptr;
  }
}

}  // namespace

std::optional<ModuleMatrix> EncodeQrencode(const QrencodeRequest& request) {
  QRcode* code = nullptr;
  const bool plain = request.eci < 0 && request.fnc1_second_appid < 0;
  if (plain && request.kind != QrencodeRequest::kEightBit) {
    // With the 8-bit hint the library still chooses numeric, alphanumeric and byte segments
    // itself; the hint only decides how Shift-JIS characters are treated. This call takes a C
    // string, so the data ends at its first zero byte, while the branch below passes a length.
    code = QRcode_encodeString(
        request.data.c_str(), request.version, Level(request.level),
        request.kind == QrencodeRequest::kKanji ? QR_MODE_KANJI : QR_MODE_8, 1);
  } else {
    QRinput* input = QRinput_new2(request.version, Level(request.level));
    if (input == nullptr) return std::nullopt;
    if (request.fnc1_second_appid >= 0) {
      QRinput_setFNC1Second(input,
                            static_cast<unsigned char>(request.fnc1_second_appid));
    }
    // Segments are written in the order they are added, so the header has to go in before the data
    // it describes.
    if (request.eci >= 0) QRinput_appendECIheader(input, request.eci);
    // Automatic mode reaches this point without an ECI only for FNC1 requests, which go out as
    // alphanumeric. Data outside that character set makes the append fail, and the caller gets
    // nullopt.
    const QRencodeMode mode =
        request.kind == QrencodeRequest::kAuto && request.eci < 0 ? QR_MODE_AN
                                                                 : QR_MODE_8;
    if (QRinput_append(input, mode, static_cast<int>(request.data.size()),
                       reinterpret_cast<const unsigned char*>(
                           request.data.data())) != 0) {
      QRinput_free(input);
      return std::nullopt;
    }
    // Encoding does not take ownership of the input, so it is freed whether or not a symbol came
    // back.
    code = QRcode_encodeInput(input);
    QRinput_free(input);
  }
  if (code == nullptr) return std::nullopt;
  ModuleMatrix modules = FromQrcode(code);
  QRcode_free(code);
  return modules;
}

std::vector<ModuleMatrix> EncodeQrencodeStructured(const std::string& data,
                                                   int version, int level) {
  std::vector<ModuleMatrix> symbols;
  QRcode_List* list = QRcode_encodeString8bitStructured(data.c_str(), version,
                                                        Level(level));
  // The modules are copied out before the list, which owns its symbols, is freed. A null list
  // gives an empty result.
  for (QRcode_List* entry = list; entry != nullptr; entry = entry->next) {
    symbols.push_back(FromQrcode(entry->code));
  }
  QRcode_List_free(list);
  return symbols;
}

std::optional<ModuleMatrix> EncodeZintQr(const ZintQrRequest& request) {
  std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(
      ZBarcode_Create(), ZBarcode_Delete);
  symbol->symbology = BARCODE_QRCODE;
  // libzint counts the levels from 1. It takes a fixed mask as mask + 1 in the second byte of
  // option_3, so mask 3 becomes 4 << 8 = 1024, and a negative request leaves the choice to the
  // library.
  symbol->option_1 = request.level + 1;
  symbol->option_2 = request.version;
  if (request.mask >= 0) symbol->option_3 = (request.mask + 1) << 8;
  symbol->eci = request.eci;
  symbol->input_mode = request.gs1 ? GS1_MODE
                       : request.utf8_input ? UNICODE_MODE
                                            : DATA_MODE;
  if (request.structured_count > 0) {
    symbol->structapp.index = request.structured_index;
    symbol->structapp.count = request.structured_count;
  }
  const int error = ZBarcode_Encode(
      symbol.get(), reinterpret_cast<const unsigned char*>(request.data.data()),
      static_cast<int>(request.data.size()));
  // Codes below ZINT_ERROR are warnings, for which a symbol still exists.
  if (error >= ZINT_ERROR) return std::nullopt;
  ModuleMatrix modules;
  modules.columns = symbol->width;
  modules.rows = symbol->rows;
  modules.row_heights.assign(modules.rows, 1.0f);
  modules.dark.resize(static_cast<size_t>(modules.columns) * modules.rows);
  for (int r = 0; r < modules.rows; ++r) {
    for (int c = 0; c < modules.columns; ++c) {
      // Rows are packed eight modules to a byte, lowest bit first: column 10 is bit 2 of byte 1.
      modules.dark[static_cast<size_t>(r) * modules.columns + c] =
          (symbol->encoded_data[r][c >> 3] >> (c & 7)) & 1;
    }
  }
  return modules;
}

std::vector<uint8_t> ToDecoderMatrix(const ModuleMatrix& modules) {
  return modules.dark;
}

// The matrix must hold dimension * dimension modules. Applying this twice gives the original back.
std::vector<uint8_t> Transpose(const std::vector<uint8_t>& matrix,
                               int dimension) {
  std::vector<uint8_t> transposed(matrix.size());
  for (int y = 0; y < dimension; ++y) {
    for (int x = 0; x < dimension; ++x) {
      transposed[y + dimension * x] = matrix[x + dimension * y];
    }
  }
  return transposed;
}

std::string IconvConverter::Convert(const std::string& bytes,
                                    Encoding encoding) const {
  const char* charset = CharsetOf(encoding);
  // Encodings that CharsetOf does not list, UTF-8 among them, go to the pass-through converter
  // instead of iconv.
  if (charset == nullptr) {
    return Utf8PassthroughConverter().Convert(bytes, encoding);
  }
  return Iconv(bytes, "UTF-8", charset);
}

std::string FromUtf8(const std::string& text, const char* charset) {
  return Iconv(text, charset, "UTF-8");
}

}  // namespace pelindor::qrcode::testing
