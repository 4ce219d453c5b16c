/*
 * Runs the RGB-to-RGB and RGB-to-YUV pipelines through each variant's own entry points and
 * compares them with worked pixel values, 64-bit reference formulas and expected error codes. The
 * main tests are parameterized by variant: EntriesOf turns the parameter into function pointers,
 * and the fixture skips variants the processor can't run. Images come from TestImage, and
 * ErrorRecorder supplies the last error message. A final test goes through the dispatching entry
 * points instead.
 */
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "image_kernels/kernel_test_util.h"
#include "image_kernels/rgb_rgb_halide.h"
#include "image_kernels/rgb_yuv_halide.h"

namespace image_kernels::testing {
namespace {

using ::testing::HasSubstr;

// The recipes written out in 64 bits without wrapping.
int ReferenceY(int64_t r, int64_t g, int64_t b) {
  // White shows why 64 bits are needed: the weights sum to 65535, so p is 4294836225, and adding
  // 0x01008000 passes 2^32. The inner shift then gives 256, and the outer one 255.
  const int64_t p = 257 * (19595 * r + 38469 * g + 7471 * b);
  return static_cast<int>((p + ((p + 0x01008000) >> 24) + 0x7FFF) >> 24);
}
int ReferenceChroma(int64_t a) {
  // For byte inputs, a runs from -2147385345 to 2147450880. The sum before the last shift then
  // lies between 65535 and 4294902015, so the result already fits 0 to 255 and the mask changes
  // nothing.
  const int64_t t = (a + 0x80FF8000LL) >> 24;
  return static_cast<int>(((a + t + 0x7FFF7FFFLL) >> 24) & 0xFF);
}
int ReferenceV(int64_t r, int64_t g, int64_t b) {
  // The weights sum to 257 rather than 0, here and in ReferenceU, so a grey of value v gives a =
  // 257 * v. Black (a = 0) ends at 127 and white (a = 65535) at 128, which is why the worked
  // examples differ for the two.
  return ReferenceChroma(8421376 * r - 7056963 * g - 1364156 * b);
}
int ReferenceU(int64_t r, int64_t g, int64_t b) {
  return ReferenceChroma(8421376 * b - 2846275 * r - 5574844 * g);
}

struct Entries {
  int (*rgb_rgb)(halide_buffer_t*, halide_buffer_t*);
  int (*rgb_yuv)(halide_buffer_t*, halide_buffer_t*, halide_buffer_t*);
  const halide_filter_metadata_t* (*rgb_yuv_metadata)();
};

Entries EntriesOf(Variant variant) {
// Pastes the suffix into the three function names, so an argument must be spelled exactly as in
// the declared entry points.
#define VRQ_ENTRIES(s) \
  {rgb_rgb_halide_##s, rgb_yuv_halide_##s, rgb_yuv_halide_##s##_metadata}
  switch (variant) {
    case Variant::kAvx2: return VRQ_ENTRIES(avx2);
    case Variant::kAvx: return VRQ_ENTRIES(avx);
    case Variant::kSse41: return VRQ_ENTRIES(sse41);
    case Variant::kBaseline: return VRQ_ENTRIES(baseline);
  }
#undef VRQ_ENTRIES
  // Reached only by a value without a case above; the pointers are then null.
  return {};
}

class RgbConversionTest : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    bool runnable = false;
    for (Variant v : RunnableVariants()) runnable |= v == GetParam();
    // A skip during SetUp also keeps the test body from running, so no unsupported instruction is
    // executed.
    if (!runnable) GTEST_SKIP() << "processor lacks this variant";
  }
  Entries entries() const { return EntriesOf(GetParam()); }
  std::string Suffixed(std::string message) const {
    const std::string suffix = InfoOf(GetParam()).output_suffix;
    // The suffix can itself contain "$", so the search resumes after the inserted text; starting
    // again at the same place would find it forever. For AVX, "dst_rgb$.stride.0" becomes
    // "dst_rgb$1.stride.0".
    for (auto at = message.find('$'); at != std::string::npos;
         at = message.find('$', at + suffix.size())) {
      message.replace(at, 1, suffix);
    }
    return message;
  }
};

TEST_P(RgbConversionTest, YuvWorkedExamples) {
  const struct {
    int r, g, b, y, v, u;
  } cases[] = {{0, 0, 0, 0, 127, 127},       {255, 255, 255, 255, 128, 128},
               {128, 128, 128, 128, 128, 128}, {255, 0, 0, 76, 255, 84},
               {0, 255, 0, 150, 20, 43},     {0, 0, 255, 29, 107, 255},
               {200, 100, 50, 124, 182, 85}};
  for (const auto& c : cases) {
    // Packs the colour into one number for the failure message; pure red shows as 16711680.
    SCOPED_TRACE(c.r * 65536 + c.g * 256 + c.b);
    TestImage rgb = TestImage::Interleaved(1, 1, 4);
    rgb.at(0, 0, 0) = c.r;
    rgb.at(0, 0, 1) = c.g;
    rgb.at(0, 0, 2) = c.b;
    // A fourth channel that the conversion must ignore: black still has to give a luma of 0.
    rgb.at(0, 0, 3) = 99;
    TestImage y = TestImage::Plane(1, 1);
    TestImage uv = TestImage::InterleavedChroma(1, 1);
    ASSERT_EQ(entries().rgb_yuv(rgb.buffer(), y.buffer(), uv.buffer()), 0);
    EXPECT_EQ(y.at(0, 0), c.y);
    // Channel 0 of the chroma image holds V and channel 1 holds U.
    EXPECT_EQ(uv.at(0, 0, 0), c.v);
    EXPECT_EQ(uv.at(0, 0, 1), c.u);
  }
}

TEST_P(RgbConversionTest, RandomShapesMatchTheReferences) {
  // A fixed seed per variant, so a failing trial comes back on the next run.
  std::mt19937 rng(17 + static_cast<int>(GetParam()));
  std::uniform_int_distribution<int> size(1, 33);
  for (int trial = 0; trial < 200; ++trial) {
    const int ws = size(rng), hs = size(rng), cs = 3 + trial % 2;
    // Adds 0 to 4 bytes of padding per row, so code that assumes tightly packed rows fails.
    TestImage src = TestImage::Interleaved(ws, hs, cs, ws * cs + trial % 5);
    src.Fill(rng);
    // The output is never larger than the source, since every output pixel reads the source pixel
    // at the same position.
    const int wd = std::uniform_int_distribution<int>(1, ws)(rng);
    const int hd = std::uniform_int_distribution<int>(1, hs)(rng);
    const int cd = 1 + trial % 5;
    TestImage dst = TestImage::Interleaved(wd, hd, cd, wd * cd + 1);
    ASSERT_EQ(entries().rgb_rgb(src.buffer(), dst.buffer()), 0);
    for (int y = 0; y < hd; ++y) {
      for (int x = 0; x < wd; ++x) {
        for (int c = 0; c < cd; ++c) {
          // Channel 3 is 255 even when the source has a fourth channel, and a fifth channel
          // repeats channel 2.
          ASSERT_EQ(dst.at(x, y, c), c == 3 ? 255 : src.at(x, y, std::min(c, 2)));
        }
      }
    }
    // Rounded up so that an odd last column or row still gets a chroma sample: a width of 5 gives
    // 3 samples, taken at x = 0, 2 and 4.
    const int wc = (wd + 1) / 2, hc = (hd + 1) / 2;
    TestImage luma = TestImage::Plane(wd, hd, wd + trial % 3);
    TestImage chroma = trial % 2 ? TestImage::PlanarChroma(wc, hc)
                                 : TestImage::InterleavedChroma(wc, hc);
    ASSERT_EQ(entries().rgb_yuv(src.buffer(), luma.buffer(), chroma.buffer()),
              0);
    for (int y = 0; y < hd; ++y) {
      for (int x = 0; x < wd; ++x) {
        ASSERT_EQ(luma.at(x, y),
                  ReferenceY(src.at(x, y, 0), src.at(x, y, 1), src.at(x, y, 2)));
      }
    }
    for (int cy = 0; cy < hc; ++cy) {
      for (int cx = 0; cx < wc; ++cx) {
        // Chroma comes from the top-left pixel of each 2x2 block, not from an average.
        const int r = src.at(2 * cx, 2 * cy, 0), g = src.at(2 * cx, 2 * cy, 1),
                  b = src.at(2 * cx, 2 * cy, 2);
        ASSERT_EQ(chroma.at(cx, cy, 0), ReferenceV(r, g, b));
        ASSERT_EQ(chroma.at(cx, cy, 1), ReferenceU(r, g, b));
      }
    }
  }
}

struct CheckCase {
  const char* name;
  bool yuv;
  std::function<void(TestImage& rgb, TestImage& out, TestImage& uv)> mutate;
  int code;
  std::string message;  // "$" is the variant's suffix
};

TEST_P(RgbConversionTest, ChecksRunInOrderWithTheirCodes) {
  // The two chroma width rows show the order of checks. A luma width of 5 calls for 3 columns: 4
  // columns cover that and fail only the equality, while 2 fail the coverage check, which runs
  // earlier.
  const std::vector<CheckCase> cases = {
      {"two input channels into three", false,
       [](TestImage& s, TestImage&, TestImage&) {
         s.dim()[2].extent = 2;
         // Lowered together with the channel count, so the pixels still count as tightly packed.
         s.dim()[0].stride = 2;
       },
       halide_error_code_access_out_of_bounds, "Input buffer src_rgb"},
      {"output pixel stride", false,
       [](TestImage&, TestImage& d, TestImage&) { d.dim()[0].stride = 4; },
       halide_error_code_constraint_violated, "dst_rgb$.stride.0"},
      {"chroma one column too wide", true,
       [](TestImage&, TestImage&, TestImage& uv) { uv.dim()[0].extent = 4; },
       halide_error_code_constraint_violated,
       "dst_uv$.extent.0 (4) == ((dst_y$.extent.0 + 1)/2) (3)"},
      {"chroma one column too narrow: coverage first", true,
       [](TestImage&, TestImage&, TestImage& uv) { uv.dim()[0].extent = 2; },
       halide_error_code_access_out_of_bounds, "Output buffer dst_uv$"},
      {"luma min 1", true,
       [](TestImage&, TestImage& d, TestImage&) { d.dim()[0].min = 1; },
       halide_error_code_access_out_of_bounds, "Output buffer dst_y$"},
      {"input type after the outputs", true,
       [](TestImage& s, TestImage&, TestImage&) {
         s.buffer()->type = halide_type_t(halide_type_uint, 16, 1);
       },
       halide_error_code_bad_type, "Input buffer rgb"},
  };
  ErrorRecorder errors;
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage rgb = TestImage::Interleaved(5, 5, 3);
    TestImage out = c.yuv ? TestImage::Plane(5, 5)
                          : TestImage::Interleaved(5, 5, 3);
    TestImage uv = TestImage::PlanarChroma(3, 3);
    // A known pattern in both outputs, so that any write by a rejected call shows up below.
    out.FillWith(0x77);
    uv.FillWith(0x77);
    c.mutate(rgb, out, uv);
    // Cleared so that an earlier row's message can't satisfy this one.
    errors.Clear();
    const int result =
        c.yuv ? entries().rgb_yuv(rgb.buffer(), out.buffer(), uv.buffer())
              : entries().rgb_rgb(rgb.buffer(), out.buffer());
    EXPECT_EQ(result, c.code);
    EXPECT_THAT(errors.last(), HasSubstr(Suffixed(c.message)));
    EXPECT_EQ(out.bytes(), std::vector<uint8_t>(out.bytes().size(), 0x77));
    EXPECT_EQ(uv.bytes(), std::vector<uint8_t>(uv.bytes().size(), 0x77));
  }
}

TEST_P(RgbConversionTest, BoundsQueriesAndMetadata) {
  TestImage dst = TestImage::Interleaved(4, 3, 5);
  halide_dimension_t dims[3] = {};
  // A zeroed buffer has no host or device memory, which Halide takes as a bounds query: the call
  // fills in the dimensions and processes no pixels.
  halide_buffer_t query = {};
  query.dimensions = 3;
  query.dim = dims;
  ASSERT_EQ(entries().rgb_rgb(&query, dst.buffer()), 0);
  EXPECT_EQ(dims[0].extent, 4);
  EXPECT_EQ(dims[1].extent, 3);
  // Three channels are enough although the output has five, because the extra ones are made from
  // the first three or set to 255.
  EXPECT_EQ(dims[2].extent, 3);
  TestImage rgb = TestImage::Interleaved(5, 3, 3);
  TestImage y = TestImage::Plane(5, 3);
  ASSERT_EQ(entries().rgb_yuv(rgb.buffer(), y.buffer(), &query), 0);
  // The same struct now stands for the chroma output, so the earlier answers must be overwritten:
  // 5x3 luma needs 3x2 chroma. The channel stride of 6 is one whole 3x2 plane, so the suggested
  // layout is planar.
  EXPECT_EQ(dims[0].extent, 3);
  EXPECT_EQ(dims[1].extent, 2);
  EXPECT_EQ(dims[2].extent, 2);
  EXPECT_EQ(dims[2].stride, 6);
  const halide_filter_metadata_t* md = entries().rgb_yuv_metadata();
  EXPECT_EQ(std::string(md->name),
            std::string("rgb_yuv_halide-") + InfoOf(GetParam()).target);
  EXPECT_EQ(md->num_arguments, 3);
}

INSTANTIATE_TEST_SUITE_P(AllVariants, RgbConversionTest,
                         ::testing::Values(Variant::kAvx2, Variant::kAvx,
                                           Variant::kSse41, Variant::kBaseline),
                         [](const auto& info) {
                           // GoogleTest puts this into the test name, so it must be unique and
                           // made of letters, digits and underscores.
                           return std::string(VariantName(info.param));
                         });

TEST(RgbConversionDispatcherTest, EntryPoints) {
  EXPECT_STREQ(rgb_rgb_halide_metadata()->name, "rgb_rgb_halide");
  EXPECT_STREQ(rgb_yuv_halide_metadata()->target, kDispatcherTarget);
  TestImage rgba = TestImage::Interleaved(1, 1, 4);
  // The channels are 10, 20, 30 and 40, so a copied fourth channel would show as 40 instead of
  // 255.
  for (int c = 0; c < 4; ++c) rgba.at(0, 0, c) = 10 * (c + 1);
  TestImage out = TestImage::Interleaved(1, 1, 4);
  void* args[] = {rgba.buffer(), out.buffer()};
  ASSERT_EQ(rgb_rgb_halide_argv(args), 0);
  EXPECT_EQ(out.at(0, 0, 2), 30);
  EXPECT_EQ(out.at(0, 0, 3), 255);
}

}  // namespace
}  // namespace image_kernels::testing
