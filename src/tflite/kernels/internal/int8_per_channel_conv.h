// int8 convolutions with symmetric weights and a scale per output channel,
// computed by the uint8 direct kernels (single_channel_conv.h,
// depthwise_conv.h, multi_channel_conv.h).
//
// Flipping the sign bit maps an int8 value v to the byte v + 128. With every
// zero point moved up by 128 as well, each product the kernels form,
// (x - input zero point) x (w - filter zero point), is the int8 one
// exactly: the weights go in flipped with zero point 128 (they are
// symmetric), the input is flipped into a scratch buffer, and the output,
// written with its zero point and activation range moved up by 128, is
// flipped back in place. Each output channel requantises with
// input scale x its weight scale / output scale in single precision, as
// the library's per-channel operator does, so the bytes equal that
// operator's.
#ifndef TFLITE_KERNELS_INTERNAL_INT8_PER_CHANNEL_CONV_H_
#define TFLITE_KERNELS_INTERNAL_INT8_PER_CHANNEL_CONV_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tflite/kernels/internal/direct_conv.h"
#include "tflite/kernels/internal/reference_conv.h"
#include "tflite/kernels/internal/sign_bits.h"

namespace tflite::optimized {

struct Int8PerChannelQuantization {
  int32_t input_zero_point;
  int32_t output_zero_point;
  // Per output channel: input scale x weight scale / output scale.
  const float* channel_scales;
  int32_t output_activation_min;
  int32_t output_activation_max;
};

template <typename Kernel>
class Int8PerChannelConv {
 public:
  bool valid() const { return kernel_.valid(); }
  void Reset() { kernel_.Reset(); }

  // False when the kernel does not handle `g`; it stays unset. filter has
  // `filter_size` values laid out as Kernel takes them; bias may be null.
  bool Prepare(const reference::ConvGeometry& g, const Int8PerChannelQuantization& q,
               const int8_t* filter, size_t filter_size, const int32_t* bias) {
    Reset();
    if (q.channel_scales == nullptr || g.output_depth < 1) return false;
    // Refilled with the same bytes on every preparation, so the kernel
    // finds its weights packed already unless they changed.
    filter_.resize(filter_size);
    FlipSignBits(reinterpret_cast<const uint8_t*>(filter), filter_size, filter_.data());
    scales_.assign(q.channel_scales, q.channel_scales + g.output_depth);
    const DirectQuantization unsigned_q{q.input_zero_point + 128,
                                        128,
                                        q.output_zero_point + 128,
                                        scales_[0],
                                        q.output_activation_min + 128,
                                        q.output_activation_max + 128,
                                        scales_.data()};
    return kernel_.Prepare(g, unsigned_q, filter_.data(), bias);
  }

  // input: [batches][input_h][input_w][input_depth]; output:
  // [batches][output_h][output_w][output_depth]. `variant` goes on to the
  // kernel's Run (e.g. an instruction set).
  template <typename... Variant>
  void Run(const reference::ConvGeometry& g, const int8_t* input, int8_t* output,
           Variant... variant) {
    const size_t input_size =
        static_cast<size_t>(g.batches) * g.input_height * g.input_width * g.input_depth;
    const size_t output_size =
        static_cast<size_t>(g.batches) * g.output_height * g.output_width * g.output_depth;
    input_.resize(input_size);
    FlipSignBits(reinterpret_cast<const uint8_t*>(input), input_size, input_.data());
    auto* out = reinterpret_cast<uint8_t*>(output);
    kernel_.Run(g, input_.data(), out, variant...);
    FlipSignBits(out, output_size, out);
  }

 private:
  Kernel kernel_;
  std::vector<uint8_t> filter_;
  std::vector<float> scales_;
  std::vector<uint8_t> input_;
};

}  // namespace tflite::optimized

#endif  // TFLITE_KERNELS_INTERNAL_INT8_PER_CHANNEL_CONV_H_
