// A uint8 convolution of a one-channel input (the first layer over a gray
// image), computed directly. The library's matrix kernels pad each filter
// tap to eight input channels, so on such a layer they do eight times the
// work, and set-up builds an indirection table per input size; here each
// output pixel gathers its taps once and the output channels are the vector
// lanes.
// The requantisation is the library's (direct_conv.h).
#ifndef TFLITE_KERNELS_INTERNAL_SINGLE_CHANNEL_CONV_H_
#define TFLITE_KERNELS_INTERNAL_SINGLE_CHANNEL_CONV_H_

#include <cstdint>
#include <vector>

#include "tflite/kernels/internal/direct_conv.h"
#include "tflite/kernels/internal/reference_conv.h"

namespace tflite::optimized {

// The instruction sets the kernel has code for, from the plainest up. Each
// gives the same bytes; the widest one the processor runs is the fastest.
// kAvx512Vnni multiplies and adds a pair of taps in one instruction.
enum class ConvInstructionSet { kPortable, kAvx2, kAvx512, kAvx512Vnni };

// Whether this processor runs `set`.
bool Supports(ConvInstructionSet set);
// The widest set this processor runs.
ConvInstructionSet WidestSupported();

class SingleChannelConvUint8 : public DirectConvKernel {
 public:
  // Filter taps beyond this many are left to the library.
  static constexpr int kMaxTaps = 64;

  // Packs the weights for `g` (input depth 1, not depthwise); false when
  // the configuration is not one this kernel handles, and it stays unset.
  // filter: [output_depth][filter_h][filter_w][1]; bias may be null.
  bool Prepare(const reference::ConvGeometry& g, const DirectQuantization& q, const uint8_t* filter,
               const int32_t* bias);

  // input: [batches][input_h][input_w][1]; output: [batches][output_h][output_w][output_depth].
  // `g` must have the filter, strides, dilations and depths of Prepare.
  void Run(const reference::ConvGeometry& g, const uint8_t* input, uint8_t* output) const {
    Run(g, input, output, WidestSupported());
  }
  // The same with the code for `set`, which the processor must support.
  void Run(const reference::ConvGeometry& g, const uint8_t* input, uint8_t* output,
           ConvInstructionSet set) const;

 private:
  int taps_ = 0;
  // bias - input zero point x sum of (w - filter zero point), per channel:
  // the input's zero point is folded in, so the taps are the raw bytes.
  std::vector<int32_t> bias_;
  // Each channel's requantisation scale.
  std::vector<float> scales_;
  // Per channel and pair of taps, the two taps' (w - filter zero point) as
  // int16 in one int32 (the odd last tap paired with 0).
  std::vector<int32_t> pair_weights_;
  // The same, per block of sixteen channels and pair, sixteen lanes each.
  std::vector<int32_t> block_weights_;
};

}  // namespace tflite::optimized

#endif  // TFLITE_KERNELS_INTERNAL_SINGLE_CHANNEL_CONV_H_
