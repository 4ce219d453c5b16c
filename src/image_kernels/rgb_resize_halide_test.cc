/*
 * Tests the bilinear resize in each of its four variants and then through the dispatcher. Small
 * worked images fix the rounding and the repeated channel, and random shapes are compared byte by
 * byte with a separate reference, padding included. A table of spoiled arguments pins down which
 * check answers first and with what code. The remaining tests cover bounds queries for either
 * buffer and the argv and metadata entries. Variants the processor cannot run are skipped in
 * SetUp.
 */
#include "image_kernels/rgb_resize_halide.h"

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

struct Entries {
  Entry entry;
  int (*argv)(void**);
  const halide_filter_metadata_t* (*metadata)();
};

// The return after the switch is reached only by a value outside the four variants and yields null
// pointers.
Entries EntriesOf(Variant variant) {
  switch (variant) {
    case Variant::kAvx2:
      return {rgb_resize_halide_avx2, rgb_resize_halide_avx2_argv,
              rgb_resize_halide_avx2_metadata};
    case Variant::kAvx:
      return {rgb_resize_halide_avx, rgb_resize_halide_avx_argv,
              rgb_resize_halide_avx_metadata};
    case Variant::kSse41:
      return {rgb_resize_halide_sse41, rgb_resize_halide_sse41_argv,
              rgb_resize_halide_sse41_metadata};
    case Variant::kBaseline:
      return {rgb_resize_halide_baseline, rgb_resize_halide_baseline_argv,
              rgb_resize_halide_baseline_metadata};
  }
  return {};
}

// Error messages name the output with a suffix that depends on the variant, so expectations are
// assembled from this name.
std::string Out(Variant variant) {
  return std::string("dst_rgb") + InfoOf(variant).output_suffix;
}

class RgbResizeVariantTest : public ::testing::TestWithParam<Variant> {
 protected:
  // Runs before each test body; a skip here keeps unsupported instructions from being executed.
  void SetUp() override {
    bool runnable = false;
    for (Variant v : RunnableVariants()) runnable |= v == GetParam();
    if (!runnable) GTEST_SKIP() << "processor lacks this variant";
  }
  int Run(TestImage& src, float sx, float sy, TestImage& dst) {
    return EntriesOf(GetParam()).entry(src.buffer(), sx, sy, dst.buffer());
  }
};

TEST_P(RgbResizeVariantTest, WorkedExamples) {
  {
    TestImage src = TestImage::Interleaved(2, 1, 3);
    const uint8_t pixels[] = {0, 100, 200, 255, 50, 0};
    std::copy(std::begin(pixels), std::end(pixels), src.bytes().begin());
    TestImage dst = TestImage::Interleaved(4, 1, 3);
    ASSERT_EQ(Run(src, 0.5f, 1.0f, dst), 0);
    // Scale 0.5 samples at 0, 0.5, 1 and 1.5. The second pixel lies midway, so 0 and 255 give 127,
    // 100 and 50 give 75, 200 and 0 give 100. At 1.5 both taps clamp to the last pixel, which
    // therefore appears twice.
    const std::vector<uint8_t> expected = {0,   100, 200, 127, 75, 100,
                                           255, 50,  0,   255, 50, 0};
    EXPECT_EQ(std::vector<uint8_t>(dst.bytes().begin(),
                                   dst.bytes().begin() + 12),
              expected);
  }
  {
    TestImage src = TestImage::Interleaved(2, 1, 3);
    const uint8_t pixels[] = {10, 20, 30, 40, 50, 60};
    std::copy(std::begin(pixels), std::end(pixels), src.bytes().begin());
    TestImage dst = TestImage::Interleaved(2, 1, 4);
    ASSERT_EQ(Run(src, 1.0f, 1.0f, dst), 0);
    // The fourth output channel has no source of its own and repeats the third, hence 30, 30 and
    // 60, 60.
    const std::vector<uint8_t> expected = {10, 20, 30, 30, 40, 50, 60, 60};
    EXPECT_EQ(std::vector<uint8_t>(dst.bytes().begin(),
                                   dst.bytes().begin() + 8),
              expected);
  }
}

TEST_P(RgbResizeVariantTest, RandomShapesMatchReference) {
  // Each variant has its own fixed seed, so a failure can be repeated.
  std::mt19937 rng(77 + static_cast<int>(GetParam()));
  std::uniform_int_distribution<int> size(1, 70);
  std::uniform_int_distribution<int> channel_count(1, 5);
  std::uniform_int_distribution<int> padding(0, 7);
  std::uniform_real_distribution<float> free_scale(0.0f, 5.0f);
  for (int trial = 0; trial < 1200; ++trial) {
    const int sw = size(rng), sh = size(rng), dw = size(rng), dh = size(rng);
    // Mostly the vector-path channel counts.
    int cs = trial % 3 == 0 ? channel_count(rng) : 3 + trial % 2;
    int cd = trial % 3 == 0 ? channel_count(rng) : cs;
    float scale_x = float(sw) / dw, scale_y = float(sh) / dh;
    // The ratio of the sizes normally maps the whole input onto the output. Every fourth trial
    // uses free scales instead, which may stop short of the input's edge or run far past it and
    // lean on the clamping.
    if (trial % 4 == 1) {
      scale_x = free_scale(rng);
      scale_y = free_scale(rng);
    }
    TestImage src = TestImage::Interleaved(sw, sh, cs, sw * cs + padding(rng));
    src.Fill(rng);
    TestImage dst = TestImage::Interleaved(dw, dh, cd, dw * cd + padding(rng));
    // Marks the output so that a write into the row padding shows up below.
    dst.FillWith(0xC3);
    SCOPED_TRACE(::testing::Message() << sw << "x" << sh << "x" << cs << " -> "
                                      << dw << "x" << dh << "x" << cd);
    ASSERT_EQ(Run(src, scale_x, scale_y, dst), 0);
    const int stride = dst.dim()[1].stride;
    for (int y = 0; y < dh; ++y) {
      // Walks the full stride rather than the pixels: once i / cd reaches dw the byte is padding
      // and must still hold 0xC3.
      for (int i = 0; i < stride; ++i) {
        const int x = i / cd, c = i % cd;
        // Same rule as the resize: channels beyond the shared ones read the input's last channel.
        const int ci = c < std::min(cs, cd) ? c : cs - 1;
        const auto sample = [&](int sx, int sy) { return int{src.at(sx, sy, ci)}; };
        const uint8_t expected =
            x < dw ? ReferenceBilinear(sample, sw, sh, scale_x, scale_y, x, y)
                   : 0xC3;
        ASSERT_EQ(dst.bytes()[size_t(y) * stride + i], expected)
            << "at " << x << ", " << y << ", " << c;
      }
    }
  }
}

// A change applied to a valid 40x20 to 20x10 call and the outcome it must cause. In message, $out
// stands for the variant's output name.
struct CheckCase {
  const char* name;
  std::function<void(TestImage& src, TestImage& dst, float& sx, float& sy)>
      mutate;
  int code;
  std::string message;
};

TEST_P(RgbResizeVariantTest, ChecksRunInOrderWithTheirCodes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<CheckCase> cases = {
      {"output type first",
       [](TestImage& s, TestImage& d, float&, float&) {
         // Two faults at once: the output's type must be reported ahead of the input's dimension
         // count.
         d.buffer()->type = halide_type_t(halide_type_int, 8, 1);
         s.buffer()->dimensions = 2;
       },
       halide_error_code_bad_type, "Output buffer $out"},
      {"input dimensions",
       [](TestImage& s, TestImage&, float&, float&) {
         s.buffer()->dimensions = 2;
       },
       halide_error_code_bad_dimensions, "Input buffer src_rgb"},
      {"output channel min 1 is a coverage failure",
       [](TestImage&, TestImage& d, float&, float&) { d.dim()[2].min = 1; },
       halide_error_code_access_out_of_bounds, "Output buffer $out"},
      {"output y min 1 is a coverage failure",
       [](TestImage&, TestImage& d, float&, float&) { d.dim()[1].min = 1; },
       halide_error_code_access_out_of_bounds, "Output buffer $out"},
      {"empty input fails even for an empty output",
       [](TestImage& s, TestImage& d, float&, float&) {
         // Nothing would be written here, yet the input must still cover column 0, so an input
         // with no columns is rejected.
         s.dim()[0].extent = 0;
         d.dim()[1].extent = 0;
       },
       halide_error_code_access_out_of_bounds, "Input buffer src_rgb"},
      {"output pixel stride is not the channel count",
       [](TestImage&, TestImage& d, float&, float&) { d.dim()[0].stride = 4; },
       halide_error_code_constraint_violated, "$out.extent.2"},
      {"input channel stride",
       [](TestImage& s, TestImage&, float&, float&) { s.dim()[2].stride = 2; },
       halide_error_code_constraint_violated, "src_rgb.stride.2"},
      {"output too large",
       [](TestImage&, TestImage& d, float&, float&) {
         // Ten rows at this stride span 3,000,000,000 bytes, above the 2^31 - 1 that Halide allows
         // by default.
         d.dim()[1].stride = 300000000;
       },
       halide_error_code_buffer_allocation_too_large, "$out"},
      {"input device dirty",
       [](TestImage& s, TestImage&, float&, float&) {
         s.buffer()->flags = halide_buffer_flag_device_dirty;
       },
       halide_error_code_device_dirty_with_no_device_support,
       "Input buffer src_rgb"},
      {"output host null with a device",
       [](TestImage&, TestImage& d, float&, float&) {
         d.buffer()->host = nullptr;
         // The device handle keeps the null host from being taken as a bounds query, so the host
         // check gets to see it.
         d.buffer()->device = 3;
       },
       halide_error_code_host_is_null, "Output buffer $out"},
      {"scale_y first",
       [nan](TestImage&, TestImage&, float& sx, float& sy) {
         // Both scales are bad, and the expected error is the one for scale_y, because 2000
         // exceeds the limit of 1024.
         sx = nan;
         sy = 2000;
       },
       halide_error_code_param_too_large, "scale_y"},
      {"scale_x not a number",
       [nan](TestImage&, TestImage&, float& sx, float&) { sx = nan; },
       halide_error_code_param_too_small, "scale_x"},
      {"empty output is fine",
       [](TestImage&, TestImage& d, float&, float&) { d.dim()[1].extent = 0; },
       0, ""},
  };
  ErrorRecorder errors;
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage src = TestImage::Interleaved(40, 20, 3);
    TestImage dst = TestImage::Interleaved(20, 10, 3);
    dst.FillWith(0x11);
    float sx = 2, sy = 2;
    c.mutate(src, dst, sx, sy);
    // Taken after the mutation and compared after the call: neither a rejected call nor one with
    // an empty output may change a byte.
    const std::vector<uint8_t> before = dst.bytes();
    errors.Clear();
    EXPECT_EQ(Run(src, sx, sy, dst), c.code);
    std::string message = c.message;
    if (const auto at = message.find("$out"); at != std::string::npos) {
      message.replace(at, 4, Out(GetParam()));
    }
    EXPECT_THAT(errors.last(), HasSubstr(message));
    EXPECT_EQ(dst.bytes(), before);
  }
  TestImage src = TestImage::Interleaved(4, 4, 3);
  // With both buffers null the call must still return an error code; the next call leaves only the
  // output null, so its message must name the output.
  EXPECT_EQ(EntriesOf(GetParam()).entry(nullptr, 1, 1, nullptr),
            halide_error_code_buffer_argument_is_null);
  EXPECT_EQ(EntriesOf(GetParam()).entry(src.buffer(), 1, 1, nullptr),
            halide_error_code_buffer_argument_is_null);
  EXPECT_THAT(errors.last(), HasSubstr(Out(GetParam())));
}

TEST_P(RgbResizeVariantTest, BoundsQueryShapes) {
  TestImage src = TestImage::Interleaved(40, 20, 4);
  halide_dimension_t dims[3] = {{0, 10, 0, 0}, {0, 5, 0, 0}, {0, 4, 0, 0}};
  // Zero initialization leaves host and device empty, which marks this buffer as the one being
  // queried. Its extents are kept and its strides are filled in.
  halide_buffer_t out = {};
  out.dimensions = 3;
  out.dim = dims;
  ASSERT_EQ(EntriesOf(GetParam()).entry(src.buffer(), 4, 4, &out), 0);
  EXPECT_EQ(out.type, halide_type_t(halide_type_uint, 8, 1));
  EXPECT_EQ(dims[0].extent, 10);
  EXPECT_EQ(dims[0].stride, 4);
  EXPECT_EQ(dims[1].stride, 10);
  EXPECT_EQ(dims[2].stride, 1);

  // The roles are swapped: the input is queried, and the extents it brings along limit the answer.
  TestImage dst = TestImage::Interleaved(10, 5, 3);
  halide_dimension_t in_dims[3] = {{0, 1, 1, 0}, {0, 1, 1, 0}, {0, 1, 1, 0}};
  halide_buffer_t in = {};
  in.dimensions = 3;
  in.dim = in_dims;
  ASSERT_EQ(EntriesOf(GetParam()).entry(&in, 4, 4, dst.buffer()), 0);
  // Taps reach (9 * 4) + 1 and (4 * 4) + 1, clamped into the 1x1 given.
  EXPECT_EQ(in_dims[0].extent, 1);
  // The smaller channel count decides, so one input channel against three output channels asks for
  // channel 0 alone.
  EXPECT_EQ(in_dims[2].extent, 1);
}

TEST_P(RgbResizeVariantTest, MetadataAndArgv) {
  const halide_filter_metadata_t* md = EntriesOf(GetParam()).metadata();
  EXPECT_EQ(std::string(md->name),
            std::string("rgb_resize_halide-") + InfoOf(GetParam()).target);
  EXPECT_EQ(md->arguments[0].dimensions, 3);
  TestImage src = TestImage::Interleaved(4, 4, 3);
  TestImage dst = TestImage::Interleaved(2, 2, 3);
  float two = 2;
  // Scalars are passed by address while buffers are passed as their own pointers, in parameter
  // order.
  void* args[] = {src.buffer(), &two, &two, dst.buffer()};
  EXPECT_EQ(EntriesOf(GetParam()).argv(args), 0);
}

// Names each instance after its variant, so a failure report shows which one broke.
INSTANTIATE_TEST_SUITE_P(AllVariants, RgbResizeVariantTest,
                         ::testing::Values(Variant::kAvx2, Variant::kAvx,
                                           Variant::kSse41, Variant::kBaseline),
                         [](const auto& info) {
                           return std::string(VariantName(info.param));
                         });

// Needs no skip, unlike the variant tests, because it calls the public entry and not a particular
// variant. Scale 1 on equal sizes is the plainest call through argv; success is all that is
// checked.
TEST(RgbResizeDispatcherTest, DispatchesAndDescribesItself) {
  const halide_filter_metadata_t* md = rgb_resize_halide_metadata();
  EXPECT_STREQ(md->name, "rgb_resize_halide");
  EXPECT_STREQ(md->target, kDispatcherTarget);
  EXPECT_EQ(md->num_arguments, 4);
  TestImage src = TestImage::Interleaved(4, 4, 3);
  TestImage dst = TestImage::Interleaved(4, 4, 3);
  float one = 1;
  void* args[] = {src.buffer(), &one, &one, dst.buffer()};
  EXPECT_EQ(rgb_resize_halide_argv(args), 0);
}

}  // namespace
}  // namespace image_kernels::testing
