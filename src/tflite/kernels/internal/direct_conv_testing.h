// What the direct convolutions' tests share: a convolution described once
// for both the kernel and the library operator, random tensors for it, and
// the check that the kernel's bytes are the library operator's (the
// detector's results depend on them being equal).
#ifndef TFLITE_KERNELS_INTERNAL_DIRECT_CONV_TESTING_H_
#define TFLITE_KERNELS_INTERNAL_DIRECT_CONV_TESTING_H_

#include <cstddef>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "gtest/gtest.h"
#include "tflite/kernels/internal/direct_conv.h"
#include "tflite/kernels/internal/reference_conv.h"

namespace tflite::optimized::testing {

// The real-valued quantisation the library operator is created with.
struct LibraryQuantization {
  uint8_t input_zero_point, filter_zero_point, output_zero_point;
  float input_scale, filter_scale, output_scale;
  uint8_t activation_min, activation_max;
};

// Zero points anywhere in the byte range, scales in steps of the given
// ones (input scale 0.02) and activation ranges that may clamp at either
// end.
LibraryQuantization RandomQuantization(std::mt19937& random, float filter_scale_step,
                                       float output_scale_step);

// A convolution's window: filter size, stride, dilation and padding (the
// stride and dilation the same both ways, as in the detector's layers).
struct ConvWindow {
  int filter_height = 1, filter_width = 1;
  int stride = 1, dilation = 1;
  int pad_top = 0, pad_left = 0, pad_bottom = 0, pad_right = 0;

  // The input rows and columns that one output pixel's taps cover.
  int span_height() const { return (filter_height - 1) * dilation + 1; }
  int span_width() const { return (filter_width - 1) * dilation + 1; }
};

// Filters of 1 to 5 taps a side, strides 1 to 3, dilations 1 or 2 and 0 to
// 2 pixels of padding on each side.
ConvWindow RandomWindow(std::mt19937& random);

// The sizes of a convolution; the output size follows from them and the
// window.
struct ConvShape {
  int batches = 1;
  int input_height = 1, input_width = 1;
  int input_depth = 1, output_depth = 1;
  ConvWindow window;
  // One filter channel per input channel (depth multiplier 1).
  bool depthwise = false;
};

struct LibraryConv {
  ConvShape shape;
  LibraryQuantization quantization;

  reference::ConvGeometry Geometry() const;
  DirectQuantization Direct() const;
  size_t InputSize() const;
  size_t FilterSize() const;
  size_t OutputSize() const;
};

// The library operator's bytes for `conv`; filter laid out as the kernels
// take it.
std::vector<uint8_t> LibraryOutput(const LibraryConv& conv, const std::vector<uint8_t>& input,
                                   const std::vector<uint8_t>& filter,
                                   const std::vector<int32_t>& bias);

// Random input, filter and bias for a convolution, and the library
// operator's output for them.
struct LibraryCase {
  std::vector<uint8_t> input;
  std::vector<uint8_t> filter;
  std::vector<int32_t> bias;
  std::vector<uint8_t> expected;
};
LibraryCase RandomLibraryCase(const LibraryConv& conv, std::mt19937& random);

// For kernels whose Run takes no variant.
struct NoVariant {};

// Prepares a `Kernel` for `conv` with random tensors and expects its Run to
// write the library operator's bytes, once for each of `variants` (passed
// on to Run, e.g. instruction sets), each into a fresh buffer.
template <typename Kernel, typename Variant = NoVariant>
void ExpectLibraryBytes(const LibraryConv& conv, std::mt19937& random,
                        const std::vector<Variant>& variants = {NoVariant{}}) {
  const LibraryCase library = RandomLibraryCase(conv, random);
  const reference::ConvGeometry g = conv.Geometry();
  Kernel kernel;
  ASSERT_TRUE(kernel.Prepare(g, conv.Direct(), library.filter.data(), library.bias.data()));
  for (const Variant& variant : variants) {
    std::vector<uint8_t> output(library.expected.size());
    if constexpr (std::is_same_v<Variant, NoVariant>) {
      kernel.Run(g, library.input.data(), output.data());
      EXPECT_EQ(output, library.expected);
    } else {
      SCOPED_TRACE(static_cast<int>(variant));
      kernel.Run(g, library.input.data(), output.data(), variant);
      EXPECT_EQ(output, library.expected);
    }
  }
}

}  // namespace tflite::optimized::testing

#endif  // TFLITE_KERNELS_INTERNAL_DIRECT_CONV_TESTING_H_
