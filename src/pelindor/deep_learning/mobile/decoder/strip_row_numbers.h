// What the classical EAN/UPC row reader finds on the rows of a strip that
// the neural 1-D decoder reads, to check the decoder's numbers against.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_DECODER_STRIP_ROW_NUMBERS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_DECODER_STRIP_ROW_NUMBERS_H_

#include <cstdint>
#include <string_view>

namespace pelindor::deep_learning {

// Whether a row of the `width` x `height` strip (row stride `width`), cut
// against the light around each pixel and read forwards and mirrored, gives
// an EAN-13 number other than `ean13` (13 digits; a UPC-A number with its
// leading zero) that passes its check digit.
bool StripRowsReadAnotherNumber(const uint8_t* pixels, int width, int height,
                                std::string_view ean13);

// Whether a row of the strip, as above, read by the classical EAN/UPC row
// reader (every check of a row read), gives another EAN-8 or UPC-E text than
// `text` of `format` (a BarcodeFormat bit), or a symbol of another EAN/UPC
// format.
bool StripRowsReadAnotherShortNumber(const uint8_t* pixels, int width, int height, int format,
                                     std::string_view text);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_DECODER_STRIP_ROW_NUMBERS_H_
