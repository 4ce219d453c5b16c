/*
 * Checks the gray conversion variant by variant against a scalar reference, then once through the
 * dispatcher. The parameterized tests reach a variant's three entry points through an Entries
 * table and are skipped where the processor cannot run it. They cover hand-picked colours, random
 * shapes with row padding, the order and codes of the argument checks, the answer to a bounds
 * query, and the argv and metadata entries. Sentinel bytes in the outputs reveal writes outside
 * the converted area or after a failed check.
 */
#include "image_kernels/rgb_gray_halide.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "image_kernels/kernel_test_util.h"

namespace image_kernels::testing {
namespace {

using ::testing::HasSubstr;

// The luma recipe written out step by step, in 64 bits without wrapping.
uint8_t ReferenceGray(uint64_t r, uint64_t g, uint64_t b) {
  // The weights add up to 65535, so a neutral gray v gives s = 65535 * v.
  const uint64_t s = 19595 * r + 38469 * g + 7471 * b;
  // Scaling by 257 / 2^24 instead of dividing by 65535 lifts a neutral v to about 1.0039 * v. The
  // excess stays below 1 up to 255 (255.99), so the final shift still returns v.
  const uint64_t p = 257 * s;
  // For white, p is 4294836225 and this sum is 4311646209, which no longer fits in 32 bits; t
  // becomes 256 and the result is 255.
  const uint64_t t = (p + 0x01008000) >> 24;
  return static_cast<uint8_t>((p + t + 0x7FFF) >> 24);
}

struct Entries {
  int (*convert)(halide_buffer_t*, halide_buffer_t*);
  int (*argv)(void**);
  const halide_filter_metadata_t* (*metadata)();
};

// The switch names the four variants; a value outside them would fall through to null function
// pointers.
Entries EntriesOf(Variant variant) {
#define VRQ_ENTRIES(s) \
  {rgb_gray_halide_##s, rgb_gray_halide_##s##_argv, rgb_gray_halide_##s##_metadata}
  switch (variant) {
    case Variant::kAvx2: return VRQ_ENTRIES(avx2);
    case Variant::kAvx: return VRQ_ENTRIES(avx);
    case Variant::kSse41: return VRQ_ENTRIES(sse41);
    case Variant::kBaseline: return VRQ_ENTRIES(baseline);
  }
#undef VRQ_ENTRIES
  return {};
}

class RgbGrayTest : public ::testing::TestWithParam<Variant> {
 protected:
  // Skipping here keeps the test body from running, since calling a variant the processor lacks
  // could stop the whole test program on an illegal instruction.
  void SetUp() override {
    bool runnable = false;
    for (Variant v : RunnableVariants()) runnable |= v == GetParam();
    if (!runnable) GTEST_SKIP() << "processor lacks this variant";
  }
  Entries entries() const { return EntriesOf(GetParam()); }
};

TEST_P(RgbGrayTest, WorkedExamples) {
  const struct {
    // The recipe truncates: green 1 is worth about 0.59 and gives 0, green 2 about 1.18 and gives
    // 1. Blue 35 tells the exact scaling apart, as 35 * 7471 / 65535 is 3.99 but the 257 / 2^24
    // scale gives 4.005, hence 4.
    uint8_t r, g, b, gray;
  } cases[] = {{0, 0, 0, 0},       {255, 255, 255, 255}, {128, 128, 128, 128},
               {255, 0, 0, 76},    {0, 255, 0, 150},     {0, 0, 255, 29},
               {0, 1, 0, 0},       {0, 2, 0, 1},         {0, 0, 35, 4},
               {255, 255, 0, 226}, {0, 255, 255, 179}};
  TestImage rgb = TestImage::Interleaved(std::size(cases), 1, 4);
  for (size_t i = 0; i < std::size(cases); ++i) {
    rgb.at(i, 0, 0) = cases[i].r;
    rgb.at(i, 0, 1) = cases[i].g;
    rgb.at(i, 0, 2) = cases[i].b;
    rgb.at(i, 0, 3) = static_cast<uint8_t>(i * 37);  // alpha is never read
  }
  TestImage gray = TestImage::Plane(std::size(cases), 1);
  ASSERT_EQ(entries().convert(rgb.buffer(), gray.buffer()), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(gray.at(i, 0), cases[i].gray) << i;
  }
  // Every neutral gray maps to itself.
  TestImage ramp = TestImage::Interleaved(256, 1, 3);
  for (int x = 0; x < 256; ++x) {
    for (int c = 0; c < 3; ++c) ramp.at(x, 0, c) = x;
  }
  TestImage out = TestImage::Plane(256, 1);
  ASSERT_EQ(entries().convert(ramp.buffer(), out.buffer()), 0);
  for (int x = 0; x < 256; ++x) EXPECT_EQ(out.at(x, 0), x);
}

TEST_P(RgbGrayTest, RandomShapesMatchTheReference) {
  // A fixed seed per variant makes a failing trial repeatable.
  std::mt19937 rng(5 + static_cast<int>(GetParam()));
  std::uniform_int_distribution<int> size(1, 45);
  for (int trial = 0; trial < 300; ++trial) {
    const int ws = size(rng), hs = size(rng), channels = 3 + trial % 3;
    // Channel counts run from 3 to 5 and rows carry 0 to 6 spare bytes, so a kernel that assumes
    // tightly packed rows or exactly three channels fails.
    TestImage rgb =
        TestImage::Interleaved(ws, hs, channels, ws * channels + trial % 7);
    rgb.Fill(rng);
    // The output may be smaller: the top-left corner is converted.
    const int wd = std::uniform_int_distribution<int>(1, ws)(rng);
    const int hd = std::uniform_int_distribution<int>(1, hs)(rng);
    TestImage gray = TestImage::Plane(wd, hd, wd + 3);
    // The fill value marks bytes that the conversion must leave alone; the loop below runs three
    // bytes past the width to look at them.
    gray.FillWith(0x5A);
    ASSERT_EQ(entries().convert(rgb.buffer(), gray.buffer()), 0);
    for (int y = 0; y < hd; ++y) {
      for (int x = 0; x < wd + 3; ++x) {
        const uint8_t expected =
            x < wd ? ReferenceGray(rgb.at(x, y, 0), rgb.at(x, y, 1),
                                   rgb.at(x, y, 2))
                   : 0x5A;  // the row's padding is never written
        ASSERT_EQ(gray.bytes()[y * (wd + 3) + x], expected)
            << ws << "x" << hs << " -> " << wd << "x" << hd << " at " << x
            << "," << y;
      }
    }
  }
}

// One way to spoil a valid 8x8 pair of images, with the code and the message fragment that must
// result.
struct CheckCase {
  const char* name;
  std::function<void(TestImage& rgb, TestImage& gray)> mutate;
  int code;
  std::string message;  // "$" is the variant's suffix
};

TEST_P(RgbGrayTest, ChecksRunInOrderWithTheirCodes) {
  const std::vector<CheckCase> cases = {
      {"two channels: the input's coverage in dimension 2",
       [](TestImage& s, TestImage&) {
         s.dim()[2].extent = 2;
         // The pixel stride follows the reduced channel count, so the stride.0 constraint still
         // holds and coverage is the only thing broken.
         s.dim()[0].stride = 2;
       },
       halide_error_code_access_out_of_bounds, "Input buffer rgb"},
      {"output type before input coverage",
       [](TestImage& s, TestImage& d) {
         // Both buffers are wrong here; getting the type error shows that the output's type is
         // examined before the input's coverage.
         s.dim()[2].extent = 2;
         d.buffer()->type = halide_type_t(halide_type_float, 32, 1);
       },
       halide_error_code_bad_type, "Output buffer convert$"},
      {"output wider than the input", [](TestImage&, TestImage& d) {
         // Nine output columns need input columns 0 to 8, but the input ends at column 7.
         d.dim()[0].extent = 9;
       },
       halide_error_code_access_out_of_bounds, "Input buffer rgb"},
      {"output min 1: coverage before the min constraint",
       [](TestImage&, TestImage& d) { d.dim()[1].min = 1; },
       halide_error_code_access_out_of_bounds, "Output buffer convert$"},
      {"output column stride", [](TestImage&, TestImage& d) {
         d.dim()[0].stride = 2;
       },
       halide_error_code_constraint_violated, "convert$.stride.0"},
      {"input pixel stride", [](TestImage& s, TestImage&) {
         s.dim()[0].stride = 4;
       },
       halide_error_code_constraint_violated, "rgb.stride.0"},
      {"input channel stride", [](TestImage& s, TestImage&) {
         s.dim()[2].stride = 2;
       },
       halide_error_code_constraint_violated, "rgb.stride.2"},
      {"input device dirty", [](TestImage& s, TestImage&) {
         s.buffer()->flags = halide_buffer_flag_device_dirty;
       },
       halide_error_code_device_dirty_with_no_device_support,
       "Input buffer rgb"},
      {"output host null with a device", [](TestImage&, TestImage& d) {
         // A null host alone would make this a bounds query; the nonzero device handle prevents
         // that, so the call goes on to the host check.
         d.buffer()->host = nullptr;
         d.buffer()->device = 3;
       },
       halide_error_code_host_is_null, "Output buffer convert$"},
  };
  ErrorRecorder errors;
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage rgb = TestImage::Interleaved(8, 8, 3);
    TestImage gray = TestImage::Plane(8, 8);
    gray.FillWith(0x77);
    c.mutate(rgb, gray);
    // Cleared for each case so that a message left by the previous one cannot satisfy the
    // expectation.
    errors.Clear();
    EXPECT_EQ(entries().convert(rgb.buffer(), gray.buffer()), c.code);
    std::string message = c.message;
    if (const auto at = message.find('$'); at != std::string::npos) {
      message.replace(at, 1, InfoOf(GetParam()).output_suffix);
    }
    EXPECT_THAT(errors.last(), HasSubstr(message));
    // A rejected call must leave the pixels untouched.
    EXPECT_EQ(gray.bytes(), std::vector<uint8_t>(gray.bytes().size(), 0x77));
  }
  TestImage gray = TestImage::Plane(2, 2);
  EXPECT_EQ(entries().convert(nullptr, gray.buffer()),
            halide_error_code_buffer_argument_is_null);
  EXPECT_THAT(errors.last(), HasSubstr("rgb"));
}

TEST_P(RgbGrayTest, BoundsQueryOfTheInput) {
  TestImage gray = TestImage::Plane(5, 9);
  // The starting mins and extents are deliberately unlike the answer, so the expectations below
  // hold only if the query overwrites them. A 5x9 output asks for 5x9x3 input with strides 3, 5 *
  // 3 = 15 and 1.
  halide_dimension_t dims[3] = {{4, 1, 1, 0}, {1, 1, 1, 0}, {0, 7, 1, 0}};
  // The zeroed struct has a null host and no device, which is how Halide recognises a bounds
  // query.
  halide_buffer_t in = {};
  in.dimensions = 3;
  in.dim = dims;
  ASSERT_EQ(entries().convert(&in, gray.buffer()), 0);
  EXPECT_EQ(dims[0].min, 0);
  EXPECT_EQ(dims[0].extent, 5);
  EXPECT_EQ(dims[1].extent, 9);
  EXPECT_EQ(dims[2].extent, 3);
  EXPECT_EQ(dims[0].stride, 3);
  EXPECT_EQ(dims[1].stride, 15);
  EXPECT_EQ(dims[2].stride, 1);
  EXPECT_EQ(in.type, halide_type_t(halide_type_uint, 8, 1));
}

TEST_P(RgbGrayTest, ArgvAndMetadata) {
  TestImage rgb = TestImage::Interleaved(3, 9, 3);
  rgb.FillWith(200);
  TestImage gray = TestImage::Plane(3, 9);
  // Slots follow the parameter order, and buffers are passed as the pointers themselves.
  void* args[] = {rgb.buffer(), gray.buffer()};
  ASSERT_EQ(entries().argv(args), 0);
  EXPECT_EQ(gray.at(2, 8), 200);  // the second strip holds row 8 alone
  const halide_filter_metadata_t* md = entries().metadata();
  EXPECT_EQ(std::string(md->name),
            std::string("rgb_gray_halide-") + InfoOf(GetParam()).target);
  EXPECT_EQ(md->num_arguments, 2);
  EXPECT_STREQ(md->arguments[1].name, "convert");
  EXPECT_EQ(md->arguments[1].kind, halide_argument_kind_output_buffer);
}

INSTANTIATE_TEST_SUITE_P(AllVariants, RgbGrayTest,
                         ::testing::Values(Variant::kAvx2, Variant::kAvx,
                                           Variant::kSse41, Variant::kBaseline),
                         [](const auto& info) {
                           return std::string(VariantName(info.param));
                         });

TEST(RgbGrayDispatcherTest, ConvertsThroughTheChosenVariant) {
  EXPECT_STREQ(rgb_gray_halide_metadata()->name, "rgb_gray_halide");
  EXPECT_STREQ(rgb_gray_halide_metadata()->target, kDispatcherTarget);
  TestImage rgb = TestImage::Interleaved(1, 1, 3);
  // Only red is set, so the expected 76 relies on a new TestImage holding zero in green and blue.
  rgb.at(0, 0, 0) = 255;
  TestImage gray = TestImage::Plane(1, 1);
  ASSERT_EQ(rgb_gray_halide(rgb.buffer(), gray.buffer()), 0);
  EXPECT_EQ(gray.at(0, 0), 76);
}

}  // namespace
}  // namespace image_kernels::testing
