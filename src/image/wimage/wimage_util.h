// Comparison measures of images.
#ifndef IMAGE_WIMAGE_WIMAGE_UTIL_H_
#define IMAGE_WIMAGE_WIMAGE_UTIL_H_

#include <cstdint>

#include "image/wimage/wimage.h"

class WImageUtil {
 public:
  // Peak signal-to-noise ratio in dB (peak 255 for bytes, 1 for floats);
  // identical images give 108.13080360867912. Images of different sizes or
  // channel counts end the process.
  static double PSNR(const WImage<uint8_t>& a, const WImage<uint8_t>& b);
  static double PSNR(const WImage<float>& a, const WImage<float>& b);
  // As PSNR, with every colour sample weighted by its pixel's alpha.
  static double AlphaWeightedPSNR(const WImage<uint8_t>& a, const WImage<uint8_t>& b,
                                  int alpha_channel);
  static double AlphaWeightedPSNR(const WImage<float>& a, const WImage<float>& b,
                                  int alpha_channel);
};

#endif  // IMAGE_WIMAGE_WIMAGE_UTIL_H_
