/*
 * Checks the affine warp kernels against worked examples, against a reference implementation and
 * against each other, then pins down their contract for argument errors, bounds queries, padding
 * and parallel tasks. Most tests build a Warp, change its pixels, matrix or descriptors, call one
 * entry point through Run, and compare the return code, the output bytes or the rewritten
 * descriptors. Entry points are usually picked by running EntryOf over RunnableVariants(), so a
 * test body covers the variants listed there. Expected pixels depend on how a variant rounds,
 * which Fused decides. The task-counting test swaps a process-wide runtime hook and restores it at
 * its end.
 */
#include "image_kernels/affine_transform_halide.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "image_kernels/affine_transform_reference.h"
#include "image_kernels/kernel_test_util.h"
#include "image_kernels/pipeline_frame.h"

namespace image_kernels::testing {
namespace {

using Entry = int (*)(halide_buffer_t*, halide_buffer_t*, halide_buffer_t*);

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a Variant is added. The null return is reached only by a value outside the four cases, and
// calling it would crash.
Entry EntryOf(Variant variant) {
  switch (variant) {
    case Variant::kAvx2: return affine_transform_halide_avx2;
    case Variant::kAvx: return affine_transform_halide_avx;
    case Variant::kSse41: return affine_transform_halide_sse41;
    case Variant::kBaseline: return affine_transform_halide_baseline;
  }
  return nullptr;
}

// Descriptors over owned memory: an input plane, the 3 x 2 matrix and an
// output plane, each at mins 0 unless changed.
struct Warp {
  // A negative stride means tightly packed rows. The descriptors take their host pointers here, so
  // a test may later replace the pixels only with a vector of the same size; a larger one would
  // reallocate and leave the host pointer dangling.
  Warp(int in_w, int in_h, int out_w, int out_h, int in_stride = -1,
       int out_stride = -1) {
    in_stride = in_stride < 0 ? in_w : in_stride;
    out_stride = out_stride < 0 ? out_w : out_stride;
    input.assign(static_cast<size_t>(in_stride) * in_h, 0);
    // The fill value 0x5a marks bytes nobody has written, which the later tests look for in row
    // padding and after calls that must not produce pixels.
    output.assign(static_cast<size_t>(out_stride) * out_h, 0x5a);
    in_dims[0] = {0, in_w, 1, 0};
    in_dims[1] = {0, in_h, in_stride, 0};
    matrix_dims[0] = {0, 3, 1, 0};
    // The row stride of 3 packs the floats as two rows of three: the first row yields the source x
    // and the second the source y, each as x factor, y factor, offset.
    matrix_dims[1] = {0, 2, 3, 0};
    out_dims[0] = {0, out_w, 1, 0};
    out_dims[1] = {0, out_h, out_stride, 0};
    Describe(&in, input.data(), halide_type_t(halide_type_uint, 8, 1),
             in_dims);
    Describe(&mat, reinterpret_cast<uint8_t*>(matrix), 
             halide_type_t(halide_type_float, 32, 1), matrix_dims);
    Describe(&out, output.data(), halide_type_t(halide_type_uint, 8, 1),
             out_dims);
  }
  // Copying is deleted because the descriptors point into this object's own arrays and vectors; a
  // copy's descriptors would still refer to the source object.
  Warp(const Warp&) = delete;
  Warp& operator=(const Warp&) = delete;

  // Clearing the whole descriptor first leaves the device handle and the flags at zero, so a fresh
  // Warp is neither on a device nor marked dirty. The dims array is referenced, not copied, so
  // later edits to in_dims and its siblings reach the kernel directly.
  static void Describe(halide_buffer_t* b, uint8_t* host, halide_type_t type,
                       halide_dimension_t* dims) {
    *b = {};
    b->host = host;
    b->type = type;
    b->dimensions = 2;
    b->dim = dims;
  }

  // Takes at most six values, as the copy has no bound of its own; fewer leave the remaining
  // entries as they were.
  void SetMatrix(std::initializer_list<float> values) {
    std::copy(values.begin(), values.end(), matrix);
  }

  int Run(Entry entry) { return entry(&in, &mat, &out); }

  // What the reference writes for `fused`, over a copy of the output.
  std::vector<uint8_t> Expected(bool fused) const {
    std::vector<uint8_t> expected = output;
    // The input mins are passed on, so shifted inputs can be compared too. The output is described
    // by extents and stride alone, so this holds for outputs whose mins are 0.
    const AffineInput source = {input.data(), in_dims[0].min, in_dims[1].min,
                                in_dims[0].extent, in_dims[1].extent,
                                in_dims[1].stride};
    ReferenceAffine(source, matrix, fused, out_dims[0].extent,
                    out_dims[1].extent, out_dims[1].stride, expected.data());
    return expected;
  }

  // Cuts row y out of the output without its padding, so rows from outputs of different strides
  // can be compared.
  std::vector<uint8_t> Row(int y) const {
    const int stride = out_dims[1].stride;
    return {output.begin() + y * stride,
            output.begin() + y * stride + out_dims[0].extent};
  }

  std::vector<uint8_t> input;
  std::vector<uint8_t> output;
  // Starts as the identity, so a test that never calls SetMatrix copies the input.
  float matrix[6] = {1, 0, 0, 0, 1, 0};
  halide_dimension_t in_dims[2];
  halide_dimension_t matrix_dims[2];
  halide_dimension_t out_dims[2];
  halide_buffer_t in;
  halide_buffer_t mat;
  halide_buffer_t out;
};

// True for the variant that rounds a product and the following sum once, as a fused multiply-add
// does; the others round after each step. The two can differ by one gray level, so expected values
// are chosen by this.
bool Fused(Variant variant) { return variant == Variant::kAvx2; }

class AffineVariantTest : public ::testing::TestWithParam<Variant> {};

TEST_P(AffineVariantTest, WorkedExamples) {
  const Entry entry = EntryOf(GetParam());
  {
    Warp w(2, 2, 2, 2);
    w.input = {10, 20, 30, 40};
    // Output (0, 0) samples (0.5, 0.25): the rows give 15 and 35, and a quarter of the way between
    // them is 20. Output (1, 0) would sample x = 1.5, which is clamped to column 1, so it blends
    // 20 and 40 into 25.
    w.SetMatrix({1, 0, 0.5f, 0, 1, 0.25f});
    ASSERT_EQ(w.Run(entry), 0);
    EXPECT_THAT(w.output, ::testing::ElementsAre(20, 25, 35, 40));
  }
  {
    // Column min 1: clamp range column 0 lies outside and counts as 255.
    Warp w(2, 2, 2, 2);
    w.input = {10, 20, 30, 40};
    w.in_dims[0].min = 1;
    // The clamp range stays at columns 0 to 1 although the data now starts at column 1. Output (1,
    // 0) is therefore clamped to column 1, the first stored one, and blends 10 and 30 into 15.
    // Output (0, 0) lies between the outside value 255 and the stored 10 and 30, which gives about
    // 132.5 and 142.5, then 135.
    w.SetMatrix({1, 0, 0.5f, 0, 1, 0.25f});
    ASSERT_EQ(w.Run(entry), 0);
    EXPECT_THAT(w.output, ::testing::ElementsAre(135, 15, 143, 30));
  }
  {
    // One rounding or two: the product at column 15 is 1.5, and
    // 1.5 + 0.3 lies half way between two floats.
    Warp w(4, 2, 16, 1);
    w.input = {0, 0, 255, 255, 0, 0, 255, 255};
    w.SetMatrix({0.1f, 0, 0.3f, 0, 1, 0});
    ASSERT_EQ(w.Run(entry), 0);
    std::vector<uint8_t> expected(8, 0);
    // Column 15 lands at about 1.8, between a 0 and a 255. A fraction of 0.8 gives 204, and one
    // float step below it gives 203 because the weight is cut off, not rounded. Column 11 goes the
    // other way, with 101 when fused and 102 when not.
    if (Fused(GetParam())) {
      expected.insert(expected.end(), {25, 51, 76, 101, 127, 153, 178, 204});
    } else {
      expected.insert(expected.end(), {25, 51, 76, 102, 127, 153, 178, 203});
    }
    EXPECT_EQ(w.output, expected);
  }
  {
    // Half way gives 127; a fraction of 0.999 stops at weight 254.
    Warp w(2, 1, 1, 1);
    // With neighbours 0 and 255 the output equals the weight itself: 0.5 x 255 = 127.5 is cut to
    // 127, and 0.999 x 255 = 254.745 to 254.
    w.input = {0, 255};
    w.SetMatrix({0, 0, 0.5f, 0, 0, 0});
    ASSERT_EQ(w.Run(entry), 0);
    EXPECT_EQ(w.output[0], 127);
    w.SetMatrix({0, 0, 0.999f, 0, 0, 0});
    ASSERT_EQ(w.Run(entry), 0);
    EXPECT_EQ(w.output[0], 254);
  }
  {
    // Identity into a larger output repeats the last column and row; NaN
    // positions sample the last column and row.
    Warp w(3, 2, 5, 3);
    w.input = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(w.Run(entry), 0);
    EXPECT_THAT(w.output, ::testing::ElementsAre(1, 2, 3, 3, 3, 4, 5, 6, 6, 6,
                                                 4, 5, 6, 6, 6));
    w.SetMatrix({std::nanf(""), 0, 0, 0, std::nanf(""), 0});
    ASSERT_EQ(w.Run(entry), 0);
    EXPECT_THAT(w.output, ::testing::Each(6));
  }
  {
    Warp w(1, 1, 7, 3);
    w.input = {77};
    // With a single input pixel the clamp leaves one possible sample, so even source positions
    // around 1e30 must return it.
    w.SetMatrix({-3.5f, 1e30f, 2, 0.25f, -1e-3f, -9});
    ASSERT_EQ(w.Run(entry), 0);
    EXPECT_THAT(w.output, ::testing::Each(77));
  }
}

// Each special kind has a chance of 1 in 40, three of them not finite. Over six entries about 63%
// of the matrices stay fully finite (0.925 to the sixth power), so both sorts come up often.
float RandomEntry(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 39);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  switch (kind(rng)) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: return 0.0f;
    case 4: return unit(rng) * 1e9f;
    default: return unit(rng) * 4.0f;
  }
}

// Random sizes around the vector widths and strip height, random
// matrices (mostly scaled rotations, sometimes anything), random mins and
// padded rows: every byte as the reference, padding untouched.
TEST_P(AffineVariantTest, MatchesReferenceOnRandomWarps) {
  const Entry entry = EntryOf(GetParam());
  const bool fused = Fused(GetParam());
  // The fixed seed makes a failing trial repeatable, and adding the variant gives each one its own
  // sequence.
  std::mt19937 rng(1234 + static_cast<int>(GetParam()));
  std::uniform_int_distribution<int> size(1, 80);
  std::uniform_int_distribution<int> pad(0, 5);
  std::uniform_int_distribution<int> min(-3, 3);
  std::uniform_real_distribution<float> angle(0.0f, 6.3f);
  std::uniform_real_distribution<float> scale(0.2f, 3.0f);
  std::uniform_real_distribution<float> shift(-20.0f, 90.0f);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int trial = 0; trial < 3000; ++trial) {
    const int in_w = size(rng);
    const int in_h = size(rng);
    const int out_w = size(rng);
    const int out_h = size(rng);
    Warp w(in_w, in_h, out_w, out_h, in_w + pad(rng), out_w + pad(rng));
    for (uint8_t& p : w.input) p = static_cast<uint8_t>(byte(rng));
    // The two periods are coprime, so each combination occurs: of 3000 trials 750 have shifted
    // inputs, 600 have arbitrary matrices, and every twentieth has both.
    if (trial % 4 == 0) {
      w.in_dims[0].min = min(rng);
      w.in_dims[1].min = min(rng);
    }
    if (trial % 5 == 0) {
      for (float& m : w.matrix) m = RandomEntry(rng);
    } else {
      const float a = angle(rng);
      const float s = scale(rng);
      w.SetMatrix({s * std::cos(a), -s * std::sin(a), shift(rng),
                   s * std::sin(a), s * std::cos(a), shift(rng)});
    }
    // The assertions stop at the first bad trial, whose number and sizes are printed to find it
    // again.
    ASSERT_EQ(w.Run(entry), 0);
    ASSERT_EQ(w.output, w.Expected(fused))
        << "trial " << trial << ": input " << in_w << "x" << in_h
        << ", output " << out_w << "x" << out_h;
  }
}

// Pixel values do not depend on whether they fall in a full or partial
// vector, or in a full or last strip.
TEST_P(AffineVariantTest, ValuesDoNotDependOnTheLoopNest) {
  const Entry entry = EntryOf(GetParam());
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(0, 255);
  // Both extents are one more than a multiple of 16, so the large output has a last column and a
  // last row outside the blocks of 16. The smaller outputs place the same pixels differently:
  // column 16 ends a row of 17 but sits inside a row of 32.
  Warp large(90, 90, 33, 17);
  for (uint8_t& p : large.input) p = static_cast<uint8_t>(byte(rng));
  large.SetMatrix({0.93f, 0.31f, 3.7f, -0.29f, 0.97f, 20.2f});
  ASSERT_EQ(large.Run(entry), 0);
  for (const auto& [width, height] :
       std::vector<std::pair<int, int>>{{16, 16}, {32, 16}, {31, 5}, {17, 1}}) {
    Warp small(90, 90, width, height);
    small.input = large.input;
    // With the same input and matrix, and outputs that both start at (0, 0), a smaller output must
    // equal the top left corner of the large one.
    std::copy(large.matrix, large.matrix + 6, small.matrix);
    ASSERT_EQ(small.Run(entry), 0);
    for (int y = 0; y < height; ++y) {
      const std::vector<uint8_t> row = large.Row(y);
      EXPECT_EQ(small.Row(y),
                std::vector<uint8_t>(row.begin(), row.begin() + width))
          << width << "x" << height << " row " << y;
    }
  }
}

// The variants are listed when the tests are registered, so those this processor cannot run
// produce no test. The name generator must return unique names made of letters, digits and
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Runnable, AffineVariantTest,
                         ::testing::ValuesIn(RunnableVariants()),
                         [](const auto& info) {
                           return std::string(VariantName(info.param));
                         });

TEST(AffineTransformTest, SeparatelyRoundedVariantsAgree) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::vector<uint8_t>> outputs;
  for (Variant variant : RunnableVariants()) {
    if (Fused(variant)) continue;
    Warp w(100, 70, 120, 80);
    for (uint8_t& p : w.input) p = static_cast<uint8_t>(byte(rng));
    // Restarting the generator gives each variant the same pixels; without it the generator would
    // run on and the outputs would come from different inputs.
    rng.seed(5);
    for (uint8_t& p : w.input) p = static_cast<uint8_t>(byte(rng));
    w.SetMatrix({0.7f, 0.123f, -3.3f, -0.1f, 0.81f, 4.4f});
    ASSERT_EQ(w.Run(EntryOf(variant)), 0);
    outputs.push_back(w.output);
  }
  for (const auto& output : outputs) EXPECT_EQ(output, outputs.front());
}

TEST(AffineTransformTest, DispatcherArgvAndMetadata) {
  Warp direct(40, 30, 50, 20);
  Warp through_argv(40, 30, 50, 20);
  std::mt19937 rng(7);
  for (uint8_t& p : direct.input) p = static_cast<uint8_t>(rng());
  through_argv.input = direct.input;
  direct.SetMatrix({0.5f, 0.2f, 1, -0.2f, 0.5f, 9});
  through_argv.SetMatrix({0.5f, 0.2f, 1, -0.2f, 0.5f, 9});
  ASSERT_EQ(affine_transform_halide(&direct.in, &direct.mat, &direct.out), 0);
  // The argument array holds pointers to the three buffers in the order of the direct call: input,
  // matrix, output.
  void* args[3] = {&through_argv.in, &through_argv.mat, &through_argv.out};
  ASSERT_EQ(affine_transform_halide_argv(args), 0);
  EXPECT_EQ(direct.output, through_argv.output);
  // Relies on the first runnable variant rounding the same way as the one the dispatcher picks; a
  // change to the order of that list has to keep this true.
  const Variant chosen = RunnableVariants().front();
  EXPECT_EQ(direct.output, direct.Expected(Fused(chosen)));
  // The array is taken by position: a swapped pair is a type error.
  void* swapped[3] = {&through_argv.mat, &through_argv.in, &through_argv.out};
  EXPECT_EQ(affine_transform_halide_argv(swapped), halide_error_code_bad_type);

  const halide_filter_metadata_t* record = affine_transform_halide_metadata();
  // The same record must come back on each call, so callers may keep the pointer.
  EXPECT_EQ(record, affine_transform_halide_metadata());
  EXPECT_EQ(record->version, 1);
  ASSERT_EQ(record->num_arguments, 3);
  EXPECT_STREQ(record->target,
               "x86-64-osx-c_plus_plus_name_mangling-no_bounds_query-"
               "no_runtime");
  EXPECT_STREQ(record->name, "affine_transform_halide");
  const char* names[3] = {"input_y", "transform_matrix_", "output_y_"};
  for (int i = 0; i < 3; ++i) {
    const halide_filter_argument_t& a = record->arguments[i];
    EXPECT_STREQ(a.name, names[i]);
    EXPECT_EQ(a.kind, i == 2 ? halide_argument_kind_output_buffer
                             : halide_argument_kind_input_buffer);
    EXPECT_EQ(a.dimensions, 2);
    EXPECT_EQ(a.type, i == 1 ? halide_type_t(halide_type_float, 32, 1)
                             : halide_type_t(halide_type_uint, 8, 1));
    EXPECT_EQ(a.scalar_def, nullptr);
    ASSERT_NE(a.buffer_estimates, nullptr);
    for (int e = 0; e < 4; ++e) {
      // Estimates come as min and extent for each dimension, so the even entries are mins. Only
      // the output carries any, both of them 0, and its extents have none.
      const bool min_estimate = i == 2 && e % 2 == 0;
      // This is an assertion, not an expectation, because the pointer is dereferenced next.
      ASSERT_EQ(a.buffer_estimates[e] != nullptr, min_estimate);
      if (min_estimate) {
        EXPECT_EQ(*a.buffer_estimates[e], 0);
      }
    }
  }
  const halide_filter_metadata_t* avx2 =
      affine_transform_halide_avx2_metadata();
  // Compares addresses: the variants' records share one argument table with the dispatcher and
  // differ in name and target.
  EXPECT_EQ(avx2->arguments, record->arguments);
  EXPECT_STREQ(avx2->name,
               "affine_transform_halide-x86-64-osx-avx-avx2-c_plus_plus_name_"
               "mangling-f16c-fma-no_runtime-sse41");
  EXPECT_STREQ(affine_transform_halide_baseline_metadata()->target,
               "x86-64-osx-c_plus_plus_name_mangling-no_runtime");
}

// One table: the reported check, its code and the message it produces, in
// the order the checks run. Each case starts from a valid call.
struct CheckCase {
  const char* what;
  void (*spoil)(Warp&);
  int code;
  const char* message;  // substring of the runtime's message; "" for none
};

TEST(AffineTransformTest, ChecksRunInOrderWithTheirCodes) {
  // Most cases spoil one thing, so the code shows which check fired; the second spoils both type
  // and dimension count to show that the type is reported first. The null host cases also set a
  // device handle, because a buffer with neither would turn the call into a bounds query and
  // return 0.
  const CheckCase cases[] = {
      {"input type", [](Warp& w) { w.in.type.bits = 16; },
       halide_error_code_bad_type, "Input buffer input_y"},
      {"input type before its dimensions",
       [](Warp& w) { w.in.type.code = halide_type_int; w.in.dimensions = 3; },
       halide_error_code_bad_type, "input_y"},
      {"input dimensions", [](Warp& w) { w.in.dimensions = 1; },
       halide_error_code_bad_dimensions, "Input buffer input_y"},
      {"output type", [](Warp& w) { w.out.type.lanes = 2; },
       halide_error_code_bad_type, "Output buffer output_y_"},
      {"matrix type", [](Warp& w) { w.mat.type.bits = 64; },
       halide_error_code_bad_type, "Input buffer transform_matrix_"},
      {"matrix dimensions", [](Warp& w) { w.mat.dimensions = 3; },
       halide_error_code_bad_dimensions, "transform_matrix_"},
      {"input width 0", [](Warp& w) { w.in_dims[0].extent = 0; },
       halide_error_code_access_out_of_bounds, "Input buffer input_y"},
      {"input width -5 fails coverage, not the extent",
       [](Warp& w) { w.in_dims[0].extent = -5; },
       halide_error_code_access_out_of_bounds, "input_y"},
      {"input height 0", [](Warp& w) { w.in_dims[1].extent = 0; },
       halide_error_code_access_out_of_bounds, "input_y"},
      {"output min x 2", [](Warp& w) { w.out_dims[0].min = 2; },
       halide_error_code_access_out_of_bounds, "Output buffer output_y_"},
      {"output negative width", [](Warp& w) { w.out_dims[0].extent = -3; },
       halide_error_code_buffer_extents_negative, "output_y_"},
      {"output min y 3", [](Warp& w) { w.out_dims[1].min = 3; },
       halide_error_code_access_out_of_bounds, "output_y_"},
      {"output negative height", [](Warp& w) { w.out_dims[1].extent = -1; },
       halide_error_code_buffer_extents_negative, "output_y_"},
      {"matrix 2 x 2", [](Warp& w) { w.matrix_dims[0].extent = 2; },
       halide_error_code_access_out_of_bounds, "transform_matrix_"},
      {"matrix one row", [](Warp& w) { w.matrix_dims[1].extent = 1; },
       halide_error_code_access_out_of_bounds, "transform_matrix_"},
      {"input element stride 2", [](Warp& w) { w.in_dims[0].stride = 2; },
       halide_error_code_constraint_violated, "input_y.stride.0"},
      {"output element stride 4", [](Warp& w) { w.out_dims[0].stride = 4; },
       halide_error_code_constraint_violated, "output_y_.stride.0"},
      {"empty output at min x -3",
       [](Warp& w) { w.out_dims[0] = {-3, 0, 1, 0}; },
       halide_error_code_constraint_violated, "output_y_.min.0"},
      {"matrix element stride 2", [](Warp& w) { w.matrix_dims[0].stride = 2; },
       halide_error_code_constraint_violated, "transform_matrix_.stride.0"},
      {"input rows too large",
       [](Warp& w) { w.in_dims[0] = {0, 70000, 1, 0};
                     // 70000 x 40000 = 2800000000 elements exceeds the largest 32-bit signed
                     // value, 2147483647. The product itself appears in the message.
                     w.in_dims[1] = {0, 40000, 70000, 0}; },
       halide_error_code_buffer_allocation_too_large, "2800000000"},
      {"input extents too large",
       [](Warp& w) { w.in_dims[0] = {0, 70000, 1, 0};
                     // A row stride of 1 keeps the reach of the rows small, at 40000, so only the
                     // product of the extents is too large and a different code is returned.
                     w.in_dims[1] = {0, 40000, 1, 0}; },
       halide_error_code_buffer_extents_too_large, "input_y"},
      {"output rows too large",
       [](Warp& w) { w.out_dims[0] = {0, 70000, 1, 0};
                     w.out_dims[1] = {0, 40000, 70000, 0}; },
       halide_error_code_buffer_allocation_too_large, "output_y_"},
      {"matrix rows too large",
       [](Warp& w) { w.matrix_dims[1].stride = 1 << 30; },
       halide_error_code_buffer_allocation_too_large, "transform_matrix_"},
      {"input device dirty",
       [](Warp& w) { w.in.flags = halide_buffer_flag_device_dirty; },
       halide_error_code_device_dirty_with_no_device_support, "input_y"},
      {"output device dirty",
       [](Warp& w) { w.out.flags = halide_buffer_flag_device_dirty; },
       halide_error_code_device_dirty_with_no_device_support, "output_y_"},
      {"matrix device dirty",
       [](Warp& w) { w.mat.flags = halide_buffer_flag_device_dirty; },
       halide_error_code_device_dirty_with_no_device_support,
       "transform_matrix_"},
      {"input host null with a device handle",
       [](Warp& w) { w.in.host = nullptr; w.in.device = 1; },
       halide_error_code_host_is_null, "Input buffer input_y"},
      {"output host null with a device handle",
       [](Warp& w) { w.out.host = nullptr; w.out.device = 1; },
       halide_error_code_host_is_null, "Output buffer output_y_"},
      {"matrix host null with a device handle",
       [](Warp& w) { w.mat.host = nullptr; w.mat.device = 1; },
       halide_error_code_host_is_null, "transform_matrix_"},
      {"matrix at mins -1 with extents 4 and 3 is fine",
       [](Warp& w) { w.matrix_dims[0] = {-1, 4, 1, 0};
                     // The host pointer addresses the element at the mins, so entry (0, 0) lies 1
                     // + 4 = 5 floats after it and entry (2, 1) lies 3 + 8 = 11 floats after it.
                     w.matrix_dims[1] = {-1, 3, 4, 0}; },
       0, ""},
      {"input at x0 5 of width 10 is fine",
       [](Warp& w) { w.in_dims[0] = {5, 10, 1, 0}; }, 0, ""},
      {"empty output writes nothing",
       [](Warp& w) { w.out_dims[1].extent = 0; }, 0, ""},
  };
  for (Variant variant : RunnableVariants()) {
    for (const CheckCase& c : cases) {
      SCOPED_TRACE(std::string(VariantName(variant)) + ": " + c.what);
      Warp w(20, 20, 20, 20);
      std::vector<float> matrix_rows(64, 0.0f);  // room for wider layouts
      // Must come before spoil, since one case clears this pointer. The zero matrix makes the
      // calls that succeed sample position (0, 0) throughout.
      w.mat.host = reinterpret_cast<uint8_t*>(matrix_rows.data() + 8);
      c.spoil(w);
      // Taken after spoiling and before the call, so the comparison below shows that a refused
      // call leaves the output bytes alone.
      const std::vector<uint8_t> before = w.output;
      ErrorRecorder errors;
      EXPECT_EQ(w.Run(EntryOf(variant)), c.code);
      if (c.code != 0) {
        // Reports about the output carry the variant's suffix.
        std::string expected = c.message;
        const size_t output = expected.find("output_y_");
        if (output != std::string::npos) {
          // The offset 9 is the length of "output_y_", so the suffix lands right after the name:
          // with the suffix $3, "output_y_.stride.0" becomes "output_y_$3.stride.0".
          expected.insert(output + 9, InfoOf(variant).output_suffix);
        }
        EXPECT_THAT(errors.last(), ::testing::HasSubstr(expected));
        EXPECT_EQ(w.output, before);
      }
    }
  }
}

TEST(AffineTransformTest, NullArgumentsReportedMatrixOutputInput) {
  Warp w(4, 4, 4, 4);
  ErrorRecorder errors;
  EXPECT_EQ(affine_transform_halide_sse41(nullptr, nullptr, nullptr),
            halide_error_code_buffer_argument_is_null);
  EXPECT_THAT(errors.last(), ::testing::HasSubstr("transform_matrix_"));
  // The code is the same for each missing buffer, so only the message shows the order. Supplying
  // the matrix moves the report on to the output, and supplying both leaves the input.
  EXPECT_EQ(affine_transform_halide_baseline(nullptr, &w.mat, nullptr),
            halide_error_code_buffer_argument_is_null);
  EXPECT_THAT(errors.last(), ::testing::HasSubstr("output_y_$3"));
  EXPECT_EQ(affine_transform_halide_baseline(nullptr, &w.mat, &w.out),
            halide_error_code_buffer_argument_is_null);
  EXPECT_THAT(errors.last(), ::testing::HasSubstr("input_y"));
}

// Holds plain values instead of a pointer to the dimension records, so a shape taken before a call
// can be compared with the one after it.
struct Shape {
  int min0, extent0, stride0, min1, extent1, stride1;
  bool operator==(const Shape&) const = default;
};

Shape ShapeOf(const halide_buffer_t& b) {
  return {b.dim[0].min, b.dim[0].extent, b.dim[0].stride,
          b.dim[1].min, b.dim[1].extent, b.dim[1].stride};
}

// Halide treats a buffer with neither host memory nor a device handle as a question about the
// required shape, so both have to be cleared.
void MakeQuery(halide_buffer_t* b) {
  b->host = nullptr;
  b->device = 0;
}

TEST(AffineTransformTest, BoundsQueriesDescribeWhatIsTouched) {
  struct QueryCase {
    const char* what;
    halide_dimension_t input[2];
    int out_w, out_h;
    Shape input_answer, output_answer;
  };
  // Answers describe packed rows: the row stride equals the answered width. An answer can be
  // narrower than the buffer asked about: width 10 starting at column 5 is answered with 6
  // columns, 5 to 10, and a row stride of 6.
  const QueryCase cases[] = {
      {"640 x 480 into 320 x 240", {{0, 640, 1, 0}, {0, 480, 640, 0}}, 320,
       240, {0, 640, 1, 0, 480, 640}, {0, 320, 1, 0, 240, 320}},
      {"one pixel at column 3, row 4", {{3, 1, 1, 0}, {4, 1, 1, 0}}, 8, 8,
       {3, 1, 1, 4, 1, 1}, {0, 8, 1, 0, 8, 8}},
      {"width 10 at column 5", {{5, 10, 1, 0}, {0, 6, 10, 0}}, 8, 8,
       {5, 6, 1, 0, 6, 6}, {0, 8, 1, 0, 8, 8}},
  };
  for (Variant variant : RunnableVariants()) {
    for (const QueryCase& c : cases) {
      SCOPED_TRACE(c.what);
      Warp w(1, 1, c.out_w, c.out_h);
      w.in_dims[0] = c.input[0];
      w.in_dims[1] = c.input[1];
      MakeQuery(&w.in);
      MakeQuery(&w.out);
      MakeQuery(&w.mat);
      // In a normal call this type would be refused; in a query the descriptor is an output, so
      // the type is replaced as well.
      w.in.type = halide_type_t(halide_type_int, 16, 1);  // rewritten too
      EXPECT_EQ(EntryOf(variant)(&w.in, &w.mat, &w.out), 0);
      EXPECT_EQ(ShapeOf(w.in), c.input_answer);
      EXPECT_EQ(ShapeOf(w.out), c.output_answer);
      EXPECT_EQ(ShapeOf(w.mat), (Shape{0, 3, 1, 0, 2, 3}));
      EXPECT_EQ(w.in.type, halide_type_t(halide_type_uint, 8, 1));
      EXPECT_EQ(w.mat.type, halide_type_t(halide_type_float, 32, 1));
    }
  }
}

// One buffer in query form turns the whole call into a query. The others keep their descriptors,
// and no pixel is written.
TEST(AffineTransformTest, QueryOfOneBufferLeavesTheOthersAlone) {
  Warp w(10, 10, 10, 10);
  w.in_dims[0].stride = 7;  // would fail the checks, which do not run
  MakeQuery(&w.mat);
  EXPECT_EQ(affine_transform_halide(&w.in, &w.mat, &w.out), 0);
  EXPECT_EQ(w.in_dims[0].stride, 7);
  EXPECT_NE(w.in.host, nullptr);
  EXPECT_THAT(w.output, ::testing::Each(0x5a));
}

TEST(AffineTransformTest, EmptyOutputQueryLeavesTheInputAlone) {
  for (const auto& [width, height] :
       std::vector<std::pair<int, int>>{{0, 5}, {5, 0}, {0, 0}}) {
    Warp w(1, 1, 1, 1);
    w.in_dims[0] = {2, 9, 1, 0};
    w.in_dims[1] = {1, 4, 9, 0};
    w.out_dims[0].extent = width;
    w.out_dims[1].extent = height;
    MakeQuery(&w.in);
    MakeQuery(&w.out);
    const Shape described = ShapeOf(w.in);
    // One Warp serves all the variants: the host pointers stay null after a query, so the next
    // call is a query again.
    for (Variant variant : RunnableVariants()) {
      EXPECT_EQ(EntryOf(variant)(&w.in, &w.mat, &w.out), 0);
      EXPECT_EQ(ShapeOf(w.in), described);
      // A width never answers below 0.
      EXPECT_EQ(ShapeOf(w.out), (Shape{0, width, 1, 0, height, width}));
    }
  }
}

TEST(AffineTransformTest, FewerDimensionRecordsAreRefusedNotRead) {
  // Descriptors with a single record, on the heap so that a read of a
  // second record is caught by the address sanitizer.
  Warp w(8, 8, 8, 8);
  // The test owns this array; Warp only borrows the pointer, so it is freed after the last call
  // that could read it.
  auto* one_record = new halide_dimension_t[1]{{0, 8, 1, 0}};
  w.in.dimensions = 1;
  w.in.dim = one_record;
  ErrorRecorder errors;
  EXPECT_EQ(affine_transform_halide(&w.in, &w.mat, &w.out),
            halide_error_code_bad_dimensions);
  // The same descriptor asked for its shape cannot hold the answer.
  MakeQuery(&w.in);
  EXPECT_EQ(affine_transform_halide(&w.in, &w.mat, &w.out),
            halide_error_code_bad_dimensions);
  EXPECT_EQ(w.in.dimensions, 1);
  // The count is now right but there are no records behind it, which must be refused with the same
  // code and not dereferenced.
  w.in.dimensions = 2;
  w.in.dim = nullptr;
  EXPECT_EQ(affine_transform_halide(&w.in, &w.mat, &w.out),
            halide_error_code_bad_dimensions);
  delete[] one_record;
  EXPECT_THAT(w.output, ::testing::Each(0x5a));
}

TEST(AffineTransformTest, OutputPaddingKeepsItsBytes) {
  for (Variant variant : RunnableVariants()) {
    // A stride of 40 over 33 columns leaves bytes 33 to 39 of each row as padding, where a store
    // running past the row end would land.
    Warp w(50, 50, 33, 19, -1, 40);
    w.SetMatrix({1.1f, 0.2f, 0, 0.1f, 0.9f, 1});
    ASSERT_EQ(w.Run(EntryOf(variant)), 0);
    for (int y = 0; y < 19; ++y) {
      for (int x = 33; x < 40; ++x) EXPECT_EQ(w.output[y * 40 + x], 0x5a);
    }
  }
}

// Counts the tasks handed to the runtime's parallel loop, then runs them
// through the loop it replaced.
std::vector<int> par_for_sizes;
// Has to be set before a kernel runs with CountingParFor installed, because the counter calls
// straight through it.
halide_do_par_for_t previous_par_for = nullptr;
int CountingParFor(void* user_context, halide_task_t task, int min, int size,
                   uint8_t* closure) {
  par_for_sizes.push_back(size);
  return previous_par_for(user_context, task, min, size, closure);
}

TEST(AffineTransformTest, OneTaskPerSixteenOutputRows) {
  // Installing a loop returns the one it replaces, which does the real work and is put back at the
  // end so that later tests are not counted.
  previous_par_for = halide_set_custom_do_par_for(CountingParFor);
  const struct {
    int height;
    // The task count is the height divided by 16 and rounded up: 17 rows need 2 tasks and 33 need
    // 3.
    int tasks;
  } cases[] = {{0, 0}, {1, 1}, {16, 1}, {17, 2}, {33, 3}};
  for (Variant variant : RunnableVariants()) {
    // Rows of no columns start no task, however many there are.
    par_for_sizes.clear();
    Warp empty(4, 4, 0, 1);
    empty.out_dims[1].extent = 1 << 30;
    ASSERT_EQ(empty.Run(EntryOf(variant)), 0);
    // Summing the sizes accepts both no parallel loop and a loop of size 0.
    EXPECT_EQ(std::accumulate(par_for_sizes.begin(), par_for_sizes.end(), 0), 0);
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << VariantName(variant) << " height " << c.height);
      par_for_sizes.clear();
      Warp w(40, 40, 21, c.height);
      std::mt19937 rng(c.height);
      for (uint8_t& p : w.input) p = static_cast<uint8_t>(rng());
      w.SetMatrix({0.9f, 0.1f, 2.5f, -0.1f, 0.95f, 3});
      ASSERT_EQ(w.Run(EntryOf(variant)), 0);
      int tasks = 0;
      // Sizes are added up so that the count does not depend on how many loops the work is split
      // into.
      for (int size : par_for_sizes) tasks += size;
      EXPECT_EQ(tasks, c.tasks);
      // The last, partial strip still writes its rows.
      EXPECT_EQ(w.output, w.Expected(Fused(variant)));
    }
  }
  halide_set_custom_do_par_for(previous_par_for);
}

}  // namespace
}  // namespace image_kernels::testing
