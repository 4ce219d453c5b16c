/*
 * Computes the slopes of a byte image in x and y, reading each sample through the input's own
 * stride and writing both slopes side by side into a float buffer sized to match.
 */
#include "image/wimage/gray_scale_gradient.h"

namespace vision::image {

void ComputeGrayScaleGradient(const WImageC<uint8_t, 1>& input,
                              WImageBufferC<float, 2>* gradient) {
  const int width = input.Width();
  const int height = input.Height();
  gradient->Allocate(width, height);
  // A one-sided difference needs a second column or row: at width 1, sample(1, y) would lie
  // outside the image.
  if (width < 2 || height < 2) {
    gradient->SetZero();
    return;
  }
  const auto sample = [&](int x, int y) { return static_cast<float>(*input.At(x, y)); };
  for (int y = 0; y < height; ++y) {
    float* out = gradient->Row(y);
    for (int x = 0; x < width; ++x) {
      float dx;
      if (x == 0) {
        dx = sample(1, y) - sample(0, y);
      } else if (x == width - 1) {
        dx = sample(width - 1, y) - sample(width - 2, y);
      } else {
        // The neighbours are two pixels apart: 10 and 50 give 20 per pixel.
        dx = (sample(x + 1, y) - sample(x - 1, y)) * 0.5f;
      }
      float dy;
      if (y == 0) {
        dy = sample(x, 1) - sample(x, 0);
      } else if (y == height - 1) {
        dy = sample(x, height - 1) - sample(x, height - 2);
      } else {
        dy = (sample(x, y + 1) - sample(x, y - 1)) * 0.5f;
      }
      out[2 * x] = dx;
      out[2 * x + 1] = dy;
    }
  }
}

}  // namespace vision::image
