/*
 * Checks each variant of the conversion against a scalar formula, over random shapes and over
 * widths around the vector group sizes, and then its argument checks and bounds queries. The
 * fixture skips variants the processor lacks and sends calls through Convert to the variant's own
 * entry point. The narrow-width test also compares the dispatcher's bytes with the variant's, and
 * the last test covers the argv form and the metadata.
 */
#include "image_kernels/yuv_rgb_halide.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "image_kernels/kernel_test_util.h"

namespace image_kernels::testing {
namespace {

using ::testing::HasSubstr;

// Channel k of the colour of one luma sample with its V and U, the chroma
// terms floored by 2^16 before they meet the luma.
int ReferenceChannel(int y, int v, int u, int k) {
  // Integer division truncates toward zero, so negative values are negated and rounded up first:
  // -1 becomes -(65536 / 65536) = -1, where plain division would give 0.
  const auto floor_shift = [](int64_t value) {
    return static_cast<int>(value >= 0 ? value / 65536
                                       : -((-value + 65535) / 65536));
  };
  int value;
  switch (k) {
    // The constants cancel the chroma at 128: 91881 * 128 = 11760768, so neutral chroma leaves the
    // luma unchanged in all three channels.
    case 0: value = y + floor_shift(91881LL * v - 11760768); break;
    // Both products are summed before the one floor, and the floored term is subtracted: with u =
    // 128 and v = 127 the sum is -46802, which floors to -1 and gives y + 1. Flooring each product
    // alone could differ by one.
    case 1: value = y - floor_shift(22544LL * u + 46802LL * v - 8876288); break;
    case 2: value = y + floor_shift(116130LL * u - 14864640); break;
    default: return 255;
  }
  return std::clamp(value, 0, 255);
}

using Entry = int (*)(halide_buffer_t*, halide_buffer_t*, bool,
                      halide_buffer_t*);

Entry EntryOf(Variant variant) {
  switch (variant) {
    case Variant::kAvx2: return yuv_rgb_halide_avx2;
    case Variant::kAvx: return yuv_rgb_halide_avx;
    case Variant::kSse41: return yuv_rgb_halide_sse41;
    case Variant::kBaseline: return yuv_rgb_halide_baseline;
  }
  return nullptr;
}

class YuvRgbTest : public ::testing::TestWithParam<Variant> {
 protected:
  // Skipping here keeps the test body from calling instructions the processor does not have.
  void SetUp() override {
    bool runnable = false;
    for (Variant v : RunnableVariants()) runnable |= v == GetParam();
    if (!runnable) GTEST_SKIP() << "processor lacks this variant";
  }
  int Convert(TestImage& y, TestImage& uv, bool halve, TestImage& rgb) {
    return EntryOf(GetParam())(y.buffer(), uv.buffer(), halve, rgb.buffer());
  }
};

TEST_P(YuvRgbTest, RandomShapesMatchTheReference) {
  std::mt19937 rng(23 + static_cast<int>(GetParam()));
  for (int trial = 0; trial < 160; ++trial) {
    const bool halve = trial % 2 == 1;
    const int channels = 1 + trial % 5;
    // At least 64 columns, so that halving still leaves (64 + 1) / 2 = 32 and the range for w
    // below, which starts at 32, is never reversed.
    const int wy = std::uniform_int_distribution<int>(64, 90)(rng);
    const int hy = std::uniform_int_distribution<int>(1, 12)(rng);
    // The luma stride exceeds the width by 0 to 2 bytes and the output rows below have 2 spare
    // bytes, so code that takes the width for the stride fails.
    TestImage y = TestImage::Plane(wy, hy, wy + trial % 3);
    TestImage uv = trial % 3 ? TestImage::InterleavedChroma((wy + 1) / 2,
                                                            (hy + 1) / 2)
                             : TestImage::PlanarChroma((wy + 1) / 2,
                                                       (hy + 1) / 2);
    y.Fill(rng);
    uv.Fill(rng);
    const int max_w = halve ? (wy + 1) / 2 : wy;
    const int max_h = halve ? (hy + 1) / 2 : hy;
    const int w = std::uniform_int_distribution<int>(32, max_w)(rng);
    const int h = std::uniform_int_distribution<int>(1, max_h)(rng);
    TestImage rgb = TestImage::Interleaved(w, h, channels, w * channels + 2);
    ASSERT_EQ(Convert(y, uv, halve, rgb), 0);
    for (int oy = 0; oy < h; ++oy) {
      for (int ox = 0; ox < w; ++ox) {
        const int luma = halve ? y.at(2 * ox, 2 * oy) : y.at(ox, oy);
        // At full size two neighbouring columns share a chroma sample; with halving, chroma and
        // output columns correspond one to one.
        const int cx = halve ? ox : ox / 2, cy = halve ? oy : oy / 2;
        for (int k = 0; k < channels; ++k) {
          ASSERT_EQ(rgb.at(ox, oy, k), ReferenceChannel(luma, uv.at(cx, cy, 0),
                                                        uv.at(cx, cy, 1), k))
              << ox << "," << oy << " k " << k << " halve " << halve;
        }
      }
    }
  }
}

// Every width converts on every variant, the vector paths' group width
// included, so that a call does not succeed on one processor and fail on
// another.
TEST_P(YuvRgbTest, NarrowOutputsConvertOnEveryVariant) {
  std::mt19937 rng(41);
  for (const bool halve : {false, true}) {
    for (int channels : {3, 4}) {
      // Width 0 must succeed with nothing to compare. The others lie on and beside 16 and 32,
      // where whole vector groups and leftover columns meet.
      for (int width : {0, 1, 2, 3, 15, 16, 17, 31, 32, 33}) {
        SCOPED_TRACE(::testing::Message() << "halve " << halve << " channels "
                                          << channels << " width " << width);
        // Large enough for the widest halved case: 33 columns reach luma column 64 and 3 rows
        // reach luma row 4.
        TestImage y = TestImage::Plane(80, 8);
        TestImage uv = width % 2 ? TestImage::PlanarChroma(40, 4)
                                 : TestImage::InterleavedChroma(40, 4);
        y.Fill(rng);
        uv.Fill(rng);
        TestImage rgb = TestImage::Interleaved(width, 3, channels,
                                               width * channels + 1);
        ASSERT_EQ(Convert(y, uv, halve, rgb), 0);
        for (int oy = 0; oy < 3; ++oy) {
          for (int ox = 0; ox < width; ++ox) {
            const int luma = halve ? y.at(2 * ox, 2 * oy) : y.at(ox, oy);
            const int cx = halve ? ox : ox / 2, cy = halve ? oy : oy / 2;
            for (int k = 0; k < channels; ++k) {
              ASSERT_EQ(rgb.at(ox, oy, k),
                        ReferenceChannel(luma, uv.at(cx, cy, 0),
                                         uv.at(cx, cy, 1), k))
                  << ox << "," << oy << " k " << k;
            }
          }
        }
        // The dispatcher's choice writes the same bytes.
        TestImage dispatched = TestImage::Interleaved(width, 3, channels,
                                                      width * channels + 1);
        // The dispatcher may choose another variant than the one under test, so equal bytes here
        // mean that the variants agree.
        ASSERT_EQ(yuv_rgb_halide(y.buffer(), uv.buffer(), halve,
                                 dispatched.buffer()),
                  0);
        for (int oy = 0; oy < 3; ++oy) {
          for (int ox = 0; ox < width; ++ox) {
            for (int k = 0; k < channels; ++k) {
              ASSERT_EQ(dispatched.at(ox, oy, k), rgb.at(ox, oy, k));
            }
          }
        }
      }
    }
  }
  // Other channel counts have no minimum width either.
  TestImage y = TestImage::Plane(1, 1);
  TestImage uv = TestImage::PlanarChroma(1, 1);
  TestImage gray_like = TestImage::Interleaved(1, 1, 2);
  // Halving a 1 x 1 luma is valid, as one output pixel reads only sample 2 * 1 - 2 = 0.
  EXPECT_EQ(Convert(y, uv, true, gray_like), 0);
}

TEST_P(YuvRgbTest, ChecksAndQueries) {
  ErrorRecorder errors;
  TestImage y = TestImage::Plane(40, 4);
  TestImage uv = TestImage::InterleavedChroma(20, 2);
  TestImage rgb = TestImage::Interleaved(40, 4, 5);
  // A known pattern, compared at the end, shows that the failed calls left the output untouched.
  rgb.FillWith(0x77);
  // Four rows from 1 cover 1 to 4, while the conversion needs 0 to 3. Each fault is undone before
  // the next, so that only one is present at a time.
  rgb.dim()[1].min = 1;
  EXPECT_EQ(Convert(y, uv, false, rgb), halide_error_code_access_out_of_bounds);
  EXPECT_THAT(errors.last(), HasSubstr("Output buffer rgb"));
  rgb.dim()[1].min = 0;
  // A luma width of 40 allows exactly (40 + 1) / 2 = 20 chroma columns, so one too many is also
  // refused.
  uv.dim()[0].extent = 21;
  EXPECT_EQ(Convert(y, uv, false, rgb), halide_error_code_constraint_violated);
  EXPECT_THAT(errors.last(), HasSubstr("src_uv.extent.0 (21)"));
  uv.dim()[0].extent = 20;
  // Halving to 21 columns needs luma 0 to 40 and chroma 0 to 20, one more than either has; the
  // chroma is named because it is checked first.
  TestImage too_big = TestImage::Interleaved(21, 3, 5);
  EXPECT_EQ(Convert(y, uv, true, too_big),
            halide_error_code_access_out_of_bounds);
  EXPECT_THAT(errors.last(), HasSubstr("Input buffer src_uv"));
  EXPECT_EQ(rgb.bytes(), std::vector<uint8_t>(rgb.bytes().size(), 0x77));

  // A queried luma input with halving covers (2W - 1) x (2H - 1).
  halide_dimension_t dims[2] = {};
  halide_buffer_t query = {};
  query.dimensions = 2;
  query.dim = dims;
  TestImage out = TestImage::Interleaved(8, 3, 5);
  // Three halved rows need three chroma rows and uv has two, yet the call succeeds: the query is
  // answered before the regions are checked.
  ASSERT_EQ(EntryOf(GetParam())(&query, uv.buffer(), true, out.buffer()), 0);
  EXPECT_EQ(dims[0].extent, 15);
  EXPECT_EQ(dims[1].extent, 5);
  // A narrow three-channel output is answered from column 0 like any other.
  TestImage narrow = TestImage::Interleaved(8, 3, 3);
  // The same query buffer is used again, so the 15 x 5 of the first answer must be overwritten
  // with 8 x 3.
  ASSERT_EQ(EntryOf(GetParam())(&query, uv.buffer(), false, narrow.buffer()),
            0);
  EXPECT_EQ(dims[0].min, 0);
  EXPECT_EQ(dims[0].extent, 8);
  EXPECT_EQ(dims[1].extent, 3);
}

INSTANTIATE_TEST_SUITE_P(AllVariants, YuvRgbTest,
                         ::testing::Values(Variant::kAvx2, Variant::kAvx,
                                           Variant::kSse41, Variant::kBaseline),
                         [](const auto& info) {
                           return std::string(VariantName(info.param));
                         });

TEST(YuvRgbDispatcherTest, EntryPointsAndRecords) {
  EXPECT_STREQ(yuv_rgb_halide_metadata()->name, "yuv_rgb_halide");
  EXPECT_STREQ(yuv_rgb_halide_metadata()->arguments[2].name, "halve");
  EXPECT_EQ(yuv_rgb_halide_metadata()->num_arguments, 4);
  TestImage y = TestImage::Plane(64, 2);
  y.FillWith(128);
  TestImage uv = TestImage::InterleavedChroma(32, 1);
  // With luma and chroma all 128 the chroma terms vanish and each colour channel is 128, so the
  // last pixel has a known value without the reference.
  uv.FillWith(128);
  TestImage rgb = TestImage::Interleaved(32, 1, 4);
  uint8_t halve = 3;  // only bit 0 counts
  void* args[] = {y.buffer(), uv.buffer(), &halve, rgb.buffer()};
  ASSERT_EQ(yuv_rgb_halide_argv(args), 0);
  EXPECT_EQ(rgb.at(31, 0, 0), 128);
  EXPECT_EQ(rgb.at(31, 0, 3), 255);
}

}  // namespace
}  // namespace image_kernels::testing
