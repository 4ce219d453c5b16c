/*
 * Checks the gray flip and rotate pipelines against small hand-written pictures and per-pixel
 * definitions, first for the four variants by name and then through the dispatcher. The
 * parameterised tests take their functions from a table of entry points chosen by the variant, so
 * one test body serves all four, and a variant the processor can't run is skipped. Beside the
 * pixels, the tests pin error codes and messages, the answers to bounds queries, the argv calling
 * form and the metadata.
 */
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "image_kernels/gray_flip_halide.h"
#include "image_kernels/gray_rotate_halide.h"
#include "image_kernels/kernel_test_util.h"

namespace image_kernels::testing {
namespace {

using ::testing::HasSubstr;

// Entry points of one variant. The initialiser in EntriesOf is positional, so the field order here
// and the macro there have to change together.
struct Entries {
  int (*flip)(halide_buffer_t*, bool, halide_buffer_t*);
  int (*flip_argv)(void**);
  const halide_filter_metadata_t* (*flip_metadata)();
  int (*rotate)(halide_buffer_t*, int, halide_buffer_t*);
  int (*rotate_argv)(void**);
  const halide_filter_metadata_t* (*rotate_metadata)();
};

Entries EntriesOf(Variant variant) {
#define VRQ_ENTRIES(s)                                                     \
  {gray_flip_halide_##s, gray_flip_halide_##s##_argv,                      \
   gray_flip_halide_##s##_metadata, gray_rotate_halide_##s,                \
   gray_rotate_halide_##s##_argv, gray_rotate_halide_##s##_metadata}
  // With no default label a compiler can warn when an enumerator is added without a case. The
  // empty result after the switch holds null pointers.
  switch (variant) {
    case Variant::kAvx2: return VRQ_ENTRIES(avx2);
    case Variant::kAvx: return VRQ_ENTRIES(avx);
    case Variant::kSse41: return VRQ_ENTRIES(sse41);
    case Variant::kBaseline: return VRQ_ENTRIES(baseline);
  }
#undef VRQ_ENTRIES
  return {};
}

std::vector<std::vector<int>> Rows(TestImage& image) {
  const int w = image.dim()[0].extent, h = image.dim()[1].extent;
  std::vector<std::vector<int>> rows(h, std::vector<int>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) rows[y][x] = image.at(x, y);
  }
  return rows;
}

// Needs at least one row, since rows[0] sets the width, and no row shorter than the first. The
// vectors are indexed row first, at() column first.
TestImage FromRows(const std::vector<std::vector<int>>& rows) {
  TestImage image = TestImage::Plane(rows[0].size(), rows.size());
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[0].size(); ++x) image.at(x, y) = rows[y][x];
  }
  return image;
}

class GrayFlipRotateTest : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    bool runnable = false;
    // A skip raised in SetUp keeps the test body from running, so the code of a variant this
    // processor lacks is not called.
    for (Variant v : RunnableVariants()) runnable |= v == GetParam();
    if (!runnable) GTEST_SKIP() << "processor lacks this variant";
  }
  Entries entries() const { return EntriesOf(GetParam()); }
};

TEST_P(GrayFlipRotateTest, RotationExamples) {
  const std::vector<std::vector<int>> square = {{1, 2}, {3, 4}};
  // The angle is compared as it stands and not reduced modulo 360: -90 and 360 give an unturned
  // copy, just as 0 does.
  const struct {
    int angle;
    std::vector<std::vector<int>> expected;
  } cases[] = {{90, {{2, 4}, {1, 3}}},  {180, {{4, 3}, {2, 1}}},
               {270, {{3, 1}, {4, 2}}}, {0, square},
               {-90, square},           {360, square}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    TestImage src = FromRows(square);
    TestImage dst = TestImage::Plane(2, 2);
    ASSERT_EQ(entries().rotate(src.buffer(), c.angle, dst.buffer()), 0);
    EXPECT_EQ(Rows(dst), c.expected);
  }
  // 3x2 by 90 into 2x3: output row 0 is the last input column, top down.
  TestImage src = FromRows({{1, 2, 3}, {4, 5, 6}});
  TestImage dst = TestImage::Plane(2, 3);
  ASSERT_EQ(entries().rotate(src.buffer(), 90, dst.buffer()), 0);
  EXPECT_EQ(Rows(dst), (std::vector<std::vector<int>>{{3, 6}, {2, 5}, {1, 4}}));
}

TEST_P(GrayFlipRotateTest, RandomShapesMatchTheDefinitions) {
  // The seed is fixed for each variant, so a failing trial comes back on the next run.
  std::mt19937 rng(11 + static_cast<int>(GetParam()));
  std::uniform_int_distribution<int> size(1, 40);
  // 45 and -90 stand for the angles that copy. Indexed by trial % 6, each entry gets 100 of the
  // 600 trials.
  const int angles[] = {0, 90, 180, 270, 45, -90};
  for (int trial = 0; trial < 600; ++trial) {
    const int ws = size(rng), hs = size(rng);
    TestImage src = TestImage::Plane(ws, hs, ws + trial % 5);
    src.Fill(rng);
    // Flip both ways.
    for (bool vertical : {false, true}) {
      TestImage dst = TestImage::Plane(ws, hs, ws + trial % 3);
      ASSERT_EQ(entries().flip(src.buffer(), vertical, dst.buffer()), 0);
      for (int y = 0; y < hs; ++y) {
        for (int x = 0; x < ws; ++x) {
          ASSERT_EQ(dst.at(x, y), vertical ? src.at(x, hs - 1 - y)
                                           : src.at(ws - 1 - x, y));
        }
      }
    }
    // Rotate into outputs up to the full turned size (corners of the input).
    const int angle = angles[trial % 6];
    // A quarter turn swaps the limits: the output's width is bounded by the input's height and the
    // other way round. A smaller output holds the top left corner of the turned picture; at 90
    // degrees with ws = 7 and hd = 3, its rows are input columns 6, 5 and 4.
    const bool turned = angle == 90 || angle == 270;
    const int wd = std::uniform_int_distribution<int>(1, turned ? hs : ws)(rng);
    const int hd = std::uniform_int_distribution<int>(1, turned ? ws : hs)(rng);
    TestImage dst = TestImage::Plane(wd, hd);
    ASSERT_EQ(entries().rotate(src.buffer(), angle, dst.buffer()), 0)
        << angle << " " << ws << "x" << hs << " -> " << wd << "x" << hd;
    for (int y = 0; y < hd; ++y) {
      for (int x = 0; x < wd; ++x) {
        uint8_t expected;
        // Each case names the input pixel that an output pixel comes from. For the 3x2 example at
        // 90 degrees, output (0, 1) reads input (3 - 1 - 1, 0) = (1, 0), which holds 2. The size
        // limits above keep these coordinates inside the input.
        switch (angle) {
          case 90: expected = src.at(ws - 1 - y, x); break;
          case 180: expected = src.at(ws - 1 - x, hs - 1 - y); break;
          case 270: expected = src.at(y, hs - 1 - x); break;
          default: expected = src.at(x, y);
        }
        ASSERT_EQ(dst.at(x, y), expected) << angle;
      }
    }
  }
}

// One call on fresh 6x6 planes after mutate has altered them. The angle counts only when rotate is
// true, and code 0 marks a call that must succeed.
struct CheckCase {
  const char* name;
  bool rotate;
  int angle;
  std::function<void(TestImage& src, TestImage& dst)> mutate;
  int code;
  std::string message;  // "$" is the variant's suffix
};

TEST_P(GrayFlipRotateTest, ChecksRunInOrderWithTheirCodes) {
  const auto none = [](TestImage&, TestImage&) {};
  // The first two cases pin the order of the checks. An output 5 wide breaks both the coverage of
  // columns 0..5 and the equal-extent rule, and coverage must be reported; 7 rows do cover 0..5,
  // so that case gets as far as the extent rule. In the 90 degree case, 9 output rows would reach
  // input column 5 - 8 = -3, which is why the error names the input although the output was
  // changed.
  const std::vector<CheckCase> cases = {
      {"flip output narrower: coverage before the extent constraint", false,
       0, [](TestImage&, TestImage& d) { d.dim()[0].extent -= 1; },
       halide_error_code_access_out_of_bounds, "Output buffer dst_y$"},
      {"flip output taller: the extent constraint", false, 0,
       [](TestImage&, TestImage& d) { d.dim()[1].extent += 1; },
       halide_error_code_constraint_violated, "src_y.extent.1"},
      {"flip input type", false, 0,
       [](TestImage& s, TestImage&) {
         s.buffer()->type = halide_type_t(halide_type_float, 32, 1);
       },
       halide_error_code_bad_type, "Input buffer src_y"},
      {"flip output device dirty", false, 0,
       [](TestImage&, TestImage& d) {
         d.buffer()->flags = halide_buffer_flag_device_dirty;
       },
       halide_error_code_device_dirty_with_no_device_support,
       "Output buffer dst_y$"},
      {"flip input stride", false, 0,
       [](TestImage& s, TestImage&) { s.dim()[0].stride = 2; },
       halide_error_code_constraint_violated, "src_y.stride.0"},
      {"rotate 90 output taller than the input is wide", true, 90,
       [](TestImage&, TestImage& d) { d.dim()[1].extent = 9; },
       halide_error_code_access_out_of_bounds, "Input buffer src_y"},
      {"rotate output min 1", true, 0,
       [](TestImage&, TestImage& d) { d.dim()[0].min = 1; },
       halide_error_code_access_out_of_bounds, "Output buffer dst_y$"},
      {"rotate output stride", true, 180,
       [](TestImage&, TestImage& d) { d.dim()[0].stride = -1; },
       halide_error_code_constraint_violated, "dst_y$.stride.0"},
      {"rotate input host null with a device", true, 270,
       [](TestImage& s, TestImage&) {
         // A null host with no device would be a bounds query. The nonzero device handle makes
         // this an ordinary call whose host memory is missing.
         s.buffer()->host = nullptr;
         s.buffer()->device = 2;
       },
       halide_error_code_host_is_null, "Input buffer src_y"},
      {"rotate any angle is accepted", true, 12345, none, 0, ""},
  };
  ErrorRecorder errors;
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage src = TestImage::Plane(6, 6);
    TestImage dst = TestImage::Plane(6, 6);
    dst.FillWith(0x77);
    c.mutate(src, dst);
    // Taken after the mutation and before the call, so that a rejected call can be shown to have
    // left the output bytes alone.
    const std::vector<uint8_t> before = dst.bytes();
    // Without this, a message left by the case before could satisfy the check below.
    errors.Clear();
    const int result =
        c.rotate ? entries().rotate(src.buffer(), c.angle, dst.buffer())
                 : entries().flip(src.buffer(), true, dst.buffer());
    EXPECT_EQ(result, c.code);
    std::string message = c.message;
    // Messages name the output with the variant's suffix, which is filled in here so that one
    // table of cases serves all variants.
    if (const auto at = message.find('$'); at != std::string::npos) {
      message.replace(at, 1, InfoOf(GetParam()).output_suffix);
    }
    EXPECT_THAT(errors.last(), HasSubstr(message));
    if (c.code != 0) {
      EXPECT_EQ(dst.bytes(), before);
    }
  }
  TestImage src = TestImage::Plane(3, 3);
  // Both pointers are null, and the error must name the first in argument order, src_y.
  EXPECT_EQ(entries().flip(nullptr, false, nullptr),
            halide_error_code_buffer_argument_is_null);
  EXPECT_THAT(errors.last(), HasSubstr("src_y"));
  EXPECT_EQ(entries().rotate(src.buffer(), 0, nullptr),
            halide_error_code_buffer_argument_is_null);
  EXPECT_THAT(errors.last(),
              HasSubstr(std::string("dst_y") + InfoOf(GetParam()).output_suffix));
}

TEST_P(GrayFlipRotateTest, BoundsQueries) {
  TestImage src = TestImage::Plane(7, 4);
  // The dimensions start out wrong, so the expected values can only come from the answer. The
  // zeroed buffer below has neither host nor device, which makes the call a bounds query; it must
  // return min 0, the input's 7 x 4 extents and a row stride of 7.
  halide_dimension_t dims[2] = {{5, 1, 3, 0}, {2, 1, 3, 0}};
  halide_buffer_t out = {};
  out.dimensions = 2;
  out.dim = dims;
  ASSERT_EQ(entries().flip(src.buffer(), false, &out), 0);
  EXPECT_EQ(dims[0].min, 0);
  EXPECT_EQ(dims[0].extent, 7);
  EXPECT_EQ(dims[1].extent, 4);
  EXPECT_EQ(dims[1].stride, 7);

  // A queried input of a quarter turn must start at column Ws - Hd.
  TestImage dst = TestImage::Plane(4, 3);
  // With Ws = 7 and Hd = 3 a quarter turn needs columns 4 to 6, which a region starting at column
  // 0 cannot express, so the query fails. At angle 0 the same header works and is shrunk to the
  // output's 4 x 3.
  halide_dimension_t in_dims[2] = {{0, 7, 1, 0}, {0, 4, 7, 0}};
  halide_buffer_t in = {};
  in.dimensions = 2;
  in.dim = in_dims;
  ErrorRecorder errors;
  EXPECT_EQ(entries().rotate(&in, 90, dst.buffer()),
            halide_error_code_constraints_make_required_region_smaller);
  EXPECT_THAT(errors.last(), HasSubstr("Input buffer src_y"));
  EXPECT_EQ(entries().rotate(&in, 0, dst.buffer()), 0);
  EXPECT_EQ(in_dims[0].extent, 4);
  EXPECT_EQ(in_dims[1].extent, 3);
}

TEST_P(GrayFlipRotateTest, ArgvAndMetadata) {
  TestImage src = FromRows({{1, 2, 3}});
  TestImage dst = TestImage::Plane(3, 1);
  uint8_t flag = 2;  // only bit 0 counts: a horizontal flip
  // An argv array holds buffer pointers directly but the address of each scalar, in the order of
  // the parameters.
  void* flip_args[] = {src.buffer(), &flag, dst.buffer()};
  ASSERT_EQ(entries().flip_argv(flip_args), 0);
  // A single row tells the two flips apart: a vertical one would leave 1, 2, 3 unchanged.
  EXPECT_EQ(Rows(dst), (std::vector<std::vector<int>>{{3, 2, 1}}));
  int32_t angle = 180;
  void* rotate_args[] = {src.buffer(), &angle, dst.buffer()};
  ASSERT_EQ(entries().rotate_argv(rotate_args), 0);
  EXPECT_EQ(Rows(dst), (std::vector<std::vector<int>>{{3, 2, 1}}));

  const halide_filter_metadata_t* md = entries().flip_metadata();
  // A variant's record appends its target to the pipeline name; the dispatcher's record, checked
  // further down, has the plain name.
  EXPECT_EQ(std::string(md->name),
            std::string("gray_flip_halide-") + InfoOf(GetParam()).target);
  EXPECT_STREQ(md->arguments[1].name, "flip_vertical");
  EXPECT_EQ(md->arguments[1].type, halide_type_t(halide_type_uint, 1, 1));
  EXPECT_FALSE(md->arguments[1].scalar_def->u.b);
  // The flag has a default value but no range, hence the null pointer.
  EXPECT_EQ(md->arguments[1].scalar_min, nullptr);
  md = entries().rotate_metadata();
  EXPECT_STREQ(md->arguments[1].name, "rotation_angle");
  EXPECT_EQ(md->arguments[1].type, halide_type_t(halide_type_int, 32, 1));
  EXPECT_EQ(md->arguments[1].scalar_def->u.i32, 0);
}

// The lambda supplies the suffix of each test name; googletest requires these to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllVariants, GrayFlipRotateTest,
                         ::testing::Values(Variant::kAvx2, Variant::kAvx,
                                           Variant::kSse41, Variant::kBaseline),
                         [](const auto& info) {
                           return std::string(VariantName(info.param));
                         });

// Calls the entry points without a variant suffix, both directly and through argv. In the 270
// degree result, output row 0 is input column 0 read from the bottom up: 3, then 1.
TEST(GrayFlipRotateDispatcherTest, EntriesAndRecords) {
  EXPECT_STREQ(gray_flip_halide_metadata()->name, "gray_flip_halide");
  EXPECT_STREQ(gray_rotate_halide_metadata()->target, kDispatcherTarget);
  EXPECT_EQ(gray_rotate_halide_metadata()->num_arguments, 3);
  TestImage src = FromRows({{1, 2}, {3, 4}});
  TestImage dst = TestImage::Plane(2, 2);
  ASSERT_EQ(gray_flip_halide(src.buffer(), true, dst.buffer()), 0);
  EXPECT_EQ(Rows(dst), (std::vector<std::vector<int>>{{3, 4}, {1, 2}}));
  int32_t angle = 270;
  void* args[] = {src.buffer(), &angle, dst.buffer()};
  ASSERT_EQ(gray_rotate_halide_argv(args), 0);
  EXPECT_EQ(Rows(dst), (std::vector<std::vector<int>>{{3, 1}, {4, 2}}));
}

}  // namespace
}  // namespace image_kernels::testing
