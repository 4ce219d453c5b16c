// A uint8 depthwise convolution (depth multiplier 1) computed directly on
// processors with AVX-512, for channel counts that are a multiple of 16.
// The library's kernel of this kind multiplies one tap at a time in 32-bit
// lanes. Here, with AVX-512 VNNI, four taps of a channel share a 32-bit lane
// and multiply and add in one instruction (the taps' bytes interleaved, the
// weights as signed bytes w - 128 and the rest of each product restored by
// a second one with the taps' sum); otherwise two taps of 32 (or 16)
// channels multiply and add in one step on 16-bit lanes. (With AVX2 alone
// the pair scheme only matched the library.)
//
// The requantisation is the library's single-precision one (see
// direct_conv.h), so its bytes equal the library operator's.
#ifndef TFLITE_KERNELS_INTERNAL_DEPTHWISE_CONV_H_
#define TFLITE_KERNELS_INTERNAL_DEPTHWISE_CONV_H_

#include <cstdint>
#include <vector>

#include "tflite/kernels/internal/direct_conv.h"
#include "tflite/kernels/internal/reference_conv.h"

namespace tflite::optimized {

// How the kernel multiplies: two taps per 16-bit lane, or four per 32-bit
// lane with VNNI, either four taps in row order or (kColumns, for filters
// three wide, at most four high, stride and dilation 1 across) one column of
// taps, whose interleaving and zero-point correction neighbouring pixels
// share. All give the same bytes.
enum class DepthwiseTaps { kPairs, kQuads, kColumns };

class DepthwiseConvUint8 : public DirectConvKernel {
 public:
  static constexpr int kMaxTaps = 64;
  static constexpr int kChannelBlock = 32;
  // The depth must be a multiple of this; a last 16 channels run as half a block.
  static constexpr int kSmallBlock = 16;

  // Packs the weights for `g`; false when the configuration is not one this
  // kernel handles (or the processor lacks AVX-512), and it stays unset.
  // filter: [1][filter_h][filter_w][depth]; bias may be null.
  bool Prepare(const reference::ConvGeometry& g, const DirectQuantization& q, const uint8_t* filter,
               const int32_t* bias);

  // Whether Prepare packed the weights for four taps per lane: the
  // processor has VNNI, the depth is a multiple of 32, the filter zero point
  // is not 0 (so 128 - it is a signed byte) and no accumulator can leave the
  // range the requantisation converts exactly.
  bool has_quads() const { return quad_weights_.size() > 0; }
  // Whether Prepare packed the weights for the column form as well: four
  // taps per lane and a filter of kColumnFilterWidth x at most 4 taps on
  // more than 32 channels (32 take two pixels per vector instead).
  static constexpr int kColumnFilterWidth = 3;
  bool has_columns() const { return column_weights_.size() > 0; }

  // input: [batches][input_h][input_w][depth]; output likewise at the output size.
  // `g` must have the filter, strides, dilations and depth of Prepare.
  void Run(const reference::ConvGeometry& g, const uint8_t* input, uint8_t* output) const {
    Run(g, input, output,
        has_columns() ? DepthwiseTaps::kColumns
                      : (has_quads() ? DepthwiseTaps::kQuads : DepthwiseTaps::kPairs));
  }
  // The same with the form `taps`; kQuads needs has_quads(), kColumns
  // has_columns() (and runs pixels with taps in the padding, or a stride or
  // dilation across other than 1, as kQuads).
  void Run(const reference::ConvGeometry& g, const uint8_t* input, uint8_t* output,
           DepthwiseTaps taps) const;

 private:
  // Packs quad_weights_ and quad_bias_ after the pairs (taps_, bias_ set)
  // when every accumulator stays in range, and the twin or column weights
  // where they apply; leaves them empty otherwise.
  void PackQuads(const DirectQuantization& q, const uint8_t* filter, const int32_t* bias,
                 int filter_width);

  int taps_ = 0;
  // bias - input zero point x sum of (w - filter zero point), in the lane
  // order of the two accumulators of each block (LaneChannel).
  std::vector<int32_t> bias_;
  // Each channel's requantisation scale, in the same lane order.
  std::vector<float> scales_;
  // Per block, pair of taps and those two accumulators, one int32 lane per
  // channel holding the pair's two (w - filter zero point) as int16.
  std::vector<int32_t> weights_;
  // For four taps per lane: per block of 64 channels (a last one of 32),
  // quad of taps and accumulator, one lane of four signed bytes per
  // channel, w - 128 (filter zero point - 128 for the taps past the last,
  // which the sum's share then cancels); the bias likewise in the
  // accumulators' lane order (QuadLaneChannel).
  std::vector<int8_t> quad_weights_;
  std::vector<int32_t> quad_bias_;
  std::vector<float> quad_scales_;
  // For 32 channels, the same laid out for a block of 64 that holds two
  // neighbouring pixels (stride 1), each lane's channel modulo 32.
  std::vector<int8_t> twin_weights_;
  std::vector<int32_t> twin_bias_;
  std::vector<float> twin_scales_;
  // For the column form: per block, quad of a filter column and
  // accumulator, the lanes laid out as quad_weights_ (with its bias and
  // scales), a column's taps top to bottom in each lane and the filter zero
  // point - 128 below the last row.
  std::vector<int8_t> column_weights_;
  // A pixel's worth of the input zero point, read by taps in the padding.
  std::vector<uint8_t> padding_;
};

}  // namespace tflite::optimized

#endif  // TFLITE_KERNELS_INTERNAL_DEPTHWISE_CONV_H_
