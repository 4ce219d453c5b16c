// Feeds the image kernels descriptors built from fuzz bytes: wrong types and
// dimension counts, absurd mins, extents and strides, dirty flags, bounds
// queries and scales that are not numbers. Every described pixel is backed
// by memory, so any out-of-range access is the kernel's fault; a rejected
// call must leave its outputs untouched.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "HalideRuntime.h"
#include "image_kernels/gray_flip_halide.h"
#include "image_kernels/gray_resize_halide.h"
#include "image_kernels/gray_rotate_halide.h"
#include "image_kernels/rgb_flip_halide.h"
#include "image_kernels/rgb_gray_halide.h"
#include "image_kernels/rgb_rgb_halide.h"
#include "image_kernels/rgb_rotate_halide.h"
#include "image_kernels/rgb_yuv_halide.h"
#include "image_kernels/yuv_flip_halide.h"
#include "image_kernels/yuv_rgb_halide.h"
#include "image_kernels/yuv_rotate_halide.h"
#include "image_kernels/rgb_resize_halide.h"
#include "image_kernels/yuv_resize_halide.h"

namespace {

// Hands out the fuzz bytes front to back. Once they run out every read gives 0, so an input of any
// length, even an empty one, drives a complete run. The order of reads is the input format: adding
// or moving one changes what saved inputs mean.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return size_ > 0 ? (--size_, *data_++) : 0; }
  // Big-endian: bytes 1, 2, 3, 4 give 0x01020304. Shifting an unsigned value avoids signed
  // overflow, and missing bytes count as 0.
  int32_t Word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
    return static_cast<int32_t>(value);
  }
  // Mostly small values, now and then any 32-bit value.
  int32_t Small(int low, int high) {
    // One byte both picks the path and supplies the value: for Small(0, 40), 50 gives 50 % 41 = 9,
    // while 48 is a multiple of 16 and reads a whole word. Exhausted input takes the word path and
    // yields 0, even where 0 lies outside low..high.
    const uint8_t pick = Byte();
    if (pick % 16 == 0) return Word();
    return low + pick % (high - low + 1);
  }
  // Case 0 reinterprets raw bits, which is where not-a-number, infinite and negative scales come
  // from. Cases 3 to 7 give 0 to 7.96875 in steps of 1/32, so a byte of 48 becomes 1.5.
  float Scale() {
    switch (Byte() % 8) {
      case 0: {
        const int32_t bits = Word();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
      }
      case 1: return 1024.0f;
      case 2: return 0.0f;
      default: return static_cast<float>(Byte()) / 32.0f;
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// A descriptor with the memory it describes.
struct FuzzBuffer {
  halide_buffer_t buffer = {};
  // Build points buffer.dim at this array, so a copied FuzzBuffer would still refer to the
  // original's records. There are four because Build may set a dimension count of up to 4.
  halide_dimension_t dims[4] = {};
  std::vector<uint8_t> memory;
  bool null_argument = false;

  halide_buffer_t* argument() { return null_argument ? nullptr : &buffer; }
};

// Caps three things in Build: the bytes allocated, the number of elements described, and each
// stride derived from the extents.
constexpr int64_t kMaxBytes = int64_t{1} << 20;

// Leaves the descriptor in one of three states: no host and no device (a bounds query), a device
// handle without host, or a host backed by memory. The number of bytes read depends on the choices
// made, so one buffer's shape shifts the input of those built after it.
void Build(Reader& in, int declared_dimensions, int channels,
           FuzzBuffer* out) {
  halide_buffer_t& b = out->buffer;
  const uint8_t shape = in.Byte();
  // One shape byte in 16 overrides the declared count with 0 to 4: 48 gives 48 / 16 % 5 = 3, 64
  // gives 4.
  b.dimensions = shape % 16 == 0 ? shape / 16 % 5 : declared_dimensions;
  b.type = in.Byte() % 32 == 0 ? halide_type_t(halide_type_float, 32, 1)
                               : halide_type_t(halide_type_uint, 8, 1);
  b.dim = out->dims;
  halide_dimension_t* dims = out->dims;
  for (int d = 0; d < 4; ++d) {
    // All four records are filled whatever b.dimensions says. Dimension 2 gets either the right
    // channel count or one more, so mismatches between source and output come up often; the others
    // may be empty.
    dims[d].min = in.Byte() % 16 == 0 ? in.Small(-3, 3) : 0;
    dims[d].extent =
        d == 2 ? in.Small(channels, channels + 1) : in.Small(0, 40);
  }
  // Interleaved colour, interleaved or planar chroma, or a plane; then a
  // few wild strides.
  const auto usable = [](int extent) {
    // Only the stride arithmetic uses the clamped extents; the descriptor keeps the raw ones. With
    // factors of at most about 2^16 the products below stay far inside 64 bits.
    return std::clamp<int64_t>(extent, 0, 1 << 16);
  };
  const int64_t e0 = usable(dims[0].extent);
  const int64_t e1 = usable(dims[1].extent);
  const int64_t e2 = usable(dims[2].extent);
  const int64_t pad = in.Byte() % 4;
  // The short circuit means the extra byte is read only for two-channel buffers, so changing this
  // condition also shifts every later read.
  const bool interleaved =
      declared_dimensions == 3 && (channels != 2 || in.Byte() % 2 == 0);
  int64_t strides[4];
  // For extents 10 x 4 x 3 and pad 2 the strides are 3, 32 and 1.
  if (interleaved) {
    strides[0] = e2;
    strides[1] = e0 * e2 + pad;
    strides[2] = 1;
  } else {
    // For extents 10 x 4 and pad 2 the strides are 1, 12 and 48; the padding is part of each
    // plane.
    strides[0] = 1;
    strides[1] = e0 + pad;
    strides[2] = (e0 + pad) * e1;
  }
  strides[2] = std::min(strides[2], kMaxBytes);
  strides[3] = strides[2] * (e2 > 0 ? e2 : 1);
  for (int d = 0; d < 4; ++d) {
    // The cap keeps the derived stride within 2^20, so the cast to 32 bits loses nothing. The wild
    // ones can be zero or negative, making elements overlap or run backwards from the host
    // pointer.
    dims[d].stride = in.Byte() % 16 == 0
                         ? in.Small(-50, 50)
                         : static_cast<int32_t>(std::min(strides[d], kMaxBytes));
  }
  b.flags = in.Byte() % 16 == 0 ? halide_buffer_flag_device_dirty : 0;
  // Mode 0 only makes argument() return null; the buffer is still built in full. Modes 3 to 15 go
  // straight on to the memory.
  const uint8_t mode = in.Byte() % 16;
  out->null_argument = mode == 0;
  if (mode == 1) return;  // bounds query: no host, no device
  if (mode == 2) {
    b.device = 1;  // a device handle without host memory
    return;
  }
  // Back every addressable element, or leave the host null (with a device
  // handle) when that would take too much memory, or when zero strides let
  // a little memory describe more elements than one run can visit in time.
  int64_t low = 0;
  // Offsets of the lowest and highest element relative to host, which addresses the element at the
  // mins; that is why the mins play no part. Spans of -18 (extent 10, stride -2) and 96 (extent 4,
  // stride 32) need 96 + 18 + 1 = 115 bytes, with host 18 bytes into them.
  int64_t high = 0;
  int64_t elements = 1;
  bool too_large = false;
  for (int d = 0; d < b.dimensions && d < 4; ++d) {
    const int64_t extent = out->dims[d].extent;
    // One empty dimension means there is no element at all, so whatever the earlier dimensions
    // added is dropped and a single byte is allocated. The host is then still non-null.
    if (extent <= 0) {
      low = high = 0;
      too_large = false;
      break;
    }
    // Multiplication stops once the cap is passed, which keeps the product in range; the count
    // then stays above the cap and too_large stays set, unless a later dimension is empty.
    if (elements <= kMaxBytes) elements *= extent;  // < 2^52
    const int64_t span = (extent - 1) * out->dims[d].stride;  // < 2^62
    too_large |= span > kMaxBytes || span < -kMaxBytes || elements > kMaxBytes;
    if (!too_large) (span < 0 ? low : high) += span;
  }
  // Spans can pass one by one and still be too much together: two of 600000 need 1200001 bytes,
  // more than the 1048576 allowed.
  if (too_large || high - low + 1 > kMaxBytes) {
    b.device = 1;
    return;
  }
  out->memory.resize(high - low + 1);
  for (uint8_t& byte : out->memory) byte = in.Byte();
  b.host = out->memory.data() - low;
}

// The numbers follow the order of the kernel tables below: AVX2, AVX, SSE4.1, baseline. Calling a
// variant the processor lacks would die on an illegal instruction, which the fuzzer would report
// as a crash.
bool Runnable(int variant) {
  __builtin_cpu_init();
  switch (variant) {
    case 0: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case 1: return __builtin_cpu_supports("avx");
    case 2: return __builtin_cpu_supports("sse4.1");
    default: return true;
  }
}

}  // namespace

// One run picks a kernel and a variant, builds the arguments, makes one call and checks its return
// code and the output memory. Variants that cannot run here fall back to the baseline, so the same
// input may exercise different code on another machine.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const int kernel = in.Byte() % 13;
  int variant = in.Byte() % 4;
  if (!Runnable(variant)) variant = 3;

  FuzzBuffer src_y, src_uv, dst_y, dst_uv, src_rgb, dst_rgb;
  // All six buffers are built whichever kernel was picked, so the kernel byte does not alter how
  // the rest of the input is read.
  Build(in, 2, 1, &src_y);
  Build(in, 3, 2, &src_uv);
  Build(in, 2, 1, &dst_y);
  Build(in, 3, 2, &dst_uv);
  const int channels = 1 + in.Byte() % 4;
  Build(in, 3, channels, &src_rgb);
  Build(in, 3, channels, &dst_rgb);
  const float scale_x = in.Scale();
  const float scale_y = in.Scale();
  // Half the inputs use 0, 90, 180, 270 or 360 degrees; the rest use any 32-bit value.
  const int angle = in.Byte() % 2 == 0 ? 90 * (in.Byte() % 5) : in.Word();
  const bool flip_vertical = in.Byte() % 2 == 0;

  // Copies of the pixels, not of the descriptors. They have to be taken after Build and before the
  // call; a buffer without memory gives an empty copy.
  const std::vector<uint8_t> before_y = dst_y.memory;
  const std::vector<uint8_t> before_uv = dst_uv.memory;
  const std::vector<uint8_t> before_rgb = dst_rgb.memory;

  using GrayResize = int (*)(halide_buffer_t*, float, float, halide_buffer_t*);
  using YuvResize = int (*)(halide_buffer_t*, halide_buffer_t*, float, float,
                            halide_buffer_t*, halide_buffer_t*);
  using Flip = int (*)(halide_buffer_t*, bool, halide_buffer_t*);
  using Rotate = int (*)(halide_buffer_t*, int, halide_buffer_t*);
  // Every table must keep the order that Runnable tests, or a variant would run on a processor it
  // was not checked for.
  static constexpr GrayResize kGray[4] = {
      gray_resize_halide_avx2, gray_resize_halide_avx,
      gray_resize_halide_sse41, gray_resize_halide_baseline};
  static constexpr GrayResize kRgb[4] = {
      rgb_resize_halide_avx2, rgb_resize_halide_avx, rgb_resize_halide_sse41,
      rgb_resize_halide_baseline};
  static constexpr YuvResize kYuv[4] = {
      yuv_resize_halide_avx2, yuv_resize_halide_avx, yuv_resize_halide_sse41,
      yuv_resize_halide_baseline};
  static constexpr Flip kFlip[4] = {gray_flip_halide_avx2, gray_flip_halide_avx,
                                    gray_flip_halide_sse41,
                                    gray_flip_halide_baseline};
  static constexpr Rotate kRotate[4] = {
      gray_rotate_halide_avx2, gray_rotate_halide_avx,
      gray_rotate_halide_sse41, gray_rotate_halide_baseline};

  using YuvFlip = int (*)(halide_buffer_t*, halide_buffer_t*, bool,
                          halide_buffer_t*, halide_buffer_t*);
  using YuvRotate = int (*)(halide_buffer_t*, halide_buffer_t*, int,
                            halide_buffer_t*, halide_buffer_t*);
  using Pair = int (*)(halide_buffer_t*, halide_buffer_t*);
  using RgbYuv = int (*)(halide_buffer_t*, halide_buffer_t*, halide_buffer_t*);
  using YuvRgb = int (*)(halide_buffer_t*, halide_buffer_t*, bool,
                         halide_buffer_t*);
  static constexpr Flip kRgbFlip[4] = {rgb_flip_halide_avx2,
                                       rgb_flip_halide_avx,
                                       rgb_flip_halide_sse41,
                                       rgb_flip_halide_baseline};
  static constexpr Rotate kRgbRotate[4] = {
      rgb_rotate_halide_avx2, rgb_rotate_halide_avx, rgb_rotate_halide_sse41,
      rgb_rotate_halide_baseline};
  static constexpr YuvFlip kYuvFlip[4] = {
      yuv_flip_halide_avx2, yuv_flip_halide_avx, yuv_flip_halide_sse41,
      yuv_flip_halide_baseline};
  static constexpr YuvRotate kYuvRotate[4] = {
      yuv_rotate_halide_avx2, yuv_rotate_halide_avx, yuv_rotate_halide_sse41,
      yuv_rotate_halide_baseline};
  static constexpr Pair kRgbRgb[4] = {rgb_rgb_halide_avx2, rgb_rgb_halide_avx,
                                      rgb_rgb_halide_sse41,
                                      rgb_rgb_halide_baseline};
  static constexpr Pair kRgbGray[4] = {
      rgb_gray_halide_avx2, rgb_gray_halide_avx, rgb_gray_halide_sse41,
      rgb_gray_halide_baseline};
  static constexpr RgbYuv kRgbYuv[4] = {rgb_yuv_halide_avx2,
                                        rgb_yuv_halide_avx,
                                        rgb_yuv_halide_sse41,
                                        rgb_yuv_halide_baseline};
  static constexpr YuvRgb kYuvRgb[4] = {yuv_rgb_halide_avx2,
                                        yuv_rgb_halide_avx,
                                        yuv_rgb_halide_sse41,
                                        yuv_rgb_halide_baseline};

  int result = 0;
  switch (kernel) {
    case 0:
      result = kGray[variant](src_y.argument(), scale_x, scale_y,
                              dst_y.argument());
      break;
    case 1:
      result = kRgb[variant](src_rgb.argument(), scale_x, scale_y,
                             dst_rgb.argument());
      break;
    case 2:
      result = kYuv[variant](src_y.argument(), src_uv.argument(), scale_x,
                             scale_y, dst_y.argument(), dst_uv.argument());
      break;
    case 3:
      result = kFlip[variant](src_y.argument(), flip_vertical,
                              dst_y.argument());
      break;
    case 4:
      result = kRotate[variant](src_y.argument(), angle, dst_y.argument());
      break;
    case 5:
      result = kRgbFlip[variant](src_rgb.argument(), flip_vertical,
                                 dst_rgb.argument());
      break;
    case 6:
      result = kRgbRotate[variant](src_rgb.argument(), angle,
                                   dst_rgb.argument());
      break;
    case 7:
      result = kYuvFlip[variant](src_y.argument(), src_uv.argument(),
                                 flip_vertical, dst_y.argument(),
                                 dst_uv.argument());
      break;
    case 8:
      result = kYuvRotate[variant](src_y.argument(), src_uv.argument(), angle,
                                   dst_y.argument(), dst_uv.argument());
      break;
    case 9:
      result = kRgbRgb[variant](src_rgb.argument(), dst_rgb.argument());
      break;
    case 10:
      result = kRgbGray[variant](src_rgb.argument(), dst_y.argument());
      break;
    case 11:
      result = kRgbYuv[variant](src_rgb.argument(), dst_y.argument(),
                                dst_uv.argument());
      break;
    // Kernel 12, the last value of the modulo above. The flip bit doubles as this kernel's bool
    // argument.
    default:
      result = kYuvRgb[variant](src_y.argument(), src_uv.argument(),
                                flip_vertical, dst_rgb.argument());
  }
  if (result > 0) __builtin_trap();  // codes are 0 or negative
  // All three outputs are compared, including row padding and outputs the kernel was not given.
  // Sources are not compared, nor are the pixels of a call that succeeded.
  if (result != 0 &&
      (dst_y.memory != before_y || dst_uv.memory != before_uv ||
       dst_rgb.memory != before_rgb)) {
    __builtin_trap();  // a rejected call wrote pixels
  }
  return 0;
}
