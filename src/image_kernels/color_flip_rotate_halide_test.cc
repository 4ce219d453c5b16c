/*
 * Tests the RGB and YUV flip and rotate kernels of each processor variant against per-pixel
 * definitions of the moves. A parameterised fixture skips variants the machine cannot run and
 * fetches the entry points of the others from one table, so each test body is written once. Random
 * shapes cover the pixel results, small hand-made images give fixed answers, and deliberately
 * broken buffers show which check reports first. The last test calls the unsuffixed dispatcher
 * entry points instead.
 */
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "image_kernels/kernel_test_util.h"
#include "image_kernels/rgb_flip_halide.h"
#include "image_kernels/rgb_rotate_halide.h"
#include "image_kernels/yuv_flip_halide.h"
#include "image_kernels/yuv_rotate_halide.h"

namespace image_kernels::testing {
namespace {

using ::testing::HasSubstr;

// The entry points of one variant. Arguments run inputs, then the flip or angle parameter, then
// outputs, with luma before chroma.
struct Entries {
  int (*rgb_flip)(halide_buffer_t*, bool, halide_buffer_t*);
  int (*rgb_rotate)(halide_buffer_t*, int, halide_buffer_t*);
  int (*yuv_flip)(halide_buffer_t*, halide_buffer_t*, bool, halide_buffer_t*,
                  halide_buffer_t*);
  int (*yuv_rotate)(halide_buffer_t*, halide_buffer_t*, int, halide_buffer_t*,
                    halide_buffer_t*);
  int (*yuv_rotate_argv)(void**);
  const halide_filter_metadata_t* (*yuv_flip_metadata)();
};

Entries EntriesOf(Variant variant) {
// Pastes the variant suffix into each symbol name. The list is positional, so it must follow the
// field order of Entries.
#define VRQ_ENTRIES(s)                                                   \
  {rgb_flip_halide_##s, rgb_rotate_halide_##s, yuv_flip_halide_##s,      \
   yuv_rotate_halide_##s, yuv_rotate_halide_##s##_argv,                  \
   yuv_flip_halide_##s##_metadata}
  switch (variant) {
    case Variant::kAvx2: return VRQ_ENTRIES(avx2);
    case Variant::kAvx: return VRQ_ENTRIES(avx);
    case Variant::kSse41: return VRQ_ENTRIES(sse41);
    case Variant::kBaseline: return VRQ_ENTRIES(baseline);
  }
#undef VRQ_ENTRIES
  // Reached only by a value outside the enumerators; the pointers are then null.
  return {};
}

TestImage Chroma(int width, int height, bool planar) {
  return planar ? TestImage::PlanarChroma(width, height)
                : TestImage::InterleavedChroma(width, height);
}

// Source position of output (x, y) of a turn by `angle` of a w x h image.
void RotatedSource(int angle, int w, int h, int x, int y, int* sx, int* sy) {
  // Coordinates are those of the output, and w and h those of the source. Turning a 3 x 2 source
  // by 90 gives a 2 x 3 output whose (0, 0) reads source (2, 0) and whose (1, 2) reads (0, 1). Any
  // angle not listed, such as 360, -90 or 45, is a plain copy.
  switch (angle) {
    case 90: *sx = w - 1 - y; *sy = x; return;
    case 180: *sx = w - 1 - x; *sy = h - 1 - y; return;
    case 270: *sx = y; *sy = h - 1 - x; return;
    default: *sx = x; *sy = y;
  }
}

class ColorFlipRotateTest : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    // The skip has to happen in SetUp: GoogleTest then leaves out the test body, which would
    // otherwise execute instructions the processor lacks.
    bool runnable = false;
    for (Variant v : RunnableVariants()) runnable |= v == GetParam();
    if (!runnable) GTEST_SKIP() << "processor lacks this variant";
  }
  Entries entries() const { return EntriesOf(GetParam()); }
  // Expands each "$" in an expected message to the variant's output suffix. The search resumes
  // behind the inserted text, so it ends whatever the suffix contains, and an empty suffix simply
  // removes the mark.
  std::string Suffixed(std::string message) const {
    const std::string suffix = InfoOf(GetParam()).output_suffix;
    for (auto at = message.find('$'); at != std::string::npos;
         at = message.find('$', at + suffix.size())) {
      message.replace(at, 1, suffix);
    }
    return message;
  }
};

TEST_P(ColorFlipRotateTest, RgbRandomShapesMatchTheDefinitions) {
  // A fixed seed per variant makes a failure repeatable while giving each variant its own sequence
  // of shapes.
  std::mt19937 rng(3 + static_cast<int>(GetParam()));
  std::uniform_int_distribution<int> size(1, 30);
  const int angles[] = {0, 90, 180, 270, 360, -90};
  for (int trial = 0; trial < 300; ++trial) {
    // Channels cycle through 1 to 5 and row padding through 0 to 3 bytes, so rows are often not
    // contiguous.
    const int ws = size(rng), hs = size(rng), cs = 1 + trial % 5;
    TestImage src = TestImage::Interleaved(ws, hs, cs, ws * cs + trial % 4);
    src.Fill(rng);
    for (bool vertical : {false, true}) {
      // The padding cycles with a different period from the source's, so a kernel that used one
      // stride for both images would be caught.
      TestImage dst = TestImage::Interleaved(ws, hs, cs, ws * cs + trial % 3);
      ASSERT_EQ(entries().rgb_flip(src.buffer(), vertical, dst.buffer()), 0);
      for (int y = 0; y < hs; ++y) {
        for (int x = 0; x < ws; ++x) {
          for (int c = 0; c < cs; ++c) {
            ASSERT_EQ(dst.at(x, y, c), vertical ? src.at(x, hs - 1 - y, c)
                                                : src.at(ws - 1 - x, y, c));
          }
        }
      }
    }
    // Six angles against five channel counts share no common factor, so every pairing occurs
    // within 30 trials.
    const int angle = angles[trial % 6];
    const bool turned = angle == 90 || angle == 270;
    // The output may be smaller than the turned source. Positions still derive from the full
    // source size, so the result is the top-left part of the turned image, not a turn of a cropped
    // source.
    const int wd = std::uniform_int_distribution<int>(1, turned ? hs : ws)(rng);
    const int hd = std::uniform_int_distribution<int>(1, turned ? ws : hs)(rng);
    // Never more than the source has: dropping channels is allowed, adding them is an error.
    const int cd = std::uniform_int_distribution<int>(1, cs)(rng);
    TestImage dst = TestImage::Interleaved(wd, hd, cd, wd * cd + trial % 2);
    ASSERT_EQ(entries().rgb_rotate(src.buffer(), angle, dst.buffer()), 0);
    for (int y = 0; y < hd; ++y) {
      for (int x = 0; x < wd; ++x) {
        int sx, sy;
        RotatedSource(angle, ws, hs, x, y, &sx, &sy);
        for (int c = 0; c < cd; ++c) {
          ASSERT_EQ(dst.at(x, y, c), src.at(sx, sy, c)) << angle;
        }
      }
    }
  }
}

TEST_P(ColorFlipRotateTest, YuvRandomShapesAndChromaLayouts) {
  std::mt19937 rng(9 + static_cast<int>(GetParam()));
  std::uniform_int_distribution<int> size(1, 30);
  // 45 is there to exercise the copy that unlisted angles fall back to.
  const int angles[] = {0, 90, 180, 270, 45};
  for (int trial = 0; trial < 300; ++trial) {
    const int ws = size(rng), hs = size(rng);
    // Chroma extents round up, so a luma width of 5 has 3 chroma columns and a width of 1 still
    // has one.
    const int wcs = (ws + 1) / 2, hcs = (hs + 1) / 2;
    TestImage y_in = TestImage::Plane(ws, hs, ws + trial % 3);
    TestImage uv_in = Chroma(wcs, hcs, trial % 2 == 0);
    y_in.Fill(rng);
    uv_in.Fill(rng);
    for (bool vertical : {false, true}) {
      TestImage y_out = TestImage::Plane(ws, hs);
      // Together with the input's alternation, four consecutive trials cover all four pairings of
      // planar and interleaved chroma.
      TestImage uv_out = Chroma(wcs, hcs, trial % 4 < 2);
      ASSERT_EQ(entries().yuv_flip(y_in.buffer(), uv_in.buffer(), vertical,
                                   y_out.buffer(), uv_out.buffer()),
                0);
      for (int y = 0; y < hs; ++y) {
        for (int x = 0; x < ws; ++x) {
          ASSERT_EQ(y_out.at(x, y), vertical ? y_in.at(x, hs - 1 - y)
                                             : y_in.at(ws - 1 - x, y));
        }
      }
      for (int y = 0; y < hcs; ++y) {
        for (int x = 0; x < wcs; ++x) {
          for (int c = 0; c < 2; ++c) {
            // Chroma mirrors about its own extent. With 5 luma columns, chroma column 0 swaps with
            // 2, and column 1 stays in place.
            ASSERT_EQ(uv_out.at(x, y, c), vertical
                                              ? uv_in.at(x, hcs - 1 - y, c)
                                              : uv_in.at(wcs - 1 - x, y, c));
          }
        }
      }
    }
    const int angle = angles[trial % 5];
    const bool turned = angle == 90 || angle == 270;
    // Unlike the RGB trials, the output here takes the full turned size, and its chroma extents
    // follow from that size.
    const int wd = turned ? hs : ws, hd = turned ? ws : hs;
    const int wcd = (wd + 1) / 2, hcd = (hd + 1) / 2;
    TestImage y_out = TestImage::Plane(wd, hd, wd + 1);
    // A period of 3 against the input's 2 again reaches all four layout pairings, here within six
    // trials.
    TestImage uv_out = Chroma(wcd, hcd, trial % 3 == 0);
    ASSERT_EQ(entries().yuv_rotate(y_in.buffer(), uv_in.buffer(), angle,
                                   y_out.buffer(), uv_out.buffer()),
              0)
        << angle << " " << ws << "x" << hs;
    for (int y = 0; y < hd; ++y) {
      for (int x = 0; x < wd; ++x) {
        int sx, sy;
        RotatedSource(angle, ws, hs, x, y, &sx, &sy);
        ASSERT_EQ(y_out.at(x, y), y_in.at(sx, sy));
      }
    }
    for (int y = 0; y < hcd; ++y) {
      for (int x = 0; x < wcd; ++x) {
        int sx, sy;
        // The chroma turn uses the chroma extents, not halved luma positions, which would differ
        // for odd sizes.
        RotatedSource(angle, wcs, hcs, x, y, &sx, &sy);
        for (int c = 0; c < 2; ++c) {
          ASSERT_EQ(uv_out.at(x, y, c), uv_in.at(sx, sy, c)) << angle;
        }
      }
    }
  }
}

TEST_P(ColorFlipRotateTest, WorkedExamples) {
  // An RGBA pixel moves whole.
  TestImage rgba = TestImage::Interleaved(3, 1, 4);
  for (int c = 0; c < 4; ++c) rgba.at(0, 0, c) = 10 * (c + 1);
  TestImage flipped = TestImage::Interleaved(3, 1, 4);
  ASSERT_EQ(entries().rgb_flip(rgba.buffer(), false, flipped.buffer()), 0);
  // Column 0 of 3 lands in column 3 - 1 - 0 = 2 with its channels in order; mirroring bytes
  // instead of pixels would reverse them.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(flipped.at(2, 0, c), 10 * (c + 1));
  // Four channels turned into three keep channels 0 to 2.
  TestImage rgb = TestImage::Interleaved(1, 3, 3);
  ASSERT_EQ(entries().rgb_rotate(rgba.buffer(), 270, rgb.buffer()), 0);
  EXPECT_EQ(rgb.at(0, 0, 2), 30);  // dst(x, y) = src(y, Hs - 1 - x)

  // A 5 x 3 YUV image: chroma 3 x 2, turned by 90 into 2 x 3.
  TestImage y = TestImage::Plane(5, 3);
  TestImage uv = TestImage::InterleavedChroma(3, 2);
  for (int cy = 0; cy < 2; ++cy) {
    // The value encodes its origin, tens for the row and units for the column, so a wrong result
    // shows where it was read from.
    for (int cx = 0; cx < 3; ++cx) uv.at(cx, cy, 0) = 10 * cy + cx;
  }
  TestImage y_turned = TestImage::Plane(3, 5);
  TestImage uv_turned = TestImage::PlanarChroma(2, 3);
  ASSERT_EQ(entries().yuv_rotate(y.buffer(), uv.buffer(), 90,
                                 y_turned.buffer(), uv_turned.buffer()),
            0);
  for (int cy = 0; cy < 3; ++cy) {
    for (int cx = 0; cx < 2; ++cx) {
      // For a source 3 wide, a turn by 90 reads column 3 - 1 - cy and row cx: output (1, 0) takes
      // source (2, 1), which is 12.
      EXPECT_EQ(uv_turned.at(cx, cy, 0), uv.at(2 - cy, cx, 0));
    }
  }
  TestImage y_flipped = TestImage::Plane(5, 3);
  TestImage uv_flipped = TestImage::InterleavedChroma(3, 2);
  ASSERT_EQ(entries().yuv_flip(y.buffer(), uv.buffer(), false,
                               y_flipped.buffer(), uv_flipped.buffer()),
            0);
  // Source row 1 holds 10, 11, 12 and must come back reversed.
  EXPECT_EQ(uv_flipped.at(0, 1, 0), 12);
  EXPECT_EQ(uv_flipped.at(1, 1, 0), 11);
  EXPECT_EQ(uv_flipped.at(2, 1, 0), 10);
}

// One broken call: `mutate` spoils an otherwise valid pair of images, and `code` and `message`
// tell which check must report it.
struct RgbCase {
  const char* name;
  bool rotate;
  std::function<void(TestImage& src, TestImage& dst)> mutate;
  int code;
  std::string message;  // "$" is the variant's suffix
};

TEST_P(ColorFlipRotateTest, RgbChecksRunInOrderWithTheirCodes) {
  const std::vector<RgbCase> cases = {
      {"flip output narrower: coverage first", false,
       [](TestImage&, TestImage& d) { d.dim()[0].extent = 5; },
       halide_error_code_access_out_of_bounds, "Output buffer dst_rgb$"},
      {"flip output with fewer channels", false,
       [](TestImage&, TestImage& d) {
         // The pixel stride follows the channel count, so the missing channel is the only thing
         // left to report.
         d.dim()[2].extent = 2;
         d.dim()[0].stride = 2;
       },
       halide_error_code_access_out_of_bounds, "Output buffer dst_rgb$"},
      {"flip output taller: its extent constraint", false,
       [](TestImage&, TestImage& d) { d.dim()[1].extent = 7; },
       halide_error_code_constraint_violated, "dst_rgb$.extent.1"},
      {"flip input pixel stride", false,
       [](TestImage& s, TestImage&) { s.dim()[0].stride = 4; },
       halide_error_code_constraint_violated, "src_rgb.stride.0"},
      {"rotate three channels into four", true,
       [](TestImage&, TestImage& d) {
         // Again the stride is kept in step with the channels; the error names the input, which
         // cannot supply a fourth one.
         d.dim()[2].extent = 4;
         d.dim()[0].stride = 4;
       },
       halide_error_code_access_out_of_bounds, "Input buffer src_rgb"},
      {"rotate output type first", true,
       [](TestImage& s, TestImage& d) {
         // Two faults at once: the wrong input stride must stay unreported because types are
         // checked before constraints.
         s.dim()[0].stride = 5;
         d.buffer()->type = halide_type_t(halide_type_int, 8, 1);
       },
       halide_error_code_bad_type, "Output buffer dst_rgb$"},
      {"rotate input min", true,
       [](TestImage& s, TestImage&) {
         // Rows -1 to 5 still cover the needed 0 to 5, so the coverage check passes and only the
         // min constraint can fail.
         s.dim()[1].min = -1;
         s.dim()[1].extent = 7;
       },
       halide_error_code_constraint_violated, "src_rgb.min.1"},
      {"rotate output dirty", true,
       [](TestImage&, TestImage& d) {
         d.buffer()->flags = halide_buffer_flag_device_dirty;
       },
       halide_error_code_device_dirty_with_no_device_support,
       "Output buffer dst_rgb$"},
  };
  ErrorRecorder errors;
  for (const RgbCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage src = TestImage::Interleaved(6, 6, 3);
    TestImage dst = TestImage::Interleaved(6, 6, 3);
    // A marker pattern: comparing against it after the call proves that a refused call wrote
    // nothing to the output.
    dst.FillWith(0x77);
    c.mutate(src, dst);
    // Clears the recorder so that a message from the previous case cannot satisfy this one.
    errors.Clear();
    const int result = c.rotate
                           ? entries().rgb_rotate(src.buffer(), 90, dst.buffer())
                           : entries().rgb_flip(src.buffer(), true, dst.buffer());
    EXPECT_EQ(result, c.code);
    EXPECT_THAT(errors.last(), HasSubstr(Suffixed(c.message)));
    EXPECT_EQ(dst.bytes(), std::vector<uint8_t>(dst.bytes().size(), 0x77));
  }
}

// The same scheme as RgbCase for calls with luma and chroma on both sides.
struct YuvCase {
  const char* name;
  bool rotate;
  std::function<void(TestImage& y, TestImage& uv, TestImage& out_y,
                     TestImage& out_uv)>
      mutate;
  int code;
  std::string message;
};

TEST_P(ColorFlipRotateTest, YuvChecksRunInOrderWithTheirCodes) {
  const std::vector<YuvCase> cases = {
      {"chroma output too wide: its extent constraint", false,
       [](TestImage&, TestImage&, TestImage&, TestImage& ouv) {
         // An extent of 4 covers the 3 columns needed, so coverage passes and the exact-size
         // constraint reports: (5 + 1) / 2 = 3.
         ouv.dim()[0].extent = 4;
       },
       halide_error_code_constraint_violated,
       "dst_uv$.extent.0 (4) == ((dst_y$.extent.0 + 1)/2) (3)"},
      {"chroma output too narrow: coverage first", true,
       [](TestImage&, TestImage&, TestImage&, TestImage& ouv) {
         ouv.dim()[0].extent = 2;
       },
       halide_error_code_access_out_of_bounds, "Output buffer dst_uv$"},
      {"chroma input with one channel", false,
       [](TestImage&, TestImage& uv, TestImage&, TestImage&) {
         uv.dim()[2].extent = 1;
       },
       halide_error_code_access_out_of_bounds, "Input buffer src_uv"},
      {"luma output wider than the input: its extent constraint", false,
       [](TestImage&, TestImage&, TestImage& oy, TestImage&) {
         // With a source 5 wide, a sixth output column breaks the constraint on the luma output.
         oy.dim()[0].extent = 6;
       },
       halide_error_code_constraint_violated, "dst_y$.extent.0 (6)"},
      {"luma input stride", true,
       [](TestImage& y, TestImage&, TestImage&, TestImage&) {
         y.dim()[0].stride = 2;
       },
       halide_error_code_constraint_violated, "src_y.stride.0"},
      {"chroma input host null with a device", true,
       [](TestImage&, TestImage& uv, TestImage&, TestImage&) {
         // A null host with a zero device handle would be a bounds query. The non-zero handle
         // makes it a real buffer without host memory, which is an error.
         uv.buffer()->host = nullptr;
         uv.buffer()->device = 1;
       },
       halide_error_code_host_is_null, "Input buffer src_uv"},
  };
  ErrorRecorder errors;
  for (const YuvCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage y = TestImage::Plane(5, 5);
    TestImage uv = TestImage::InterleavedChroma(3, 3);
    TestImage out_y = TestImage::Plane(5, 5);
    TestImage out_uv = TestImage::PlanarChroma(3, 3);
    out_y.FillWith(0x77);
    out_uv.FillWith(0x77);
    c.mutate(y, uv, out_y, out_uv);
    errors.Clear();
    // A turn by 180 keeps the extents, so the same square buffers serve both functions.
    const int result =
        c.rotate ? entries().yuv_rotate(y.buffer(), uv.buffer(), 180,
                                        out_y.buffer(), out_uv.buffer())
                 : entries().yuv_flip(y.buffer(), uv.buffer(), false,
                                      out_y.buffer(), out_uv.buffer());
    EXPECT_EQ(result, c.code);
    EXPECT_THAT(errors.last(), HasSubstr(Suffixed(c.message)));
    EXPECT_EQ(out_y.bytes(), std::vector<uint8_t>(out_y.bytes().size(), 0x77));
    EXPECT_EQ(out_uv.bytes(),
              std::vector<uint8_t>(out_uv.bytes().size(), 0x77));
  }
  TestImage y = TestImage::Plane(4, 4);
  // Three buffers are null, yet the message must name src_uv, the first of them in argument order.
  EXPECT_EQ(entries().yuv_flip(y.buffer(), nullptr, false, nullptr, nullptr),
            halide_error_code_buffer_argument_is_null);
  EXPECT_THAT(errors.last(), HasSubstr("src_uv"));
}

TEST_P(ColorFlipRotateTest, BoundsQueriesArgvAndMetadata) {
  // A queried chroma output is answered planar, half the luma size.
  TestImage y = TestImage::Plane(5, 3);
  TestImage uv = TestImage::InterleavedChroma(3, 2);
  TestImage out_y = TestImage::Plane(3, 5);
  // Zeroed host and device fields turn this buffer into a bounds query: the call fills in `dims`
  // instead of writing pixels.
  halide_dimension_t dims[3] = {};
  halide_buffer_t query = {};
  query.dimensions = 3;
  query.dim = dims;
  int32_t angle = 270;
  // The argv form takes one pointer per argument in signature order: buffers directly, the scalar
  // angle by its address.
  void* args[] = {y.buffer(), uv.buffer(), &angle, out_y.buffer(), &query};
  ASSERT_EQ(entries().yuv_rotate_argv(args), 0);
  // Luma of 5 x 3 turned by 270 is 3 x 5, so chroma is 2 x 3 with 2 channels. Planar strides
  // follow: 2 from row to row and 2 * 3 = 6 from plane to plane.
  EXPECT_EQ(dims[0].extent, 2);
  EXPECT_EQ(dims[1].extent, 3);
  EXPECT_EQ(dims[2].extent, 2);
  EXPECT_EQ(dims[1].stride, 2);
  EXPECT_EQ(dims[2].stride, 6);

  // The record's name carries the variant's target string, while its argument names are the plain
  // ones, with no output suffix.
  const halide_filter_metadata_t* md = entries().yuv_flip_metadata();
  EXPECT_EQ(std::string(md->name),
            std::string("yuv_flip_halide-") + InfoOf(GetParam()).target);
  ASSERT_EQ(md->num_arguments, 5);
  EXPECT_STREQ(md->arguments[2].name, "flip_vertical");
  EXPECT_STREQ(md->arguments[4].name, "dst_uv");
}

INSTANTIATE_TEST_SUITE_P(AllVariants, ColorFlipRotateTest,
                         ::testing::Values(Variant::kAvx2, Variant::kAvx,
                                           Variant::kSse41, Variant::kBaseline),
                         [](const auto& info) {
                           // GoogleTest appends this to the test name, so failures and filters
                           // show the variant instead of an index.
                           return std::string(VariantName(info.param));
                         });

// Needs no skip, since it goes through the unsuffixed entry points rather than naming a variant.
TEST(ColorFlipRotateDispatcherTest, EntryPointsAndRecords) {
  EXPECT_STREQ(rgb_flip_halide_metadata()->name, "rgb_flip_halide");
  EXPECT_STREQ(rgb_rotate_halide_metadata()->target, kDispatcherTarget);
  EXPECT_STREQ(yuv_rotate_halide_metadata()->name, "yuv_rotate_halide");
  TestImage src = TestImage::Interleaved(2, 1, 3);
  src.at(0, 0, 0) = 9;
  TestImage dst = TestImage::Interleaved(2, 1, 3);
  ASSERT_EQ(rgb_rotate_halide(src.buffer(), 180, dst.buffer()), 0);
  // In a 2 x 1 image a turn by 180 swaps the two pixels, so the 9 moves from column 0 to column 1.
  EXPECT_EQ(dst.at(1, 0, 0), 9);
  TestImage y = TestImage::Plane(1, 1);
  TestImage uv = TestImage::PlanarChroma(1, 1);
  TestImage oy = TestImage::Plane(1, 1);
  TestImage ouv = TestImage::InterleavedChroma(1, 1);
  // The smallest image, where chroma is also 1 x 1 and changes from planar to interleaved; only
  // the return code is checked.
  EXPECT_EQ(yuv_flip_halide(y.buffer(), uv.buffer(), true, oy.buffer(),
                            ouv.buffer()),
            0);
}

}  // namespace
}  // namespace image_kernels::testing
