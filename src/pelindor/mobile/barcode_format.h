// The format bits shared by the options' format mask, the readers and the
// results.
#ifndef PELINDOR_MOBILE_BARCODE_FORMAT_H_
#define PELINDOR_MOBILE_BARCODE_FORMAT_H_

namespace pelindor {

enum BarcodeFormat : int {
  CODE_128 = 0x1,
  CODE_39 = 0x2,
  CODE_93 = 0x4,
  CODABAR = 0x8,
  DATA_MATRIX = 0x10,
  EAN_13 = 0x20,
  EAN_8 = 0x40,
  ITF = 0x80,
  QR_CODE = 0x100,
  UPC_A = 0x200,
  UPC_E = 0x400,
  PDF417 = 0x800,
  AZTEC = 0x1000,
  DOVRA_CODE = 0x8000,
};

// The one-dimensional formats.
inline constexpr int kOnedFormats = 0x6EF;
// The one-dimensional formats and PDF417: those read along run-length rows.
inline constexpr int kOnedAndPdf417Formats = 0xEEF;

// Whether `format` has a one-dimensional format bit.
constexpr bool IsOnedFormat(int format) { return (format & kOnedFormats) != 0; }

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_BARCODE_FORMAT_H_
