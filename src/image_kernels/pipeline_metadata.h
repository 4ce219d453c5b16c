// Helpers for the constant metadata records every pipeline publishes: one
// for its dispatcher and one per variant, alike but for target and name.
#ifndef IMAGE_KERNELS_PIPELINE_METADATA_H_
#define IMAGE_KERNELS_PIPELINE_METADATA_H_

#include <array>
#include <string>
#include <vector>

#include "HalideRuntime.h"
#include "image_kernels/pipeline_frame.h"

namespace image_kernels {

// One argument as a pipeline declares it.
struct ArgumentDecl {
  const char* name;
  halide_argument_kind_t kind;
  int dimensions;          // 0 for scalars
  halide_type_t type;
  bool has_float_range;    // float scalar with default, minimum and maximum
  float default_value;
  float min_value;
  float max_value;
  bool has_default;        // non-float scalar default (bool or int32)
  int64_t default_integer;
  int channel_extent_estimate;  // buffers: dimension 2 extent estimate, 0 = none
};

// Builds the records of a pipeline once; the storage lives for the process.
class PipelineMetadata {
 public:
  PipelineMetadata(const char* pipeline_name, std::vector<ArgumentDecl> args);

  const halide_filter_metadata_t* dispatcher() const { return &records_[4]; }
  const halide_filter_metadata_t* variant(Variant v) const {
    return &records_[static_cast<int>(v)];
  }

 private:
  std::vector<halide_filter_argument_t> arguments_;
  std::vector<halide_scalar_value_t> scalars_;
  std::vector<std::array<const int64_t*, 2 * kMaxDimensions>> estimates_;
  std::array<std::string, 4> variant_names_;
  std::array<halide_filter_metadata_t, 5> records_;
};

ArgumentDecl BufferArgument(const char* name, bool output, int dimensions,
                            int channel_extent_estimate = 0);
ArgumentDecl FloatScalar(const char* name, float default_value,
                         float min_value, float max_value);
ArgumentDecl BoolScalar(const char* name, bool default_value);
ArgumentDecl Int32Scalar(const char* name, int32_t default_value);

}  // namespace image_kernels

#endif  // IMAGE_KERNELS_PIPELINE_METADATA_H_
