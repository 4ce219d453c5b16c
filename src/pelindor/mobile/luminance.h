// A read-only view of an 8-bit gray image; the input of every recognition.
#ifndef PELINDOR_MOBILE_LUMINANCE_H_
#define PELINDOR_MOBILE_LUMINANCE_H_

#include <cstdint>

namespace pelindor {

struct Luminance {
  // Pixel (x, y) is data[y * row_stride + x].
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int row_stride = 0;

  Luminance() = default;
  // A view of packed rows (row_stride = width); `data` must not be null.
  Luminance(const uint8_t* data, int width, int height);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_LUMINANCE_H_
