/*
 * Answers size queries and checks descriptors for an affine warp of 8-bit images, then hands the
 * output to parallel tasks in strips of 16 rows. Run copies the descriptor fields into Described,
 * works out the regions touched and goes through AnswerQuery and then Check; a query or an error
 * ends the call before a strip task starts. What the tasks need is gathered in one AffineClosure
 * that they share. The variant picks the vector width, the task and the names used in error
 * messages, and the entries at the end bind this path and constant metadata to exported names.
 */
#include "image_kernels/affine_transform_halide.h"

#include <cstdint>
#include <cstdio>

#include "image_kernels/affine_transform_strips.h"
#include "image_kernels/pipeline_frame.h"

namespace image_kernels {
namespace {

constexpr int kDimensions = 2;

// Pixels per vector of each variant, in Variant order.
constexpr int kVectorLanes[4] = {32, 16, 16, 16};

using StripTask = int (*)(void*, int, uint8_t*);
// Indexed by Variant like kVectorLanes, and the two must stay in step: Run derives the closure's
// vector counts from the lanes and passes them to the task at the same index.
constexpr StripTask kStripTasks[4] = {AffineStripAvx2, AffineStripAvx,
                                      AffineStripSse41, AffineStripBaseline};

// What the checks need of one buffer. Dimension records are read only when
// the descriptor declares both of them, so a malformed descriptor is
// refused without reading past its records.
struct Described {
  halide_buffer_t* buffer;
  // Also true for counts above 2. A query with 3 dimensions and a record array is therefore
  // answered, and Rewrite sets its count to 2, while Check refuses the same count in an ordinary
  // call.
  bool has_two_records;
  uint32_t type;
  int min[kDimensions] = {};
  int extent[kDimensions] = {};
  int stride[kDimensions] = {};

  // Needs a non-null descriptor, which Run makes sure of first. Without two records the arrays
  // stay zero, so the region arithmetic in Run can still go ahead before the bad descriptor is
  // refused.
  explicit Described(halide_buffer_t* b)
      : buffer(b),
        has_two_records(b->dimensions >= kDimensions && b->dim != nullptr),
        type(PackedType(b)) {
    if (!has_two_records) return;
    for (int d = 0; d < kDimensions; ++d) {
      min[d] = b->dim[d].min;
      extent[d] = b->dim[d].extent;
      stride[d] = b->dim[d].stride;
    }
  }
};

// Columns (or rows) 0 to F + 1 of an input extent, clamped into the
// buffer's own range [min, min + extent - 1].
Range InputRegion(int min, int extent) {
  // Extents below 1 count as 1, which keeps f from going negative. With min 0 and extent 10, f is
  // 9 and the last tap 10, clamped to column 9; with min 3 the same extent gives 3 to 10, since
  // the last column is then 12.
  const float limit = static_cast<float>(extent) > 1.0f
                          ? static_cast<float>(extent)
                          : 1.0f;
  const float f = limit - 1.0f;
  // The processor's answer for an out-of-range conversion.
  const int64_t last_tap =
      f < 2147483648.0f ? static_cast<int64_t>(f) + 1 : int64_t{INT32_MIN} + 1;
  // Computed in 64 bits because min + extent can pass the int range. For an extent of 0 this is
  // min - 1.
  const int64_t last = int64_t{min} + extent - 1;
  // The lower bound is applied last and so wins when the extent is empty: both ends then become
  // min, one past the last column, which Check reports as out of bounds.
  const auto clamp = [&](int64_t value) {
    const int64_t upper = value < last ? value : last;
    return upper > min ? upper : int64_t{min};
  };
  // An extent of 2147483647 rounds up to 2147483648.0f, fails the comparison above and gets the
  // negative last tap, which ends up at the lower bound.
  return {clamp(0), clamp(last_tap)};
}

// Columns of the output the vector loop covers: the full width, or -V
// for an empty row.
int64_t OutputColumns(int width, int lanes) {
  const int64_t w = width;
  // The shift rounds down for negative values too, which is where the empty row's answer comes
  // from: for w = 0 and 32 lanes, -1 >> 5 is -1, giving -32 + 0. For w = 100 it is 3 * 32 + 32 =
  // 128, cut to 100 below.
  const int64_t rounded = ((w - 1) >> (lanes == 32 ? 5 : 4)) * lanes;
  const int64_t covered = rounded + (w < lanes ? w : lanes);
  return w < covered ? w : covered;
}

// Turns a descriptor into the answer to a query: densely packed, with no host or device memory. It
// writes both dimension records, so the caller must have seen has_two_records first.
void Rewrite(halide_buffer_t* buffer, halide_type_t type, int min0,
             int extent0, int min1, int extent1) {
  buffer->device = 0;
  buffer->device_interface = nullptr;
  buffer->host = nullptr;
  buffer->flags = 0;
  buffer->type = type;
  buffer->dimensions = kDimensions;
  buffer->dim[0] = {min0, extent0, 1, 0};
  buffer->dim[1] = {min1, extent1, extent0, 0};
}

// One call's worth of state: the variant and the output names spelled for it. Run does not change
// it, and the name buffers only have to last until the error helpers return.
class AffineCall {
 public:
  // The output is named after the variant in messages, so its names are built here while those of
  // the input and matrix are fixed strings. snprintf cuts a suffix that is too long instead of
  // writing past the buffer.
  explicit AffineCall(Variant variant) : variant_(variant) {
    const char* suffix = InfoOf(variant).output_suffix;
    std::snprintf(output_name_, sizeof(output_name_), "output_y_%s", suffix);
    std::snprintf(output_label_, sizeof(output_label_),
                  "Output buffer output_y_%s", suffix);
    std::snprintf(output_stride_, sizeof(output_stride_),
                  "output_y_%s.stride.0", suffix);
    std::snprintf(output_min_, sizeof(output_min_), "output_y_%s.min.0",
                  suffix);
  }

  int Run(halide_buffer_t* input_y, halide_buffer_t* transform_matrix_,
          halide_buffer_t* output_y_) const;

 private:
  int AnswerQuery(const Described& in, const Described& matrix,
                  const Described& out, Range columns, Range rows,
                  int64_t output_columns, bool* answered) const;
  int Check(const Described& in, const Described& matrix,
            const Described& out, Range columns, Range rows,
            int64_t output_columns) const;

  Variant variant_;
  char output_name_[32];
  char output_label_[48];
  char output_stride_[40];
  char output_min_[40];
};

constexpr const char kInputLabel[] = "Input buffer input_y";
constexpr const char kMatrixLabel[] = "Input buffer transform_matrix_";

// One query among the three buffers makes the whole call a query: the buffers that asked are
// rewritten, the others are left alone and no pixels are produced. answered is set even when an
// error is returned, so the caller has to look at the error first.
int AffineCall::AnswerQuery(const Described& in, const Described& matrix,
                            const Described& out, Range columns, Range rows,
                            int64_t output_columns, bool* answered) const {
  const bool query_in = IsBoundsQuery(in.buffer);
  const bool query_out = IsBoundsQuery(out.buffer);
  const bool query_matrix = IsBoundsQuery(matrix.buffer);
  *answered = query_in || query_out || query_matrix;
  if (!*answered) return 0;
  // An answer is written into both dimension records, which a descriptor
  // with fewer records does not have.
  if (query_in && !in.has_two_records) {
    return halide_error_bad_dimensions(nullptr, kInputLabel,
                                       in.buffer->dimensions, kDimensions);
  }
  if (query_out && !out.has_two_records) {
    return halide_error_bad_dimensions(nullptr, output_label_,
                                       out.buffer->dimensions, kDimensions);
  }
  if (query_matrix && !matrix.has_two_records) {
    return halide_error_bad_dimensions(nullptr, kMatrixLabel,
                                       matrix.buffer->dimensions, kDimensions);
  }
  const halide_type_t u8(halide_type_uint, 8, 1);
  // An empty output reads no input, so the input is left as described.
  const bool output_empty =
      out.has_two_records && (out.extent[0] <= 0 || out.extent[1] <= 0);
  // The answer is the part of the described range that the warp can read, not a size derived from
  // the output. A descriptor whose two records are all zero gets columns 0 to 0, so an extent of 1
  // in each dimension.
  if (query_in && !output_empty) {
    Rewrite(in.buffer, u8, SaturateToInt(columns.min),
            SaturateToInt(columns.max - columns.min + 1),
            SaturateToInt(rows.min), SaturateToInt(rows.max - rows.min + 1));
  }
  // An empty row has a negative column count, which is reported as width 0. The height is returned
  // as asked, but both mins become 0, the only ones Check accepts.
  if (query_out) {
    const int width = output_columns > 0 ? SaturateToInt(output_columns) : 0;
    Rewrite(out.buffer, u8, 0, width, 0, out.extent[1]);
  }
  if (query_matrix) {
    Rewrite(matrix.buffer, halide_type_t(halide_type_float, 32, 1), 0, 3, 0,
            2);
  }
  return 0;
}

// The first failing test decides the error, so the order of the tests is visible to callers. Later
// steps also lean on earlier ones: the region tests mean something only once both dimension
// records are known to exist.
int AffineCall::Check(const Described& in, const Described& matrix,
                      const Described& out, Range columns, Range rows,
                      int64_t output_columns) const {
  // Types and dimension counts: input, output, matrix.
  if (in.type != kUInt8Type) {
    return halide_error_bad_type(nullptr, kInputLabel, in.type, kUInt8Type);
  }
  if (in.buffer->dimensions != kDimensions) {
    return halide_error_bad_dimensions(nullptr, kInputLabel,
                                       in.buffer->dimensions, kDimensions);
  }
  if (out.type != kUInt8Type) {
    return halide_error_bad_type(nullptr, output_label_, out.type, kUInt8Type);
  }
  if (out.buffer->dimensions != kDimensions) {
    return halide_error_bad_dimensions(nullptr, output_label_,
                                       out.buffer->dimensions, kDimensions);
  }
  if (matrix.type != kFloat32Type) {
    return halide_error_bad_type(nullptr, kMatrixLabel, matrix.type,
                                 kFloat32Type);
  }
  if (matrix.buffer->dimensions != kDimensions) {
    return halide_error_bad_dimensions(nullptr, kMatrixLabel,
                                       matrix.buffer->dimensions, kDimensions);
  }
  if (!in.has_two_records) {
    // The count says two but there is no record array to read.
    return halide_error_bad_dimensions(nullptr, kInputLabel, 0, kDimensions);
  }
  if (!out.has_two_records) {
    return halide_error_bad_dimensions(nullptr, output_label_, 0, kDimensions);
  }
  if (!matrix.has_two_records) {
    return halide_error_bad_dimensions(nullptr, kMatrixLabel, 0, kDimensions);
  }

  // Regions touched, each followed by its negative-extent check.
  const Range input_regions[2] = {columns, rows};
  for (int d = 0; d < kDimensions; ++d) {
    // An empty input fails here even if the output is empty as well: with min 0 and extent 0, last
    // is -1 while the region still ends at 0.
    const int64_t last = int64_t{in.min[d]} + in.extent[d] - 1;
    if (input_regions[d].max > last) {
      return halide_error_access_out_of_bounds(
          nullptr, kInputLabel, d, SaturateToInt(input_regions[d].min),
          SaturateToInt(input_regions[d].max), in.min[d], SaturateToInt(last));
    }
    if (in.extent[d] < 0) {
      return halide_error_buffer_extents_negative(nullptr, kInputLabel, d,
                                                  in.extent[d]);
    }
  }
  const int64_t out_last_column = int64_t{out.min[0]} + out.extent[0] - 1;
  // An empty row passes: its output_columns - 1 is -33 or -17, depending on the lanes, and the
  // last column is -1.
  if (out.min[0] > 0 || output_columns - 1 > out_last_column) {
    return halide_error_access_out_of_bounds(
        nullptr, output_label_, 0, 0, SaturateToInt(output_columns - 1),
        out.min[0], SaturateToInt(out_last_column));
  }
  if (out.extent[0] < 0) {
    return halide_error_buffer_extents_negative(nullptr, output_label_, 0,
                                                out.extent[0]);
  }
  if (out.min[1] != 0) {
    return halide_error_access_out_of_bounds(
        nullptr, output_label_, 1, 0, out.extent[1] - 1, out.min[1],
        SaturateToInt(int64_t{out.min[1]} + out.extent[1] - 1));
  }
  if (out.extent[1] < 0) {
    return halide_error_buffer_extents_negative(nullptr, output_label_, 1,
                                                out.extent[1]);
  }
  // Three columns by two rows are read. A larger matrix or a negative min is accepted as long as
  // columns 0 to 2 and rows 0 to 1 are inside; the offsets in Run allow for the min.
  const int matrix_needed[2] = {3, 2};
  for (int d = 0; d < kDimensions; ++d) {
    const int64_t end = int64_t{matrix.min[d]} + matrix.extent[d];
    if (matrix.min[d] > 0 || end < matrix_needed[d]) {
      return halide_error_access_out_of_bounds(
          nullptr, kMatrixLabel, d, 0, matrix_needed[d] - 1, matrix.min[d],
          SaturateToInt(end - 1));
    }
    if (matrix.extent[d] < 0) {
      return halide_error_buffer_extents_negative(nullptr, kMatrixLabel, d,
                                                  matrix.extent[d]);
    }
  }

  // Layout constraints.
  if (in.stride[0] != 1) {
    return halide_error_constraint_violated(nullptr, "input_y.stride.0",
                                            in.stride[0], "1", 1);
  }
  if (out.stride[0] != 1) {
    return halide_error_constraint_violated(nullptr, output_stride_,
                                            out.stride[0], "1", 1);
  }
  // The bounds test lets a negative min through when the row reaches far enough. The closure
  // carries no output min and takes host as column 0, so any other value has to stop here.
  if (out.min[0] != 0) {
    return halide_error_constraint_violated(nullptr, output_min_, out.min[0],
                                            "0", 0);
  }
  if (matrix.stride[0] != 1) {
    return halide_error_constraint_violated(
        nullptr, "transform_matrix_.stride.0", matrix.stride[0], "1", 1);
  }

  // Sizes: the row dimension's bytes, then the product of the extents.
  const struct {
    const Described* buffer;
    const char* name;
  } sized[3] = {{&in, "input_y"}, {&out, output_name_},
                {&matrix, "transform_matrix_"}};
  for (const auto& [b, name] : sized) {
    if (b->extent[0] < 0) {
      return halide_error_buffer_allocation_too_large(
          nullptr, name, static_cast<uint64_t>(int64_t{b->extent[0]}),
          kMaxBufferBytes);
    }
    // A negative row stride is legal, so the magnitude is what counts. Both products are formed in
    // 64 bits, where two 32-bit factors cannot overflow.
    int64_t bytes = int64_t{b->extent[1]} * b->stride[1];
    if (bytes < 0) bytes = -bytes;
    if (bytes > kMaxBufferBytes) {
      return halide_error_buffer_allocation_too_large(
          nullptr, name, static_cast<uint64_t>(bytes), kMaxBufferBytes);
    }
    // Tested apart from the bytes because the stride need not reflect the width: a row stride of 0
    // makes the byte product 0 for an image of any size.
    const int64_t extents = int64_t{b->extent[0]} * b->extent[1];
    if (extents > kMaxBufferBytes) {
      return halide_error_buffer_extents_too_large(nullptr, name, extents,
                                                   kMaxBufferBytes);
    }
  }

  const struct {
    const Described* buffer;
    const char* label;
  } labelled[3] = {{&in, kInputLabel}, {&out, output_label_},
                   {&matrix, kMatrixLabel}};
  // A dirty device flag means that the newest pixels are in device memory, and nothing here copies
  // them back, so the host rows would be stale.
  for (const auto& [b, label] : labelled) {
    if ((b->buffer->flags & halide_buffer_flag_device_dirty) != 0) {
      return halide_error_device_dirty_with_no_device_support(nullptr, label);
    }
  }
  // The tasks work through host pointers alone, so a buffer without one is refused even when
  // AnswerQuery did not take it for a query.
  for (const auto& [b, label] : labelled) {
    if (b->buffer->host == nullptr) {
      return halide_error_host_is_null(nullptr, label);
    }
  }
  return 0;
}

// Null pointers are refused before Described reads through them. Queries come before Check because
// a buffer that asks for its size has no host memory, which Check would report as an error.
int AffineCall::Run(halide_buffer_t* input_y,
                    halide_buffer_t* transform_matrix_,
                    halide_buffer_t* output_y_) const {
  if (transform_matrix_ == nullptr) {
    return halide_error_buffer_argument_is_null(nullptr, "transform_matrix_");
  }
  if (output_y_ == nullptr) {
    return halide_error_buffer_argument_is_null(nullptr, output_name_);
  }
  if (input_y == nullptr) {
    return halide_error_buffer_argument_is_null(nullptr, "input_y");
  }
  const Described in(input_y);
  const Described matrix(transform_matrix_);
  const Described out(output_y_);
  const int lanes = kVectorLanes[static_cast<int>(variant_)];
  const Range columns = InputRegion(in.min[0], in.extent[0]);
  const Range rows = InputRegion(in.min[1], in.extent[1]);
  const int64_t output_columns = OutputColumns(out.extent[0], lanes);

  bool answered = false;
  if (int error = AnswerQuery(in, matrix, out, columns, rows, output_columns,
                              &answered)) {
    return error;
  }
  if (answered) return 0;
  if (int error = Check(in, matrix, out, columns, rows, output_columns)) {
    return error;
  }

  // Check has refused negative extents, so both sizes are 0 or more from here on.
  const int32_t width = out.extent[0];
  const int32_t height = out.extent[1];
  // Rows without columns write nothing: no strip tasks for them, however
  // many rows are described.
  if (width == 0) return 0;
  const int shift = lanes == 32 ? 5 : 4;
  AffineClosure closure = {};
  closure.input = static_cast<const uint8_t*>(input_y->host);
  closure.output = output_y_->host;
  closure.matrix = reinterpret_cast<const float*>(transform_matrix_->host);
  closure.input_min_x = in.min[0];
  closure.input_min_y = in.min[1];
  closure.input_row_stride = in.stride[1];
  closure.output_width = width;
  closure.output_height = height;
  closure.output_row_stride = out.stride[1];
  closure.whole_strips = height >> 4;
  // The two offsets are used with opposite signs. Row 1 starts at index matrix_row1_offset, while
  // row 0 starts at minus the sum of matrix_row0_offset and matrix_min_x. With zero mins and a row
  // stride of 3 they are 0 and 3; with both mins -1 and a stride of 5, the rows start at 6 and 11.
  closure.matrix_row0_offset =
      static_cast<int32_t>(int64_t{matrix.stride[1]} * matrix.min[1]);
  closure.matrix_row1_offset = static_cast<int32_t>(
      (1 - int64_t{matrix.min[1]}) * matrix.stride[1] - matrix.min[0]);
  // The float limits are extent - 1, without the min, whereas the integer ends lie one past the
  // last row or column in the buffer's own coordinates: min 3 and extent 10 give 9.0 and 13.
  closure.input_height_limit = static_cast<float>(in.extent[1]) - 1.0f;
  closure.input_row_end = int64_t{in.min[1]} + in.extent[1];
  closure.input_width_limit = static_cast<float>(in.extent[0]) - 1.0f;
  closure.input_column_end = int64_t{in.min[0]} + in.extent[0];
  // Index of the last pair of rows, where an odd last row counts as a pair: height 5 gives 2, and
  // so does height 6.
  closure.last_row_pair = (height - 1) >> 1;
  // The shift and the mask for tail_width work only because lanes is a power of two. Width 100
  // with 32 lanes gives 4 vectors rounded up, 3 whole ones and a tail of 4.
  closure.vectors_rounded_up =
      static_cast<int32_t>((int64_t{width} + lanes - 1) >> shift);
  closure.whole_vectors = width >> shift;
  closure.matrix_min_x = matrix.min[0];
  closure.tail_width = width & (lanes - 1);
  // Rounds up only while kAffineStripRows agrees with the 16 rows implied by the shift: height 40
  // then gives 55 >> 4 = 3 tasks, for 2 whole strips and 8 rows left over.
  const int strips =
      static_cast<int>((int64_t{height} + kAffineStripRows - 1) >> 4);
  // The closure lives on this stack frame, which works because halide_do_par_for returns only
  // after its tasks have finished. Its result, including a task's error code, becomes the result
  // of the call.
  return halide_do_par_for(nullptr, kStripTasks[static_cast<int>(variant_)],
                           0, strips, reinterpret_cast<uint8_t*>(&closure));
}

// Builds a new AffineCall each time, so nothing is kept between calls.
int Warp(Variant variant, halide_buffer_t* input_y,
         halide_buffer_t* transform_matrix_, halide_buffer_t* output_y_) {
  return AffineCall(variant).Run(input_y, transform_matrix_, output_y_);
}

// Constant metadata records: the dispatcher's and one per variant, alike
// but for target and name.
const int64_t kZero = 0;
// Each list holds a min and an extent pointer per dimension, null where there is no estimate. The
// output's list gives only the mins, both 0.
const int64_t* const kNoEstimates[4] = {nullptr, nullptr, nullptr, nullptr};
const int64_t* const kOutputEstimates[4] = {&kZero, nullptr, &kZero, nullptr};

// Listed in the parameter order of the exported entries; a change to one has to be made in the
// other.
const halide_filter_argument_t kArguments[3] = {
    {"input_y", halide_argument_kind_input_buffer, 2,
     halide_type_t(halide_type_uint, 8, 1), nullptr, nullptr, nullptr,
     nullptr, kNoEstimates},
    {"transform_matrix_", halide_argument_kind_input_buffer, 2,
     halide_type_t(halide_type_float, 32, 1), nullptr, nullptr, nullptr,
     nullptr, kNoEstimates},
    {"output_y_", halide_argument_kind_output_buffer, 2,
     halide_type_t(halide_type_uint, 8, 1), nullptr, nullptr, nullptr,
     nullptr, kOutputEstimates},
};

// Macros rather than constants, so that adjacent string literals join into the "name-target"
// strings of kMetadata at compile time.
#define VRQ_AFFINE_NAME "affine_transform_halide"
#define VRQ_AFFINE_TARGET_AVX2 \
  "x86-64-osx-avx-avx2-c_plus_plus_name_mangling-f16c-fma-no_runtime-sse41"
#define VRQ_AFFINE_TARGET_AVX \
  "x86-64-osx-avx-c_plus_plus_name_mangling-no_runtime-sse41"
#define VRQ_AFFINE_TARGET_SSE41 \
  "x86-64-osx-c_plus_plus_name_mangling-no_runtime-sse41"
#define VRQ_AFFINE_TARGET_BASELINE \
  "x86-64-osx-c_plus_plus_name_mangling-no_runtime"

// The first four records follow Variant order, since variant() uses the enum value as index. The
// dispatcher's record must stay at index 4 and carries the plain name without a target.
const halide_filter_metadata_t kMetadata[5] = {
    {1, 3, kArguments, VRQ_AFFINE_TARGET_AVX2,
     VRQ_AFFINE_NAME "-" VRQ_AFFINE_TARGET_AVX2},
    {1, 3, kArguments, VRQ_AFFINE_TARGET_AVX,
     VRQ_AFFINE_NAME "-" VRQ_AFFINE_TARGET_AVX},
    {1, 3, kArguments, VRQ_AFFINE_TARGET_SSE41,
     VRQ_AFFINE_NAME "-" VRQ_AFFINE_TARGET_SSE41},
    {1, 3, kArguments, VRQ_AFFINE_TARGET_BASELINE,
     VRQ_AFFINE_NAME "-" VRQ_AFFINE_TARGET_BASELINE},
    {1, 3, kArguments, kDispatcherTarget, VRQ_AFFINE_NAME},
};

// The records above as the exported entries ask for them.
struct ConstantMetadata {
  const halide_filter_metadata_t* variant(Variant which) const {
    return &kMetadata[static_cast<int>(which)];
  }
  const halide_filter_metadata_t* dispatcher() const { return &kMetadata[4]; }
};

// Returned by value at no cost, as the object has no members; the pointers it hands out refer to
// static records and stay valid.
ConstantMetadata Metadata() { return {}; }

}  // namespace
}  // namespace image_kernels

// The parameter order here is the one callers use: input, matrix, output.
VRQ_PIPELINE_ENTRIES(affine_transform_halide, Warp, Metadata,
                     (halide_buffer_t*, input_y),
                     (halide_buffer_t*, transform_matrix_),
                     (halide_buffer_t*, output_y_))
