#include "pelindor/mobile/pdf417/pdf417_reader.h"

#include "base/logging.h"

namespace pelindor {

void Pdf417Reader::Decode(const BwImage& image, const Luminance& luminance,
                          bool largest_area_first, bool refine_patterns,
                          EncodingsConverter* converter,
                          Candidates* candidates) {
  CHECK(candidates != nullptr);
  (void)image;
  (void)luminance;
  (void)largest_area_first;
  (void)refine_patterns;
  (void)converter;
}

}  // namespace pelindor
