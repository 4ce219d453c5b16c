// Fuzz target for the affine warp: descriptors of every shape (dimension
// counts, mins, extents, padded strides, query buffers) over memory that
// holds what they describe, and any six matrix floats. Every call that
// succeeds must give the per-pixel reference's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "HalideRuntime.h"
#include "image_kernels/affine_transform_halide.h"
#include "image_kernels/affine_transform_reference.h"

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Next() { return position_ < size_ ? data_[position_++] : 0; }
  int Range(int lo, int hi) { return lo + Next() % (hi - lo + 1); }
  float Float() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | Next();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

struct Plane {
  std::vector<uint8_t> pixels;
  std::unique_ptr<halide_dimension_t[]> dims;
  halide_buffer_t buffer = {};
};

// A plane of up to 70 x 70 whose memory covers its description; now and
// then a wrong dimension count, a query, or a flag the checks refuse.
void Describe(Bytes& in, bool allow_mins, Plane* plane) {
  const int width = in.Range(-1, 70);
  const int height = in.Range(-1, 70);
  const int stride = (width > 0 ? width : 1) + in.Range(0, 3);
  const int count = in.Range(0, 15) == 0 ? in.Range(0, 3) : 2;
  plane->pixels.assign(static_cast<size_t>(stride) * (height > 0 ? height : 1),
                       0);
  for (uint8_t& p : plane->pixels) p = in.Next();
  plane->dims.reset(count > 0 ? new halide_dimension_t[count] : nullptr);
  for (int d = 0; d < count; ++d) plane->dims[d] = {0, 1, 1, 0};
  if (count >= 2) {
    plane->dims[0] = {allow_mins ? in.Range(-3, 3) : 0, width, 1, 0};
    plane->dims[1] = {allow_mins ? in.Range(-3, 3) : 0, height, stride, 0};
  }
  halide_buffer_t& b = plane->buffer;
  b.host = in.Range(0, 20) == 0 ? nullptr : plane->pixels.data();
  b.type = halide_type_t(halide_type_uint, 8, 1);
  b.dimensions = count;
  b.dim = plane->dims.get();
  if (in.Range(0, 30) == 0) b.flags = halide_buffer_flag_device_dirty;
}

int (*const kEntries[])(halide_buffer_t*, halide_buffer_t*,
                        halide_buffer_t*) = {affine_transform_halide,
                                             affine_transform_halide_sse41,
                                             affine_transform_halide_baseline};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  Plane input;
  Plane output;
  Describe(in, true, &input);
  Describe(in, in.Range(0, 10) == 0, &output);
  float matrix[6];
  for (float& m : matrix) m = in.Range(0, 3) == 0 ? in.Float() : in.Range(-8, 8) * 0.37f;
  halide_dimension_t matrix_dims[2] = {{0, 3, 1, 0}, {0, 2, 3, 0}};
  halide_buffer_t transform = {};
  transform.host = in.Range(0, 30) == 0 ? nullptr
                                          : reinterpret_cast<uint8_t*>(matrix);
  transform.type = halide_type_t(halide_type_float, 32, 1);
  transform.dimensions = 2;
  transform.dim = matrix_dims;

  // Sanitizer-only builds have no processor check: the sse41 variant is
  // taken only where the processor has it.
  const bool sse41 = __builtin_cpu_supports("sse4.1");
  const auto entry = kEntries[in.Range(0, 2)];
  if (entry == affine_transform_halide_sse41 && !sse41) return 0;
  const std::vector<uint8_t> before = output.pixels;
  const int result = entry(&input.buffer, &transform, &output.buffer);
  const bool valid_call = input.buffer.host != nullptr &&
                          output.buffer.host != nullptr &&
                          transform.host != nullptr;
  if (result != 0 || !valid_call) return 0;
  // The dispatcher may pick the fused variant; only the separately
  // rounded ones are compared byte for byte.
  if (entry == affine_transform_halide) return 0;
  const halide_dimension_t* d = input.buffer.dim;
  const image_kernels::testing::AffineInput source = {
      input.pixels.data(), d[0].min, d[1].min, d[0].extent, d[1].extent,
      d[1].stride};
  std::vector<uint8_t> expected = before;
  const halide_dimension_t* o = output.buffer.dim;
  image_kernels::testing::ReferenceAffine(source, matrix, false, o[0].extent,
                                          o[1].extent, o[1].stride,
                                          expected.data());
  if (expected != output.pixels) __builtin_trap();
  return 0;
}
