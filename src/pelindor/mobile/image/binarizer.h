// Turns a gray image into a black-and-white image for the readers.
#ifndef PELINDOR_MOBILE_IMAGE_BINARIZER_H_
#define PELINDOR_MOBILE_IMAGE_BINARIZER_H_

#include <string>

#include "pelindor/mobile/context.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/luminance.h"

namespace pelindor {

class Binarizer {
 public:
  virtual ~Binarizer() = default;
  virtual std::string GetName() const = 0;
  virtual bool SupportsVariableInputOutputResolutions() const = 0;
  virtual int GetMinDimension() const = 0;
  virtual BwImage Binarize(const Context& context, const Luminance& input) const = 0;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_IMAGE_BINARIZER_H_
