/*
 * Runs the gray resize kernels variant by variant against hand-computed pixels, a per-pixel
 * reference and the expected Halide error codes. The parameterised fixture skips variants the
 * processor cannot run and fetches the entry points through EntriesOf, so one test body serves
 * every variant; the tests at the end go through the dispatcher instead. Threshold models which
 * calls take the vector path, and the tests use it to predict whether an output of fewer than 8
 * rows succeeds or is rejected. Error texts are read back from an ErrorRecorder created before the
 * calls whose messages are checked.
 */
#include "image_kernels/gray_resize_halide.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "image_kernels/bilinear_reference.h"
#include "image_kernels/kernel_test_util.h"

namespace image_kernels::testing {
namespace {

using ::testing::HasSubstr;

using Entry = int (*)(halide_buffer_t*, float, float, halide_buffer_t*);
using ArgvEntry = int (*)(void**);
using MetadataEntry = const halide_filter_metadata_t* (*)();

// The entry points one variant exports, gathered so that a test can pick them by the Variant it
// runs with.
struct Entries {
  Entry entry;
  ArgvEntry argv;
  MetadataEntry metadata;
};

Entries EntriesOf(Variant variant) {
  switch (variant) {
    case Variant::kAvx2:
      return {gray_resize_halide_avx2, gray_resize_halide_avx2_argv,
              gray_resize_halide_avx2_metadata};
    case Variant::kAvx:
      return {gray_resize_halide_avx, gray_resize_halide_avx_argv,
              gray_resize_halide_avx_metadata};
    case Variant::kSse41:
      return {gray_resize_halide_sse41, gray_resize_halide_sse41_argv,
              gray_resize_halide_sse41_metadata};
    case Variant::kBaseline:
      return {gray_resize_halide_baseline, gray_resize_halide_baseline_argv,
              gray_resize_halide_baseline_metadata};
  }
  // Reached only by a value outside the cases above; the members are then null pointers and must
  // not be called. With no default label, compilers that warn about unhandled enumerators can
  // point here when a variant is added.
  return {};
}

// Columns that source and output must both reach before a call takes the vector path; tests
// compare it with the smaller of the two widths. With 20 columns on each side AVX2 stays scalar
// (20 < 32) while the others go to vectors (20 >= 16).
int Threshold(Variant variant) { return variant == Variant::kAvx2 ? 32 : 16; }

// Output name as error messages spell it: dst_y followed by the variant's suffix. The input's name
// carries no suffix in the messages checked here.
std::string Out(Variant variant) {
  return std::string("dst_y") + InfoOf(variant).output_suffix;
}

// Copies rows[y][x] without range checks, so rows needs at least height rows of width values, each
// within 0..255 to survive storage as a byte.
TestImage PlaneOf(int width, int height,
                  const std::vector<std::vector<int>>& rows) {
  TestImage image = TestImage::Plane(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.at(x, y) = rows[y][x];
  }
  return image;
}

// Reads the pixels back as nested int vectors, so that a single EXPECT_EQ can compare and print a
// whole image. Padding behind the rows is left out.
std::vector<std::vector<int>> RowsOf(TestImage& image, int width, int height) {
  std::vector<std::vector<int>> rows(height, std::vector<int>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) rows[y][x] = image.at(x, y);
  }
  return rows;
}

class GrayResizeVariantTest : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    bool runnable = false;
    // Executing instructions the processor lacks would crash the test binary. GTEST_SKIP inside
    // SetUp also keeps the test body from running.
    for (Variant v : RunnableVariants()) runnable |= v == GetParam();
    if (!runnable) GTEST_SKIP() << "processor lacks this variant";
  }
  Variant variant() const { return GetParam(); }
  // Calls the variant's own entry, not the dispatcher, so the result belongs to the variant under
  // test.
  int Run(TestImage& src, float sx, float sy, TestImage& dst) {
    return EntriesOf(variant()).entry(src.buffer(), sx, sy, dst.buffer());
  }
};

// Image sizes are taken from the row count and the first row of source and expected, so both must
// be non-empty and rectangular.
struct WorkedExample {
  const char* name;
  std::vector<std::vector<int>> source;
  float scale_x;
  float scale_y;
  std::vector<std::vector<int>> expected;
};

// Pixel x samples source position x * scale, and the expected values drop the fraction. In the
// first example x = 1 lies at 0.5 between 0 and 255, and 127.5 gives 127; x = 3 lies at 1.5,
// beyond the last column, so 255 repeats. In the 2x2 upscale, pixel (1, 1) averages the four
// source pixels: 555 / 4 = 138.75 gives 138.
TEST_P(GrayResizeVariantTest, WorkedExamples) {
  const WorkedExample examples[] = {
      {"half step, right edge repeats", {{0, 255}}, 0.5f, 1.0f,
       {{0, 127, 255, 255}}},
      {"whole reduction picks pixels", {{10, 20, 30, 40}}, 2.0f, 1.0f,
       {{10, 30}}},
      {"upscale 2x2 to 4x4", {{0, 100}, {200, 255}}, 0.5f, 0.5f,
       {{0, 50, 100, 100},
        {100, 138, 177, 177},
        {200, 227, 255, 255},
        {200, 227, 255, 255}}},
      {"two thirds", {{0, 255}, {255, 0}}, 2.0f / 3.0f, 2.0f / 3.0f,
       {{0, 170, 255}, {170, 113, 85}, {255, 85, 0}}},
      {"scale 0 repeats the corner", {{7, 9}, {11, 13}}, 0.0f, 0.0f,
       {{7, 7, 7}, {7, 7, 7}}},
  };
  for (const WorkedExample& example : examples) {
    SCOPED_TRACE(example.name);
    // No example is wider than 4 columns, so each variant takes the scalar path and outputs of 1
    // to 4 rows are accepted.
    const int sw = example.source[0].size(), sh = example.source.size();
    const int dw = example.expected[0].size(), dh = example.expected.size();
    TestImage src = PlaneOf(sw, sh, example.source);
    TestImage dst = TestImage::Plane(dw, dh);
    ASSERT_EQ(Run(src, example.scale_x, example.scale_y, dst), 0);
    EXPECT_EQ(RowsOf(dst, dw, dh), example.expected);
  }
}

TEST_P(GrayResizeVariantTest, ScaleOneCopiesOnBothPaths) {
  std::mt19937 rng(1);
  // 15 and 16 straddle the threshold of 16, 31 and 32 that of AVX2. 13 rows meet the vector path's
  // minimum of 8, so 0 is due on either path, and at scale 1 no sample falls between pixels.
  for (int width : {15, 16, 31, 32, 77}) {
    TestImage src = TestImage::Plane(width, 13);
    src.Fill(rng);
    TestImage dst = TestImage::Plane(width, 13);
    ASSERT_EQ(Run(src, 1.0f, 1.0f, dst), 0);
    for (int y = 0; y < 13; ++y) {
      for (int x = 0; x < width; ++x) ASSERT_EQ(dst.at(x, y), src.at(x, y));
    }
  }
}

TEST_P(GrayResizeVariantTest, RandomShapesMatchReference) {
  // A fixed seed makes a failing trial recur on the next run; adding the variant gives each one
  // its own sequence of shapes.
  std::mt19937 rng(1234 + static_cast<int>(variant()));
  std::uniform_int_distribution<int> small(1, 90);
  std::uniform_int_distribution<int> padding(0, 5);
  std::uniform_real_distribution<float> free_scale(0.0f, 6.0f);
  for (int trial = 0; trial < 2000; ++trial) {
    const int sw = small(rng), sh = small(rng);
    const int dw = small(rng), dh = small(rng);
    float scale_x = static_cast<float>(sw) / static_cast<float>(dw);
    float scale_y = static_cast<float>(sh) / static_cast<float>(dh);
    // Every third trial draws scales unrelated to the sizes. A large one runs past the source:
    // with 10 columns and scale 6, x = 2 lands at 12 and has to clamp to column 9.
    if (trial % 3 == 0) {
      scale_x = free_scale(rng);
      scale_y = free_scale(rng);
    }
    // Strides exceed the widths by 0 to 5 bytes, which exposes a kernel that takes the width for
    // the row step.
    TestImage src = TestImage::Plane(sw, sh, sw + padding(rng));
    src.Fill(rng);
    TestImage dst = TestImage::Plane(dw, dh, dw + padding(rng));
    // The marker byte makes writes beyond the dw columns visible, and the snapshot lets a rejected
    // call be checked for any write at all.
    dst.FillWith(0xA5);
    const std::vector<uint8_t> before = dst.bytes();
    const bool vector_path = std::min(sw, dw) >= Threshold(variant());
    const int result = Run(src, scale_x, scale_y, dst);
    SCOPED_TRACE(::testing::Message() << sw << "x" << sh << " -> " << dw
                                      << "x" << dh << " scales " << scale_x
                                      << ", " << scale_y);
    // The rejection has to come before the first row is written, so the output must still equal
    // the snapshot. There are no pixels to compare afterwards, hence the continue.
    if (vector_path && dh < 8) {
      ASSERT_EQ(result, halide_error_code_access_out_of_bounds);
      ASSERT_EQ(dst.bytes(), before);
      continue;
    }
    ASSERT_EQ(result, 0);
    const auto sample = [&](int x, int y) { return int{src.at(x, y)}; };
    const int dst_stride = dst.dim()[1].stride;
    for (int y = 0; y < dh; ++y) {
      // Runs to the stride, not the width, so the padding behind each row is compared with the
      // marker too.
      for (int x = 0; x < dst_stride; ++x) {
        const uint8_t expected =
            x < dw ? ReferenceBilinear(sample, sw, sh, scale_x, scale_y, x, y)
                   : 0xA5;
        ASSERT_EQ(dst.at(x, y), expected) << "at " << x << ", " << y;
      }
    }
  }
}

// Each shape has at least 33 source columns, 95 output columns and 9 output rows, so the calls
// take the vector path under either threshold and have to return 0.
TEST_P(GrayResizeVariantTest, LargeImagesMatchReference) {
  std::mt19937 rng(99);
  struct Shape { int sw, sh, dw, dh; };
  for (const Shape& s : {Shape{1920, 1080, 320, 180}, Shape{640, 480, 320, 240},
                         Shape{300, 200, 1000, 9}, Shape{33, 700, 95, 41},
                         // Large enough for the worker pool; the last
                         // strip overlaps the one before it.
                         Shape{600, 500, 641, 483},
                         // Whole-number horizontal steps over more than
                         // one chunk of a row, with vertical fractions.
                         Shape{1400, 300, 700, 211}, Shape{2100, 50, 700, 33},
                         // Enlargements and reductions by less than two,
                         // whose output rows share source rows: the
                         // detector's input from a small photo, from a
                         // larger one, and the widest rows with shared
                         // column taps and one wider.
                         Shape{240, 240, 320, 320}, Shape{480, 480, 320, 320},
                         Shape{1000, 40, 2048, 61}, Shape{1000, 40, 2049, 61},
                         // Reductions whose 32 columns' taps just fit in
                         // one 64-byte load and just do not, and in two
                         // and just not.
                         Shape{639, 50, 320, 25}, Shape{641, 50, 320, 25},
                         Shape{631, 37, 317, 29}, Shape{1279, 50, 320, 25},
                         Shape{1281, 50, 320, 25}, Shape{1000, 750, 320, 240}}) {
    TestImage src = TestImage::Plane(s.sw, s.sh);
    src.Fill(rng);
    TestImage dst = TestImage::Plane(s.dw, s.dh);
    // For 1400 -> 700 and 2100 -> 700 the horizontal step is exactly 2 and 3, while the rows step
    // by 300 / 211 and 50 / 33, so only the vertical weights vary.
    const float scale_x = static_cast<float>(s.sw) / s.dw;
    const float scale_y = static_cast<float>(s.sh) / s.dh;
    ASSERT_EQ(Run(src, scale_x, scale_y, dst), 0);
    const auto sample = [&](int x, int y) { return int{src.at(x, y)}; };
    for (int y = 0; y < s.dh; ++y) {
      for (int x = 0; x < s.dw; ++x) {
        ASSERT_EQ(dst.at(x, y),
                  ReferenceBilinear(sample, s.sw, s.sh, scale_x, scale_y, x, y));
      }
    }
  }
}

// One row per check, in the order the checks run: each mutates an otherwise
// valid 64x40 -> 32x20 call.
struct CheckCase {
  const char* name;
  // Applied to fresh images, with both scales at 2, just before the call. A case may break two
  // things at once to show which check wins.
  std::function<void(TestImage& src, TestImage& dst, float& sx, float& sy)>
      mutate;
  int code;
  std::string message;  // "$out" stands for the variant's output name
  // Null arguments need flags of their own, because mutate receives references to images that
  // exist.
  bool null_src = false;
  bool null_dst = false;
};

TEST_P(GrayResizeVariantTest, ChecksRunInOrderWithTheirCodes) {
  // NaN compares false with any bound, so a plain "value < 0" test would let it through; the cases
  // below expect it to be reported as too small.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto none = [](TestImage&, TestImage&, float&, float&) {};
  const std::vector<CheckCase> cases = {
      {"both null", none, halide_error_code_buffer_argument_is_null, "src_y",
       true, true},
      {"output null", none, halide_error_code_buffer_argument_is_null, "$out",
       false, true},
      {"output type before input type",
       [](TestImage& s, TestImage& d, float&, float&) {
         d.buffer()->type = halide_type_t(halide_type_float, 32, 1);
         s.buffer()->type = halide_type_t(halide_type_float, 32, 1);
       },
       halide_error_code_bad_type, "Output buffer $out"},
      {"output dimensions",
       [](TestImage&, TestImage& d, float&, float&) {
         d.buffer()->dimensions = 3;
       },
       halide_error_code_bad_dimensions, "Output buffer $out"},
      {"input with two lanes",
       [](TestImage& s, TestImage&, float&, float&) {
         // Type code and bits are right here and only the lane count differs, so the type
         // comparison has to cover lanes as well.
         s.buffer()->type = halide_type_t(halide_type_uint, 8, 2);
       },
       halide_error_code_bad_type, "Input buffer src_y"},
      {"input dimensions",
       [](TestImage& s, TestImage&, float&, float&) {
         s.buffer()->dimensions = 1;
       },
       halide_error_code_bad_dimensions, "Input buffer src_y"},
      {"output x min 1 is a coverage failure",
       [](TestImage&, TestImage& d, float&, float&) { d.dim()[0].min = 1; },
       halide_error_code_access_out_of_bounds, "Output buffer $out"},
      {"output negative width",
       [](TestImage&, TestImage& d, float&, float&) {
         d.dim()[0].extent = -3;
       },
       halide_error_code_buffer_extents_negative, "Output buffer $out"},
      {"output row min 5",
       [](TestImage&, TestImage& d, float&, float&) { d.dim()[1].min = 5; },
       halide_error_code_access_out_of_bounds, "Output buffer $out"},
      {"input without columns",
       [](TestImage& s, TestImage&, float&, float&) {
         // Clamped taps still need column 0 to exist, so an empty source cannot feed a 32x20
         // output.
         s.dim()[0].extent = 0;
       },
       halide_error_code_access_out_of_bounds, "Input buffer src_y"},
      {"input without rows",
       [](TestImage& s, TestImage&, float&, float&) {
         s.dim()[1].extent = 0;
       },
       halide_error_code_access_out_of_bounds, "Input buffer src_y"},
      {"output x stride",
       [](TestImage&, TestImage& d, float&, float&) { d.dim()[0].stride = 2; },
       halide_error_code_constraint_violated, "$out.stride.0"},
      {"input x stride",
       [](TestImage& s, TestImage&, float&, float&) { s.dim()[0].stride = 2; },
       halide_error_code_constraint_violated, "src_y.stride.0"},
      {"output rows too far apart",
       [](TestImage&, TestImage& d, float&, float&) {
         // 20 rows at this stride span 4,000,000,000 bytes, more than 2^31 - 1, although the
         // extents are small.
         d.dim()[1].stride = 200000000;
       },
       halide_error_code_buffer_allocation_too_large, "$out"},
      {"output extents too large",
       [](TestImage&, TestImage& d, float&, float&) {
         // 50000 * 50000 = 2,500,000,000 elements exceed 2^31 - 1. The row stride of 1 keeps
         // extent times stride at 50000, so the allocation-size check, which runs earlier, does
         // not fire.
         d.dim()[0].extent = 50000;
         d.dim()[1] = {0, 50000, 1, 0};
       },
       halide_error_code_buffer_extents_too_large, "$out"},
      {"input rows too far apart",
       [](TestImage& s, TestImage&, float&, float&) {
         // A negative stride counts by its magnitude: 40 rows span 8,000,000,000 bytes.
         s.dim()[1].stride = -200000000;
       },
       halide_error_code_buffer_allocation_too_large, "src_y"},
      {"output device dirty",
       [](TestImage& s, TestImage& d, float&, float&) {
         // Both buffers are marked dirty, and the output is the one that must be named.
         d.buffer()->flags = halide_buffer_flag_device_dirty;
         s.buffer()->flags = halide_buffer_flag_device_dirty;
       },
       halide_error_code_device_dirty_with_no_device_support,
       "Output buffer $out"},
      {"input device dirty",
       [](TestImage& s, TestImage&, float&, float&) {
         s.buffer()->flags = halide_buffer_flag_device_dirty;
       },
       halide_error_code_device_dirty_with_no_device_support,
       "Input buffer src_y"},
      {"output host null with a device handle",
       [](TestImage&, TestImage& d, float&, float&) {
         // A null host without a device handle would make this a bounds query; the handle turns it
         // into an ordinary call that lacks host memory.
         d.buffer()->host = nullptr;
         d.buffer()->device = 1;
       },
       halide_error_code_host_is_null, "Output buffer $out"},
      {"input host null with a device handle",
       [](TestImage& s, TestImage&, float&, float&) {
         s.buffer()->host = nullptr;
         s.buffer()->device = 1;
       },
       halide_error_code_host_is_null, "Input buffer src_y"},
      {"scale_y reported before scale_x",
       [](TestImage&, TestImage&, float& sx, float& sy) {
         sx = -1.0f;
         sy = 1025.0f;
       },
       halide_error_code_param_too_large, "scale_y"},
      {"negative scale_y",
       [](TestImage&, TestImage&, float&, float& sy) { sy = -0.5f; },
       halide_error_code_param_too_small, "scale_y"},
      {"scale_x above 1024",
       [](TestImage&, TestImage&, float& sx, float&) {
         // The smallest float above 1024. Together with the passing case at exactly 1024 it pins
         // the limit as inclusive.
         sx = std::nextafter(1024.0f, 2000.0f);
       },
       halide_error_code_param_too_large, "scale_x"},
      {"scale_x not a number is too small",
       [nan](TestImage&, TestImage&, float& sx, float&) { sx = nan; },
       halide_error_code_param_too_small, "scale_x"},
      {"scale_y not a number is too small",
       [nan](TestImage&, TestImage&, float&, float& sy) { sy = nan; },
       halide_error_code_param_too_small, "scale_y"},
      {"scale 1024 and 0 pass",
       [](TestImage&, TestImage&, float& sx, float& sy) {
         // Both ends of the range are allowed. At scale 1024, x = 1 already samples far beyond the
         // 64 source columns and depends on clamping.
         sx = 1024.0f;
         sy = 0.0f;
       },
       0, ""},
  };
  ErrorRecorder errors;
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    // New images for each case, because mutate alters the buffer descriptors and the damage would
    // carry over.
    TestImage src = TestImage::Plane(64, 40);
    TestImage dst = TestImage::Plane(32, 20);
    dst.FillWith(0x5A);
    float sx = 2.0f, sy = 2.0f;
    c.mutate(src, dst, sx, sy);
    const std::vector<uint8_t> before = dst.bytes();
    // The recorder is shared by the loop, so an old message has to go before it can satisfy a
    // later case.
    errors.Clear();
    const int result = EntriesOf(variant()).entry(
        c.null_src ? nullptr : src.buffer(), sx, sy,
        c.null_dst ? nullptr : dst.buffer());
    EXPECT_EQ(result, c.code);
    std::string message = c.message;
    if (const auto at = message.find("$out"); at != std::string::npos) {
      message.replace(at, 4, Out(variant()));
    }
    // The passing case has no message and may write pixels, so these expectations apply to
    // rejections only.
    if (c.code != 0) {
      EXPECT_THAT(errors.last(), HasSubstr(message));
      EXPECT_EQ(dst.bytes(), before) << "pixels written by a rejected call";
    }
  }
}

TEST_P(GrayResizeVariantTest, OutputNameCarriesTheVariantSuffix) {
  ErrorRecorder errors;
  TestImage src = TestImage::Plane(8, 8);
  TestImage dst = TestImage::Plane(8, 8);
  // Pixels of a row must be adjacent, so a stride of 3 is a simple way to provoke an error that
  // names the output.
  dst.dim()[0].stride = 3;
  ASSERT_EQ(Run(src, 1, 1, dst), halide_error_code_constraint_violated);
  const std::string expected = Out(variant()) + ".stride.0";
  EXPECT_THAT(errors.last(), HasSubstr(expected));
  // Matching the expected name as a substring would not notice a stray suffix elsewhere in the
  // text, so for AVX2 the "$" is ruled out altogether.
  if (variant() == Variant::kAvx2) {
    EXPECT_THAT(errors.last(), ::testing::Not(HasSubstr("$")));
  }
}

// The vector path needs 8 output rows; which calls take it depends on the
// variant's width threshold.
struct RowRuleCase {
  int sw, sh, dw, dh;
};

TEST_P(GrayResizeVariantTest, EightRowRuleFollowsTheThreshold) {
  // 15 source columns keep even a 320-wide output scalar. 20 columns split the variants: accepted
  // on AVX2, rejected elsewhere. 7 and 8 rows bracket the minimum at 40 columns. An output of 0
  // rows is still rejected on the vector path, as with 20 columns and a threshold of 16, but
  // passes at 10 columns.
  const RowRuleCase cases[] = {
      {1000, 20, 320, 6}, {15, 20, 320, 6}, {20, 20, 20, 6},
      {40, 20, 40, 7},    {40, 20, 40, 8},  {64, 20, 20, 0},
      {64, 20, 10, 0},    {31, 9, 31, 1},   {32, 9, 32, 1},
  };
  ErrorRecorder errors;
  for (const RowRuleCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw
                                      << "x" << c.dh);
    TestImage src = TestImage::Plane(c.sw, c.sh);
    TestImage dst = TestImage::Plane(c.dw, c.dh);
    const bool vector_path = std::min(c.sw, c.dw) >= Threshold(variant());
    const int expected =
        vector_path && c.dh < 8 ? halide_error_code_access_out_of_bounds : 0;
    // The max keeps an output of 0 rows from dividing by zero; an infinite scale would exceed the
    // limit of 1024 and spoil the cases that expect 0.
    EXPECT_EQ(Run(src, float(c.sw) / c.dw, float(c.sh) / std::max(c.dh, 1),
                  dst),
              expected);
  }
}

TEST_P(GrayResizeVariantTest, BoundsQueryDescribesRequiredRegions) {
  // Output queried, input given.
  TestImage src = TestImage::Plane(64, 40);
  // Mins, strides, flags and type start with values the query has to overwrite, while the extents
  // 32 and 20 are the request and must survive. Host and device stay zero, which marks the call as
  // a query.
  halide_dimension_t out_dims[2] = {{3, 32, 7, 1}, {4, 20, 9, 1}};
  halide_buffer_t out = {};
  out.dimensions = 2;
  out.dim = out_dims;
  out.flags = 5;
  out.type = halide_type_t(halide_type_float, 32, 1);
  ASSERT_EQ(EntriesOf(variant()).entry(src.buffer(), 2, 2, &out), 0);
  EXPECT_EQ(out.host, nullptr);
  EXPECT_EQ(out.flags, 0u);
  EXPECT_EQ(out.type, halide_type_t(halide_type_uint, 8, 1));
  EXPECT_EQ(out_dims[0].min, 0);
  EXPECT_EQ(out_dims[0].extent, 32);
  EXPECT_EQ(out_dims[0].stride, 1);
  EXPECT_EQ(out_dims[1].min, 0);
  EXPECT_EQ(out_dims[1].extent, 20);
  EXPECT_EQ(out_dims[1].stride, 32);

  // Input queried: the clamped taps of a 32x20 output at scale 1.5.
  TestImage dst = TestImage::Plane(32, 20);
  halide_dimension_t in_dims[2] = {{0, 1000, 1, 0}, {0, 1000, 1000, 0}};
  halide_buffer_t in = {};
  in.dimensions = 2;
  in.dim = in_dims;
  ASSERT_EQ(EntriesOf(variant()).entry(&in, 1.5f, 1.5f, dst.buffer()), 0);
  // 1.5 is 98304 in 16.16. The last column, 31, samples 46.5 and needs taps 46 and 47, so the
  // extent is 48; the last row, 19, samples 28.5, which gives 30. The starting extents of 1000 are
  // large enough that clamping does not shorten the region.
  EXPECT_EQ(in_dims[0].extent, (31 * 98304 >> 16) + 2);
  EXPECT_EQ(in_dims[1].extent, (19 * 98304 >> 16) + 2);
  EXPECT_EQ(in_dims[1].stride, in_dims[0].extent);

  // An output query of fewer than 8 rows on the vector path cannot be met.
  halide_dimension_t short_dims[2] = {{0, 64, 1, 0}, {0, 6, 64, 0}};
  halide_buffer_t short_out = {};
  short_out.dimensions = 2;
  short_out.dim = short_dims;
  ErrorRecorder errors;
  TestImage wide = TestImage::Plane(64, 40);
  // 64 columns on both sides select the vector path under either threshold, so each variant must
  // refuse the 6 rows.
  EXPECT_EQ(EntriesOf(variant()).entry(wide.buffer(), 1, 1, &short_out),
            halide_error_code_constraints_make_required_region_smaller);
  EXPECT_THAT(errors.last(), HasSubstr("Output buffer " + Out(variant())));

  // On AVX2, 20 columns stay on the scalar path, so 6 rows are fine.
  TestImage narrow = TestImage::Plane(20, 20);
  halide_dimension_t narrow_dims[2] = {{0, 20, 1, 0}, {0, 6, 20, 0}};
  halide_buffer_t narrow_out = {};
  narrow_out.dimensions = 2;
  narrow_out.dim = narrow_dims;
  EXPECT_EQ(EntriesOf(variant()).entry(narrow.buffer(), 1, 1, &narrow_out),
            variant() == Variant::kAvx2
                ? 0
                : halide_error_code_constraints_make_required_region_smaller);
}

TEST_P(GrayResizeVariantTest, ArgvEntryAndMetadata) {
  std::mt19937 rng(5);
  TestImage src = TestImage::Plane(40, 30);
  src.Fill(rng);
  TestImage direct = TestImage::Plane(20, 15);
  TestImage via_argv = TestImage::Plane(20, 15);
  ASSERT_EQ(Run(src, 2, 2, direct), 0);
  float sx = 2, sy = 2;
  // The array follows the parameter order. Buffers go in as their descriptor pointers and scalars
  // by address, so sx and sy must stay alive during the call.
  void* args[] = {src.buffer(), &sx, &sy, via_argv.buffer()};
  ASSERT_EQ(EntriesOf(variant()).argv(args), 0);
  EXPECT_EQ(direct.bytes(), via_argv.bytes());

  const halide_filter_metadata_t* md = EntriesOf(variant()).metadata();
  ASSERT_NE(md, nullptr);
  // Repeated calls must hand out the same record, not a new one each time.
  EXPECT_EQ(md, EntriesOf(variant()).metadata());
  EXPECT_EQ(md->version, 1);
  EXPECT_EQ(md->num_arguments, 4);
  EXPECT_STREQ(md->target, InfoOf(variant()).target);
  EXPECT_EQ(std::string(md->name),
            std::string("gray_resize_halide-") + InfoOf(variant()).target);
  // The record uses the bare name even for variants whose error messages add a suffix.
  EXPECT_STREQ(md->arguments[3].name, "dst_y");
}

INSTANTIATE_TEST_SUITE_P(AllVariants, GrayResizeVariantTest,
                         ::testing::Values(Variant::kAvx2, Variant::kAvx,
                                           Variant::kSse41, Variant::kBaseline),
                         [](const auto& info) {
                           // The result becomes part of the test name, so gtest needs it to be
                           // unique and made of letters, digits and underscores.
                           return std::string(VariantName(info.param));
                         });

TEST(GrayResizeDispatcherTest, MetadataRecord) {
  const halide_filter_metadata_t* md = gray_resize_halide_metadata();
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(md->version, 1);
  EXPECT_EQ(md->num_arguments, 4);
  EXPECT_STREQ(md->target, kDispatcherTarget);
  EXPECT_STREQ(md->name, "gray_resize_halide");
  const char* names[] = {"src_y", "scale_x", "scale_y", "dst_y"};
  // Halide's argument kinds: 0 is an input scalar, 1 an input buffer, 2 an output buffer.
  const int kinds[] = {1, 0, 0, 2};
  for (int i = 0; i < 4; ++i) {
    const halide_filter_argument_t& arg = md->arguments[i];
    EXPECT_STREQ(arg.name, names[i]);
    EXPECT_EQ(arg.kind, kinds[i]);
    if (kinds[i] == 0) {
      EXPECT_EQ(arg.dimensions, 0);
      EXPECT_EQ(arg.type, halide_type_t(halide_type_float, 32, 1));
      EXPECT_EQ(arg.scalar_def->u.f32, 1.0f);
      EXPECT_EQ(arg.scalar_min->u.f32, 0.0f);
      EXPECT_EQ(arg.scalar_max->u.f32, 1024.0f);
      EXPECT_EQ(arg.scalar_estimate, nullptr);
      EXPECT_EQ(arg.buffer_estimates, nullptr);
    } else {
      EXPECT_EQ(arg.dimensions, 2);
      EXPECT_EQ(arg.type, halide_type_t(halide_type_uint, 8, 1));
      // The array holds a min and an extent pointer per dimension: entries 0 and 2 are mins,
      // estimated as 0, and entries 1 and 3 are extents without an estimate. The ASSERT stops the
      // test before a null array is read.
      ASSERT_NE(arg.buffer_estimates, nullptr);
      EXPECT_EQ(*arg.buffer_estimates[0], 0);
      EXPECT_EQ(arg.buffer_estimates[1], nullptr);
      EXPECT_EQ(*arg.buffer_estimates[2], 0);
      EXPECT_EQ(arg.buffer_estimates[3], nullptr);
    }
  }
}

TEST(GrayResizeDispatcherTest, UsesTheBestRunnableVariantAndKeepsIt) {
  // The list is expected to run from best to worst, so its front is what the dispatcher should
  // choose.
  const Variant best = RunnableVariants().front();
  EXPECT_EQ(ChooseVariant(), best);
  ErrorRecorder errors;
  TestImage src = TestImage::Plane(8, 8);
  TestImage dst = TestImage::Plane(8, 8);
  // Variants produce the same pixels, so a bad stride is used to get an error whose output name
  // reveals which one ran. The second call shows that the choice holds.
  dst.dim()[0].stride = 2;
  for (int call = 0; call < 2; ++call) {
    ASSERT_EQ(gray_resize_halide(src.buffer(), 1, 1, dst.buffer()),
              halide_error_code_constraint_violated);
    EXPECT_THAT(errors.last(), HasSubstr(Out(best) + ".stride.0"));
  }
  float one = 1;
  // Restoring the stride makes the same buffers valid again for the argv entry.
  dst.dim()[0].stride = 1;
  void* args[] = {src.buffer(), &one, &one, dst.buffer()};
  EXPECT_EQ(gray_resize_halide_argv(args), 0);
}

TEST(GrayResizeDispatcherTest, RejectedCallReturnsInsteadOfEndingTheProcess) {
  // No recorder here: the handler installed at load must not abort.
  TestImage src = TestImage::Plane(8, 8);
  // Halide's default error handler aborts the process, so getting a return code back at all shows
  // that a different one is in place.
  EXPECT_EQ(gray_resize_halide(src.buffer(), 1, 1, nullptr),
            halide_error_code_buffer_argument_is_null);
}

}  // namespace
}  // namespace image_kernels::testing
