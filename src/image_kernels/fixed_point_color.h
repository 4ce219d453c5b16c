// Fixed-point colour formulas shared by the conversion kernels and their
// reference tests. All of them are exact integer recipes: every kernel must
// reproduce them bit for bit.
#ifndef IMAGE_KERNELS_FIXED_POINT_COLOR_H_
#define IMAGE_KERNELS_FIXED_POINT_COLOR_H_

#include <algorithm>
#include <cstdint>

namespace image_kernels {

// Luma with weights 19595, 38469, 7471 (sum 65535) scaled by 257 so that
// the two rounding shifts divide by 2^24; sums wrap at 32 bits, which does
// not change the result.
inline uint8_t FixedPointLuma(uint32_t r, uint32_t g, uint32_t b) {
  const uint32_t p = 5035915u * r + 9886533u * g + 1920047u * b;
  const uint32_t t = (p + 0x01008000u) >> 24;
  return static_cast<uint8_t>((p + t + 0x7FFFu) >> 24);
}

// Full-range colour difference from its signed 32-bit weighted sum.
inline uint8_t FixedPointChroma(int32_t weighted) {
  const uint32_t a = static_cast<uint32_t>(weighted);
  const uint32_t t = (a + 0x80FF8000u) >> 24;
  return static_cast<uint8_t>((a + t + 0x7FFF7FFFu) >> 24);
}

// V (red difference) of one pixel.
inline uint8_t FixedPointV(int32_t r, int32_t g, int32_t b) {
  return FixedPointChroma(8421376 * r - 7056963 * g - 1364156 * b);
}

// U (blue difference) of one pixel.
inline uint8_t FixedPointU(int32_t r, int32_t g, int32_t b) {
  return FixedPointChroma(8421376 * b - 2846275 * r - 5574844 * g);
}

inline uint8_t ClampToByte(int32_t value) {
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// R, G and B of one luma sample with its V and U; the chroma terms are
// shifted arithmetically before they meet the luma.
struct RgbPixel {
  uint8_t r, g, b;
};
struct ChromaTerms {
  int32_t red, green, blue;
};
inline ChromaTerms FixedPointChromaTerms(int32_t v, int32_t u) {
  return {(91881 * v - 11760768) >> 16, (22544 * u + 46802 * v - 8876288) >> 16,
          (116130 * u - 14864640) >> 16};
}
inline RgbPixel ApplyChromaTerms(int32_t y, const ChromaTerms& terms) {
  return {ClampToByte(y + terms.red), ClampToByte(y - terms.green),
          ClampToByte(y + terms.blue)};
}
inline RgbPixel FixedPointRgb(int32_t y, int32_t v, int32_t u) {
  return ApplyChromaTerms(y, FixedPointChromaTerms(v, u));
}

}  // namespace image_kernels

#endif  // IMAGE_KERNELS_FIXED_POINT_COLOR_H_
