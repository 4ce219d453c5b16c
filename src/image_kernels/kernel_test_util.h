// Test helpers for the generated pipelines: owned descriptors, a recording
// error handler and the list of variants the processor can run.
#ifndef IMAGE_KERNELS_KERNEL_TEST_UTIL_H_
#define IMAGE_KERNELS_KERNEL_TEST_UTIL_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "HalideRuntime.h"
#include "image_kernels/pipeline_frame.h"

namespace image_kernels::testing {

// A uint8 image with its own pixels and descriptor. `dims` extents with
// dense strides unless changed through `dim`.
class TestImage {
 public:
  // Plane: width x height, row stride >= width.
  static TestImage Plane(int width, int height, int row_stride = -1);
  // Interleaved: channels adjacent, pixels `channels` apart.
  static TestImage Interleaved(int width, int height, int channels,
                               int row_stride = -1);
  // Chroma: planar two channels (channel stride = plane size).
  static TestImage PlanarChroma(int width, int height);
  // Chroma: interleaved two channels.
  static TestImage InterleavedChroma(int width, int height);

  TestImage(const TestImage&) = delete;
  TestImage& operator=(const TestImage&) = delete;
  TestImage(TestImage&& other) noexcept;
  TestImage& operator=(TestImage&&) = delete;

  halide_buffer_t* buffer() { return &buffer_; }
  halide_dimension_t* dim() { return dims_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  uint8_t& at(int x, int y, int c = 0);
  void Fill(std::mt19937& rng);
  void FillWith(uint8_t value);

 private:
  TestImage() = default;
  void Describe(int dimensions);

  std::vector<uint8_t> bytes_;
  halide_dimension_t dims_[4] = {};
  halide_buffer_t buffer_ = {};
};

// Records the last message passed to the runtime's error handler while in
// scope and restores the previous handler after.
class ErrorRecorder {
 public:
  ErrorRecorder();
  ~ErrorRecorder();
  const std::string& last() const;
  void Clear();

 private:
  halide_error_handler_t previous_;
};

// Variants whose instructions this processor has.
std::vector<Variant> RunnableVariants();
const char* VariantName(Variant variant);

}  // namespace image_kernels::testing

#endif  // IMAGE_KERNELS_KERNEL_TEST_UTIL_H_
