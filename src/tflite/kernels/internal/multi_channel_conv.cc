#include "tflite/kernels/internal/multi_channel_conv.h"

#include <immintrin.h>

// GCC 12's AVX-512 headers start some conversions from an undefined vector
// and then warn that it may be used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <cpuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "tflite/kernels/internal/filter_taps.h"

namespace tflite::optimized {
namespace {

constexpr int kBlock = MultiChannelConvUint8::kChannelBlock;
// Pixels per tile: their accumulators for one block stay in registers.
constexpr int kTile = 8;

// The channels' scales come with their bias, a block at a time; the rest of
// the requantisation is the node's.
struct Requantization {
  __m512 high;             // activation maximum - output zero point
  __m512i zero_point;      // output zero point, 16-bit lanes
  __m512i activation_min;  // 16-bit lanes
};

// One pixel's 32 channels of a block: acc = bias + sum of x (w - 128) +
// (128 - filter zero point) x sum of x, then the library's single-precision
// scale (each lane its channel's), clamp and rounding to nearest even. The
// clamp's top is applied before the rounding (it also keeps the conversion
// in range), its bottom after it, on 16 bits with the zero point added:
// rounding is monotonic and both bounds are integers, so the bytes are the
// same as clamping first. The packs interleave the two halves four lanes at
// a time, which the weights' lane order undoes (see LaneOfChannel); the
// first `channels` bytes are stored.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) inline void Store(
    __m512i low, __m512i high, __m512 scale_low, __m512 scale_high, const Requantization& r,
    __mmask32 channels, uint8_t* out) {
  const __m512i rounded_low =
      _mm512_cvtps_epi32(_mm512_min_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(low), scale_low), r.high));
  const __m512i rounded_high = _mm512_cvtps_epi32(
      _mm512_min_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(high), scale_high), r.high));
  // Saturation on the way to 16 bits only moves values that stay below any
  // activation minimum after the zero point is added.
  __m512i words = _mm512_adds_epi16(_mm512_packs_epi32(rounded_low, rounded_high), r.zero_point);
  words = _mm512_max_epi16(words, r.activation_min);
  _mm256_mask_storeu_epi8(out, channels, _mm512_cvtepi16_epi8(words));
}

// acc + the four bytes of each lane of x (unsigned) times those of w
// (signed). GCC 12 copies the accumulator to another register and back
// around every use of the intrinsic when it runs in a loop, as many moves as
// multiply-adds; the instruction written out keeps it in place.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) inline __m512i DotAdd(__m512i acc,
                                                                                      __m512i x,
                                                                                      __m512i w) {
#if defined(__GNUC__) && !defined(__clang__)
  __asm__("vpdpbusd %[w], %[x], %[acc]" : [acc] "+v"(acc) : [x] "v"(x), [w] "v"(w));
  return acc;
#else
  return _mm512_dpbusd_epi32(acc, x, w);
#endif
}

// The first `count` (0 to 32) bytes of 32.
__mmask32 FirstBytes(int count) {
  return count >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << std::max(count, 0)) - 1;
}

// Per 128-bit lane: the sum of a's two 64-bit lanes, then b's.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) inline __m512i PairSums(__m512i a,
                                                                                        __m512i b) {
  return _mm512_add_epi64(_mm512_unpacklo_epi64(a, b), _mm512_unpackhi_epi64(a, b));
}

// Lanes 0 + 1 and 2 + 3 of a (128-bit lanes), then those of b.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) inline __m512i LaneSums(__m512i a,
                                                                                        __m512i b) {
  return _mm512_add_epi64(_mm512_shuffle_i64x2(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                          _mm512_shuffle_i64x2(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Where the pixels of a tile read: pixel i's input is `segments` runs of
// `segment_bytes` bytes (a multiple of 4), run k at
// origin + i x step + offsets[k], or at runs[i x segments + k].
struct TileInput {
  const uint8_t* origin;
  std::ptrdiff_t step;
  const std::ptrdiff_t* offsets;
  const uint8_t* const* runs;
  int segments;
  int segment_bytes;
};

// Pixel i's input bytes summed in eight parts: `whole_chunks` runs of 64
// bytes and the bytes of `tail` after them, of each of its runs.
template <class Input>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) inline __m512i PartialSums(
    const Input& in, int i, int whole_chunks, __mmask64 tail) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i sum = zero;
  for (int k = 0; k < in.segments; ++k) {
    const uint8_t* x = in.Run(i, k);
    for (int c = 0; c < whole_chunks; ++c, x += 64) {
      sum = _mm512_add_epi64(sum, _mm512_sad_epu8(_mm512_loadu_si512(x), zero));
    }
    if (tail != 0) {
      sum = _mm512_add_epi64(sum, _mm512_sad_epu8(_mm512_maskz_loadu_epi8(tail, x), zero));
    }
  }
  return sum;
}

// Lane i: the sum of pixel i's input bytes, for the first kRows pixels
// (the others 0), their partial sums added across in one tree.
template <int kRows, class Input>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) inline __m512i PixelSums(
    const Input& in, int whole_chunks, __mmask64 tail) {
  __m512i partial[kTile];
  for (int i = 0; i < kTile; ++i) {
    partial[i] = i < kRows ? PartialSums(in, i, whole_chunks, tail) : _mm512_setzero_si512();
  }
  return LaneSums(LaneSums(PairSums(partial[0], partial[1]), PairSums(partial[2], partial[3])),
                  LaneSums(PairSums(partial[4], partial[5]), PairSums(partial[6], partial[7])));
}

// PixelSums for pixels whose inputs follow one another in memory, kVectors x
// 8 bytes each (8 to 64), as a 1x1 filter without stride reads them: the
// kRows pixels' bytes are kVectors 64-byte loads (the bytes past the last
// pixel masked out), and adjacent 64-bit sums are added pairwise until each
// lane holds one pixel's, with no sum per pixel across its lanes.
template <int kRows, int kVectors>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) inline __m512i
ContiguousPixelSums(const uint8_t* x) {
  constexpr int kBytes = kRows * kVectors * 8;
  const __m512i zero = _mm512_setzero_si512();
  __m512i sums[kVectors];
  for (int v = 0; v < kVectors; ++v) {
    const int bytes = kBytes - 64 * v;
    const __mmask64 mask = bytes >= 64  ? ~__mmask64{0}
                           : bytes <= 0 ? __mmask64{0}
                                        : (__mmask64{1} << bytes) - 1;
    sums[v] = _mm512_sad_epu8(_mm512_maskz_loadu_epi8(mask, x + 64 * v), zero);
  }
  const __m512i even = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
  const __m512i odd = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
  for (int n = kVectors; n > 1; n /= 2) {
    for (int k = 0; k < n / 2; ++k) {
      sums[k] = _mm512_add_epi64(_mm512_permutex2var_epi64(sums[2 * k], even, sums[2 * k + 1]),
                                 _mm512_permutex2var_epi64(sums[2 * k], odd, sums[2 * k + 1]));
    }
  }
  return sums[0];
}

// `kRows` pixels (consecutive in the output) over every block of output
// channels. kPointwise: one run per pixel at origin + i x step (a 1x1
// filter), which the compiler then lays out as tightly as the plain loop.
template <int kRows, bool kPointwise>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) void Tile(
    const TileInput& input, const int8_t* weights, const int32_t* bias, const float* scales,
    int output_depth, int32_t input_sum_weight, const Requantization& r, uint8_t* output) {
  // Fields read one by one: a copy of the whole argument, just written by
  // the caller, would wait for the stores to drain.
  static constexpr std::ptrdiff_t kNoOffset = 0;
  struct {
    const uint8_t* origin;
    std::ptrdiff_t step;
    const std::ptrdiff_t* offsets;
    const uint8_t* const* runs;
    int segments;
    int segment_bytes;
    const uint8_t* Run(int i, int k) const {
      return runs != nullptr ? runs[i * segments + k] : origin + i * step + offsets[k];
    }
  } const in = {input.origin,
                input.step,
                kPointwise ? &kNoOffset : input.offsets,
                kPointwise ? nullptr : input.runs,
                kPointwise ? 1 : input.segments,
                input.segment_bytes};
  // The pixels' sums of inputs, 64 bytes at a time by sums of absolute
  // differences from zero, for the whole tile at once.
  const int whole_chunks = in.segment_bytes / 64;
  const __mmask64 tail = (uint64_t{1} << (in.segment_bytes % 64)) - 1;
  __m512i pixel_sums;
  const bool contiguous = kPointwise && in.step == in.segment_bytes;
  if (contiguous && in.segment_bytes == 16) {
    pixel_sums = ContiguousPixelSums<kRows, 2>(in.origin);
  } else if (contiguous && in.segment_bytes == 32) {
    pixel_sums = ContiguousPixelSums<kRows, 4>(in.origin);
  } else if (contiguous && in.segment_bytes == 64) {
    pixel_sums = ContiguousPixelSums<kRows, 8>(in.origin);
  } else {
    pixel_sums = PixelSums<kRows>(in, whole_chunks, tail);
  }
  alignas(32) int32_t sums[kTile];
  _mm256_store_si256(
      reinterpret_cast<__m256i*>(sums),
      _mm256_mullo_epi32(_mm512_cvtepi64_epi32(pixel_sums), _mm256_set1_epi32(input_sum_weight)));
  const int quads = in.segment_bytes / 4;
  const size_t pixel_bytes = static_cast<size_t>(in.segments) * in.segment_bytes;
  for (int block = 0; block < output_depth; block += kBlock) {
    __m512i low[kRows];
    __m512i high[kRows];
    const __m512i bias_low = _mm512_loadu_si512(bias + block);
    const __m512i bias_high = _mm512_loadu_si512(bias + block + 16);
    for (int i = 0; i < kRows; ++i) {
      const __m512i sum = _mm512_set1_epi32(sums[i]);
      low[i] = _mm512_add_epi32(bias_low, sum);
      high[i] = _mm512_add_epi32(bias_high, sum);
    }
    const int8_t* w = weights + static_cast<size_t>(block) * pixel_bytes;
    for (int k = 0; k < in.segments; ++k) {
      const uint8_t* x[kRows];
      for (int i = 0; i < kRows; ++i) x[i] = in.Run(i, k);
      for (int quad = 0; quad < quads; ++quad, w += 4 * kBlock) {
        const __m512i w_low = _mm512_loadu_si512(w);
        const __m512i w_high = _mm512_loadu_si512(w + 64);
        for (int i = 0; i < kRows; ++i) {
          int32_t bytes;
          __builtin_memcpy(&bytes, x[i] + 4 * quad, 4);
          const __m512i broadcast = _mm512_set1_epi32(bytes);
          low[i] = DotAdd(low[i], broadcast, w_low);
          high[i] = DotAdd(high[i], broadcast, w_high);
        }
      }
    }
    // The last block may hold fewer channels (its padding weights are 0).
    const __mmask32 channels = FirstBytes(output_depth - block);
    const __m512 scale_low = _mm512_loadu_ps(scales + block);
    const __m512 scale_high = _mm512_loadu_ps(scales + block + 16);
    for (int i = 0; i < kRows; ++i) {
      Store(low[i], high[i], scale_low, scale_high, r, channels,
            output + static_cast<size_t>(i) * output_depth + block);
    }
  }
}

using TileFunction = void (*)(const TileInput&, const int8_t*, const int32_t*, const float*, int,
                              int32_t, const Requantization&, uint8_t*);
template <bool kPointwise>
constexpr TileFunction kTiles[kTile + 1] = {
    nullptr,
    Tile<1, kPointwise>,
    Tile<2, kPointwise>,
    Tile<3, kPointwise>,
    Tile<4, kPointwise>,
    Tile<5, kPointwise>,
    Tile<6, kPointwise>,
    Tile<7, kPointwise>,
    Tile<8, kPointwise>};

// What every tile of one Run shares.
struct Kernel {
  const int8_t* weights;
  const int32_t* bias;
  const float* scales;
  int output_depth;
  int32_t input_sum_weight;
  Requantization r;
};

// `count` output pixels from `out` on, pixel i reading the runs
// origin + i x step + offsets[k] of `segment_bytes` each.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) void Span(
    const Kernel& kernel, const uint8_t* origin, std::ptrdiff_t step, int64_t count,
    const std::ptrdiff_t* offsets, int segments, int segment_bytes, uint8_t* out) {
  const TileFunction* tiles = segments == 1 && offsets[0] == 0 ? kTiles<true> : kTiles<false>;
  TileInput in{origin, step, offsets, nullptr, segments, segment_bytes};
  for (int64_t p = 0; p < count; p += kTile, in.origin += kTile * step) {
    const int rows = static_cast<int>(std::min<int64_t>(kTile, count - p));
    tiles[rows](in, kernel.weights, kernel.bias, kernel.scales, kernel.output_depth,
                kernel.input_sum_weight, kernel.r, out + p * kernel.output_depth);
  }
}

// The matrix tiles' layout for TileSpan: 0 to 3 accumulate a block's two
// halves of 16 channels for two groups of 16 pixels (tile 2 x group +
// half); 4 and 5 take a run of input bytes (all of them, or 64) of each
// group's pixels, 6 and 7 the weights of both halves for them.
struct alignas(64) TileConfig {
  uint8_t palette = 1;
  uint8_t start_row = 0;
  uint8_t reserved[14] = {};
  uint16_t bytes_per_row[16] = {};
  uint8_t rows[16] = {};
};

#define VRQ_TILE_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,amx-tile,amx-int8")))

constexpr int kTilePixels = 16;

// The sums of input bytes of 32 pixels `in` bytes apart, times the
// correction's weight, eight pixels at a time as Tile sums them.
VRQ_TILE_TARGET inline void ScaledPixelSums(const uint8_t* pixels, int in, int32_t weight,
                                            int32_t* sums) {
  struct {
    const uint8_t* origin;
    std::ptrdiff_t step;
    int segments;
    const uint8_t* Run(int i, int) const { return origin + i * step; }
  } group = {pixels, in, 1};
  const __mmask64 tail = (uint64_t{1} << (in % 64)) - 1;
  for (int i = 0; i < 2 * kTilePixels; i += kTile, group.origin += kTile * in) {
    const __m512i pixel_sums = PixelSums<kTile>(group, in / 64, tail);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i),
                        _mm256_mullo_epi32(_mm512_cvtepi64_epi32(pixel_sums),
                                           _mm256_set1_epi32(weight)));
  }
}

// Pixels [0, 32 x (pixels / 32)) of a 1x1 convolution without stride or
// padding, whose input pixels lie `in` bytes apart (fewer than 64 or a
// multiple of 64), on the matrix tiles; the rest are left to Span. The
// weights' layout serves the tiles as it is: per block, a row of 128 bytes
// per four input bytes holds both halves' lanes, so each half is a tile of
// rows 128 bytes apart. The accumulators go through memory to the same
// requantisation as the vectors', after the bias and the pixel's share of
// the zero-point correction.
VRQ_TILE_TARGET int64_t TileSpan(const Kernel& kernel, const uint8_t* input, int in,
                                 int64_t pixels, uint8_t* out) {
  const int run = std::min(in, 64);
  if (in % run != 0) return 0;
  const int runs = in / run;
  TileConfig config;
  for (int t = 0; t < 4; ++t) {
    config.rows[t] = kTilePixels;
    config.bytes_per_row[t] = 64;
  }
  for (int t : {4, 5}) {
    config.rows[t] = kTilePixels;
    config.bytes_per_row[t] = static_cast<uint16_t>(run);
  }
  for (int t : {6, 7}) {
    config.rows[t] = static_cast<uint8_t>(run / 4);
    config.bytes_per_row[t] = 64;
  }
  _tile_loadconfig(&config);
  alignas(64) int32_t accumulators[4][kTilePixels][16];
  constexpr std::ptrdiff_t kWeightRow = 4 * kBlock;
  const int64_t steps = pixels / (2 * kTilePixels);
  for (int64_t step = 0; step < steps; ++step) {
    const uint8_t* a = input + step * 2 * kTilePixels * in;
    const uint8_t* b = a + kTilePixels * in;
    int32_t sums[2 * kTilePixels];
    ScaledPixelSums(a, in, kernel.input_sum_weight, sums);
    uint8_t* step_out = out + step * 2 * kTilePixels * kernel.output_depth;
    for (int block = 0; block < kernel.output_depth; block += kBlock) {
      const int8_t* w = kernel.weights + static_cast<std::ptrdiff_t>(block) * in;
      _tile_zero(0);
      _tile_zero(1);
      _tile_zero(2);
      _tile_zero(3);
      for (int r = 0; r < runs; ++r) {
        const int8_t* rows = w + static_cast<std::ptrdiff_t>(r) * (run / 4) * kWeightRow;
        _tile_loadd(4, a + r * run, in);
        _tile_loadd(5, b + r * run, in);
        _tile_loadd(6, rows, kWeightRow);
        _tile_loadd(7, rows + 64, kWeightRow);
        _tile_dpbusd(0, 4, 6);
        _tile_dpbusd(1, 4, 7);
        _tile_dpbusd(2, 5, 6);
        _tile_dpbusd(3, 5, 7);
      }
      _tile_stored(0, accumulators[0], 64);
      _tile_stored(1, accumulators[1], 64);
      _tile_stored(2, accumulators[2], 64);
      _tile_stored(3, accumulators[3], 64);
      // The stores above are written in assembly the compiler cannot see into.
      __asm__ volatile("" ::: "memory");
      const __m512i bias_low = _mm512_loadu_si512(kernel.bias + block);
      const __m512i bias_high = _mm512_loadu_si512(kernel.bias + block + 16);
      const __m512 scale_low = _mm512_loadu_ps(kernel.scales + block);
      const __m512 scale_high = _mm512_loadu_ps(kernel.scales + block + 16);
      const __mmask32 channels = FirstBytes(kernel.output_depth - block);
      for (int i = 0; i < 2 * kTilePixels; ++i) {
        const int group = i / kTilePixels;
        const __m512i sum = _mm512_set1_epi32(sums[i]);
        const __m512i low = _mm512_add_epi32(
            _mm512_add_epi32(_mm512_load_si512(accumulators[2 * group][i % kTilePixels]),
                             bias_low),
            sum);
        const __m512i high = _mm512_add_epi32(
            _mm512_add_epi32(_mm512_load_si512(accumulators[2 * group + 1][i % kTilePixels]),
                             bias_high),
            sum);
        Store(low, high, scale_low, scale_high, kernel.r, channels,
              step_out + static_cast<std::ptrdiff_t>(i) * kernel.output_depth + block);
      }
    }
  }
  _tile_release();
  return steps * 2 * kTilePixels;
}

#undef VRQ_TILE_TARGET

// Output bytes as the library's uint8 operators make them: the zero point
// and activation range within 0 to 255 (Store clamps on 16 bits).
bool ByteRange(const DirectQuantization& q) {
  return q.output_zero_point >= 0 && q.output_zero_point <= 255 && q.output_activation_min >= 0 &&
         q.output_activation_min <= q.output_activation_max && q.output_activation_max <= 255;
}

// Where channel c (0 to 31) of a block accumulates: lane 4 L + j of the
// low (h = 0) or high (h = 1) half, c = 8 L + 4 h + j, so that the two
// halves packed to 16 bits four lanes at a time (Store) come out in channel
// order.
int LaneOfChannel(int c) { return (c / 4 % 2) * 16 + c / 8 * 4 + c % 4; }

}  // namespace

bool MultiChannelConvUint8::TilesAvailable() {
  static const bool available = [] {
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned kTileBits = (1u << 24) | (1u << 25);  // AMX-TILE, AMX-INT8
    if ((edx & kTileBits) != kTileBits || !__builtin_cpu_supports("avx512vnni")) return false;
    // Linux hands out the tiles' register state only on request.
    constexpr long kRequestPermission = 0x1023;  // ARCH_REQ_XCOMP_PERM
    constexpr long kTileData = 18;               // XFEATURE_XTILEDATA
    return syscall(SYS_arch_prctl, kRequestPermission, kTileData) == 0;
  }();
  return available;
}

bool MultiChannelConvUint8::Prepare(const reference::ConvGeometry& g, const DirectQuantization& q,
                                    const uint8_t* filter, const int32_t* bias) {
  Reset();
  static const bool vnni =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni");
  const int in = g.input_depth;
  const int out = g.output_depth;
  const int taps = g.filter_height * g.filter_width;
  if (!vnni || g.depth_multiplier != 1 || in < 4 || in % 4 != 0 || out < 1 || taps < 1 ||
      taps > kMaxTaps || !Packable(q, out, filter) || !ByteRange(q)) {
    return false;
  }
  const PackedWeights key = Key(g, q, filter, bias);
  if (AlreadyPacked(key)) return true;
  input_depth_ = in;
  output_depth_ = out;
  taps_ = taps;
  // A pixel's input bytes: every tap's input pixel in turn.
  const int pixel_bytes = taps * in;
  const int padded = (out + kChannelBlock - 1) / kChannelBlock * kChannelBlock;
  bias_.assign(padded, 0);
  scales_.assign(padded, 1.0f);
  weights_.assign(static_cast<size_t>(padded) * pixel_bytes, 0);
  for (int n = 0; n < out; ++n) {
    const uint8_t* w = filter + static_cast<size_t>(n) * pixel_bytes;
    int64_t sum = 0;
    for (int k = 0; k < pixel_bytes; ++k) sum += w[k] - q.filter_zero_point;
    int32_t folded;
    if (!FoldBias(bias, n, q.input_zero_point, sum, &folded)) return false;
    const int block = n / kChannelBlock;
    const int lane = LaneOfChannel(n % kChannelBlock);
    bias_[block * kChannelBlock + lane] = folded;
    scales_[block * kChannelBlock + lane] = q.ChannelScale(n);
    for (int k = 0; k < pixel_bytes; ++k) {
      weights_[((static_cast<size_t>(block) * (pixel_bytes / 4) + k / 4) * kChannelBlock + lane) *
                   4 +
               k % 4] = static_cast<int8_t>(w[k] - 128);
    }
  }
  padding_.assign(static_cast<size_t>(in), static_cast<uint8_t>(q.input_zero_point));
  Packed(key);
  return true;
}

// Prepare has made sure that the processor runs it.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) void MultiChannelConvUint8::Run(
    const reference::ConvGeometry& g, const uint8_t* input, uint8_t* output,
    MultiChannelUnits units) const {
  const int in = input_depth_;
  const DirectQuantization& q = quantization();
  const Kernel kernel{
      weights_.data(),
      bias_.data(),
      scales_.data(),
      output_depth_,
      128 - q.filter_zero_point,
      {_mm512_set1_ps(q.clamp_high()), _mm512_set1_epi16(static_cast<int16_t>(q.output_zero_point)),
       _mm512_set1_epi16(static_cast<int16_t>(q.output_activation_min))}};
  const std::ptrdiff_t whole_tap = 0;
  if (taps_ == 1 && g.stride_height == 1 && g.stride_width == 1 && g.pad_top == 0 &&
      g.pad_left == 0 && g.output_height == g.input_height && g.output_width == g.input_width) {
    // A 1x1 convolution without stride or padding: every pixel of every
    // image in one span.
    const int64_t pixels = int64_t{g.batches} * g.input_height * g.input_width;
    const int64_t tiled =
        units == MultiChannelUnits::kTiles ? TileSpan(kernel, input, in, pixels, output) : 0;
    Span(kernel, input + tiled * in, in, pixels - tiled, &whole_tap, 1, in,
         output + tiled * output_depth_);
    return;
  }
  if (g.input_width == 1 && g.output_width == 1 && g.filter_width == 1 && g.pad_left == 0 &&
      g.input_height > 1) {
    // A column one pixel wide (the 1-D token model's filter over the feature
    // rows) lies in memory as a row of the same pixels: run as that row, its
    // pixels go eight to a tile instead of one at a time, each a single
    // chain of dependent multiply-adds.
    reference::ConvGeometry row = g;
    row.input_height = 1;
    row.input_width = g.input_height;
    row.filter_height = 1;
    row.filter_width = g.filter_height;
    row.output_height = 1;
    row.output_width = g.output_height;
    row.stride_height = 1;
    row.stride_width = g.stride_height;
    row.dilation_height = 1;
    row.dilation_width = g.dilation_height;
    row.pad_top = 0;
    row.pad_left = g.pad_top;
    Run(row, input, output, units);
    return;
  }
  // Interior pixels read each filter row's taps as one run when they are
  // neighbours (dilation 1 along the row), else tap by tap.
  std::ptrdiff_t offsets[kMaxTaps];
  int segments = taps_;
  int segment_bytes = in;
  if (g.dilation_width == 1) {
    segments = g.filter_height;
    segment_bytes = g.filter_width * in;
    for (int ky = 0; ky < g.filter_height; ++ky) {
      offsets[ky] = static_cast<std::ptrdiff_t>(ky) * g.dilation_height * g.input_width * in;
    }
  } else {
    TapOffsets(g, in, offsets);
  }
  const size_t image_size = static_cast<size_t>(g.input_height) * g.input_width * in;
  const size_t output_row = static_cast<size_t>(g.output_width) * output_depth_;
  const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(g.stride_width) * in;
  const InsideColumns inside = ColumnsWithTapsInside(g);
  const int first_inside = inside.first;
  const int end_inside = inside.end;
  const uint8_t* taps[kTile * kMaxTaps];
  for (int b = 0; b < g.batches; ++b) {
    const uint8_t* image = input + b * image_size;
    for (int oy = 0; oy < g.output_height; ++oy) {
      const int y0 = oy * g.stride_height - g.pad_top;
      const bool rows_inside = TapRowsInside(g, y0);
      uint8_t* out_row = output + (static_cast<size_t>(b) * g.output_height + oy) * output_row;
      int ox = 0;
      while (ox < g.output_width) {
        const int x0 = ox * g.stride_width - g.pad_left;
        uint8_t* out = out_row + static_cast<size_t>(ox) * output_depth_;
        if (rows_inside && ox >= first_inside && end_inside - ox >= kTile) {
          // Whole tiles of interior pixels read their runs at a fixed step.
          const int count = (end_inside - ox) / kTile * kTile;
          const uint8_t* origin = image + (static_cast<std::ptrdiff_t>(y0) * g.input_width + x0) * in;
          Span(kernel, origin, step, count, offsets, segments, segment_bytes, out);
          ox += count;
          continue;
        }
        // A tile of pixels with taps in the padding, or of interior pixels
        // too few for a whole tile beside them, each tap read from its own
        // pointer: a tile of fewer pixels runs fewer chains of dependent
        // multiply-adds at once (a lone pixel one), and a dilated filter
        // over a short row (the 1-D feature extractor's 44 pixels) has up
        // to 16 pixels with taps in the padding.
        const int rows = std::min(kTile, g.output_width - ox);
        for (int i = 0; i < rows; ++i) {
          const uint8_t** pixel_taps = taps + i * taps_;
          ForEachTap(g, y0, x0 + i * g.stride_width, [&](int tap, std::ptrdiff_t pixel) {
            pixel_taps[tap] = pixel != kTapInPadding ? image + pixel * in : padding_.data();
          });
        }
        kTiles<false>[rows]({nullptr, 0, nullptr, taps, taps_, in}, kernel.weights, kernel.bias,
                            kernel.scales, kernel.output_depth, kernel.input_sum_weight, kernel.r,
                            out);
        ox += rows;
      }
    }
  }
}

}  // namespace tflite::optimized
