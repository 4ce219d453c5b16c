// A uint8 convolution (not depthwise) of an input whose depth is a multiple
// of 4, computed directly on processors with AVX-512 VNNI: the 1x1 layers
// that take most of a detector pass, and the small strided filters of the
// 1-D feature extractor. Four input bytes times four weights accumulate in
// one instruction; the library's kernel of this kind widens both to 16 bits
// first and does a quarter of that work per instruction, and for filters
// larger than 1x1 it reads the input through an indirection table.
//
// An output pixel's input is its taps' pixels one after another (the
// weights' own order); where the taps of a filter row are neighbours in
// memory they are read as one run. Taps in the padding read a pixel of the
// input zero point. The weights go in as signed bytes w - 128, the rest of
// each product comes back exactly through the pixel's sum of inputs, and
// the requantisation is the library's single-precision one (see
// direct_conv.h), so the bytes equal the library operator's.
#ifndef TFLITE_KERNELS_INTERNAL_MULTI_CHANNEL_CONV_H_
#define TFLITE_KERNELS_INTERNAL_MULTI_CHANNEL_CONV_H_

#include <cstdint>
#include <vector>

#include "tflite/kernels/internal/direct_conv.h"
#include "tflite/kernels/internal/reference_conv.h"

namespace tflite::optimized {

// What multiplies a 1x1 convolution without stride or padding: vector
// instructions (four input bytes per 32-bit lane), or the processor's
// matrix tiles (16 pixels by 64 input bytes times 64 input bytes by 16
// channels per instruction) where it has them and the system lets the
// process use them. Both give the same bytes; other filters always take
// the vectors.
enum class MultiChannelUnits { kVectors, kTiles };

class MultiChannelConvUint8 : public DirectConvKernel {
 public:
  static constexpr int kChannelBlock = 32;
  // Filter taps beyond this many are left to the library.
  static constexpr int kMaxTaps = 64;

  // Packs the weights for `g`; false when the configuration is not one this
  // kernel handles (or the processor lacks AVX-512 VNNI), and it stays unset.
  // filter: [output_depth][filter_h][filter_w][input_depth]; bias may be null.
  bool Prepare(const reference::ConvGeometry& g, const DirectQuantization& q, const uint8_t* filter,
               const int32_t* bias);

  // input: [batches][input_h][input_w][input_depth]; output:
  // [batches][output_h][output_w][output_depth]. `g` must have the filter,
  // strides, dilations and depths of Prepare.
  void Run(const reference::ConvGeometry& g, const uint8_t* input, uint8_t* output) const {
    Run(g, input, output,
        TilesAvailable() ? MultiChannelUnits::kTiles : MultiChannelUnits::kVectors);
  }
  // The same with `units`; kTiles needs TilesAvailable().
  void Run(const reference::ConvGeometry& g, const uint8_t* input, uint8_t* output,
           MultiChannelUnits units) const;

  // Whether the processor has 8-bit matrix tiles and the system granted
  // this process their state (asked for once, on the first call).
  static bool TilesAvailable();

 private:
  int input_depth_ = 0;
  int output_depth_ = 0;
  int taps_ = 0;
  // bias - input zero point x sum of (w - filter zero point), per channel,
  // and 0 up to a whole block. Within a block the channels are in the
  // lanes of the accumulators, which the requantisation's packs put back
  // in order.
  std::vector<int32_t> bias_;
  // Each channel's requantisation scale, likewise placed and padded (with 1).
  std::vector<float> scales_;
  // Per block of 32 channels and group of four of the pixel's input bytes
  // (taps in order, then channels), 32 lanes of four signed bytes w - 128
  // (0 in the lanes past the last channel), the channels placed as above.
  std::vector<int8_t> weights_;
  // A pixel's worth of the input zero point, read by taps in the padding.
  std::vector<uint8_t> padding_;
};

}  // namespace tflite::optimized

#endif  // TFLITE_KERNELS_INTERNAL_MULTI_CHANNEL_CONV_H_
