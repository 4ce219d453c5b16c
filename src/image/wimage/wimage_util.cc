/*
 * Computes PSNR over two images of equal shape, with or without weighting colours by alpha. The
 * public overloads forward to one template per measure, which checks the shapes, sums squared
 * differences in double and hands the sum to Ratio for conversion to decibels. A one-byte sample
 * type selects the 0 to 255 scale.
 */
#include "image/wimage/wimage_util.h"

#include <cmath>

#include "absl/strings/str_format.h"
#include "base/logging.h"

namespace {

// 10 log10(65025 / 1e-6): the ratio reported for identical images.
constexpr double kIdenticalPsnr = 108.13080360867912;

// Has to run before the sample loops, which index b with the sizes of a.
template <typename T>
void CheckCompatible(const WImage<T>& a, const WImage<T>& b, const char* what) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.Channels() != b.Channels()) {
    LOG(FATAL) << absl::StrFormat(
        "Incompatible images for %s(Width: %d vs. %d) (Height: %d vs. %d) (Channels: %d vs. %d)",
        what, a.Width(), b.Width(), a.Height(), b.Height(), a.Channels(), b.Channels());
  }
}

double Difference(uint8_t a, uint8_t b) {
  const int d = static_cast<int>(a) - static_cast<int>(b);
  return static_cast<double>(d * d);
}
double Difference(float a, float b) {
  const double d = static_cast<double>(a - b);
  return d * d;
}

// A zero sum returns before the division, which also covers empty images, whose count is 0. For
// bytes, a sum of 4 over 4 samples is MSE 1, about 48.13 dB; for floats, MSE 0.01 is 20 dB.
double Ratio(double sum, double count, bool bytes) {
  if (sum == 0) return kIdenticalPsnr;
  const double mse = sum / count;
  return bytes ? 10 * std::log10(65025 / mse) : -10 * std::log10(mse);
}

template <typename T>
double Psnr(const WImage<T>& a, const WImage<T>& b) {
  CheckCompatible(a, b, "PSNR computation: ");
  double sum = 0;
  const int samples = a.Width() * a.Channels();
  // Each image supplies its own row pointer, so the two strides may differ.
  for (int y = 0; y < a.Height(); ++y) {
    const T* ra = a.Row(y);
    const T* rb = b.Row(y);
    for (int i = 0; i < samples; ++i) sum += Difference(ra[i], rb[i]);
  }
  return Ratio(sum, static_cast<double>(a.Width()) * a.Height() * a.Channels(),
               sizeof(T) == 1);
}

template <typename T>
double AlphaWeighted(const WImage<T>& a, const WImage<T>& b, int alpha_channel) {
  CheckCompatible(a, b, "alpha-weighted PSNR computation.");
  if (alpha_channel < 0 || alpha_channel >= a.Channels()) {
    LOG(FATAL) << "Invalid alpha_channel parameter: " << alpha_channel;
  }
  // Brings byte alpha to 0..1; float alpha is used as it is.
  const double alpha_scale = sizeof(T) == 1 ? 1.0 / 255 : 1.0;
  double sum = 0;
  const int channels = a.Channels();
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      const T* pa = a.At(x, y);
      const T* pb = b.At(x, y);
      const double p = static_cast<double>(pa[alpha_channel]);
      const double q = static_cast<double>(pb[alpha_channel]);
      for (int c = 0; c < channels; ++c) {
        double d;
        if (c == alpha_channel) {
          d = p - q;
        } else {
          // Colours under alpha 0 in both images add nothing. Gray 100 at alpha 255 against gray
          // 200 at alpha 0 differs by 100 - 0.
          d = p * alpha_scale * static_cast<double>(pa[c]) -
              q * alpha_scale * static_cast<double>(pb[c]);
        }
        sum += d * d;
      }
    }
  }
  return Ratio(sum, static_cast<double>(a.Width()) * a.Height() * channels, sizeof(T) == 1);
}

}  // namespace

double WImageUtil::PSNR(const WImage<uint8_t>& a, const WImage<uint8_t>& b) { return Psnr(a, b); }
double WImageUtil::PSNR(const WImage<float>& a, const WImage<float>& b) { return Psnr(a, b); }
double WImageUtil::AlphaWeightedPSNR(const WImage<uint8_t>& a, const WImage<uint8_t>& b,
                                     int alpha_channel) {
  return AlphaWeighted(a, b, alpha_channel);
}
double WImageUtil::AlphaWeightedPSNR(const WImage<float>& a, const WImage<float>& b,
                                     int alpha_channel) {
  return AlphaWeighted(a, b, alpha_channel);
}
