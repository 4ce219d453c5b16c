/*
 * Builds small uint8 images with matching Halide descriptors and captures the runtime's error
 * messages for tests. The factory functions size the pixels, fill in the dimension records and
 * then call Describe, which points the descriptor at both. All ErrorRecorder objects share one
 * message string, because the runtime's handler is a plain function with no object to write to.
 */
#include "image_kernels/kernel_test_util.h"

#include <utility>

namespace image_kernels::testing {
namespace {

// Allocated once and not freed, so the string stays usable while other statics are being
// destroyed.
std::string& LastMessage() {
  static std::string* message = new std::string;
  return *message;
}

void RecordError(void* /*user_context*/, const char* message) {
  LastMessage() = message;
}

}  // namespace

TestImage TestImage::Plane(int width, int height, int row_stride) {
  TestImage image;
  if (row_stride < 0) row_stride = width;
  // The extra byte keeps data() non-null for an empty image; a null host without a device would
  // read as a bounds query.
  image.bytes_.assign(static_cast<size_t>(row_stride) * height + 1, 0);
  image.dims_[0] = {0, width, 1, 0};
  image.dims_[1] = {0, height, row_stride, 0};
  image.Describe(2);
  return image;
}

TestImage TestImage::Interleaved(int width, int height, int channels,
                                 int row_stride) {
  TestImage image;
  if (row_stride < 0) row_stride = width * channels;
  image.bytes_.assign(static_cast<size_t>(row_stride) * height + 1, 0);
  image.dims_[0] = {0, width, channels, 0};
  image.dims_[1] = {0, height, row_stride, 0};
  image.dims_[2] = {0, channels, 1, 0};
  image.Describe(3);
  return image;
}

TestImage TestImage::PlanarChroma(int width, int height) {
  TestImage image;
  image.bytes_.assign(static_cast<size_t>(width) * height * 2 + 1, 0);
  image.dims_[0] = {0, width, 1, 0};
  image.dims_[1] = {0, height, width, 0};
  // For 5 x 4 the second channel starts 20 bytes after the first.
  image.dims_[2] = {0, 2, width * height, 0};
  image.Describe(3);
  return image;
}

TestImage TestImage::InterleavedChroma(int width, int height) {
  return Interleaved(width, height, 2);
}

// The dimension records live inside the object, so a copied descriptor would still point at the
// source's array; dim has to be set again.
TestImage::TestImage(TestImage&& other) noexcept
    : bytes_(std::move(other.bytes_)), buffer_(other.buffer_) {
  for (int d = 0; d < 4; ++d) dims_[d] = other.dims_[d];
  buffer_.dim = dims_;
  buffer_.host = bytes_.data();
}

void TestImage::Describe(int dimensions) {
  buffer_ = {};
  buffer_.host = bytes_.data();
  buffer_.type = halide_type_t(halide_type_uint, 8, 1);
  buffer_.dimensions = dimensions;
  buffer_.dim = dims_;
}

// Coordinates count from the host pointer and ignore the mins; nothing is range-checked. Strides
// are read on each call, so changes made through dim() take effect.
uint8_t& TestImage::at(int x, int y, int c) {
  const int64_t offset = int64_t{x} * dims_[0].stride +
                         int64_t{y} * dims_[1].stride +
                         (buffer_.dimensions > 2 ? int64_t{c} * dims_[2].stride
                                                 : 0);
  return buffer_.host[offset];
}

// Covers row padding and the spare last byte too.
void TestImage::Fill(std::mt19937& rng) {
  for (uint8_t& byte : bytes_) byte = static_cast<uint8_t>(rng());
}

void TestImage::FillWith(uint8_t value) {
  for (uint8_t& byte : bytes_) byte = value;
}

// Starting a recorder clears the shared message, even one an outer recorder still holds.
ErrorRecorder::ErrorRecorder()
    : previous_(halide_set_error_handler(&RecordError)) {
  LastMessage().clear();
}

ErrorRecorder::~ErrorRecorder() { halide_set_error_handler(previous_); }

const std::string& ErrorRecorder::last() const { return LastMessage(); }

void ErrorRecorder::Clear() { LastMessage().clear(); }

// Best first, and never empty, since the baseline needs no check.
std::vector<Variant> RunnableVariants() {
  std::vector<Variant> variants;
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    variants.push_back(Variant::kAvx2);
  }
  if (__builtin_cpu_supports("avx")) variants.push_back(Variant::kAvx);
  if (__builtin_cpu_supports("sse4.1")) variants.push_back(Variant::kSse41);
  variants.push_back(Variant::kBaseline);
  return variants;
}

const char* VariantName(Variant variant) {
  switch (variant) {
    case Variant::kAvx2: return "avx2";
    case Variant::kAvx: return "avx";
    case Variant::kSse41: return "sse41";
    case Variant::kBaseline: return "baseline";
  }
  return "?";
}

}  // namespace image_kernels::testing
