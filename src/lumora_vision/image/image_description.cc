/*
 * Implements the helpers the image buffers share: describing memory, checking for pixels, sizing
 * and allocating blocks, and working out resize scales. ByteCount and AllocatePixels work as a
 * pair, with -1 carrying a failed size from one to the other.
 */
#include "lumora_vision/image/image_description.h"

#include <cstddef>
#include <new>

#include "image_kernels/pipeline_frame.h"

namespace lumora_vision::image::internal {

ImageDescription Describe(uint8_t* data,
                          std::initializer_list<halide_dimension_t> shape) {
  return ImageDescription(data, static_cast<int>(shape.size()), shape.begin());
}

bool HavePixels(std::initializer_list<const halide_buffer_t*> descriptions) {
  for (const halide_buffer_t* description : descriptions) {
    if (description->host == nullptr) return false;
  }
  return true;
}

int64_t ByteCount(std::initializer_list<int64_t> factors) {
  int64_t count = 1;
  for (const int64_t factor : factors) {
    // Testing the sign of each factor catches {-1, -5}, whose product 5 would look valid.
    if (factor < 0 || __builtin_mul_overflow(count, factor, &count)) {
      return -1;
    }
  }
  return count;
}

std::unique_ptr<uint8_t[]> AllocatePixels(int64_t count) {
  // Comes before the cast, which would turn -1 into a huge size_t.
  if (count < 0) throw std::bad_array_new_length();
  return std::unique_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(count)]);
}

ResizeScales ScalesBetween(const halide_buffer_t& src,
                           const halide_buffer_t& dst) {
  using image_kernels::ExtentOf;
  return {static_cast<float>(ExtentOf(&src, 0)) /
              static_cast<float>(ExtentOf(&dst, 0)),
          static_cast<float>(ExtentOf(&src, 1)) /
              static_cast<float>(ExtentOf(&dst, 1))};
}

}  // namespace lumora_vision::image::internal
