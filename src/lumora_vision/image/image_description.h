// Pieces shared by the gray, RGB and YUV image buffers: the Halide
// description type, how the kernels receive a description, owned pixel
// blocks and the scales of a resize.
#ifndef LUMORA_VISION_IMAGE_IMAGE_DESCRIPTION_H_
#define LUMORA_VISION_IMAGE_IMAGE_DESCRIPTION_H_

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "HalideBuffer.h"
#include "HalideRuntime.h"

namespace lumora_vision::image::internal {

// Any number of dimensions with room for four inside the object, so that
// describing, copying and cropping never allocate. It owns no pixels.
using ImageDescription = Halide::Runtime::Buffer<unsigned char, -1, 4>;

// A uint8 description of `data` with one dimension per entry of `shape`.
ImageDescription Describe(uint8_t* data,
                          std::initializer_list<halide_dimension_t> shape);

// Kernels take non-const descriptors but only read their inputs.
inline halide_buffer_t* KernelInput(const ImageDescription& description) {
  return const_cast<halide_buffer_t*>(description.raw_buffer());
}

// Whether every description has pixels. A kernel handed one without
// (null host) answers a bounds query instead: it fills in the shape it
// would need and reports success without touching a pixel. The buffers
// never ask that, so they refuse such calls rather than report them done.
bool HavePixels(std::initializer_list<const halide_buffer_t*> descriptions);

// The product of byte counts, or -1 when a factor is negative or the
// product does not fit in 64 bits.
int64_t ByteCount(std::initializer_list<int64_t> factors);

// `count` uninitialised bytes. A negative count (from negative or
// overflowing sizes) is refused like any allocation that cannot be made:
// std::bad_array_new_length.
std::unique_ptr<uint8_t[]> AllocatePixels(int64_t count);

struct ResizeScales {
  float x;
  float y;
};
// Source extent over destination extent for x and y, in single precision,
// as every resize kernel expects them. An empty destination gives an
// infinite or undefined scale, which the kernels reject.
ResizeScales ScalesBetween(const halide_buffer_t& src,
                           const halide_buffer_t& dst);

}  // namespace lumora_vision::image::internal

#endif  // LUMORA_VISION_IMAGE_IMAGE_DESCRIPTION_H_
