// The options of one recognition: what to look for and the tuning values of
// each stage.
#ifndef PELINDOR_MOBILE_RECOGNITION_OPTIONS_H_
#define PELINDOR_MOBILE_RECOGNITION_OPTIONS_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/barcode_format.h"

namespace pelindor {

class EncodingsConverter;

struct MultiScaleDecodingOptions {
  // Extra image scales for classical decoding; positive entries join scale 1.
  std::vector<float> extra_scales;
  // Smallest shorter side, in pixels, of a rescaled image.
  uint32_t minimum_detected_dimension = 40;
  // Stop after the first scale that yields a barcode.
  bool skip_processing_if_barcode_found = true;
};

struct MultiScaleDetectionOptions {
  // Extra detector input scales as multiples of the base scale.
  std::vector<float> extra_scales;
};

// Acceptance rules of the one-dimensional symbologies: the fewest agreeing
// scan lines per format, the shortest texts and the Code 39 switches.
struct OnedRecognitionOptions {
  int32_t ean13_upca_min_consistent_lines = 1;
  int32_t ean8_min_consistent_lines = 3;
  int32_t upce_min_consistent_lines = 3;
  int32_t code128_min_consistent_lines = 1;
  int32_t code39_min_consistent_lines = 2;
  int32_t code93_min_consistent_lines = 2;
  int32_t itf_min_consistent_lines = 3;
  int32_t codabar_min_consistent_lines = 2;
  // Code 128: check character removed.
  int32_t code128_min_code_length = 2;
  // Code 39: check character (when verified) removed.
  int32_t code39_min_code_length = 2;
  // Code 93: its two check characters counted.
  int32_t code93_min_code_length = 2;
  int32_t itf_min_code_length = 6;
  // Codabar: start and stop characters counted.
  int32_t codabar_min_code_length = 6;
  // The last Code 39 character must be the modulo-43 check of the others.
  bool code39_use_check_digit = false;
  // Code 39 text is expanded by the full-ASCII shift pairs.
  bool code39_use_extended_mode = false;
  // Code 128: a space wider than any a symbol holds inside (4 modules)
  // serves as the quiet zone before the start and after the stop character,
  // where half their width is asked otherwise. For labels printed close
  // around their symbol; the engine sets it only on its last attempts at an
  // image nothing was read from.
  bool code128_narrow_quiet_zones = false;
  // Code 39: a space one and a half times the start's (or stop's) widest
  // element, wider than any space a symbol holds inside, serves as the
  // quiet zone beside it, where half its width is asked otherwise. As
  // above, for labels printed close around their symbol; the engine sets it
  // only on its last attempts at an image nothing was read from.
  bool code39_narrow_quiet_zones = false;
  // Codabar: a space wider than the start's (or stop's) widest element
  // serves as the quiet zone beside it, where half the character's width is
  // asked otherwise. For the same labels, on the same last attempts.
  bool codabar_narrow_quiet_zones = false;
  // EAN-13, EAN-8, UPC-A and UPC-E: two thirds of the end guard's width
  // (two modules) serve as the space after it, where its whole width is
  // asked otherwise. For labels cut or printed close after the symbol; the
  // engine sets it only on the whole-image and strip reads of an image
  // nothing else was read from.
  bool upc_ean_narrow_quiet_zones = false;
  // EAN-13, EAN-8, UPC-A and UPC-E: a space of a module serves as the
  // space before the start guard or after the end pattern where a dark run
  // wider than 8 modules lies beyond: a label cut close around its
  // symbol and set on a darker ground. The engine sets it only on its last
  // attempts at an image nothing was read from.
  bool upc_ean_label_edges = false;
  // ITF: spaces of a module serve as the quiet zones before the start
  // and after the end where a dark run wider than 8 modules lies beyond
  // each: a label cut close around its symbol and set on a darker ground,
  // where five modules before the start and eight after the end are asked
  // otherwise. No bar inside a symbol is wider than 3 modules. The engine
  // sets it only on its last attempts at an image nothing was read from.
  bool itf_label_edges = false;
  // Code 93: a space of a module serves as the quiet zone before the start
  // where a dark run wider than 8 modules lies beyond (OnedHelper::LabelEdge):
  // a label cut close around its symbol and set on a darker ground, where
  // half the start's width (four and a half modules) is asked otherwise.
  // Its two check characters guard the read. The engine sets it only on its
  // last attempts at an image nothing was read from.
  bool code93_label_edges = false;
  // Code 39 (unless its check character is verified) and Codabar: a
  // character counts only where its narrowest wide element is at least this
  // many times as wide as its widest narrow one (0: wherever its pattern
  // matches). With no check character, nothing else tells a symbol read
  // right from one whose wide and narrow elements the binarizer drew within
  // a pixel or so of each other (blurred, or under two pixels a module) and
  // the reader split by chance into a neighbouring character's pattern (ITF's
  // pattern match already asks each element to lie near its width). The
  // engine sets it only on its last attempt at a linear symbol seen
  // steeply, the evened views magnified from a far end of modules under a
  // pixel or so.
  float min_wide_to_narrow = 0;
  // The narrowest average width, in pixels, of the bars and spaces a read
  // line may cross (0: any). Where no detection vouches for a symbol, a
  // fence, grille or fabric whose bars repeat every three or four pixels
  // aliases into runs of one and two pixels that the row readers take for
  // narrow and wide elements, and one number of them passes a check digit
  // on many rows; a symbol that small has no pixels to tell its widths
  // apart. The engine sets it only on the whole-image reads.
  float min_pixels_per_element = 0;
};

struct RecognitionOptions {
  // Mask of BarcodeFormat bits; 0 selects every format but DOVRA_CODE.
  int32_t barcode_formats = 0;
  // Converts decoded bytes to UTF-8; not owned, may be null.
  EncodingsConverter* encodings_converter = nullptr;
  // A detection that no decoder reads is still returned, undecoded.
  bool output_unrecognized_barcodes = false;
  // Detections are treated as of one class.
  bool use_qr_mobilenet_v3 = false;
  // QR Code: sample large versions through a grid of local transforms.
  bool enable_qr_alignment_grid = true;
  // QR Code: search for a missing finder pattern near a detection corner.
  bool enable_use_keypoint_as_finder_pattern = true;
  // Affine crops use the generated warp kernel.
  bool use_halide_affine_crop = false;
  // PDF417: error correction also of symbols with half their check
  // codewords' worth of cells lost or more, as long as two check codewords
  // stay unused to vouch for the result. The engine sets it only on its
  // last attempts at an image nothing was read from.
  bool pdf417_erasures_up_to_reserve = false;
  // PDF417: where no area of the pattern strokes read, areas of strokes
  // mended too: a stroke broken over a gap of rows joined, and a pair whose
  // strokes end on rows apart cut to the rows both share. The engine sets
  // it only on its last attempts at an image nothing was read from.
  bool pdf417_mend_strokes = false;
  // Reads a crop under the local-block binarizer only, without the line
  // binarizer's pass after it. The engine sets it only on its last attempt
  // at a crop magnified by cubic convolution, whose symbols of about a pixel
  // a module only the local thresholds part.
  bool only_local_block_binarizer = false;
  // Aztec: where the row search finds no bullseye, one whose rings a blot
  // or a scratch breaks is looked for from half patterns and walks from
  // their centres. It costs a few million instructions on a crop without a
  // symbol, and the rescues of one detection read many crops: the engine
  // sets it only on the first crops of the detections of its base pass,
  // own-size look and thresholded image, and on the whole image read at
  // the midway threshold.
  bool aztec_broken_bullseyes = false;
  // QR Code: decode only finder-pattern triples with a near-right corner.
  bool qr_filter_finder_patterns_on_angle = false;
  // QR Code: decode only finder-pattern triples whose two sides from the
  // top-left finder's centre are at least this many pixels long. The engine
  // sets it only on a crop cut around one detection, where a symbol's
  // finders lie far apart.
  float qr_min_finder_distance = 0;
  MultiScaleDecodingOptions multi_scale_decoding_options;
  MultiScaleDetectionOptions multi_scale_detection_options;
  OnedRecognitionOptions oned_recognition_options;
  // QR Code: retry a failed triple with an extrapolated fourth corner.
  bool qr_enable_fourth_corner_approximation = false;

  // Whether any bit of `format` (which may combine several) is requested.
  // DOVRA_CODE counts only when its own bit is set.
  bool HasBarcodeFormat(int format) const;
  // The mask of requested formats: `barcode_formats`, or every format but
  // DOVRA_CODE when it is 0.
  int RequestedFormats() const;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_RECOGNITION_OPTIONS_H_
