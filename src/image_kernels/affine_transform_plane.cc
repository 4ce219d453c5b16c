/*
 * Wraps raw pointers and sizes in Halide buffer descriptors built on the stack, then runs the
 * affine kernel once over them. Null planes are turned away first. The descriptors borrow the
 * pixels and the local dimension arrays, so they are valid only during the call.
 */
#include "image_kernels/affine_transform_plane.h"

#include "HalideRuntime.h"
#include "image_kernels/affine_transform_halide.h"

namespace image_kernels {
namespace {

// `dims` belongs to the caller because `buffer` keeps a pointer to it, so it must outlive every
// use of `buffer`.
void Describe(const GrayPlane& plane, halide_dimension_t dims[2],
              halide_buffer_t* buffer) {
  dims[0] = {0, plane.width, 1, 0};
  dims[1] = {0, plane.height, plane.row_stride, 0};
  *buffer = {};
  buffer->host = plane.data;
  buffer->type = halide_type_t(halide_type_uint, 8, 1);
  buffer->dimensions = 2;
  buffer->dim = dims;
}

}  // namespace

int AffineTransformPlane(const GrayPlane& source, const float matrix[6],
                         const GrayPlane& destination) {
  // Without host memory the kernel would only describe the buffers.
  if (source.data == nullptr) {
    return halide_error_host_is_null(nullptr, "Input buffer input_y");
  }
  if (destination.data == nullptr) {
    return halide_error_host_is_null(nullptr, "Output buffer output_y_");
  }
  halide_dimension_t source_dims[2];
  halide_dimension_t destination_dims[2];
  halide_buffer_t input;
  halide_buffer_t output;
  Describe(source, source_dims, &input);
  Describe(destination, destination_dims, &output);
  // Three columns by two rows: element (c, r) is matrix[3 r + c].
  float entries[6];
  // A Halide host pointer is not const, so the caller's const matrix is copied rather than cast.
  for (int i = 0; i < 6; ++i) entries[i] = matrix[i];
  halide_dimension_t matrix_dims[2] = {{0, 3, 1, 0}, {0, 2, 3, 0}};
  halide_buffer_t transform = {};
  transform.host = reinterpret_cast<uint8_t*>(entries);
  transform.type = halide_type_t(halide_type_float, 32, 1);
  transform.dimensions = 2;
  transform.dim = matrix_dims;
  return affine_transform_halide(&input, &transform, &output);
}

}  // namespace image_kernels
