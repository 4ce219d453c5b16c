/*
 * Forwards each read to the static decoder of one symbology, so that callers share one set of
 * signatures while argument order and option unpacking stay here. A caller tests the format mask
 * with Requests, runs a read, and passes the same Candidates list to SwapCoordinates if the view
 * was transposed. No state is kept between calls; results travel through the caller's list.
 */
#include "pelindor/mobile/reader_chain.h"

#include <utility>

#include "pelindor/mobile/aztec/aztec_reader.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/datamatrix/data_matrix_reader.h"
#include "pelindor/mobile/dovracode/dovracode_reader.h"
#include "pelindor/mobile/oned_readers/oned_reader.h"
#include "pelindor/mobile/pdf417/pdf417_reader.h"
#include "pelindor/mobile/qrcode/qrcode_reader.h"

namespace pelindor {

bool Requests(int mask, int formats) {
  // Masking out the DOVRA_CODE bit makes Requests(0, DOVRA_CODE) false, while a set that pairs it
  // with another format still gives true.
  if (mask == 0) return (formats & ~DOVRA_CODE) != 0;
  return (mask & formats) != 0;
}

// Exchanges x and y in place, so (30, 5) becomes (5, 30) and a second call would undo the first.
// It touches every candidate in the list, so the list must hold only results from the transposed
// view when this runs.
void SwapCoordinates(Candidates* candidates) {
  for (Candidate& candidate : candidates->candidates) {
    for (Point& point : candidate.points) std::swap(point.x, point.y);
  }
}

void ReadOned(const BwImage& image, const RecognitionOptions& options,
              Candidates* candidates, const Luminance* gray) {
  OnedReader::Decode(image, options, candidates, gray);
}

void ReadQrCode(const Context& context, const BwImage& image,
                const RecognitionOptions& options,
                std::array<float, 8>* corners, Candidates* candidates) {
  // The list is dereferenced here and must not be null, whereas `corners` is passed on as a
  // pointer.
  QrcodeReader::Decode(context, image, options, *candidates, corners);
}

void ReadDataMatrix(const BwImage& image, const RecognitionOptions& options,
                    Candidates* candidates) {
  DataMatrixReader::Decode(image, options, candidates);
}

void ReadDataMatrixNearBox(const BwImage& image, const RecognitionOptions& options,
                           const std::array<float, 8>& corners, Candidates* candidates) {
  DataMatrixReader::DecodeNearBox(image, options, corners, candidates);
}

void ReadDataMatrixFromLevels(const BwImage& image, const Luminance& luminance,
                              const RecognitionOptions& options,
                              const std::array<float, 8>& corners, Candidates* candidates) {
  DataMatrixReader::DecodeFromLevels(image, luminance, options, corners, candidates);
}

void ReadDataMatrixInDarkRegions(const BwImage& image, const RecognitionOptions& options,
                                 const datamatrix::DarkRegionLimits& limits,
                                 Candidates* candidates) {
  DataMatrixReader::DecodeInDarkRegions(image, options, candidates, limits);
}

void ReadAztec(const BwImage& image, const RecognitionOptions& options,
               Candidates* candidates) {
  AztecReader::Decode(image, options, candidates);
}

void ReadQrCodeFromLevels(const Luminance& luminance, const RecognitionOptions& options,
                          const std::array<float, 8>& corners, Candidates* candidates) {
  QrcodeReader::DecodeFromLevels(luminance, options, corners, *candidates);
}

void ReadAztecFromLevels(const Luminance& luminance, const RecognitionOptions& options,
                         const std::array<float, 8>& corners, Candidates* candidates) {
  AztecReader::DecodeFromLevels(luminance, options, corners, candidates);
}

void ReadPdf417(const BwImage& image, const Luminance& luminance,
                bool recognizer_flags, const RecognitionOptions& options,
                Candidates* candidates) {
  // The one flag fills two separate reader parameters, so both behaviours switch together. The
  // erasure limit is likewise turned from a bool option into the reader's enum.
  Pdf417Reader::Decode(image, luminance, recognizer_flags, recognizer_flags,
                       options.encodings_converter, candidates,
                       options.pdf417_erasures_up_to_reserve
                           ? pdf417::Erasures::kUpToReserve
                           : pdf417::Erasures::kBelowHalf,
                       options.pdf417_mend_strokes);
}

// Receives no options, so the choice to look for this format has to be made before the call.
void ReadDovraCode(const BwImage& image, Candidates* candidates) {
  DOVRACodeReader::Decode(image, candidates);
}

}  // namespace pelindor
