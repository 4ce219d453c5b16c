/*
 * Runs each variant of the resize against a scalar reference, hand-worked pixels and the codes and
 * messages expected from its argument checks. The fixture's parameter picks the variant: SetUp
 * skips it on a processor that cannot run it, and Run hands a source and a destination Yuv pair to
 * the entry point that EntryOf returns. Each test builds its own buffers, so none depends on the
 * order in which they run. The last test goes through the dispatcher's argv form and reads the
 * metadata records.
 */
#include "image_kernels/yuv_resize_halide.h"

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

using Entry = int (*)(halide_buffer_t*, halide_buffer_t*, float, float,
                      halide_buffer_t*, halide_buffer_t*);

// There is no default case, so a compiler that checks enum switches can point out a Variant added
// without an entry here. The nullptr is reached only for a value that no case lists.
Entry EntryOf(Variant variant) {
  switch (variant) {
    case Variant::kAvx2: return yuv_resize_halide_avx2;
    case Variant::kAvx: return yuv_resize_halide_avx;
    case Variant::kSse41: return yuv_resize_halide_sse41;
    case Variant::kBaseline: return yuv_resize_halide_baseline;
  }
  return nullptr;
}

// A luma plane with the chroma that belongs to it. Chroma sizes round up, so 7 x 5 luma carries 4
// x 3 chroma; the constraint checks on the output rely on the same rounding.
struct Yuv {
  Yuv(int width, int height, bool interleaved)
      : y(TestImage::Plane(width, height)),
        uv(interleaved
               ? TestImage::InterleavedChroma((width + 1) / 2, (height + 1) / 2)
               : TestImage::PlanarChroma((width + 1) / 2, (height + 1) / 2)) {}
  TestImage y;
  TestImage uv;
};

class YuvResizeVariantTest : public ::testing::TestWithParam<Variant> {
 protected:
  // The tests call variants directly, past the dispatcher's choice, so a variant the processor
  // lacks must be skipped here: its instructions would end the whole test program.
  void SetUp() override {
    bool runnable = false;
    for (Variant v : RunnableVariants()) runnable |= v == GetParam();
    if (!runnable) GTEST_SKIP() << "processor lacks this variant";
  }
  int Run(Yuv& src, float sx, float sy, Yuv& dst) {
    return EntryOf(GetParam())(src.y.buffer(), src.uv.buffer(), sx, sy,
                               dst.y.buffer(), dst.uv.buffer());
  }
};

TEST_P(YuvResizeVariantTest, RandomShapesMatchReference) {
  // The seed is fixed, so a failing trial can be repeated, and differs per variant, so each one
  // sees other shapes.
  std::mt19937 rng(3 + static_cast<int>(GetParam()));
  std::uniform_int_distribution<int> size(1, 80);
  std::uniform_real_distribution<float> free_scale(0.0f, 5.0f);
  for (int trial = 0; trial < 1000; ++trial) {
    const int sw = size(rng), sh = size(rng), dw = size(rng), dh = size(rng);
    float scale_x = float(sw) / dw, scale_y = float(sh) / dh;
    // Every fourth trial draws scales unrelated to the sizes, which pushes samples far past the
    // source edge: column 79 at scale 4 lands on 316, while no source here is wider than 80.
    if (trial % 4 == 1) {
      scale_x = free_scale(rng);
      scale_y = free_scale(rng);
    }
    // The moduli 2 and 3 bring up all four pairings of source and destination chroma layout within
    // any six trials in a row.
    Yuv src(sw, sh, trial % 2 == 0);
    Yuv dst(dw, dh, trial % 3 == 0);
    src.y.Fill(rng);
    src.uv.Fill(rng);
    SCOPED_TRACE(::testing::Message() << sw << "x" << sh << " -> " << dw << "x"
                                      << dh << " trial " << trial);
    ASSERT_EQ(Run(src, scale_x, scale_y, dst), 0);
    const auto luma = [&](int x, int y) { return int{src.y.at(x, y)}; };
    for (int y = 0; y < dh; ++y) {
      for (int x = 0; x < dw; ++x) {
        ASSERT_EQ(dst.y.at(x, y),
                  ReferenceBilinear(luma, sw, sh, scale_x, scale_y, x, y));
      }
    }
    for (int c = 0; c < 2; ++c) {
      const auto chroma = [&](int x, int y) { return int{src.uv.at(x, y, c)}; };
      for (int v = 0; v < (dh + 1) / 2; ++v) {
        for (int u = 0; u < (dw + 1) / 2; ++u) {
          // Chroma is clamped to its own rounded-up size but stepped with the luma's scales, not
          // with a ratio of the chroma sizes.
          ASSERT_EQ(dst.uv.at(u, v, c),
                    ReferenceBilinear(chroma, (sw + 1) / 2, (sh + 1) / 2,
                                      scale_x, scale_y, u, v));
        }
      }
    }
  }
}

// Exact answers that do not lean on the scalar reference: a fault shared by
// the reference and the kernels still shows here.
TEST_P(YuvResizeVariantTest, WorkedExamples) {
  std::mt19937 rng(11);
  // Scale 1 copies both planes on the scalar path (15), across whole and
  // shifted last blocks (16, 17, 31, 32, 33) and in both chroma layouts.
  for (int width : {15, 16, 17, 31, 32, 33}) {
    for (bool interleaved : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "copy width " << width << " interleaved "
                                        << interleaved);
      Yuv src(width, 5, interleaved);
      src.y.Fill(rng);
      src.uv.Fill(rng);
      // The destination takes the opposite layout, so even a plain copy has to convert between
      // interleaved and planar chroma.
      Yuv dst(width, 5, !interleaved);
      ASSERT_EQ(Run(src, 1.0f, 1.0f, dst), 0);
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < width; ++x) ASSERT_EQ(dst.y.at(x, y), src.y.at(x, y));
      }
      for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < 3; ++v) {
          for (int u = 0; u < (width + 1) / 2; ++u) {
            ASSERT_EQ(dst.uv.at(u, v, c), src.uv.at(u, v, c));
          }
        }
      }
    }
  }
  // A scale that is a whole number, used both as the float argument and to index the source for
  // the expected pixel. That index is not clamped, so the shapes must keep it inside the source:
  // at scale 2, luma column 19 reads 38 of 40 and chroma column 9 reads 18 of 20.
  struct WholeStep {
    const char* what;
    int scale;
    int src_width, src_height;
    bool src_interleaved;
    int dst_width, dst_height;
    bool dst_interleaved;
  };
  for (const WholeStep& step : {
           WholeStep{"scale 0 repeats the first pixel of each plane", 0, 6, 4, true, 5, 3, false},
           WholeStep{"scale 2 picks every second pixel without averaging", 2, 40, 8, true, 20, 4,
                     true},
       }) {
    SCOPED_TRACE(step.what);
    Yuv src(step.src_width, step.src_height, step.src_interleaved);
    src.y.Fill(rng);
    src.uv.Fill(rng);
    Yuv dst(step.dst_width, step.dst_height, step.dst_interleaved);
    const float scale = static_cast<float>(step.scale);
    ASSERT_EQ(Run(src, scale, scale, dst), 0);
    for (int y = 0; y < step.dst_height; ++y) {
      for (int x = 0; x < step.dst_width; ++x) {
        EXPECT_EQ(dst.y.at(x, y), src.y.at(step.scale * x, step.scale * y));
      }
    }
    for (int c = 0; c < 2; ++c) {
      for (int v = 0; v < (step.dst_height + 1) / 2; ++v) {
        for (int u = 0; u < (step.dst_width + 1) / 2; ++u) {
          EXPECT_EQ(dst.uv.at(u, v, c), src.uv.at(step.scale * u, step.scale * v, c));
        }
      }
    }
  }
  {
    // Luma 0, 255 at half steps: the half weighs 127, and the last column
    // blends only with itself. Chroma has one column, so it repeats.
    SCOPED_TRACE("half step and clamped edge");
    Yuv src(2, 1, true);
    src.y.at(0, 0) = 0;
    src.y.at(1, 0) = 255;
    src.uv.at(0, 0, 0) = 40;
    src.uv.at(0, 0, 1) = 200;
    Yuv dst(4, 1, true);
    ASSERT_EQ(Run(src, 0.5f, 1.0f, dst), 0);
    EXPECT_EQ(dst.y.at(0, 0), 0);
    // With weight 127 of 255 the rounded blend is (0 * 128 + 255 * 127 + 127) / 255 = 127, not
    // 128.
    EXPECT_EQ(dst.y.at(1, 0), 127);
    EXPECT_EQ(dst.y.at(2, 0), 255);
    EXPECT_EQ(dst.y.at(3, 0), 255);
    for (int u = 0; u < 2; ++u) {
      EXPECT_EQ(dst.uv.at(u, 0, 0), 40);
      EXPECT_EQ(dst.uv.at(u, 0, 1), 200);
    }
  }
  {
    // A step just below one pixel: fraction 0xFFFF weighs 255 and gives the
    // second tap; a step below 1/257 of a pixel weighs 0.
    SCOPED_TRACE("largest and smallest fractions");
    Yuv src(2, 1, true);
    src.y.at(0, 0) = 10;
    src.y.at(1, 0) = 250;
    Yuv dst(2, 1, true);
    // Both quotients in this block are exact in float, so the steps are 65535 and 256 in units of
    // 1/65536 with no rounding of their own.
    ASSERT_EQ(Run(src, 65535.0f / 65536.0f, 1.0f, dst), 0);
    EXPECT_EQ(dst.y.at(1, 0), 250);
    ASSERT_EQ(Run(src, 256.0f / 65536.0f, 1.0f, dst), 0);
    // The result must be the first tap itself: a weight of just 1 would already give (10 * 254 +
    // 250 + 127) / 255 = 11.
    EXPECT_EQ(dst.y.at(1, 0), 10);
  }
}

TEST_P(YuvResizeVariantTest, ChromaUsesTheLumaStep) {
  // 7 wide to 3: sx = 152917, so chroma column 1 samples 2.33.
  Yuv src(7, 2, true);
  for (int u = 0; u < 4; ++u) src.uv.at(u, 0, 0) = 30 * u;
  Yuv dst(3, 2, true);
  ASSERT_EQ(Run(src, 7.0f / 3.0f, 1.0f, dst), 0);
  // The fraction is 152917 - 2 * 65536 = 21845, which divided by 257 weighs 85, so columns 2 and 3
  // (60 and 90) blend to 70. A step taken from the chroma sizes, 4 / 2 = 2, would land on column 2
  // and give 60.
  EXPECT_EQ(dst.uv.at(1, 0, 0), (60 * (255 - 85) + 90 * 85 + 127) / 255);
}

// One departure from a valid call and the report it must cause. An empty message matches whatever
// was recorded, since every string contains it.
struct CheckCase {
  const char* name;
  std::function<void(Yuv& src, Yuv& dst, float& sx, float& sy)> mutate;
  int code;
  std::string message;  // "$" is the variant's suffix
};

TEST_P(YuvResizeVariantTest, ChecksRunInOrderWithTheirCodes) {
  // Ordered comparisons with NaN are false, so a plain test for less than the minimum would let it
  // through; the check has to fail whatever is not at least the minimum.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<CheckCase> cases = {
      {"chroma output type before luma output",
       [](Yuv&, Yuv& d, float&, float&) {
         // Two faults at once show the order of the checks: the chroma output's type must be
         // reported although the luma output has a wrong dimension count.
         d.uv.buffer()->type = halide_type_t(halide_type_uint, 16, 1);
         d.y.buffer()->dimensions = 3;
       },
       halide_error_code_bad_type, "Output buffer dst_uv$"},
      {"source chroma dimensions",
       [](Yuv& s, Yuv&, float&, float&) { s.uv.buffer()->dimensions = 2; },
       halide_error_code_bad_dimensions, "Input buffer src_uv"},
      {"empty source chroma before empty source luma",
       [](Yuv& s, Yuv&, float&, float&) {
         s.uv.dim()[0].extent = 0;
         s.y.dim()[0].extent = 0;
       },
       halide_error_code_access_out_of_bounds, "Input buffer src_uv"},
      {"empty source luma",
       [](Yuv& s, Yuv&, float&, float&) { s.y.dim()[1].extent = 0; },
       halide_error_code_access_out_of_bounds, "Input buffer src_y"},
      {"luma output row min 5",
       [](Yuv&, Yuv& d, float&, float&) { d.y.dim()[1].min = 5; },
       halide_error_code_access_out_of_bounds, "Output buffer dst_y$"},
      {"chroma output extent not half the luma",
       [](Yuv&, Yuv& d, float&, float&) { d.uv.dim()[1].extent -= 1; },
       halide_error_code_constraint_violated,
       "((dst_y$.extent.1 + 1)/2)"},
      {"source chroma min",
       [](Yuv& s, Yuv&, float&, float&) { s.uv.dim()[0].min = 1; },
       halide_error_code_constraint_violated, "src_uv.min.0"},
      {"source luma stride",
       [](Yuv& s, Yuv&, float&, float&) { s.y.dim()[0].stride = 2; },
       halide_error_code_constraint_violated, "src_y.stride.0"},
      {"chroma output host null",
       [](Yuv&, Yuv& d, float&, float&) {
         // A null host with a zero device would turn the buffer into a bounds query. The nonzero
         // device keeps it an ordinary argument, so the missing host is an error.
         d.uv.buffer()->host = nullptr;
         d.uv.buffer()->device = 9;
       },
       halide_error_code_host_is_null, "Output buffer dst_uv$"},
      {"scale_y reported first",
       [](Yuv&, Yuv&, float& sx, float& sy) {
         sx = 1025;
         sy = -1;
       },
       halide_error_code_param_too_small, "scale_y"},
      {"scale_x not a number",
       [nan](Yuv&, Yuv&, float& sx, float&) { sx = nan; },
       halide_error_code_param_too_small, "scale_x"},
      {"empty destination writes nothing",
       [](Yuv&, Yuv& d, float&, float&) {
         // Both widths go to zero together because the chroma extent must stay (0 + 1) / 2 = 0;
         // clearing the luma alone would break that constraint.
         d.y.dim()[0].extent = 0;
         d.uv.dim()[0].extent = 0;
       },
       0, ""},
  };
  ErrorRecorder errors;
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    Yuv src(9, 7, true);
    Yuv dst(5, 3, false);
    float sx = 1.8f, sy = 2.3f;
    c.mutate(src, dst, sx, sy);
    // Without this, a message left by the previous case could satisfy the match below.
    errors.Clear();
    EXPECT_EQ(Run(src, sx, sy, dst), c.code);
    std::string message = c.message;
    // Output names carry the variant's suffix and input names do not. One replacement is enough,
    // as no message in the table holds more than one "$".
    if (const auto at = message.find('$'); at != std::string::npos) {
      message.replace(at, 1, InfoOf(GetParam()).output_suffix);
    }
    EXPECT_THAT(errors.last(), HasSubstr(message));
  }
  Yuv src(4, 4, true);
  // Three arguments are null, and the report must name the first of them in argument order.
  EXPECT_EQ(EntryOf(GetParam())(src.y.buffer(), nullptr, 1, 1, nullptr,
                                nullptr),
            halide_error_code_buffer_argument_is_null);
  EXPECT_THAT(errors.last(), HasSubstr("src_uv"));
}

TEST_P(YuvResizeVariantTest, BoundsQueryDescribesEveryQueriedBuffer) {
  Yuv src(9, 7, true);
  halide_dimension_t y_dims[2] = {{0, 5, 0, 0}, {0, 3, 0, 0}};
  halide_dimension_t uv_dims[3] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  // Zeroed buffers have neither host nor device, which makes them bounds queries. The caller gives
  // only the luma size, 5 x 3; the call fills in the strides and the whole chroma shape.
  halide_buffer_t out_y = {}, out_uv = {};
  out_y.dimensions = 2;
  out_y.dim = y_dims;
  out_uv.dimensions = 3;
  out_uv.dim = uv_dims;
  ASSERT_EQ(EntryOf(GetParam())(src.y.buffer(), src.uv.buffer(), 1.8f, 2.3f,
                                &out_y, &out_uv),
            0);
  EXPECT_EQ(y_dims[1].stride, 5);
  EXPECT_EQ(uv_dims[0].extent, 3);
  EXPECT_EQ(uv_dims[1].extent, 2);
  EXPECT_EQ(uv_dims[2].extent, 2);
  // The proposed chroma layout is planar: 3 columns by 2 rows put the second channel 6 bytes on.
  EXPECT_EQ(uv_dims[2].stride, 6);

  // A queried source chroma with a nonzero min cannot be met.
  Yuv dst(5, 3, true);
  // The extents and strides suit the 9 x 7 luma, with 5 x 4 chroma in two planes of 20 bytes. Only
  // the min of 1 is wrong, as it leaves out column 0.
  halide_dimension_t in_uv_dims[3] = {{1, 5, 1, 0}, {0, 4, 5, 0}, {0, 2, 20, 0}};
  halide_buffer_t in_uv = {};
  in_uv.dimensions = 3;
  in_uv.dim = in_uv_dims;
  ErrorRecorder errors;
  EXPECT_EQ(EntryOf(GetParam())(src.y.buffer(), &in_uv, 1.8f, 2.3f,
                                dst.y.buffer(), dst.uv.buffer()),
            halide_error_code_constraints_make_required_region_smaller);
  EXPECT_THAT(errors.last(), HasSubstr("src_uv"));
}

INSTANTIATE_TEST_SUITE_P(AllVariants, YuvResizeVariantTest,
                         ::testing::Values(Variant::kAvx2, Variant::kAvx,
                                           Variant::kSse41, Variant::kBaseline),
                         [](const auto& info) {
                           // The returned text becomes part of the test's name, so it must differ
                           // between variants and hold only characters that gtest accepts there.
                           return std::string(VariantName(info.param));
                         });

TEST(YuvResizeDispatcherTest, MetadataAndArgv) {
  const halide_filter_metadata_t* md = yuv_resize_halide_metadata();
  EXPECT_STREQ(md->name, "yuv_resize_halide");
  ASSERT_EQ(md->num_arguments, 6);
  EXPECT_STREQ(md->arguments[1].name, "src_uv");
  // Estimates lie in pairs of min and extent per dimension, so index 5 is the extent of dimension
  // 2, the channels, and index 1 the extent of dimension 0, for which there is no estimate.
  EXPECT_EQ(*md->arguments[1].buffer_estimates[5], 2);
  EXPECT_EQ(md->arguments[1].buffer_estimates[1], nullptr);
  EXPECT_STREQ(yuv_resize_halide_sse41_metadata()->target,
               InfoOf(Variant::kSse41).target);
  Yuv src(6, 6, true);
  Yuv dst(3, 3, true);
  float two = 2;
  // Buffers are passed as the pointers themselves and scalars by address, in the order of the
  // parameters; one float can therefore serve both scales.
  void* args[] = {src.y.buffer(), src.uv.buffer(), &two, &two,
                  dst.y.buffer(), dst.uv.buffer()};
  EXPECT_EQ(yuv_resize_halide_argv(args), 0);
  EXPECT_EQ(yuv_resize_halide_baseline_argv(args), 0);
}

}  // namespace
}  // namespace image_kernels::testing
