// The symbology readers as the recognition stages call them, with the view
// switching and coordinate fixing around reads of transposed views.
#ifndef PELINDOR_MOBILE_READER_CHAIN_H_
#define PELINDOR_MOBILE_READER_CHAIN_H_

#include <array>

#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/datamatrix/detector/dark_regions.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor {

// Whether the format mask asks for any of `formats`: a mask of 0 asks for
// every format but DOVRA_CODE, which only its own bit selects.
bool Requests(int mask, int formats);

// Runs `read` with the image's transposed view selected and selects the
// normal view again afterwards, also when `read` throws.
template <typename Read>
void WithTransposedView(BwImage& image, Read&& read) {
  struct Restore {
    BwImage& image;
    ~Restore() { image.set_rotated(false); }
  } restore{image};
  image.set_rotated(true);
  read();
}

// Turns points read on a transposed view into image coordinates.
void SwapCoordinates(Candidates* candidates);

// `gray`, when given, is the image that the current view was binarized
// from (see OnedReader::Decode).
void ReadOned(const BwImage& image, const RecognitionOptions& options,
              Candidates* candidates, const Luminance* gray = nullptr);
// `corners`, when given, are the detected box's corners in the image.
void ReadQrCode(const Context& context, const BwImage& image,
                const RecognitionOptions& options,
                std::array<float, 8>* corners, Candidates* candidates);
void ReadDataMatrix(const BwImage& image, const RecognitionOptions& options,
                    Candidates* candidates);
// A Data Matrix symbol whose edges lie near the detected box's `corners`.
void ReadDataMatrixNearBox(const BwImage& image, const RecognitionOptions& options,
                           const std::array<float, 8>& corners, Candidates* candidates);
// A blurred Data Matrix symbol near the detected box's `corners`, its
// modules read from the gray `luminance` that `image` was binarized from.
void ReadDataMatrixFromLevels(const BwImage& image, const Luminance& luminance,
                              const RecognitionOptions& options,
                              const std::array<float, 8>& corners, Candidates* candidates);
// A Data Matrix symbol set apart from other print by a thin light gap.
void ReadDataMatrixInDarkRegions(const BwImage& image, const RecognitionOptions& options,
                                 const datamatrix::DarkRegionLimits& limits,
                                 Candidates* candidates);
void ReadAztec(const BwImage& image, const RecognitionOptions& options,
               Candidates* candidates);
// A blurred QR Code symbol, its modules read from `luminance`'s gray levels.
void ReadQrCodeFromLevels(const Luminance& luminance, const RecognitionOptions& options,
                          const std::array<float, 8>& corners, Candidates* candidates);
// A blurred Aztec symbol, its modules read from `luminance`'s gray levels.
void ReadAztecFromLevels(const Luminance& luminance, const RecognitionOptions& options,
                         const std::array<float, 8>& corners, Candidates* candidates);
// `recognizer_flags` selects the crop recognizer's reader behaviour (largest
// area first, refined patterns) over the whole-image driver's.
void ReadPdf417(const BwImage& image, const Luminance& luminance,
                bool recognizer_flags, const RecognitionOptions& options,
                Candidates* candidates);
void ReadDovraCode(const BwImage& image, Candidates* candidates);

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_READER_CHAIN_H_
