// The modules of a sampled QR Code that a flat patch hides: a sticker, a
// finger or a glare over part of a symbol is sampled as one colour over
// many modules in a row and a column. The masking of a symbol's data makes
// such a square of one colour very unlikely in what it encodes, and its
// function patterns hold none, so the modules under it are taken as read
// wrongly and their codewords handed to the error correction as erasures,
// each of which costs one check codeword instead of an error's two.
#ifndef PELINDOR_MOBILE_QRCODE_DECODER_COVERED_MODULES_H_
#define PELINDOR_MOBILE_QRCODE_DECODER_COVERED_MODULES_H_

#include <cstdint>
#include <vector>

namespace pelindor {
namespace qrcode {

// The side, in modules, of the smallest square of one colour taken for a
// patch: a square of 16 modules of one colour comes up in masked data about
// once in 30,000 places.
inline constexpr int kCoveredSquareSide = 4;

// `matrix` is dimension x dimension, row-major, non-zero = dark. Returns a
// mask of the same layout, 1 for every module within a square of
// kCoveredSquareSide modules of one colour or next to one (a patch's edge
// cuts the modules around it); sets `*covered` to their number.
std::vector<uint8_t> CoveredModules(const std::vector<uint8_t>& matrix, int dimension,
                                    int* covered);

}  // namespace qrcode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_QRCODE_DECODER_COVERED_MODULES_H_
