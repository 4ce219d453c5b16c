/*
 * Turns a pipeline's argument declarations into Halide filter metadata. Small functions fill in a
 * declaration for each kind of argument, and the constructor converts the list into one argument
 * array that all the records share, with defaults and estimates kept in side vectors. Records and
 * arguments hold raw pointers into the object, so it has to stay in place, and its vectors
 * unchanged, once built.
 */
#include "image_kernels/pipeline_metadata.h"

#include <utility>

namespace image_kernels {
namespace {

// Estimates are published as pointers, so these values need storage that outlasts every record.
const int64_t kZero = 0;
const int64_t kTwo = 2;

halide_scalar_value_t FloatValue(float value) {
  halide_scalar_value_t scalar;
  scalar.u.f32 = value;
  return scalar;
}

}  // namespace

ArgumentDecl BufferArgument(const char* name, bool output, int dimensions,
                            int channel_extent_estimate) {
  // The values follow the field order of ArgumentDecl, so a field added or moved there must be
  // matched here and in the functions below.
  return {name,
          output ? halide_argument_kind_output_buffer
                 : halide_argument_kind_input_buffer,
          dimensions,
          halide_type_t(halide_type_uint, 8, 1),
          false, 0, 0, 0, false, 0,
          channel_extent_estimate};
}

ArgumentDecl FloatScalar(const char* name, float default_value,
                         float min_value, float max_value) {
  return {name, halide_argument_kind_input_scalar, 0,
          halide_type_t(halide_type_float, 32, 1),
          true, default_value, min_value, max_value, false, 0, 0};
}

ArgumentDecl BoolScalar(const char* name, bool default_value) {
  return {name, halide_argument_kind_input_scalar, 0,
          halide_type_t(halide_type_uint, 1, 1),
          false, 0, 0, 0, true, default_value ? 1 : 0, 0};
}

ArgumentDecl Int32Scalar(const char* name, int32_t default_value) {
  return {name, halide_argument_kind_input_scalar, 0,
          halide_type_t(halide_type_int, 32, 1),
          false, 0, 0, 0, true, default_value, 0};
}

PipelineMetadata::PipelineMetadata(const char* pipeline_name,
                                   std::vector<ArgumentDecl> args) {
  // Reserve first: records point into these vectors.
  scalars_.reserve(3 * args.size());
  estimates_.reserve(args.size());
  arguments_.reserve(args.size());
  for (const ArgumentDecl& decl : args) {
    halide_filter_argument_t argument = {};
    // Only the pointer is kept, so the name has to outlive the metadata; string literals do.
    argument.name = decl.name;
    argument.kind = decl.kind;
    argument.dimensions = decl.dimensions;
    argument.type = decl.type;
    if (decl.has_float_range) {
      // A float scalar takes three slots, the most one argument can use, hence the factor of three
      // in the reservation. Growing the vector here would leave earlier pointers dangling.
      scalars_.push_back(FloatValue(decl.default_value));
      argument.scalar_def = &scalars_.back();
      scalars_.push_back(FloatValue(decl.min_value));
      argument.scalar_min = &scalars_.back();
      scalars_.push_back(FloatValue(decl.max_value));
      argument.scalar_max = &scalars_.back();
    } else if (decl.has_default) {
      halide_scalar_value_t value;
      // The value is a union, so the member written has to be the one a reader picks from the
      // type: b for one bit, i32 otherwise.
      if (decl.type.bits == 1) {
        value.u.b = decl.default_integer != 0;
      } else {
        value.u.i32 = static_cast<int32_t>(decl.default_integer);
      }
      scalars_.push_back(value);
      argument.scalar_def = &scalars_.back();
    }
    if (decl.dimensions > 0) {
      // Slot 2d holds the min of dimension d and slot 2d + 1 its extent; null means no estimate.
      // Three dimensions with a channel estimate of 2 fill the first six slots with 0, null, 0,
      // null, 0, 2.
      std::array<const int64_t*, 2 * kMaxDimensions> estimates = {};
      for (int d = 0; d < decl.dimensions; ++d) estimates[2 * d] = &kZero;
      if (decl.channel_extent_estimate == 2) estimates[5] = &kTwo;
      estimates_.push_back(estimates);
      argument.buffer_estimates = estimates_.back().data();
    }
    arguments_.push_back(argument);
  }
  const int count = static_cast<int>(arguments_.size());
  // The loop index doubles as the enum value by which variant() looks up its record; slot 4 is
  // left for the dispatcher.
  for (int v = 0; v < 4; ++v) {
    const char* target = InfoOf(static_cast<Variant>(v)).target;
    // Kept as a member because the record stores only its c_str().
    variant_names_[v] = std::string(pipeline_name) + "-" + target;
    records_[v] = {halide_filter_metadata_t::VERSION, count, arguments_.data(),
                   target, variant_names_[v].c_str()};
  }
  records_[4] = {halide_filter_metadata_t::VERSION, count, arguments_.data(),
                 kDispatcherTarget, pipeline_name};
}

}  // namespace image_kernels
