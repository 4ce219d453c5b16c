#include "pelindor/deep_learning/mobile/whole_image_rows.h"
#include "pelindor/deep_learning/mobile/whole_image_data_matrix.h"

#include <zint.h>

#include <array>
#include <cmath>
#include <random>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/engine_test_doubles.h"
#include "pelindor/deep_learning/mobile/pelindor_v3.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/real_tracer.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::deep_learning {
namespace {

using ::pelindor::deep_learning::testing::Outcome;
using ::pelindor::deep_learning::testing::ScanWithDetections;
using ::pelindor::testing::AddNoise;
using ::pelindor::testing::BoxBlur;
using ::pelindor::testing::GrayImage;
using ::pelindor::testing::RenderZint;
using ::pelindor::testing::ZintOptions;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

// The detector finds nothing in any pass, as with a code a few centimetres
// wide in a camera frame.
Outcome Scan(const GrayImage& image, const RecognitionOptions& options = {}) {
  return ScanWithDetections(image, {}, options);
}

// A camera-like ground: smooth shading with stripes and speckles, the kind
// of texture that gives rows of bar-like runs.
GrayImage Ground(int width, int height, uint32_t seed) {
  GrayImage ground(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double shade = 120 + 50 * std::sin(x * 0.013 + seed) * std::cos(y * 0.021);
      const double stripes = 40 * std::sin(x * (0.9 + 0.1 * (seed % 3)) + y * 0.05);
      ground.at(x, y) = static_cast<uint8_t>(std::clamp(shade + stripes, 0.0, 255.0));
    }
  }
  return AddNoise(ground, 12, seed);
}

void Place(const GrayImage& symbol, int left, int top, GrayImage* frame) {
  for (int y = 0; y < symbol.height; ++y) {
    for (int x = 0; x < symbol.width; ++x) frame->at(left + x, top + y) = symbol.at(x, y);
  }
}

// Every corner of `barcode` within `slack` pixels of the `width` x `height`
// rectangle at (left, top) where its symbol was placed.
void ExpectCornersOn(const Barcode& barcode, int left, int top, int width, int height,
                     int slack) {
  for (const pelindor::Point& corner : barcode.corner_point) {
    EXPECT_GE(corner.x, left - slack);
    EXPECT_LE(corner.x, left + width + slack);
    EXPECT_GE(corner.y, top - slack);
    EXPECT_LE(corner.y, top + height + slack);
  }
}

// Small linear codes, blurred and noisy, at two to three pixels a module,
// lying or standing, some with bars only a few pixels tall, in a large
// textured frame where the detector finds nothing: read from the frame's
// rows or columns, with their corners on the symbol.
TEST(WholeImageRowsTest, ReadsSmallCodesTheDetectorMissed) {
  struct Case {
    const char* name;
    int symbology;
    std::string data;
    float module_size;
    float bar_height_modules;
    int32_t format;
    std::string expected;
    bool standing = false;
    // A dark edge this many modules after the end guard (0: none), as a
    // label cut close after its symbol.
    int dark_edge_modules = 0;
  };
  const Case cases[] = {
      {"UPC-E at 3 px a module", BARCODE_UPCE, "0123456", 3, 25, UPC_E, "01234565"},
      {"ITF at 2 px a module", BARCODE_C25INTER, "0829220875", 2, 20, ITF, "0829220875"},
      {"EAN-13 with bars 4 modules tall", BARCODE_EANX, "888631620056", 2, 4, EAN_13,
       "8886316200561"},
      {"Codabar at 2 px a module", BARCODE_CODABAR, "A3419500A", 2, 20, CODABAR,
       "A3419500A"},
      {"Code 128 at 2 px a module", BARCODE_CODE128, "VRQ-4711", 2, 20, CODE_128,
       "VRQ-4711"},
      // The line binarizer works along rows: blurred codes standing upright
      // need the columns.
      {"standing ITF with bars 4 modules wide", BARCODE_C25INTER, "0000091897", 2.5f, 4, ITF,
       "0000091897", true},
      {"standing EAN-13, upside down", BARCODE_EANX, "888631620056", 2.5f, 12, EAN_13,
       "8886316200561", true},
      {"EAN-13 with a dark edge two modules after it", BARCODE_EANX, "888631620056", 3, 6,
       EAN_13, "8886316200561", false, 2},
  };
  uint32_t seed = 1;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto symbol = RenderZint(test.symbology, test.data,
                             ZintOptions{.module_size = test.module_size,
                                         .quiet_zone_modules = 10,
                                         .bar_height_modules = test.bar_height_modules});
    ASSERT_TRUE(symbol.ok()) << symbol.status();
    if (test.dark_edge_modules > 0) {
      const int module = static_cast<int>(test.module_size);
      const int edge = symbol->width - 10 * module + test.dark_edge_modules * module;
      for (int y = 0; y < symbol->height; ++y) {
        for (int x = edge; x < symbol->width; ++x) symbol->at(x, y) = 30;
      }
    }
    if (test.standing) {
      *symbol = ::pelindor::testing::Rotate90(*symbol);
      if (test.symbology == BARCODE_EANX) {
        *symbol = ::pelindor::testing::Rotate90(::pelindor::testing::Rotate90(*symbol));
      }
    }
    GrayImage frame = Ground(960, 540, seed++);
    const int left = 300;
    const int top = 200;
    ASSERT_LE(top + symbol->height, frame.height);
    Place(*symbol, left, top, &frame);
    frame = AddNoise(BoxBlur(frame, 1), 4, seed++);
    const Outcome outcome = Scan(frame);
    EXPECT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
    if (outcome.barcodes.size() != 1) continue;
    EXPECT_EQ(outcome.barcodes[0].format, test.format);
    EXPECT_EQ(outcome.barcodes[0].raw_value, test.expected);
    EXPECT_THAT(outcome.events, Contains(test.standing ? "rescued_by:whole_image_columns"
                                                        : "rescued_by:whole_image_rows"));
    ExpectCornersOn(outcome.barcodes[0], left, top, symbol->width, symbol->height, 2);
  }
}

// A low-contrast label (bars at 135 on 158, as a code on a curved jar
// photographed small), too faint for a local block's threshold, in a frame
// whose rows run on over darker ground on one side and brighter ground on
// the other: each whole row's threshold lies between the grounds' levels,
// above the label's light, and the whole rows read nothing. The stretch of
// bars, thresholded by its own levels, reads. (At these levels the local
// blocks still read a lying EAN-13, ITF or Codabar symbol from the whole
// rows, their thresholds carried over from the flat label around it.)
TEST(WholeImageRowsTest, ReadsLowContrastCodesBesideBrighterGround) {
  struct Case {
    const char* name;
    int symbology;
    std::string data;
    float module_size;
    int32_t format;
    std::string expected;
    bool standing = false;
  };
  const Case cases[] = {
      {"UPC-E at 2.5 px a module", BARCODE_UPCE, "0496580", 2.5f, UPC_E, "04965802"},
      {"Code 128 at 3 px a module", BARCODE_CODE128, "VRQ-4711", 3, CODE_128, "VRQ-4711"},
      {"standing UPC-E at 3 px a module", BARCODE_UPCE, "0496580", 3, UPC_E, "04965802",
       true},
      {"standing EAN-13 at 3 px a module", BARCODE_EANX, "978044101498", 3, EAN_13,
       "9780441014989", true},
  };
  constexpr uint8_t kBar = 135;
  constexpr uint8_t kLabel = 158;
  uint32_t seed = 30;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto symbol = RenderZint(test.symbology, test.data,
                             ZintOptions{.module_size = test.module_size,
                                         .quiet_zone_modules = 10,
                                         .bar_height_modules = 20});
    ASSERT_TRUE(symbol.ok()) << symbol.status();
    for (uint8_t& pixel : symbol->pixels) pixel = pixel < 128 ? kBar : kLabel;
    if (test.standing) *symbol = ::pelindor::testing::Rotate90(*symbol);
    // Darker ground before the label, brighter ground after it, along the
    // reading axis.
    GrayImage frame(960, 720);
    const int left = 360;
    const int top = 150;
    ASSERT_LE(left + symbol->width, frame.width);
    ASSERT_LE(top + symbol->height, frame.height);
    const int label_end = test.standing ? top + symbol->height : left + symbol->width;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const int along = test.standing ? y : x;
        const double shade = 8 * std::sin(x * 0.01) * std::cos(y * 0.013);
        frame.at(x, y) = static_cast<uint8_t>((along < label_end ? 100 : 205) + shade);
      }
    }
    Place(*symbol, left, top, &frame);
    frame = AddNoise(BoxBlur(frame, 1), 0.5f, seed++);
    const Outcome outcome = Scan(frame);
    EXPECT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
    if (outcome.barcodes.size() != 1) continue;
    EXPECT_EQ(outcome.barcodes[0].format, test.format);
    EXPECT_EQ(outcome.barcodes[0].raw_value, test.expected);
    EXPECT_THAT(outcome.events, Contains(test.standing ? "rescued_by:whole_image_column_stretches"
                                                        : "rescued_by:whole_image_row_stretches"));
    ExpectCornersOn(outcome.barcodes[0], left, top, symbol->width, symbol->height, 2);
  }
}

// Turned codes on plain ground, where only the bands of bar-like edges are
// read: read along the rows up to 35 degrees from lying and along the
// columns from 55 degrees on, as from the whole image. (Turned by 40 to 50
// degrees, the rows and columns do not read this code even over the whole
// image.)
TEST(WholeImageRowsTest, ReadsTurnedCodes) {
  for (const float degrees : {0.0f, 10.0f, 20.0f, 30.0f, 35.0f, 55.0f, 60.0f, 70.0f, 80.0f,
                              90.0f}) {
    SCOPED_TRACE(degrees);
    auto symbol = RenderZint(BARCODE_CODE128, "VRQ-4711",
                             ZintOptions{.module_size = 3, .bar_height_modules = 90});
    ASSERT_TRUE(symbol.ok()) << symbol.status();
    *symbol = ::pelindor::testing::Rotate(*symbol, degrees, 220);
    GrayImage frame(960, 720);
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        frame.at(x, y) =
            static_cast<uint8_t>(150 + 50 * std::sin(x * 0.006 + 1) * std::cos(y * 0.008));
      }
    }
    const int left = 240;
    const int top = 100;
    ASSERT_LE(top + symbol->height, frame.height);
    ASSERT_LE(left + symbol->width, frame.width);
    Place(*symbol, left, top, &frame);
    const Outcome outcome = Scan(AddNoise(BoxBlur(frame, 1), 5, 9));
    ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
    EXPECT_EQ(outcome.barcodes[0].raw_value, "VRQ-4711");
    EXPECT_THAT(outcome.events, Contains(degrees < 45 ? "rescued_by:whole_image_rows"
                                                      : "rescued_by:whole_image_columns"));
  }
}

// Textured frames without a code read nothing; nor does a frame whose code
// is not among the requested formats, and two-dimensional formats alone do
// not start the pass.
TEST(WholeImageRowsTest, ReadsOnlyRequestedLinearCodes) {
  for (uint32_t seed = 10; seed < 16; ++seed) {
    SCOPED_TRACE(seed);
    const Outcome outcome = Scan(Ground(960, 540, seed));
    EXPECT_THAT(outcome.barcodes, IsEmpty());
  }
  auto symbol = RenderZint(BARCODE_UPCE, "0123456", ZintOptions{.module_size = 2});
  ASSERT_TRUE(symbol.ok()) << symbol.status();
  GrayImage frame = Ground(960, 540, 20);
  Place(*symbol, 100, 100, &frame);
  RecognitionOptions ean13_only;
  ean13_only.barcode_formats = EAN_13;
  EXPECT_THAT(Scan(frame, ean13_only).barcodes, IsEmpty());
  RecognitionOptions qr_only;
  qr_only.barcode_formats = QR_CODE;
  const Outcome qr = Scan(frame, qr_only);
  EXPECT_THAT(qr.barcodes, IsEmpty());
  EXPECT_THAT(qr.events, Not(Contains("rescued_by:whole_image_rows")));
}

// Images of more than 16 megapixels are not read whole: the read's time
// and memory grow with the pixels. A code in one just over the limit stays
// unread there, and read in the same image just under it.
TEST(WholeImageRowsTest, ImagesOverTheLimitAreNotReadWhole) {
  auto symbol = RenderZint(BARCODE_EANX, "888631620056", ZintOptions{.module_size = 2});
  ASSERT_TRUE(symbol.ok()) << symbol.status();
  const BarcodeRecognizer recognizer;
  for (const int width : {16384, 16385}) {
    SCOPED_TRACE(width);
    GrayImage image(width, 1024, 235);
    Place(*symbol, 100, 100, &image);
    Context context(std::make_unique<RealTracer>());
    std::vector<Barcode> barcodes;
    const bool read = RecognizeWholeImageRows(context, recognizer, image.view(), {}, &barcodes);
    EXPECT_EQ(read, width == 16384);
    EXPECT_EQ(barcodes.size(), width == 16384 ? 1u : 0u);
  }
}

// A frame of more than 4 megapixels is read whole at a whole fraction of
// its size: a code at 6 pixels a module in a 4800 x 3000 photo of striped
// ground is read at half size, with its corners in the frame's pixels, and
// nothing else is: the stripes, 3 to 3.5 pixels apart at half size, alias
// into one-pixel bars and spaces.
TEST(WholeImageRowsTest, ReadsLargeFramesAtAFractionOfTheirSize) {
  auto symbol = RenderZint(BARCODE_CODE128, "VRQ-4711",
                           ZintOptions{.module_size = 6, .bar_height_modules = 20});
  ASSERT_TRUE(symbol.ok()) << symbol.status();
  // The ground's three stripe periods.
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    GrayImage frame = Ground(4800, 3000, seed);
    const int left = 3100;
    const int top = 2200;
    Place(*symbol, left, top, &frame);
    frame = AddNoise(BoxBlur(frame, 2), 4, 4);
    const Outcome outcome = Scan(frame);
    ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
    EXPECT_EQ(outcome.barcodes[0].raw_value, "VRQ-4711");
    EXPECT_THAT(outcome.events, Contains("rescued_by:whole_image_rows"));
    ExpectCornersOn(outcome.barcodes[0], left, top, symbol->width, symbol->height, 4);
  }
}

// Evenly spaced bars of `period` pixels across shaded ground, each row
// shifted by `slant` pixels: square bars dark for `duty` of the period,
// every pixel the share of it that is dark, or for `duty` 0 a sine wave.
GrayImage Stripes(int width, int height, float period, float duty, float slant, uint32_t seed) {
  constexpr int kSamples = 8;
  constexpr double kPi = 3.14159265358979;
  GrayImage stripes(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double shade = 120 + 50 * std::sin(x * 0.013 + seed) * std::cos(y * 0.021);
      double dark = 0.5 + 0.5 * std::sin(2 * kPi * (x + slant * y) / period);
      if (duty > 0) {
        int samples = 0;
        for (int k = 0; k < kSamples; ++k) {
          const float u = (x + (k + 0.5f) / kSamples + slant * y) / period;
          samples += u - std::floor(u) < duty;
        }
        dark = static_cast<double>(samples) / kSamples;
      }
      stripes.at(x, y) = static_cast<uint8_t>(std::clamp(shade + 40 - 80 * dark, 0.0, 255.0));
    }
  }
  return stripes;
}

// A fence, grille or grating fills the frame: bars repeating every 2.5 to
// 9 pixels, sine-shaped or square, thin to thick, upright or slanted, over
// shading, blurred and noisy, in frames read whole and in one read at half
// size. Nothing is read from them: bars 3 to 4 pixels apart alias into
// runs of one and two pixels, which read as EAN and UPC numbers passing
// their check digit on many rows.
TEST(WholeImageRowsTest, StripedGroundsReadNothing) {
  struct Case {
    int width;
    int height;
    float period;
    float duty;
    float slant;
    // Frames of this ground, alternately sharp and blurred, each with its
    // own shading and noise: the aliased numbers come and go with them.
    int frames = 2;
    // Bars along the rows, read along the columns under the line binarizer.
    bool lying = false;
  };
  const Case cases[] = {
      {960, 540, 3.5f, 0, 0, 6},   {960, 540, 3.5f, 0, 0.03f, 6}, {960, 540, 3.4f, 0, 0.03f},
      {960, 540, 3.6f, 0, 0.03f},  {960, 540, 3.5f, 0, 0.1f},     {960, 540, 2.5f, 0.5f, 0},
      {960, 540, 3, 0.3f, 0.02f},  {960, 540, 3.5f, 0.3f, 0.02f}, {960, 540, 3.5f, 0.7f, 0.02f},
      {960, 540, 4, 0.4f, 0.05f},  {960, 540, 5, 0.3f, 0},        {960, 540, 7, 0.5f, 0.02f},
      {960, 540, 9, 0.3f, 0},      {4800, 3000, 7, 0, 0.05f, 4},
      {540, 960, 3.5f, 0, 0, 6, true}, {540, 960, 3.5f, 0, 0.03f, 6, true},
      {540, 960, 3.5f, 0.3f, 0.02f, 2, true},
  };
  uint32_t seed = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.width << "x" << test.height << " period "
                                      << test.period << " duty " << test.duty << " slant "
                                      << test.slant);
    for (int frame_index = 0; frame_index < test.frames; ++frame_index) {
      SCOPED_TRACE(seed);
      GrayImage frame = AddNoise(
          BoxBlur(Stripes(test.width, test.height, test.period, test.duty, test.slant, seed % 3),
                  frame_index % 2),
          4, seed);
      if (test.lying) frame = ::pelindor::testing::Rotate90(frame);
      ++seed;
      const Outcome outcome = Scan(frame);
      EXPECT_THAT(outcome.barcodes, IsEmpty());
    }
  }
}

// The whole-image view: the image itself up to 4 megapixels; past that the
// smallest whole fraction that fits, each square of pixels averaged (the
// rows and columns a fraction leaves over are dropped), and corners found
// in it scaled back to the image.
TEST(WholeImageRowsTest, ViewOfLargeImages) {
  struct Case {
    int width;
    int height;
    int factor;
  };
  const Case cases[] = {{2048, 2048, 1}, {4194304, 1, 1}, {2049, 2048, 2},
                        {4000, 3000, 2}, {4097, 4096, 3},  {6000, 4000, 3}};
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.width << "x" << test.height);
    // Pixel (x, y) is x + 3y modulo 251, so a square's average is known.
    std::vector<uint8_t> pixels(static_cast<size_t>(test.width) * test.height);
    for (int y = 0; y < test.height; ++y) {
      for (int x = 0; x < test.width; ++x) {
        pixels[static_cast<size_t>(y) * test.width + x] = static_cast<uint8_t>((x + 3 * y) % 251);
      }
    }
    const Luminance image(pixels.data(), test.width, test.height);
    const WholeImageView view(image);
    const Luminance& seen = view.luminance();
    ASSERT_EQ(seen.width, test.width / test.factor);
    ASSERT_EQ(seen.height, test.height / test.factor);
    EXPECT_LE(int64_t{seen.width} * seen.height, kMaxWholeImageReadPixels);
    if (test.factor == 1) {
      EXPECT_EQ(seen.data, image.data);
    } else {
      for (const auto& [vx, vy] : {std::pair{0, 0}, std::pair{seen.width - 1, seen.height - 1},
                                   std::pair{seen.width / 2, seen.height / 3}}) {
        int sum = 0;
        for (int dy = 0; dy < test.factor; ++dy) {
          for (int dx = 0; dx < test.factor; ++dx) {
            sum += pixels[static_cast<size_t>(vy * test.factor + dy) * test.width +
                          vx * test.factor + dx];
          }
        }
        const int area = test.factor * test.factor;
        EXPECT_EQ(seen.data[static_cast<size_t>(vy) * seen.row_stride + vx],
                  (sum + area / 2) / area)
            << vx << "," << vy;
      }
    }
    std::vector<Barcode> barcodes(2);
    barcodes[1].corner_point = {pelindor::Point(10, 20), pelindor::Point(30.5f, 7)};
    view.ToImage(1, &barcodes);
    EXPECT_FLOAT_EQ(barcodes[1].corner_point[0].x, 10.0f * test.factor);
    EXPECT_FLOAT_EQ(barcodes[1].corner_point[1].x, 30.5f * test.factor);
    EXPECT_FLOAT_EQ(barcodes[1].corner_point[1].y, 7.0f * test.factor);
  }
}

// The transposed crop holds image pixel (v, u) at (u, v), whatever the
// image's row stride, and maps its pixels back onto the image.
TEST(WholeImageRowsTest, TransposedCropMapsBack) {
  struct Case {
    int width;
    int height;
    int stride;
  };
  // Sizes with and without whole 16 x 16 blocks, and rows and columns left
  // over on either side of them.
  const Case cases[] = {{1, 1, 1},      {7, 130, 9},  {130, 7, 130},   {65, 64, 80},
                        {200, 129, 203}, {16, 16, 16}, {48, 33, 50},    {17, 32, 17},
                        {64, 64, 64},    {15, 17, 15}, {1920, 31, 1920}};
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.width << "x" << test.height << "/" << test.stride);
    std::vector<uint8_t> pixels(static_cast<size_t>(test.stride) * test.height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 % 251);
    Luminance image(pixels.data(), test.width, test.height);
    image.row_stride = test.stride;
    CropBarcodeOutput crop;
    TransposedCrop(image, &crop);
    ASSERT_EQ(crop.width, test.height);
    ASSERT_EQ(crop.height, test.width);
    ASSERT_EQ(crop.pixels.size(), static_cast<size_t>(test.width) * test.height);
    for (int v = 0; v < crop.height; ++v) {
      for (int u = 0; u < crop.width; ++u) {
        ASSERT_EQ(crop.pixels[static_cast<size_t>(v) * crop.width + u],
                  pixels[static_cast<size_t>(u) * test.stride + v])
            << u << "," << v;
      }
    }
    std::vector<float> points = {2, 5, static_cast<float>(crop.width), 0};
    ASSERT_TRUE(crop.crop_to_image.TransformPoints(&points));
    EXPECT_FLOAT_EQ(points[0], 5);
    EXPECT_FLOAT_EQ(points[1], 2);
    EXPECT_FLOAT_EQ(points[2], 0);
    EXPECT_FLOAT_EQ(points[3], static_cast<float>(test.height));
  }
}

// Square print of a small symbol's size scattered over a frame: solid
// squares, squares of random modules (as dense as a symbol, without its
// solid edges) and hollow frames, each on a light patch of its own, none
// within 8 pixels of the box `keep_clear` (left, top, width, height), where
// a symbol goes.
void AddSquareDistractors(uint32_t seed, GrayImage* frame,
                          std::array<int, 4> keep_clear = {0, 0, 0, 0}) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> side_of(24, 60);
  for (int k = 0; k < 28; ++k) {
    const int side = side_of(random);
    const int left = std::uniform_int_distribution<int>(10, frame->width - side - 20)(random);
    const int top = std::uniform_int_distribution<int>(10, frame->height - side - 20)(random);
    const int module = 2 + static_cast<int>(random() % 3);
    if (left - 14 < keep_clear[0] + keep_clear[2] && keep_clear[0] < left + side + 14 &&
        top - 14 < keep_clear[1] + keep_clear[3] && keep_clear[1] < top + side + 14) {
      continue;
    }
    for (int y = top - 6; y < top + side + 6; ++y) {
      for (int x = left - 6; x < left + side + 6; ++x) frame->at(x, y) = 225;
    }
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        bool dark = true;
        if (k % 3 == 1) {
          std::mt19937 cell(seed * 7919u + k * 131u + (y / module) * 97u + x / module);
          dark = cell() % 2 == 0;
        } else if (k % 3 == 2) {
          dark = x < 4 || y < 4 || x >= side - 4 || y >= side - 4;
        }
        frame->at(left + x, top + y) = dark ? 40 : 225;
      }
    }
  }
}

// Small Data Matrix symbols, blurred and noisy, among square print in a
// large textured frame where the detector finds nothing and away from its
// centre, where the reader's own finder starts: read from the dark regions
// of a symbol's size, with their corners on the symbol.
TEST(WholeImageDataMatrixTest, ReadsSmallSymbolsTheDetectorMissed) {
  struct Case {
    const char* name;
    std::string data;
    float module_size;
    int size_option;
    float degrees;
    int left;
    int top;
  };
  const Case cases[] = {
      {"12x12 at 3 px a module", "VRQ-71", 3, 2, 0, 90, 380},
      {"16x16 at 3 px a module", "VRQ-0016-X", 3, 4, 0, 780, 60},
      {"rectangular 8x32 at 4 px a module", "ABCD-6416", 4, 26, 0, 500, 420},
      {"14x14 turned by 20 degrees", "0123456789", 3, 3, 20, 120, 60},
      {"18x18 at 3 px a module, turned by 45 degrees", "edifice-0042", 3, 5, 45, 760, 340},
      {"18x18 at 3 px a module, turned by 10 degrees", "edifice-0042", 3, 5, 10, 760, 340},
  };
  uint32_t seed = 40;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto symbol = RenderZint(BARCODE_DATAMATRIX, test.data,
                             ZintOptions{.module_size = test.module_size,
                                         .quiet_zone_modules = 2,
                                         .option_2 = test.size_option});
    ASSERT_TRUE(symbol.ok()) << symbol.status();
    if (test.degrees != 0) {
      *symbol = ::pelindor::testing::Rotate(*symbol, test.degrees);
    }
    GrayImage frame = Ground(960, 540, seed++);
    AddSquareDistractors(seed++, &frame, {test.left, test.top, symbol->width, symbol->height});
    Place(*symbol, test.left, test.top, &frame);
    frame = AddNoise(BoxBlur(frame, 1), 4, seed++);
    const Outcome outcome = Scan(frame);
    EXPECT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
    if (outcome.barcodes.size() != 1) continue;
    EXPECT_EQ(outcome.barcodes[0].format, DATA_MATRIX);
    EXPECT_EQ(outcome.barcodes[0].raw_value, test.data);
    EXPECT_THAT(outcome.events, Contains("rescued_by:whole_image_data_matrix"));
    ExpectCornersOn(outcome.barcodes[0], test.left, test.top, symbol->width, symbol->height, 2);
  }
}

// Frames of textured ground and square print without a symbol read
// nothing; nor does a frame with a symbol when Data Matrix is not
// requested.
TEST(WholeImageDataMatrixTest, ReadsOnlyRequestedSymbols) {
  for (uint32_t seed = 60; seed < 66; ++seed) {
    SCOPED_TRACE(seed);
    GrayImage frame = Ground(960, 540, seed);
    AddSquareDistractors(seed, &frame);
    EXPECT_THAT(Scan(AddNoise(BoxBlur(frame, 1), 4, seed)).barcodes, IsEmpty());
  }
  auto symbol = RenderZint(BARCODE_DATAMATRIX, "VRQ-71",
                           ZintOptions{.module_size = 3, .quiet_zone_modules = 2});
  ASSERT_TRUE(symbol.ok()) << symbol.status();
  GrayImage frame = Ground(960, 540, 70);
  Place(*symbol, 90, 380, &frame);
  RecognitionOptions qr_only;
  qr_only.barcode_formats = QR_CODE;
  const Outcome qr = Scan(frame, qr_only);
  EXPECT_THAT(qr.barcodes, IsEmpty());
  EXPECT_THAT(qr.events, Not(Contains("rescued_by:whole_image_data_matrix")));
}

// A region wider than a quarter of the image's shorter side is not read:
// the same symbol scaled past that bound stays unread, and read just under
// it.
TEST(WholeImageDataMatrixTest, RegionsLargerThanASymbolAreNotRead) {
  const BarcodeRecognizer recognizer;
  for (const float module_size : {8.0f, 16.0f}) {
    SCOPED_TRACE(module_size);
    auto symbol = RenderZint(BARCODE_DATAMATRIX, "VRQ-71",
                             ZintOptions{.module_size = module_size, .quiet_zone_modules = 2});
    ASSERT_TRUE(symbol.ok()) << symbol.status();
    // 12 modules: 96 pixels, under a quarter of 540; 192 pixels, over it.
    GrayImage frame(960, 540, 235);
    Place(*symbol, 40, 40, &frame);
    Context context(std::make_unique<RealTracer>());
    std::vector<Barcode> barcodes;
    const bool read =
        RecognizeWholeImageDataMatrix(context, recognizer, frame.view(), {}, &barcodes);
    EXPECT_EQ(read, module_size == 8.0f);
    EXPECT_EQ(barcodes.size(), module_size == 8.0f ? 1u : 0u);
  }
}

// In a small image (a symbol photographed on its own) a dim, noisy view
// can hide a symbol from the detector however large it is. One larger than
// a quarter of the image's shorter side is read from its dark region once
// the regions of a small symbol's size read nothing; in a frame larger than
// 400 pixels a side it stays unread.
TEST(WholeImageDataMatrixTest, ReadsLargeSymbolsInSmallDimImages) {
  struct Case {
    const char* name;
    int size_option;
    float module_size;
    float degrees;
    int width;
    int height;
  };
  const Case cases[] = {
      {"18x18 at 4 px a module", 5, 4, 0, 240, 180},
      {"rectangular 12x36 at 3 px a module", 28, 3, 0, 300, 140},
      {"rectangular 8x32 turned by 8 degrees", 26, 3, 8, 260, 120},
  };
  const BarcodeRecognizer recognizer;
  uint32_t seed = 90;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string data = "DIM-" + std::to_string(test.size_option);
    auto symbol = RenderZint(BARCODE_DATAMATRIX, data,
                             ZintOptions{.module_size = test.module_size,
                                         .quiet_zone_modules = 3,
                                         .option_2 = test.size_option});
    ASSERT_TRUE(symbol.ok()) << symbol.status();
    if (test.degrees != 0) *symbol = ::pelindor::testing::Rotate(*symbol, test.degrees);
    ASSERT_GT(std::max(symbol->width, symbol->height), std::min(test.width, test.height) / 4);
    for (const int extra : {0, 400}) {
      SCOPED_TRACE(extra);
      GrayImage frame(test.width + extra, test.height, 90);
      Place(*symbol, (test.width - symbol->width) / 2, (test.height - symbol->height) / 2,
            &frame);
      // Dim: paper at about 45 gray levels, ink near black, noisy.
      for (uint8_t& pixel : frame.pixels) pixel = static_cast<uint8_t>(pixel * 45 / 255);
      frame = AddNoise(BoxBlur(frame, 1), 3, seed++);
      Context context(std::make_unique<RealTracer>());
      std::vector<Barcode> barcodes;
      const bool read =
          RecognizeWholeImageDataMatrix(context, recognizer, frame.view(), {}, &barcodes);
      if (extra > 0) {
        EXPECT_FALSE(read);
        continue;
      }
      ASSERT_TRUE(read);
      ASSERT_EQ(barcodes.size(), 1u);
      EXPECT_EQ(barcodes[0].raw_value, data);
    }
  }
}

}  // namespace
}  // namespace pelindor::deep_learning
