#include "pelindor/deep_learning/mobile/rescue_crops.h"

#include <zint.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/engine_test_doubles.h"
#include "pelindor/deep_learning/mobile/pelindor_v3.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/real_tracer.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::deep_learning {
namespace {

using ::pelindor::deep_learning::testing::Outcome;
using ::pelindor::deep_learning::testing::ScanWithDetections;
using ::pelindor::testing::EncodeZint;
using ::pelindor::testing::GrayImage;
using ::pelindor::testing::ModuleMatrix;
using ::pelindor::testing::Pad;
using ::pelindor::testing::RenderModules;
using ::pelindor::testing::RenderZint;
using ::pelindor::testing::ZintOptions;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

Detection MakeDetection(float x0, float y0, float x1, float y1, Detection::BarcodeType type) {
  Detection detection;
  detection.keypoints = {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}};
  detection.barcode_type = type;
  detection.score = 0.9f;
  detection.UpdateBoundingBox();
  return detection;
}

Outcome Scan(const GrayImage& image, std::vector<Detection> detections) {
  return ScanWithDetections(image, std::move(detections));
}

GrayImage Invert(GrayImage image) {
  for (uint8_t& p : image.pixels) p = static_cast<uint8_t>(255 - p);
  return image;
}

// A symbol at (x, y) on a canvas of `fill`, and a detection of its outline.
struct Scene {
  GrayImage image;
  Detection detection;
};

Scene Place(const GrayImage& symbol, int x, int y, uint8_t fill, Detection::BarcodeType type) {
  Scene scene;
  scene.image = Pad(symbol, symbol.width + 2 * x, symbol.height + 2 * y, x, y, fill);
  scene.detection = MakeDetection(static_cast<float>(x), static_cast<float>(y),
                                  static_cast<float>(x + symbol.width),
                                  static_cast<float>(y + symbol.height), type);
  return scene;
}

// A PDF417 of `text` as `zint` lays it out, its rows three modules tall, as
// printed.
absl::StatusOr<GrayImage> RenderPrintedPdf417(const std::string& text, const ZintOptions& zint) {
  auto encoded = ::pelindor::testing::EncodeZint(BARCODE_PDF417, text, zint);
  if (!encoded.ok()) return encoded.status();
  for (float& height : encoded->row_heights) height = 3;
  return ::pelindor::testing::RenderModules(*encoded, zint);
}

// Whether `outcome` is one PDF417 of `text`, read by an attempt whose event
// starts with `read_by`; each way it is not fails the test.
bool IsOnePdf417ReadBy(const Outcome& outcome, const std::string& text,
                       const std::string& read_by) {
  if (outcome.barcodes.size() != 1u) {
    ADD_FAILURE() << outcome.barcodes.size() << " results, "
                  << ::testing::PrintToString(outcome.events);
    return false;
  }
  EXPECT_EQ(outcome.barcodes[0].format, PDF417);
  EXPECT_EQ(outcome.barcodes[0].raw_value, text);
  EXPECT_THAT(outcome.events, Contains(::testing::StartsWith(read_by)))
      << ::testing::PrintToString(outcome.events);
  return true;
}

// Text for a symbol of many modules.
const std::string kLongText = [] {
  std::string text;
  for (int i = 0; text.size() < 700; ++i) {
    text += "Lorem ipsum dolor sit amet " + std::to_string(i * 7919 % 1000) + ". ";
  }
  return text;
}();

// A Codabar symbol as libzint encodes it (wide elements of 2 modules, and
// after the stop character the gap a next character would follow) with
// wide elements of `wide` modules and without that gap, so that the label's
// quiet zone is all the light after the stop.
ModuleMatrix CodabarAtRatio(const ModuleMatrix& modules, int wide) {
  ModuleMatrix drawn = modules;
  drawn.dark.clear();
  for (int row = 0; row < modules.rows; ++row) {
    std::vector<uint8_t> line;
    for (int column = 0; column < modules.columns;) {
      const bool dark = modules.Get(column, row);
      int end = column;
      while (end < modules.columns && modules.Get(end, row) == dark) ++end;
      line.insert(line.end(), end - column == 2 ? wide : end - column, dark ? 1 : 0);
      column = end;
    }
    if (!line.empty() && line.back() == 0) line.pop_back();
    drawn.columns = static_cast<int>(line.size());
    drawn.dark.insert(drawn.dark.end(), line.begin(), line.end());
  }
  return drawn;
}

// Every rescue is checked on a symbol the ladder's own crops do not read:
// the result must come from the rescue named, with its text intact and its
// corners on the symbol in image pixels.
TEST(RescueCropsTest, ReadsWhatTheLadderMissesAndSaysHow) {
  struct Case {
    const char* name;
    int symbology;
    std::string text;
    ZintOptions zint;
    int32_t format;
    Detection::BarcodeType detected_as;
    bool inverted;
    // Pixels of `fill` around the rendered symbol; 0 leaves the image
    // ending at the symbol's own margin.
    int canvas;
    uint8_t fill;
    const char* rescue;
    // Share of the symbol's width, from its left edge, that the detection
    // leaves out, or of its sides on every side; the rendered symbol is
    // blurred by `blur` pixels and turned by `degrees`.
    float cut_left = 0;
    int blur = 0;
    float cut_around = 0;
    float degrees = 0;
    // Rendered at one pixel a module and scaled by this much, bilinear.
    float scale = 1;
    // Codabar only, when not 0: modules of a wide element (libzint draws 2).
    int codabar_wide = 0;
  };
  // Data Matrix 12x36, as found on small parts.
  const ZintOptions thin_rectangle{.module_size = 4, .quiet_zone_modules = 2, .option_2 = 28};
  // 8x32, cut out one module outside its edge, two pixels a module.
  const ZintOptions tight{.module_size = 2, .quiet_zone_modules = 1, .option_2 = 26};
  const ZintOptions light_on_dark{.module_size = 4, .quiet_zone_modules = 2};
  const ZintOptions cut_at_edge{.module_size = 3, .quiet_zone_modules = 0};
  const Case cases[] = {
      {"rectangular Data Matrix detected as a linear code", BARCODE_DATAMATRIX,
       "Lot 7781 / 2026-12", thin_rectangle, DATA_MATRIX, Detection::ONE_D, false, 30, 235,
       "rescued_by:other_class"},
      // The Data Matrix reader's outline fit reads it on the ladder's crops
      // once they are read for the other class.
      {"thin Data Matrix cut out tight, two pixels a module", BARCODE_DATAMATRIX,
       "P0042-B7", tight, DATA_MATRIX, Detection::ONE_D, false, 0, 235,
       "rescued_by:other_class"},
      // Its detection a tenth inside its edges, and so not reaching the
      // image's (a detection that does is framed before the ladder, below).
      {"QR Code cut out at its edge", BARCODE_QRCODE, "EDGE 1234", cut_at_edge, QR_CODE,
       Detection::TWO_D, false, 0, 235, "rescued_by:light_border", 0, 0, 0.1f},
      {"light-on-dark Aztec", BARCODE_AZTEC, "INVERTED AZTEC 1234", light_on_dark, AZTEC,
       Detection::TWO_D, true, 30, 20, "rescued_by:inverted"},
      // A detection that leaves out a linear symbol's start (its guard and
      // first digits) beyond the ladder's margins, on a gray surface.
      {"EAN-13 whose detection leaves out its start", BARCODE_EANX, "4006381333931",
       {.module_size = 1.5f, .quiet_zone_modules = 6}, EAN_13, Detection::ONE_D, false, 30, 120,
       "rescued_by:other_margins", 0.3f},
      {"blurred UPC-E whose detection leaves out its start", BARCODE_UPCE, "01234565",
       {.module_size = 2, .quiet_zone_modules = 3}, UPC_E, Detection::ONE_D, false, 30, 120,
       "rescued_by:other_margins", 0.3f, 1},
      // Linear symbols the detector took for two-dimensional ones: a short
      // Code 128 with tall bars, and a blurred EAN-13 on a gray surface.
      {"Code 128 with tall bars detected as two-dimensional", BARCODE_CODE128, "RF-3051",
       {.module_size = 2, .quiet_zone_modules = 10, .bar_height_modules = 80}, CODE_128,
       Detection::TWO_D, false, 30, 235, "rescued_by:linear_readers"},
      {"blurred EAN-13 detected as two-dimensional", BARCODE_EANX, "5901234123457",
       {.module_size = 2, .quiet_zone_modules = 8, .bar_height_modules = 60}, EAN_13,
       Detection::TWO_D, false, 30, 120, "rescued_by:linear_readers", 0, 1},
      // A label cut five modules around its Code 128 symbol, on a dark
      // ground: half the start's or the stop's width is asked of a quiet
      // zone, and the label's edges come sooner.
      {"blurred Code 128 on a label cut close around it", BARCODE_CODE128, "8101054321",
       {.module_size = 3, .quiet_zone_modules = 5}, CODE_128, Detection::ONE_D, false, 30, 25,
       "rescued_by:narrow_quiet_zones", 0, 1},
      // Two modules around it on a darker ground: too narrow a quiet zone
      // to tell from a space inside a symbol, but the ground beyond is
      // wider than any bar.
      {"blurred Code 128 on a label cut two modules around it", BARCODE_CODE128,
       "102030405060", {.module_size = 2, .quiet_zone_modules = 2}, CODE_128, Detection::ONE_D,
       false, 30, 80, "rescued_by:narrow_quiet_zones", 0, 1},
      // The same with Code 39, four modules around it.
      {"blurred Code 39 on a label cut close around it", BARCODE_CODE39, "LOT-42.A",
       {.module_size = 3, .quiet_zone_modules = 4}, CODE_39, Detection::ONE_D, false, 30, 25,
       "rescued_by:narrow_quiet_zones", 0, 1},
      // And Codabar, three modules around it: its reader asks half a
      // character's width (five and a half modules).
      {"blurred Codabar on a label cut close around it", BARCODE_CODABAR, "A3419500A",
       {.module_size = 3, .quiet_zone_modules = 3}, CODABAR, Detection::ONE_D, false, 30, 25,
       "rescued_by:narrow_quiet_zones", 0, 1},
      // Code 39 two modules around it on a darker ground, as the Code 128
      // label above: narrower than one and a half wide elements.
      {"blurred Code 39 on a label cut two modules around it", BARCODE_CODE39, "PN-7781/B",
       {.module_size = 2, .quiet_zone_modules = 2}, CODE_39, Detection::ONE_D, false, 30, 80,
       "rescued_by:narrow_quiet_zones", 0, 1},
      // And Codabar at the widest ratio its standard allows, 3:1: the two
      // modules are narrower than its wide elements.
      {"blurred Codabar at 3:1 on a label cut two modules around it", BARCODE_CODABAR,
       "B40156-2C", {.module_size = 3, .quiet_zone_modules = 2}, CODABAR, Detection::ONE_D,
       false, 30, 80, "rescued_by:narrow_quiet_zones", 0, 1, 0, 0, 1, 3},
      // EAN-13 and UPC-A two modules around them on a darker ground: their
      // reader asks the guard's width (three modules) on each side.
      {"blurred EAN-13 on a label cut two modules around it", BARCODE_EANX, "5901234123457",
       {.module_size = 2, .quiet_zone_modules = 2}, EAN_13, Detection::ONE_D, false, 30, 80,
       "rescued_by:narrow_quiet_zones", 0, 1},
      {"blurred UPC-A on a label cut two modules around it", BARCODE_UPCA, "036000291452",
       {.module_size = 2, .quiet_zone_modules = 2}, UPC_A, Detection::ONE_D, false, 30, 80,
       "rescued_by:narrow_quiet_zones", 0, 1},
      // Labels cut a single module around their symbols on a dark ground:
      // the light there is as narrow as a space inside a symbol, and only
      // the ground beyond, wider than any bar, marks the label's edge.
      {"blurred Code 39 on a label cut a module around it", BARCODE_CODE39, "SWREVC",
       {.module_size = 3, .quiet_zone_modules = 1}, CODE_39, Detection::ONE_D, false, 30, 25,
       "rescued_by:narrow_quiet_zones", 0, 1},
      {"blurred Codabar on a label cut a module around it", BARCODE_CODABAR, "C165030549596C",
       {.module_size = 3, .quiet_zone_modules = 1}, CODABAR, Detection::ONE_D, false, 30, 25,
       "rescued_by:narrow_quiet_zones", 0, 1},
      {"blurred Code 128 on a label cut a module around it", BARCODE_CODE128, "2uoqNGNhSD+P",
       {.module_size = 3, .quiet_zone_modules = 1}, CODE_128, Detection::ONE_D, false, 30, 25,
       "rescued_by:narrow_quiet_zones", 0, 1},
      {"blurred EAN-13 on a label cut a module around it", BARCODE_EANX, "9045015075262",
       {.module_size = 3, .quiet_zone_modules = 1}, EAN_13, Detection::ONE_D, false, 30, 25,
       "rescued_by:narrow_quiet_zones", 0, 1},
      {"blurred ITF on a label cut a module around it", BARCODE_C25INTER, "471797701857",
       {.module_size = 3, .quiet_zone_modules = 1}, ITF, Detection::ONE_D, false, 30, 25,
       "rescued_by:narrow_quiet_zones", 0, 1},
      {"blurred Code 93 on a label cut a module around it", BARCODE_CODE93, "GKZHRA62S",
       {.module_size = 3, .quiet_zone_modules = 1}, CODE_93, Detection::ONE_D, false, 30, 25,
       "rescued_by:narrow_quiet_zones", 0, 1},
      // ITF two modules around it on a darker ground: its reader asks five
      // modules before the start and eight after the end.
      {"blurred ITF on a label cut two modules around it", BARCODE_C25INTER, "12345670",
       {.module_size = 3, .quiet_zone_modules = 2}, ITF, Detection::ONE_D, false, 30, 25,
       "rescued_by:narrow_quiet_zones", 0, 1},
      // An EAN-13 of fine modules, a pixel and a fifth each, blurred and
      // turned a little: its edges fall anywhere inside a pixel.
      {"blurred EAN-13 at a pixel and a fifth a module", BARCODE_EANX, "4006381333931",
       {.module_size = 5, .quiet_zone_modules = 10}, EAN_13, Detection::ONE_D, false, 30, 200,
       "rescued_by:fine_linear", 0, 1, 0, 1.5f, 0.24f},
      // An ITF blurred over nearly two modules: its narrow spaces stay well
      // below the light level, and a threshold near it closes them.
      {"ITF blurred over seven pixels at four a module", BARCODE_C25INTER, "06165793",
       {.module_size = 4, .quiet_zone_modules = 10}, ITF, Detection::ONE_D, false, 30, 235,
       "rescued_by:midway_threshold", 0, 3},
      // A large Aztec symbol at about two pixels a module, turned a little:
      // too big a detection for the light-border rescue to magnify.
      {"large Aztec at about two pixels a module", BARCODE_AZTEC, kLongText,
       {.module_size = 1, .quiet_zone_modules = 2}, AZTEC, Detection::TWO_D, false, 150, 120,
       "rescued_by:finer_magnified", 0, 0, 0, 2, 1.9f},
      {"PDF417 turned a little, its detection a tenth inside its edges", BARCODE_PDF417,
       "A PDF417 of fine rows 0123456789", {.module_size = 2, .quiet_zone_modules = 0}, PDF417,
       Detection::TWO_D, false, 30, 235, "rescued_by:wide_affine", 0, 0, 0.1f, 3},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto modules = EncodeZint(test.symbology, test.text, test.zint);
    ASSERT_TRUE(modules.ok()) << modules.status();
    if (test.codabar_wide != 0) *modules = CodabarAtRatio(*modules, test.codabar_wide);
    GrayImage rendered =
        ::pelindor::testing::BoxBlur(RenderModules(*modules, test.zint), test.blur);
    if (test.scale != 1) rendered = ::pelindor::testing::Scale(rendered, test.scale);
    if (test.degrees != 0) rendered = ::pelindor::testing::Rotate(rendered, test.degrees);
    Scene scene = Place(test.inverted ? Invert(rendered) : rendered, test.canvas, test.canvas,
                        test.fill, test.detected_as);
    const float width = static_cast<float>(rendered.width);
    const float height = static_cast<float>(rendered.height);
    const float x0 = test.canvas + std::max(test.cut_left, test.cut_around) * width;
    const float y0 = test.canvas + test.cut_around * height;
    scene.detection = MakeDetection(x0, y0, test.canvas + (1 - test.cut_around) * width,
                                    test.canvas + (1 - test.cut_around) * height,
                                    test.detected_as);
    const Outcome outcome = Scan(scene.image, {scene.detection});
    ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
    const Barcode& barcode = outcome.barcodes[0];
    EXPECT_EQ(barcode.format, test.format);
    EXPECT_EQ(barcode.raw_value, test.text);
    EXPECT_THAT(outcome.events, Contains(test.rescue));
    EXPECT_THAT(outcome.events, Not(Contains(::testing::StartsWith("decoded_with_transform"))));
    ASSERT_EQ(barcode.corner_point.size(), 4u);
    for (const pelindor::Point& corner : barcode.corner_point) {
      EXPECT_GE(corner.x, test.canvas - 6);
      EXPECT_LE(corner.x, test.canvas + width + 6);
      EXPECT_GE(corner.y, test.canvas - 6);
      EXPECT_LE(corner.y, test.canvas + height + 6);
    }
  }
}

// Whether a detection comes near the image's edge, as a symbol cut out
// without its quiet zone does: a twentieth of its short side, at least a
// pixel.
TEST(RescueCropsTest, DetectionsReachTheImageEdgeWithinATwentiethOfTheirShortSide) {
  struct Case {
    float x0, y0, x1, y1;
    bool reaches;
  };
  const GrayImage image(200, 100, 235);
  const Case cases[] = {
      {0, 0, 200, 100, true},      // the whole image
      {-3, 10, 60, 70, true},      // beyond the left edge
      {20, 10, 80, 97.5f, true},   // 2.5 px from the bottom, a twentieth of 60 is 3
      {20, 10, 80, 96.5f, false},  // 3.5 px from it
      {150, 10, 198, 57, true},    // 2 px from the right, a twentieth of 47 is 2.35
      {150, 10, 197, 57, false},   // 3 px
      {5, 5, 15, 15, false},       // small: a pixel at least
      {0.5f, 5, 15, 15, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
    EXPECT_EQ(ReachesImageEdge(image.view(),
                               MakeDetection(c.x0, c.y0, c.x1, c.y1, Detection::TWO_D)),
              c.reaches);
  }
}

// Two-dimensional symbols cut out at their edge, as rendered symbols come:
// the QR Code and Data Matrix readers ask a quiet zone (the finder
// patterns' light ring, the L's light side), so the ladder's crops read
// nothing and the Aztec searches over them cost most of the scan. Their
// crop framed in a light border is read first and reads them; the same
// symbols with their quiet zone are read by the ladder as before.
TEST(RescueCropsTest, TwoDimensionalSymbolsCutOutAtTheirEdgeAreFramedBeforeTheLadder) {
  struct Case {
    const char* name;
    int symbology;
    std::string text;
    float module_size;
    int32_t format;
    int option_2 = 0;
  };
  const Case cases[] = {
      {"QR Code", BARCODE_QRCODE, "EDGE 1234", 3, QR_CODE},
      {"QR Code at two pixels a module", BARCODE_QRCODE, "CUT CLOSE 2026", 2, QR_CODE},
      {"square Data Matrix", BARCODE_DATAMATRIX, "Data Matrix Code", 2, DATA_MATRIX},
      // 12x36, two pixels a module.
      {"rectangular Data Matrix", BARCODE_DATAMATRIX, "LOT 44-20", 2, DATA_MATRIX, 28},
  };
  for (const Case& test : cases) {
    for (const int quiet_zone : {0, 4}) {
      SCOPED_TRACE(test.name);
      SCOPED_TRACE(quiet_zone);
      const ZintOptions zint{.module_size = test.module_size,
                             .quiet_zone_modules = quiet_zone,
                             .option_2 = test.option_2};
      auto modules = EncodeZint(test.symbology, test.text, zint);
      ASSERT_TRUE(modules.ok()) << modules.status();
      const GrayImage image = RenderModules(*modules, zint);
      const float margin = test.module_size * static_cast<float>(quiet_zone);
      const Outcome outcome =
          Scan(image, {MakeDetection(margin, margin, static_cast<float>(image.width) - margin,
                                     static_cast<float>(image.height) - margin,
                                     Detection::TWO_D)});
      ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
      EXPECT_EQ(outcome.barcodes[0].format, test.format);
      EXPECT_EQ(outcome.barcodes[0].raw_value, test.text);
      const bool framed = quiet_zone == 0;
      EXPECT_EQ(std::count(outcome.events.begin(), outcome.events.end(),
                           "decoded_with_transform:framed_first"),
                framed ? 1 : 0)
          << ::testing::PrintToString(outcome.events);
      EXPECT_EQ(std::count(outcome.scopes.begin(), outcome.scopes.end(),
                           "RecognizeInternal_Affine"),
                framed ? 0 : 1);
      EXPECT_THAT(outcome.events, Not(Contains(::testing::StartsWith("rescued_by"))));
    }
  }
}

// An image larger than a symbol cut out on its own (a camera frame, where a
// detection reaching the edge is mostly texture the frame cuts through)
// keeps the ladder first: the same QR Code cut out at its edge, 420 pixels
// wide, is read by the light-border rescue once the ladder has failed.
TEST(RescueCropsTest, InLargerImagesTheLadderComesBeforeTheFramedCrop) {
  const ZintOptions zint{.module_size = 20, .quiet_zone_modules = 0};
  auto modules = EncodeZint(BARCODE_QRCODE, "EDGE 1234", zint);
  ASSERT_TRUE(modules.ok()) << modules.status();
  const GrayImage image = RenderModules(*modules, zint);
  ASSERT_GT(image.width, 400);
  const Outcome outcome =
      Scan(image, {MakeDetection(0, 0, static_cast<float>(image.width),
                                 static_cast<float>(image.height), Detection::TWO_D)});
  ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
  EXPECT_EQ(outcome.barcodes[0].raw_value, "EDGE 1234");
  EXPECT_THAT(outcome.scopes, Not(Contains("RecognizeInternal_FramedFirst")));
  EXPECT_THAT(outcome.events, Contains("rescued_by:light_border"));
}

// A thin Data Matrix symbol (8x18 at three pixels a module, turned over)
// photographed off a screen: the screen's pixel grid lays a moire of dark
// lines about two pixels apart over it, and a glare washes out part of it.
// The reader's finder finds no outline; the edges sought near the box are
// found on the crop in the detection's own proportions, not on the square
// one, which stretches the symbol's few rows over its columns.
TEST(RescueCropsTest, ReadsALongDataMatrixNearTheBoxOnItsCropInItsOwnProportions) {
  struct Case {
    // The glare's centre, as shares of the canvas, and its gray levels.
    float x;
    float y;
    float glare;
  };
  const Case cases[] = {
      {0.3f, 0.3f, 120},
      {0.3f, 0.3f, 200},
      {0.3f, 0.45f, 160},
      {0.45f, 0.3f, 160},
  };
  constexpr float kModule = 3;
  constexpr int kCanvas = 40;
  constexpr float kMoire = 0.3f;
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << "glare " << test.glare << " at " << test.x << ", "
                                      << test.y);
    ZintOptions zint{.module_size = 1, .quiet_zone_modules = 3, .option_2 = 25};
    zint.light = 215;
    zint.dark = 30;
    auto rendered = RenderZint(BARCODE_DATAMATRIX, "BML", zint);
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    const GrayImage symbol =
        ::pelindor::testing::Rotate(::pelindor::testing::Scale(*rendered, kModule), 180, 215);
    Scene scene = Place(symbol, kCanvas, kCanvas, 60, Detection::TWO_D);
    // The detection hugs the symbol inside its quiet zone.
    const float quiet = 3 * kModule;
    scene.detection = MakeDetection(kCanvas + quiet, kCanvas + quiet,
                                    kCanvas + symbol.width - quiet,
                                    kCanvas + symbol.height - quiet, Detection::TWO_D);
    const float glare_x = test.x * scene.image.width;
    const float glare_y = test.y * scene.image.height;
    const float radius = 0.25f * std::max(symbol.width, symbol.height);
    for (int y = 0; y < scene.image.height; ++y) {
      for (int x = 0; x < scene.image.width; ++x) {
        float value = scene.image.at(x, y);
        // Grid lines about two pixels apart both ways, turned a little.
        for (const float t :
             {(x * 0.999f + y * 0.035f) / 2.1f, (y * 0.999f - x * 0.035f) / 1.9f}) {
          value *= 1 - kMoire * (0.5f + 0.5f * std::cos(2 * 3.14159265f * t));
        }
        const float d2 = (x - glare_x) * (x - glare_x) + (y - glare_y) * (y - glare_y);
        value += test.glare * std::exp(-d2 / (2 * radius * radius));
        scene.image.at(x, y) = static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
      }
    }
    const Outcome outcome = Scan(scene.image, {scene.detection});
    ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
    EXPECT_EQ(outcome.barcodes[0].format, DATA_MATRIX);
    EXPECT_EQ(outcome.barcodes[0].raw_value, "BML");
    EXPECT_THAT(outcome.events, Contains("rescued_by:near_box"));
  }
}

// A Data Matrix symbol with a speckled light margin of one module and a
// rough surface beyond it (as marked on metal parts): the reader's own
// finder finds no clean light line around the symbol and runs into the
// texture; the symbol's edges sought near the box are found.
TEST(RescueCropsTest, ReadsDataMatrixAmongOtherPrintNearTheBox) {
  constexpr int kModule = 4;
  constexpr int kCanvas = 40;
  const std::string text = "24I44 near box";
  auto symbol = RenderZint(BARCODE_DATAMATRIX, text,
                           {.module_size = kModule, .quiet_zone_modules = 1, .option_2 = 8});
  ASSERT_TRUE(symbol.ok()) << symbol.status();
  Scene scene = Place(*symbol, kCanvas, kCanvas, 235, Detection::TWO_D);
  // Blocks of a module, dark or light at random, everywhere but on the
  // symbol and its margin; dark specks on one pixel in eight of the margin.
  uint32_t state = 7;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 16;
  };
  for (int y = kCanvas; y < kCanvas + symbol->height; ++y) {
    for (int x = kCanvas; x < kCanvas + symbol->width; ++x) {
      const bool margin = x < kCanvas + kModule || y < kCanvas + kModule ||
                          x >= kCanvas + symbol->width - kModule ||
                          y >= kCanvas + symbol->height - kModule;
      if (margin && next() % 8 == 0) scene.image.at(x, y) = 30;
    }
  }
  for (int by = 0; by < scene.image.height; by += kModule) {
    for (int bx = 0; bx < scene.image.width; bx += kModule) {
      const bool on_symbol = bx >= kCanvas && by >= kCanvas && bx < kCanvas + symbol->width &&
                             by < kCanvas + symbol->height;
      if (on_symbol || next() % 2 == 0) continue;
      for (int y = by; y < std::min(by + kModule, scene.image.height); ++y) {
        for (int x = bx; x < std::min(bx + kModule, scene.image.width); ++x) {
          scene.image.at(x, y) = 30;
        }
      }
    }
  }
  // The box a little off the symbol's corners, as detections are.
  const float left = kCanvas + kModule - 3;
  const float top = kCanvas + kModule + 2;
  const float right = kCanvas + symbol->width - kModule + 4;
  const float bottom = kCanvas + symbol->height - kModule - 2;
  scene.detection = MakeDetection(left, top, right, bottom, Detection::TWO_D);
  const Outcome outcome = Scan(scene.image, {scene.detection});
  ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
  EXPECT_EQ(outcome.barcodes[0].format, DATA_MATRIX);
  EXPECT_EQ(outcome.barcodes[0].raw_value, text);
  EXPECT_THAT(outcome.events, Contains("rescued_by:near_box"));
  for (const pelindor::Point& corner : outcome.barcodes[0].corner_point) {
    EXPECT_GE(corner.x, kCanvas - 6);
    EXPECT_LE(corner.x, kCanvas + symbol->width + 6);
    EXPECT_GE(corner.y, kCanvas - 6);
    EXPECT_LE(corner.y, kCanvas + symbol->height + 6);
  }
}

// Sticks `label` onto `canvas` with its top-left corner at (x, y), turned by
// `degrees` about its centre; the canvas shows through outside the label.
void Stick(GrayImage& canvas, const GrayImage& label, int x, int y, float degrees) {
  constexpr uint8_t kOutside = 0;  // Darker than any printed pixel.
  const GrayImage turned = ::pelindor::testing::Rotate(label, degrees, kOutside);
  const int left = x - (turned.width - label.width) / 2;
  const int top = y - (turned.height - label.height) / 2;
  for (int ty = 0; ty < turned.height; ++ty) {
    for (int tx = 0; tx < turned.width; ++tx) {
      const int cx = left + tx;
      const int cy = top + ty;
      if (turned.at(tx, ty) == kOutside || cx < 0 || cy < 0 || cx >= canvas.width ||
          cy >= canvas.height) {
        continue;
      }
      canvas.at(cx, cy) = turned.at(tx, ty);
    }
  }
}

// Data Matrix labels with a light margin of one module, on a dark ground or
// overlapping one another, in a detection that is not the symbol's box: the
// reader's own finder needs light all around, along the image's axes, and
// the edges sought near the box are not the symbol's. The symbol's own dark
// region, which the thin margin sets apart, leads to its edges.
TEST(RescueCropsTest, ReadsDataMatrixSetApartByAThinLightGap) {
  struct Label {
    std::string text;
    int size;  // libzint's size number.
    int x;
    int y;
    float degrees;
  };
  struct Case {
    const char* name;
    std::vector<Label> labels;  // The last one lies on top.
    Detection::BarcodeType type;
    // The detection's box on the canvas.
    float left, top, right, bottom;
  };
  const Case cases[] = {
      {"overlapping labels",
       {{"the label below", 10, 20, 30, 12}, {"the label on top", 8, 120, 110, -7}},
       Detection::TWO_D, 15, 20, 290, 270},
      {"rectangular symbol taken for a linear one",
       {{"taken for bars", 28, 60, 120, 3}},
       Detection::ONE_D, 30, 100, 300, 200},
      {"turned label touching another",
       {{"the left label", 5, 20, 60, 0}, {"the turned label", 8, 128, 48, 21}},
       Detection::TWO_D, 10, 30, 300, 250},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    GrayImage canvas(320, 300, 70);
    for (const Label& label : test.labels) {
      auto symbol = RenderZint(BARCODE_DATAMATRIX, label.text,
                               {.module_size = 4, .quiet_zone_modules = 1, .option_2 = label.size});
      ASSERT_TRUE(symbol.ok()) << symbol.status();
      Stick(canvas, *symbol, label.x, label.y, label.degrees);
    }
    canvas = ::pelindor::testing::AddNoise(::pelindor::testing::BoxBlur(canvas, 1), 4, 11);
    const Outcome outcome = Scan(
        canvas, {MakeDetection(test.left, test.top, test.right, test.bottom, test.type)});
    ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
    EXPECT_EQ(outcome.barcodes[0].format, DATA_MATRIX);
    EXPECT_EQ(outcome.barcodes[0].raw_value, test.labels.back().text);
    EXPECT_THAT(outcome.events, Contains("rescued_by:dark_regions"));
    const Label& top = test.labels.back();
    for (const pelindor::Point& corner : outcome.barcodes[0].corner_point) {
      EXPECT_GE(corner.x, top.x - 40);
      EXPECT_LE(corner.x, top.x + 180);
      EXPECT_GE(corner.y, top.y - 40);
      EXPECT_LE(corner.y, top.y + 180);
    }
  }
}

// A second detection of a symbol that the first one read (here of the wrong
// class, so that its own ladder reads nothing) costs no further attempts.
// A detector's corners lie a few pixels off the symbol's own, and by other
// pixels in another model. Symbols blurred and scaled so that the readers
// are on the edge of reading them, in boxes off their outline as detectors
// leave them: each must still be read, with its text intact; those that
// neither the ladder nor the rescues read come from the moved boxes. A
// detection that covers little of a wide scene gets no moved boxes.
TEST(RescueCropsTest, ReadsSymbolsInBoxesOffTheirOutline) {
  struct Symbol {
    int symbology;
    std::string text;
    ZintOptions zint;
    int32_t format;
    Detection::BarcodeType detected_as;
  };
  const Symbol qr{BARCODE_QRCODE, "BOX 0042 OFF THE OUTLINE",
                  {.module_size = 2, .quiet_zone_modules = 4}, QR_CODE, Detection::TWO_D};
  const Symbol data_matrix{BARCODE_DATAMATRIX, "Lot 7781 / 2026-12 / box",
                           {.module_size = 2, .quiet_zone_modules = 2}, DATA_MATRIX,
                           Detection::TWO_D};
  const Symbol ean13{BARCODE_EANX, "978044101498",
                     {.module_size = 1.5f, .quiet_zone_modules = 10, .bar_height_modules = 30},
                     EAN_13, Detection::ONE_D};
  // Corner moves as shares of the symbol's width and height.
  struct Case {
    const char* name;
    const Symbol& symbol;
    float dx[4];
    float dy[4];
    bool moved_box;
    // Pixels of light ground around the rendered symbol.
    int canvas = 10;
    // Whether the symbol must be read; a symbol only a smaller box with the
    // rescues would read is left unread, but never misread.
    bool read = true;
  };
  const Case cases[] = {
      {"QR Code, box shifted right", qr, {0.08f, 0.08f, 0.08f, 0.08f}, {0, 0, 0, 0}, false},
      {"QR Code, box shrunk", qr, {0.08f, -0.08f, -0.08f, 0.08f}, {0.08f, 0.08f, -0.08f, -0.08f},
       false},
      {"QR Code, box cut short on the left", qr, {0.1f, 0, 0, 0.1f}, {0, 0, 0, 0}, false},
      {"Data Matrix, box shifted up", data_matrix, {0, 0, 0, 0},
       {-0.06f, -0.06f, -0.06f, -0.06f}, false, 10, false},
      {"Data Matrix, box shrunk", data_matrix, {0.06f, -0.06f, -0.06f, 0.06f},
       {0.06f, 0.06f, -0.06f, -0.06f}, false, 10, false},
      {"Data Matrix, one corner pulled in", data_matrix, {0, -0.1f, 0, 0}, {0, 0.1f, 0, 0},
       false, 10, false},
      {"Data Matrix, box skewed", data_matrix, {0.05f, 0.05f, -0.05f, -0.05f}, {0, 0, 0, 0},
       false, 10, false},
      {"Data Matrix, box shifted up, in a wide scene", data_matrix, {0, 0, 0, 0},
       {-0.06f, -0.06f, -0.06f, -0.06f}, false, 300},
      {"EAN-13, box cut short on the left", ean13, {0.1f, 0, 0, 0.1f}, {0, 0, 0, 0}, false},
      {"EAN-13, box skewed", ean13, {0.05f, 0.05f, -0.05f, -0.05f}, {0, 0, 0, 0}, false},
  };
  constexpr float kScale = 1.37f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Symbol& symbol = c.symbol;
    auto rendered = RenderZint(symbol.symbology, symbol.text, symbol.zint);
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    const int blur = symbol.detected_as == Detection::TWO_D ? 1 : 0;
    const GrayImage soft =
        ::pelindor::testing::Scale(::pelindor::testing::BoxBlur(*rendered, blur), kScale);
    const int kCanvas = c.canvas;
    const Scene scene = Place(soft, kCanvas, kCanvas, 235, symbol.detected_as);
    // The symbol's outline, inside its quiet zone.
    const float margin = symbol.zint.module_size * kScale *
                         static_cast<float>(symbol.zint.quiet_zone_modules);
    const float w = static_cast<float>(soft.width) - 2 * margin;
    const float h = static_cast<float>(soft.height) - 2 * margin;
    const Point outline[4] = {{kCanvas + margin, kCanvas + margin},
                              {kCanvas + margin + w, kCanvas + margin},
                              {kCanvas + margin + w, kCanvas + margin + h},
                              {kCanvas + margin, kCanvas + margin + h}};
    Detection detection = scene.detection;
    for (int i = 0; i < 4; ++i) {
      detection.keypoints[i] = {outline[i].x + c.dx[i] * w, outline[i].y + c.dy[i] * h};
    }
    detection.UpdateBoundingBox();
    const Outcome outcome = Scan(scene.image, {detection});
    EXPECT_EQ(std::count(outcome.events.begin(), outcome.events.end(), "rescued_by:moved_box"),
              c.moved_box ? 1 : 0);
    // In the wide scene no box is moved (above); the symbol is read by the
    // last attempts' cubic magnification of the detection's own box.
    if (c.canvas > 100) {
      ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
      EXPECT_EQ(outcome.barcodes[0].raw_value, symbol.text);
      EXPECT_THAT(outcome.events, Contains("rescued_by:cubic_magnified"));
      continue;
    }
    if (!c.read && outcome.barcodes.empty()) continue;
    ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
    EXPECT_EQ(outcome.barcodes[0].format, symbol.format);
    EXPECT_THAT(outcome.barcodes[0].raw_value, ::testing::HasSubstr(symbol.text));
  }
}

TEST(RescueCropsTest, DetectionsOnASymbolAlreadyReadAreNotRescued) {
  auto symbol = RenderZint(BARCODE_QRCODE, "READ ONCE",
                           ZintOptions{.module_size = 4, .quiet_zone_modules = 4});
  ASSERT_TRUE(symbol.ok()) << symbol.status();
  const Scene scene = Place(*symbol, 20, 20, 235, Detection::TWO_D);
  const float w = static_cast<float>(symbol->width);
  const Detection strip = MakeDetection(30, 20 + w * 0.4f, 10 + w, 20 + w * 0.6f,
                                        Detection::ONE_D);
  const Outcome outcome = Scan(scene.image, {scene.detection, strip});
  ASSERT_EQ(outcome.barcodes.size(), 1u);
  EXPECT_EQ(outcome.barcodes[0].raw_value, "READ ONCE");
  EXPECT_THAT(outcome.scopes, Not(Contains("RecognizeRescue")));
  // Alone, the strip does get them.
  const Outcome alone = Scan(scene.image, {strip});
  EXPECT_THAT(alone.scopes, Contains("RecognizeRescue"));
}

// Beside a symbol read, a detection that leaves out the start of another
// linear symbol gets no crops at other margins: an image with a read keeps
// its cost. Alone, the same detection is read through them.
TEST(RescueCropsTest, OtherMarginsOnlyWhereNothingWasRead) {
  auto cut = RenderZint(BARCODE_EANX, "4006381333931",
                        ZintOptions{.module_size = 1.5f, .quiet_zone_modules = 6});
  auto read = RenderZint(BARCODE_CODE128, "RF",
                         ZintOptions{.module_size = 1.5f, .quiet_zone_modules = 10});
  ASSERT_TRUE(read.ok() && cut.ok());
  ASSERT_LE(read->width, cut->width);
  constexpr int kCanvas = 30;
  constexpr int kGap = 150;
  GrayImage image = Pad(*cut, cut->width + 2 * kCanvas,
                        cut->height + kGap + read->height + 2 * kCanvas, kCanvas, kCanvas, 120);
  const int read_top = kCanvas + cut->height + kGap;
  for (int y = 0; y < read->height; ++y) {
    for (int x = 0; x < read->width; ++x) image.at(kCanvas + x, read_top + y) = read->at(x, y);
  }
  const Detection first = MakeDetection(kCanvas, read_top, kCanvas + read->width,
                                        read_top + read->height, Detection::ONE_D);
  const Detection second = MakeDetection(kCanvas + 0.3f * cut->width, kCanvas,
                                         kCanvas + cut->width, kCanvas + cut->height,
                                         Detection::ONE_D);
  const Outcome both = Scan(image, {first, second});
  ASSERT_EQ(both.barcodes.size(), 1u) << ::testing::PrintToString(both.events);
  EXPECT_EQ(both.barcodes[0].raw_value, "RF");
  EXPECT_THAT(both.events, Not(Contains("rescued_by:other_margins")));
  const Outcome alone = Scan(image, {second});
  ASSERT_EQ(alone.barcodes.size(), 1u) << ::testing::PrintToString(alone.events);
  EXPECT_EQ(alone.barcodes[0].raw_value, "4006381333931");
  EXPECT_THAT(alone.events, Contains("rescued_by:other_margins"));
}

// A PDF417 symbol with whole rows of its data columns inked over, as ink
// spreading over a print does: up to just below half its check codewords'
// worth of cells lost, the ladder reads it; beyond, the last attempts' wide
// crop does while two check codewords stay unused; past that, nothing is
// read rather than a guess.
TEST(RescueCropsTest, ReadsPdf417WithRowsInkedOverWithinItsCheckCodewords) {
  const std::string text = "INK SPREAD OVER WHOLE ROWS OF A PDF417 LABEL 0123456789 ABCDEFGHIJ";
  constexpr int kColumns = 4;
  // Level 3: 16 check codewords.
  auto encoded = ::pelindor::testing::EncodeZint(
      BARCODE_PDF417, text, {.module_size = 3, .quiet_zone_modules = 2, .option_1 = 3,
                             .option_2 = kColumns});
  ASSERT_TRUE(encoded.ok()) << encoded.status();
  ASSERT_GE(encoded->rows, 12);
  // Start pattern and left indicator, then the data columns.
  constexpr int kDataStart = 17 + 17;
  ASSERT_EQ(encoded->columns, kDataStart + 17 * kColumns + 17 + 18);
  struct Case {
    int inked_rows;  // of kColumns cells each
    const char* read_by;  // null: nothing read
  };
  const Case cases[] = {
      {1, "decoded_with_transform"},      // 4 cells lost
      {2, "decoded_with_transform"},      // 8: half the check codewords, read
                                          // by the reader's wider codewords
      {3, "rescued_by:wide_affine"},      // 12: two left unused and more
      {4, nullptr},                       // 16: none left to vouch
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.inked_rows);
    ::pelindor::testing::ModuleMatrix modules = *encoded;
    const int first_row = modules.rows / 2 - test.inked_rows / 2;
    for (int row = first_row; row < first_row + test.inked_rows; ++row) {
      for (int x = kDataStart; x < kDataStart + 17 * kColumns; ++x) {
        modules.dark[static_cast<size_t>(row) * modules.columns + x] = 1;
      }
    }
    const GrayImage symbol = ::pelindor::testing::RenderModules(
        modules, {.module_size = 3, .quiet_zone_modules = 2});
    const Scene scene = Place(symbol, 30, 30, 235, Detection::ONE_D);
    const Outcome outcome = Scan(scene.image, {scene.detection});
    if (test.read_by == nullptr) {
      EXPECT_THAT(outcome.barcodes, IsEmpty());
      continue;
    }
    if (!IsOnePdf417ReadBy(outcome, text, test.read_by)) continue;
  }
}

// A PDF417 of few columns and many rows is taller than wide: the crop that
// lays the detection's long edge horizontal turns its rows upright, and
// the reader chain reads the transposed view of tall crops only.
TEST(RescueCropsTest, ReadsPdf417TallerThanWideAcrossItsCrop) {
  struct Case {
    int columns;
    int length;
    Detection::BarcodeType detected_as;
    const char* read_by;
  };
  const Case cases[] = {
      {2, 120, Detection::ONE_D, "rescued_by:transposed_pdf417"},
      {3, 200, Detection::ONE_D, "rescued_by:transposed_pdf417"},
      // Wider than tall: the ladder reads it as before.
      {6, 60, Detection::ONE_D, "decoded_with_transform"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.columns << " columns, " << test.length
                                      << " characters");
    const std::string text = kLongText.substr(0, test.length);
    const ZintOptions zint{.module_size = 3, .quiet_zone_modules = 2, .option_2 = test.columns};
    const absl::StatusOr<GrayImage> printed = RenderPrintedPdf417(text, zint);
    ASSERT_TRUE(printed.ok()) << printed.status();
    const GrayImage symbol = ::pelindor::testing::AddNoise(
        ::pelindor::testing::BoxBlur(*printed, 1), 10, 7);
    const Scene scene = Place(symbol, 30, 30, 120, test.detected_as);
    const Outcome outcome = Scan(scene.image, {scene.detection});
    if (!IsOnePdf417ReadBy(outcome, text, test.read_by)) continue;
    ASSERT_EQ(outcome.barcodes[0].corner_point.size(), 4u);
    for (const pelindor::Point& corner : outcome.barcodes[0].corner_point) {
      EXPECT_GE(corner.x, 30 - 6);
      EXPECT_LE(corner.x, 30 + symbol.width + 6);
      EXPECT_GE(corner.y, 30 - 6);
      EXPECT_LE(corner.y, 30 + symbol.height + 6);
    }
  }
}

// The same tall symbols at about a pixel and a quarter a module, turned a
// little: cut at the image's scale, each crop's resampling blurs the
// narrowest elements into their neighbours and no crop reads; the crop
// magnified twice, interpolated, keeps each edge's place within its pixel.
TEST(RescueCropsTest, ReadsTallPdf417OfFineModulesFromAMagnifiedCrop) {
  struct Case {
    int columns;
    int length;
    float degrees;
    Detection::BarcodeType detected_as;
  };
  const Case cases[] = {
      {2, 120, 1, Detection::TWO_D},
      {2, 120, -1, Detection::ONE_D},
      {2, 100, 1.5f, Detection::ONE_D},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.columns << " columns, " << test.length
                                      << " characters, turned " << test.degrees << ", class "
                                      << test.detected_as);
    const std::string text = kLongText.substr(0, test.length);
    const ZintOptions zint{.module_size = 3, .quiet_zone_modules = 2, .option_2 = test.columns};
    const absl::StatusOr<GrayImage> printed = RenderPrintedPdf417(text, zint);
    ASSERT_TRUE(printed.ok()) << printed.status();
    const GrayImage symbol = ::pelindor::testing::AddNoise(
        ::pelindor::testing::Rotate(::pelindor::testing::Scale(*printed, 0.42f), test.degrees),
        6, 7);
    const Scene scene = Place(symbol, 30, 30, 120, test.detected_as);
    const Outcome outcome = Scan(scene.image, {scene.detection});
    if (!IsOnePdf417ReadBy(outcome, text, "rescued_by:transposed_pdf417_magnified")) continue;
  }
}

// A tall PDF417 of few columns at fine modules (about a pixel and a half,
// each pixel taking the module at its centre), turned a little on a light
// label over a mid-gray ground and taken for a linear symbol: the ladder's
// crops and the transposed read of the one that lays it across, each
// resampled, blur its narrow elements together. The upright square around
// the detection at the image's own scale reads it.
TEST(RescueCropsTest, ReadsAFinePdf417AtTheImagesScale) {
  struct Case {
    int columns;
    int length;
    float module_size;
    float degrees;
  };
  // Turned less, such symbols lay both their patterns across the
  // transposed view, and the magnified crop, an earlier attempt, reads them;
  // at 1.5-1.7 px most are now read by the transposed crop itself, whose
  // areas of fine modules the PDF417 reader rectifies again, magnified.
  const Case cases[] = {{3, 200, 1.8f, -6}};
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.columns << " columns at " << test.module_size
                                      << " px a module, turned " << test.degrees);
    const std::string text = kLongText.substr(0, test.length);
    const ZintOptions zint{.module_size = test.module_size, .quiet_zone_modules = 3,
                           .option_2 = test.columns};
    const absl::StatusOr<GrayImage> printed = RenderPrintedPdf417(text, zint);
    ASSERT_TRUE(printed.ok()) << printed.status();
    const GrayImage label = *printed;
    GrayImage image(label.width + 120, label.height + 120, 120);
    Stick(image, label, 60, 60, test.degrees);
    // A box around the turned label, as the detector draws it.
    const float slack = 0.5f * std::abs(std::sin(test.degrees * 3.14159265f / 180)) *
                        static_cast<float>(std::max(label.width, label.height));
    const Scene scene{image, MakeDetection(60 - slack, 60 - slack, 60 + label.width + slack,
                                           60 + label.height + slack, Detection::ONE_D)};
    const Outcome outcome = Scan(scene.image, {scene.detection});
    if (!IsOnePdf417ReadBy(outcome, text, "rescued_by:square_around_pdf417")) continue;
  }
}

// The detector misses the smallest symbols, rendered at one pixel a module
// and cut out tight: a small image from which nothing was read is read
// whole; a large one is not.
TEST(RescueCropsTest, SmallImagesWithoutReadableDetectionsAreReadWhole) {
  auto symbol = RenderZint(BARCODE_AZTEC, "TINY AZTEC 19",
                           ZintOptions{.module_size = 1, .quiet_zone_modules = 1});
  ASSERT_TRUE(symbol.ok()) << symbol.status();
  const Outcome outcome = Scan(*symbol, {});
  ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
  EXPECT_EQ(outcome.barcodes[0].format, AZTEC);
  EXPECT_EQ(outcome.barcodes[0].raw_value, "TINY AZTEC 19");
  EXPECT_THAT(outcome.events, Contains("rescued_by:whole_image"));
  for (const pelindor::Point& corner : outcome.barcodes[0].corner_point) {
    EXPECT_GE(corner.x, -1);
    EXPECT_LE(corner.x, symbol->width + 1);
  }

  const GrayImage large = Pad(*symbol, 600, 300, 290, 140);
  const Outcome skipped = Scan(large, {});
  EXPECT_THAT(skipped.barcodes, IsEmpty());
  EXPECT_THAT(skipped.scopes, Not(Contains("RecognizeWholeImage")));
}

// The rescues hand the recognizer crops of at least its minimum size, also
// for the smallest images and detections.
TEST(RescueCropsTest, TinyImagesAndDetectionsAreSafe) {
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{3, 5}, std::pair{12, 12},
                                      std::pair{2, 300}, std::pair{39, 39}}) {
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    const GrayImage image = ::pelindor::testing::AddNoise(GrayImage(width, height, 128), 80, 3);
    EXPECT_THAT(Scan(image, {}).barcodes, IsEmpty());
    for (const auto type : {Detection::ONE_D, Detection::TWO_D}) {
      const Outcome outcome =
          Scan(image, {MakeDetection(0, 0, static_cast<float>(std::min(width, 2)),
                                     static_cast<float>(std::min(height, 2)), type)});
      EXPECT_THAT(outcome.barcodes, IsEmpty());
    }
  }
}

// The budget of a scan's last attempts takes reads while they fit and,
// once one does not, closes for every read after it.
TEST(RescueCropsTest, LastAttemptsBudgetClosesAtTheFirstReadBeyondIt) {
  LastAttemptsBudget budget(1000);
  const int64_t limit = budget.limit();
  ASSERT_GT(limit, 1000);
  const struct {
    int64_t pixels;
    bool taken;
    int64_t taken_after;
  } kReads[] = {
      {0, true, 0},
      {limit - 10, true, limit - 10},
      {11, false, limit - 10},  // One pixel too many closes the budget...
      {1, false, limit - 10},   // ...and no read fits after it.
  };
  for (const auto& read : kReads) {
    SCOPED_TRACE(read.pixels);
    EXPECT_EQ(budget.Take(read.pixels), read.taken);
    EXPECT_EQ(budget.taken(), read.taken_after);
    EXPECT_EQ(budget.closed(), !read.taken);
  }
}

// Dark stripes 3 pixels wide every 7 pixels on a light `ground`: what the
// detector takes for linear symbols filling the image.
GrayImage Stripes(int width, int height, uint8_t ground) {
  GrayImage stripes(width, height, ground);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x % 7 < 3) stripes.at(x, y) = 40;
    }
  }
  return stripes;
}

// The value of the scan's event `name`, -1 when it logged none.
int64_t EventValue(const Outcome& outcome, const std::string& name) {
  int64_t value = -1;
  for (const std::string& event : outcome.events) {
    if (event.rfind(name + ":", 0) == 0) value = std::stoll(event.substr(name.size() + 1));
  }
  return value;
}

// The linear reads of a scan's last attempts add up over its attempts and
// detections, each crop counting once, an ITF text only within one
// detection and margin, and a Code 39 or Codabar text of magnified crops
// only from two cuts (not one cut under two detections of the symbol).
TEST(RescueCropsTest, AgreementTallyCountsTwoDifferentCrops) {
  const Detection first = MakeDetection(0, 0, 100, 20, Detection::ONE_D);
  const Detection second = MakeDetection(2, 1, 98, 19, Detection::ONE_D);
  const CropName wide{&first, AFFINE, 0.4f};
  const CropName wide_perspective{&first, PERSPECTIVE, 0.4f};
  const CropName magnified{&first, AFFINE, 0.4f, 3};
  const CropName moved{&first, AFFINE, 0.4f, 1, 0};
  const CropName tight{&first, AFFINE, 0.05f};
  const CropName other_detection{&second, AFFINE, 0.4f};
  const CropName magnified_other_detection{&second, AFFINE, 0.4f, 3};
  const CropName magnified_other_detection_perspective{&second, PERSPECTIVE, 0.4f, 3};
  // Each read has its own corners, as two crops' reads do.
  float row = 0;
  const auto read = [&row](int32_t format, const char* text) {
    Barcode barcode;
    barcode.format = format;
    barcode.raw_value = text;
    row += 10;
    barcode.corner_point = {{0, row}, {100, row}, {100, row + 1}, {0, row + 1}};
    return barcode;
  };
  struct Read {
    Barcode barcode;
    CropName crop;
  };
  const struct {
    const char* name;
    std::vector<Read> reads;
    // The reads after which the text counts, from the first.
    std::vector<bool> agreed;
  } kCases[] = {
      {"one crop read twice", {{read(EAN_13, "5901234123457"), wide},
                               {read(EAN_13, "5901234123457"), wide}}, {false, false}},
      {"two transforms", {{read(EAN_13, "5901234123457"), wide},
                          {read(EAN_13, "5901234123457"), wide_perspective}}, {false, true}},
      {"two magnifications", {{read(UPC_A, "036000291452"), wide},
                              {read(UPC_A, "036000291452"), magnified}}, {false, true}},
      {"a moved box", {{read(CODE_39, "LOT-42.A"), wide},
                       {read(CODE_39, "LOT-42.A"), moved}}, {false, true}},
      {"two detections", {{read(CODE_128, "RF-3051"), wide},
                          {read(CODE_128, "RF-3051"), other_detection}}, {false, true}},
      {"two texts", {{read(EAN_13, "5901234123457"), wide},
                     {read(EAN_13, "5901234123464"), tight}}, {false, false}},
      {"two formats", {{read(EAN_13, "0036000291452"), wide},
                       {read(UPC_A, "0036000291452"), tight}}, {false, false}},
      {"ITF at one margin", {{read(ITF, "06165793"), wide},
                             {read(ITF, "06165793"), wide_perspective}}, {false, true}},
      {"ITF at two margins", {{read(ITF, "06165793"), wide},
                              {read(ITF, "06165793"), tight}}, {false, false}},
      {"ITF under two detections", {{read(ITF, "06165793"), wide},
                                    {read(ITF, "06165793"), other_detection}}, {false, false}},
      {"Code 39, one cut at the image's scale under two detections",
       {{read(CODE_39, "STEEP39"), wide}, {read(CODE_39, "STEEP39"), other_detection}},
       {false, true}},
      {"Codabar, one magnified cut under two detections",
       {{read(CODABAR, "A40156B"), magnified},
        {read(CODABAR, "A40156B"), magnified_other_detection}},
       {false, false}},
      {"Code 39, two magnified cuts under two detections",
       {{read(CODE_39, "STEEP39"), magnified},
        {read(CODE_39, "STEEP39"), magnified_other_detection},
        {read(CODE_39, "STEEP39"), magnified_other_detection_perspective}},
       {false, false, true}},
      {"a third crop", {{read(EAN_13, "5901234123457"), wide},
                        {read(EAN_13, "5901234123457"), tight},
                        {read(EAN_13, "5901234123457"), other_detection}}, {false, true, true}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    AgreementTally tally;
    std::vector<Barcode> appended;
    for (size_t i = 0; i < test.reads.size(); ++i) {
      const size_t before = appended.size();
      EXPECT_EQ(tally.Agreed(test.reads[i].barcode, test.reads[i].crop, &appended),
                test.agreed[i]) << i;
      EXPECT_EQ(appended.size(), before + (test.agreed[i] ? 1 : 0)) << i;
    }
    // Every crop after the first two appends the first read again.
    for (const Barcode& barcode : appended) {
      EXPECT_EQ(barcode.raw_value, test.reads[0].barcode.raw_value);
      EXPECT_EQ(barcode.corner_point, test.reads[0].barcode.corner_point);
    }
  }
}

// Symbols the last attempts read with one crop of one attempt and one of
// another, or once under each of two detections of them (a base pass's and
// a finer pass's box): noisy, turned a little, blurred, on a dark or a
// light ground. No single attempt under one detection reads them twice.
TEST(RescueCropsTest, LinearReadsAgreeAcrossAttemptsAndDetections) {
  const struct {
    const char* name;
    int symbology;
    std::string text;
    int32_t format;
    float degrees;
    uint8_t fill;
    // Share of the symbol's width the first detection leaves out at its
    // start, and the second (when there is one) at its end.
    float cut;
    bool two_detections;
  } kCases[] = {
      {"EAN-13 cut at its start", BARCODE_EANX, "5901234123457", EAN_13, 3, 80, 0.1f, false},
      {"UPC-A on a dark ground", BARCODE_UPCA, "036000291452", UPC_A, 3, 80, 0, false},
      {"Code 39 under two detections", BARCODE_CODE39, "LOT-42.A", CODE_39, 0, 200, 0.2f, true},
      {"turned Code 39 under two detections", BARCODE_CODE39, "LOT-42.A", CODE_39, 3, 200, 0,
       true},
  };
  constexpr int kCanvas = 30;
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    auto symbol = RenderZint(test.symbology, test.text,
                             ZintOptions{.module_size = 2, .quiet_zone_modules = 3});
    ASSERT_TRUE(symbol.ok()) << symbol.status();
    GrayImage image = ::pelindor::testing::BoxBlur(*symbol, 1);
    if (test.degrees != 0) image = ::pelindor::testing::Rotate(image, test.degrees);
    image = ::pelindor::testing::AddNoise(
        Pad(image, image.width + 2 * kCanvas, image.height + 2 * kCanvas, kCanvas, kCanvas,
            test.fill),
        30, 7);
    const float w = static_cast<float>(image.width - 2 * kCanvas);
    const float h = static_cast<float>(image.height - 2 * kCanvas);
    std::vector<Detection> detections = {MakeDetection(kCanvas + test.cut * w, kCanvas + 0.1f * h,
                                                       kCanvas + w, kCanvas + 0.9f * h,
                                                       Detection::ONE_D)};
    if (test.two_detections) {
      detections.push_back(MakeDetection(kCanvas + 0.02f * w, kCanvas + 0.2f * h,
                                         kCanvas + (1 - test.cut) * w, kCanvas + 0.8f * h,
                                         Detection::ONE_D));
    }
    const Outcome outcome = Scan(image, detections);
    ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
    EXPECT_EQ(outcome.barcodes[0].format, test.format);
    EXPECT_EQ(outcome.barcodes[0].raw_value, test.text);
    EXPECT_THAT(outcome.events, Contains(::testing::StartsWith("rescued_by:")));
    EXPECT_THAT(outcome.events, Not(Contains(::testing::StartsWith("decoded_with_transform"))));
  }
}

// A ground of dense regular stripes that the detector takes for linear
// symbols filling the image reads crops of many times the image's size in
// every detection's last attempts; over many such detections they stop
// within the scan's budget, every detection visited, nothing read.
TEST(RescueCropsTest, LastAttemptsOfAScanStopWithinItsBudget) {
  constexpr int kWidth = 320;
  constexpr int kHeight = 240;
  constexpr int kDetections = 40;
  const GrayImage stripes = Stripes(kWidth, kHeight, 220);
  const std::vector<Detection> detections(
      kDetections, MakeDetection(0, 0, kWidth, kHeight, Detection::ONE_D));
  const Outcome outcome = Scan(stripes, detections);
  EXPECT_THAT(outcome.barcodes, IsEmpty());
  EXPECT_EQ(std::count(outcome.scopes.begin(), outcome.scopes.end(), "RecognizeAtOtherMargins"),
            kDetections);
  EXPECT_THAT(outcome.events, Contains("last_attempts_budget:spent"));
  const int64_t limit = LastAttemptsBudget(int64_t{kWidth} * kHeight).limit();
  const int64_t taken = EventValue(outcome, "last_attempts_pixels");
  EXPECT_GT(taken, limit / 2);
  EXPECT_LE(taken, limit);
}

// Stripes that the detector takes for one linear symbol filling a photo:
// the last attempts' crops at wide margins around it would hold several
// times the image's pixels. Each is cut within the bound of one crop, so
// that no read of them takes more than the bound and its light border.
TEST(RescueCropsTest, LastAttemptsCutEachCropWithinItsBound) {
  constexpr int kWidth = 1400;
  constexpr int kHeight = 1000;
  const GrayImage stripes = Stripes(kWidth, kHeight, 215);
  const Detection detection = MakeDetection(0, 0, kWidth, kHeight, Detection::ONE_D);
  // A light border adds at most a quarter of a crop's sides.
  const double largest_read = LastAttemptsBudget::kMaxCropPixels * 1.25 * 1.25;
  CropBarcodeOutput widest;
  ASSERT_TRUE(CropForRecognizer(stripes.view(), detection, AFFINE, 0.6f, RecognitionOptions(),
                                &widest));
  ASSERT_GT(static_cast<double>(widest.width) * widest.height, largest_read);

  const Outcome outcome = Scan(stripes, {detection});
  EXPECT_THAT(outcome.barcodes, IsEmpty());
  EXPECT_THAT(outcome.scopes, Contains("RecognizeAtOtherMargins"));
  const int64_t largest = EventValue(outcome, "last_attempts_largest_read");
  EXPECT_GT(largest, 0);
  EXPECT_LE(largest, largest_read);
  EXPECT_LE(EventValue(outcome, "last_attempts_pixels"),
            LastAttemptsBudget(int64_t{kWidth} * kHeight).limit());
}

// A two-dimensional symbol that no reader reads (its top-left quarter
// wiped) goes through the linear readers' crops too, and they read no text
// from its modules.
TEST(RescueCropsTest, UnreadTwoDimensionalSymbolsGiveNoLinearText) {
  const std::pair<int, const char*> symbols[] = {
      {BARCODE_QRCODE, "https://example.com/0123456789"},
      {BARCODE_DATAMATRIX, "LOT 4711 SN 000123456"},
      {BARCODE_AZTEC, "AZTEC 0123456789 ABCDEFGH"},
  };
  for (const auto& [symbology, text] : symbols) {
    SCOPED_TRACE(text);
    auto symbol = RenderZint(symbology, text, {.module_size = 3, .quiet_zone_modules = 2});
    ASSERT_TRUE(symbol.ok()) << symbol.status();
    for (int y = 0; y < symbol->height / 2; ++y) {
      for (int x = 0; x < symbol->width / 2; ++x) symbol->at(x, y) = 235;
    }
    const Scene scene = Place(*symbol, 30, 30, 235, Detection::TWO_D);
    const Outcome outcome = Scan(scene.image, {scene.detection});
    EXPECT_THAT(outcome.barcodes, IsEmpty()) << outcome.barcodes[0].raw_value;
    EXPECT_THAT(outcome.scopes, Contains("RecognizeAtOtherMargins"));
  }
}

// `modules` drawn into `image` through the quadrilateral `quad` (the
// images of the symbol's top-left, top-right, bottom-right and bottom-left
// corners), inside a light quiet zone of `quiet` modules, supersampled 4 x 4
// at a dark level of 30 and a light one of 225.
void DrawInPerspective(GrayImage& image, const ::pelindor::testing::ModuleMatrix& modules,
                       const std::array<pelindor::Point, 4>& quad, int quiet) {
  PerspectiveTransform to_modules;
  ASSERT_TRUE(PerspectiveTransform::QuadrilateralToQuadrilateral(
      quad[0].x, quad[0].y, quad[1].x, quad[1].y, quad[2].x, quad[2].y, quad[3].x, quad[3].y,
      0, 0, static_cast<float>(modules.columns), 0, static_cast<float>(modules.columns),
      static_cast<float>(modules.rows), 0, static_cast<float>(modules.rows), &to_modules));
  const auto& m = to_modules.m();
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      int inside = 0;
      int dark = 0;
      for (int s = 0; s < 16; ++s) {
        const float px = x + (s % 4 + 0.5f) / 4;
        const float py = y + (s / 4 + 0.5f) / 4;
        const float w = m[6] * px + m[7] * py + m[8];
        const float mx = (m[0] * px + m[1] * py + m[2]) / w;
        const float my = (m[3] * px + m[4] * py + m[5]) / w;
        if (mx < -quiet || my < -quiet || mx >= modules.columns + quiet ||
            my >= modules.rows + quiet) {
          continue;
        }
        ++inside;
        const int column = static_cast<int>(std::floor(mx));
        const int row = static_cast<int>(std::floor(my));
        if (column >= 0 && row >= 0 && column < modules.columns && row < modules.rows &&
            modules.Get(column, row)) {
          ++dark;
        }
      }
      if (inside == 0) continue;
      const float level = (dark * 30.0f + (inside - dark) * 225.0f) / inside;
      image.at(x, y) = static_cast<uint8_t>((level * inside + image.at(x, y) * (16 - inside)) / 16);
    }
  }
}

// A small QR Code seen so steeply that the detector took it for a linear
// symbol: its box is a band along the symbol's long diagonal, and the crops
// cut along it leave finders out. The upright square around the band reads
// it; the light-border and wide crops, cut along the band too, do not.
TEST(RescueCropsTest, ReadsASteepQrCodeTakenForALinearSymbol) {
  auto modules = ::pelindor::testing::EncodeZint(BARCODE_QRCODE, "STEEP QR 2026", {});
  ASSERT_TRUE(modules.ok()) << modules.status();
  GrayImage image(640, 480, 60);
  const std::array<pelindor::Point, 4> quad = {
      pelindor::Point{278, 160}, pelindor::Point{441, 114}, pelindor::Point{357, 257},
      pelindor::Point{202, 347}};
  DrawInPerspective(image, *modules, quad, 1);
  image = ::pelindor::testing::BoxBlur(image, 1);
  // The band from the bottom-left corner to the top-right one, a quarter
  // of its length wide.
  Detection band;
  const pelindor::Point from = quad[3];
  const pelindor::Point to = quad[1];
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  const float across = 0.125f;
  band.keypoints = {Point{from.x + dy * across, from.y - dx * across},
                    Point{to.x + dy * across, to.y - dx * across},
                    Point{to.x - dy * across, to.y + dx * across},
                    Point{from.x - dy * across, from.y + dx * across}};
  band.barcode_type = Detection::ONE_D;
  band.score = 0.7f;
  band.UpdateBoundingBox();
  const Outcome outcome = Scan(image, {band});
  ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
  EXPECT_EQ(outcome.barcodes[0].format, QR_CODE);
  EXPECT_EQ(outcome.barcodes[0].raw_value, "STEEP QR 2026");
  EXPECT_THAT(outcome.events, Contains("rescued_by:square_around"));
  // The corners lie on the symbol's, in image pixels.
  ASSERT_EQ(outcome.barcodes[0].corner_point.size(), 4u);
  for (const pelindor::Point& corner : outcome.barcodes[0].corner_point) {
    const float nearest = std::min({pelindor::Point::Distance(corner, quad[0]), pelindor::Point::Distance(corner, quad[1]),
                                    pelindor::Point::Distance(corner, quad[2]), pelindor::Point::Distance(corner, quad[3])});
    EXPECT_LT(nearest, 12) << corner.x << ", " << corner.y;
  }
}

TEST(RescueCropsTest, FindsNothingWhereThereIsNoSymbol) {
  GrayImage noise = ::pelindor::testing::AddNoise(GrayImage(200, 120, 128), 60, 7);
  for (const auto type : {Detection::ONE_D, Detection::TWO_D}) {
    const Outcome outcome = Scan(noise, {MakeDetection(40, 30, 160, 90, type)});
    EXPECT_THAT(outcome.barcodes, IsEmpty());
  }
}

// Each crop of a detection is cut once and handed out again as it was
// first made, also after a read of it; a crop that cannot be made stays
// unmade.
TEST(RescueCropsTest, DetectionCropsAreCutOnceAndReadWithoutChange) {
  auto symbol = RenderZint(BARCODE_QRCODE, "https://example.com/parts/7781",
                           {.module_size = 4, .quiet_zone_modules = 2});
  ASSERT_TRUE(symbol.ok()) << symbol.status();
  const Scene scene = Place(*symbol, 40, 25, 230, Detection::TWO_D);
  const Luminance luminance = scene.image.view();
  const RecognitionOptions options;
  DetectionCrops crops(luminance, scene.detection, options);
  const BarcodeRecognizer recognizer;
  const Context context;
  struct Request {
    TransformType type;
    float margin;
  };
  for (const Request& request : {Request{AFFINE, 0.2f}, Request{PERSPECTIVE, 0.2f},
                                 Request{AFFINE, 0.4f}, Request{PERSPECTIVE, 0.05f}}) {
    SCOPED_TRACE(::testing::Message() << GetTransformTypeString(request.type) << " at "
                                      << request.margin);
    DetectionCrops::Crop* made = crops.Get(request.type, request.margin);
    ASSERT_NE(made, nullptr);
    const CropBarcodeOutput* crop = &made->output;
    CropBarcodeOutput fresh;
    ASSERT_TRUE(CropForRecognizer(luminance, scene.detection, request.type, request.margin,
                                  options, &fresh));
    EXPECT_EQ(crop->pixels, fresh.pixels);
    EXPECT_EQ(crop->quad, fresh.quad);
    std::vector<Barcode> read;
    EXPECT_TRUE(ReadCrop(context, recognizer, *crop, options, QR_CODE, &read));
    EXPECT_EQ(crops.Get(request.type, request.margin), made);
    EXPECT_EQ(crop->pixels, fresh.pixels);
    EXPECT_EQ(crop->quad, fresh.quad);
  }
  // A detection whose crop would be under the recognizer's minimum size.
  const Detection small = MakeDetection(10, 10, 30, 30, Detection::TWO_D);
  CropBarcodeOutput unmade;
  ASSERT_FALSE(CropForRecognizer(luminance, small, AFFINE, 0.2f, options, &unmade));
  DetectionCrops none(luminance, small, options);
  EXPECT_EQ(none.Get(AFFINE, 0.2f), nullptr);
  EXPECT_EQ(none.Get(AFFINE, 0.2f), nullptr);
}

// Cut within their bound, the crops at the margins around a detection
// that fills a large image keep the same part of it; a repeat is not handed
// out, so that two margins cannot both read, and vouch for, one text. An
// image under the bound keeps its margins' own crops.
TEST(RescueCropsTest, DetectionCropsWithinTheBoundAreNotRepeated) {
  struct Case {
    int width;
    int height;
    bool repeated;
  };
  for (const Case& c : {Case{2400, 1800, true}, Case{600, 200, false}}) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    GrayImage image(c.width, c.height, 200);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) image.at(x, y) = static_cast<uint8_t>(x * 3 + y);
    }
    const Luminance luminance = image.view();
    const Detection filling = MakeDetection(0, 0, static_cast<float>(c.width),
                                            static_cast<float>(c.height), Detection::ONE_D);
    const RecognitionOptions options;
    DetectionCrops crops(luminance, filling, options);
    const DetectionCrops::Crop* ladder = crops.Get(AFFINE, 0.2f);
    ASSERT_NE(ladder, nullptr);
    EXPECT_LE(ladder->output.width * ladder->output.height, DetectionCrops::kMaxCropPixels);
    const DetectionCrops::Crop* wide = crops.Get(AFFINE, 0.4f);
    EXPECT_EQ(wide == nullptr, c.repeated);
    EXPECT_EQ(crops.Get(AFFINE, 0.4f), wide);
    EXPECT_EQ(crops.Get(AFFINE, 0.6f) == nullptr, c.repeated);
    EXPECT_EQ(crops.Get(AFFINE, 0.2f), ladder);
  }
}

// A detection that fills a large photo (a fence of stripes): each crop the
// ladder and the attempts after it cut is held with its binary images
// until the scan's last attempts, so it is cut within the bound, keeping
// the part that samples the image, and still maps back onto the
// detection's corners.
TEST(RescueCropsTest, DetectionCropsAreCutWithinTheBound) {
  struct Case {
    int width;
    int height;
    TransformType type;
    float margin;
  };
  const Case cases[] = {
      {1800, 1200, AFFINE, 0.2f},       // only the part inside the image
      {1800, 1200, PERSPECTIVE, 0.2f},  // as above
      {2600, 1800, AFFINE, 0.2f},       // the image's part, coarser
      {2600, 1800, PERSPECTIVE, 0.4f},  // as above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " "
                                      << GetTransformTypeString(c.type) << " at " << c.margin);
    const GrayImage stripes = Stripes(c.width, c.height, 215);
    const Luminance luminance = stripes.view();
    const Detection filling = MakeDetection(0, 0, static_cast<float>(c.width),
                                            static_cast<float>(c.height), Detection::ONE_D);
    const RecognitionOptions options;
    CropBarcodeOutput whole;
    ASSERT_TRUE(CropForRecognizer(luminance, filling, c.type, c.margin, options, &whole));
    ASSERT_GT(static_cast<double>(whole.width) * whole.height, DetectionCrops::kMaxCropPixels);

    DetectionCrops crops(luminance, filling, options);
    const DetectionCrops::Crop* made = crops.Get(c.type, c.margin);
    ASSERT_NE(made, nullptr);
    const CropBarcodeOutput& crop = made->output;
    EXPECT_LE(static_cast<double>(crop.width) * crop.height, DetectionCrops::kMaxCropPixels);
    EXPECT_LE(crop.width, whole.width);
    EXPECT_LE(crop.height, whole.height);
    std::vector<float> quad(crop.quad.begin(), crop.quad.end());
    ASSERT_TRUE(crop.crop_to_image.TransformPoints(&quad));
    for (size_t i = 0; i < 4; ++i) {
      // The keypoints start at the leftmost; the crop's quad at the top
      // left of its long edge, here the same corner.
      EXPECT_NEAR(quad[2 * i], filling.keypoints[i].x, 2);
      EXPECT_NEAR(quad[2 * i + 1], filling.keypoints[i].y, 2);
    }
  }
}

// The crops at margins other than the ladder's hold the code at its own
// size and way round, with each margin a share of its size, and map back
// onto it: a linear label of 240 x 200 pixels and a QR Code of 240 x 240,
// so that every margin falls on whole pixels and each crop pixel inside the
// code is a pixel of the rendered code.
TEST(RescueCropsTest, CropsAtOtherMarginsKeepTheCodeAsItIs) {
  struct Case {
    const char* name;
    int symbology;
    const char* text;
    ZintOptions zint;
    int width;
    int height;
    Detection::BarcodeType type;
    int32_t format;
  };
  const Case cases[] = {
      {"Code 128 label", BARCODE_CODE128, "RF-3051",
       {.module_size = 2, .quiet_zone_modules = 4, .bar_height_modules = 90}, 240, 200,
       Detection::ONE_D, CODE_128},
      {"QR Code", BARCODE_QRCODE, "https://example.com/parts/7781",
       {.module_size = 7, .quiet_zone_modules = 2}, 240, 240, Detection::TWO_D, QR_CODE},
  };
  constexpr int kCanvas = 200;
  const RecognitionOptions options;
  const BarcodeRecognizer recognizer;
  const Context context;
  for (const Case& test : cases) {
    auto rendered = RenderZint(test.symbology, test.text, test.zint);
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    ASSERT_LE(rendered->width, test.width);
    ASSERT_LE(rendered->height, test.height);
    const GrayImage code = Pad(*rendered, test.width, test.height,
                               (test.width - rendered->width) / 2,
                               (test.height - rendered->height) / 2, 235);
    const Scene scene = Place(code, kCanvas, kCanvas, 120, test.type);
    for (const float margin : {0.05f, 0.4f, 0.6f}) {
      SCOPED_TRACE(::testing::Message() << test.name << " at " << margin);
      CropBarcodeOutput crop;
      ASSERT_TRUE(CropForRecognizer(scene.image.view(), scene.detection, PERSPECTIVE, margin,
                                    options, &crop));
      const float left = margin * test.width;
      const float top = margin * (test.type == Detection::TWO_D ? test.width : test.height);
      const float right = left + test.width;
      const float bottom = top + test.height;
      EXPECT_THAT(crop.quad,
                  ::testing::Pointwise(::testing::FloatNear(0.01f),
                                       std::vector<float>{left, top, right, top, right, bottom,
                                                          left, bottom}));
      EXPECT_EQ(crop.width, static_cast<int>(std::lround(test.width + 2 * left)));
      int differing = 0;
      for (int y = 0; y < test.height; ++y) {
        for (int x = 0; x < test.width; ++x) {
          const int inside = crop.pixels[static_cast<size_t>(top + y) * crop.width +
                                         static_cast<size_t>(left + x)];
          if (std::abs(inside - code.at(x, y)) > 8) ++differing;
        }
      }
      EXPECT_EQ(differing, 0);
      std::vector<Barcode> read;
      ASSERT_TRUE(ReadCrop(context, recognizer, crop, options, test.format, &read));
      ASSERT_EQ(read.size(), 1u);
      EXPECT_EQ(read[0].raw_value, test.text);
      for (const pelindor::Point& corner : read[0].corner_point) {
        EXPECT_GE(corner.x, kCanvas - 2);
        EXPECT_LE(corner.x, kCanvas + test.width + 2);
        EXPECT_GE(corner.y, kCanvas - 2);
        EXPECT_LE(corner.y, kCanvas + test.height + 2);
      }
    }
  }
}

TEST(RescueCropsTest, LightBorderKeepsTheWayBackToTheImage) {
  CropBarcodeOutput crop;
  crop.width = 4;
  crop.height = 3;
  crop.pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 200};
  crop.crop_to_image.Initialize(2, 0, 100, 0, 2, 50, 0, 0, 1);
  crop.quad = {0, 0, 3, 0, 3, 2, 0, 2};
  const CropBarcodeOutput out = AddLightBorder(crop, 5);
  ASSERT_EQ(out.width, 14);
  ASSERT_EQ(out.height, 13);
  // The light level is taken from the crop's brightest pixels.
  EXPECT_EQ(out.pixels[0], 110);
  EXPECT_EQ(out.pixels[5 * 14 + 5], 10);
  EXPECT_EQ(out.pixels[7 * 14 + 8], 200);
  // Crop pixel (x, y) is bordered pixel (x + 5, y + 5), and both map to the
  // same image point.
  std::vector<float> points = {5, 5, 8, 7};
  ASSERT_TRUE(out.crop_to_image.TransformPoints(&points));
  EXPECT_THAT(points, ::testing::ElementsAre(100, 50, 106, 54));
  EXPECT_THAT(out.quad, ::testing::ElementsAre(5, 5, 8, 5, 8, 7, 5, 7));
}

// The light-border rescue's crop, sampled into its frame, is the magnified
// crop framed afterwards, byte for byte, with the same corners and map to
// the image: upright (magnified by repeating pixels, or interpolated where
// the image is not crisp), turned, of a linear box, and reaching past the
// image's edges (whose outside takes the light level).
TEST(RescueCropsTest, MagnifiedCropSampledIntoItsFrameIsTheFramedCrop) {
  GrayImage photo(120, 90);
  uint32_t state = 12345;
  for (uint8_t& pixel : photo.pixels) {
    state = state * 1664525u + 1013904223u;
    pixel = static_cast<uint8_t>(state >> 24);
  }
  GrayImage crisp(120, 90, 240);
  for (int y = 30; y < 60; ++y) {
    for (int x = 40; x < 80; x += 3) crisp.at(x, y) = 20;
  }
  Detection turned = MakeDetection(0, 0, 0, 0, Detection::TWO_D);
  turned.keypoints = {Point{40, 20}, Point{80, 32}, Point{70, 66}, Point{30, 54}};
  turned.UpdateBoundingBox();
  const Detection cases[] = {
      MakeDetection(40, 30, 80, 60, Detection::TWO_D),
      turned,
      MakeDetection(20, 40, 100, 52, Detection::ONE_D),
      MakeDetection(-10, 70, 30, 100, Detection::TWO_D),
  };
  for (const GrayImage* image : {&photo, &crisp}) {
    for (const Detection& detection : cases) {
      for (const float scale : {1.0f, 2.0f, 3.0f}) {
        CropBarcodeOutput crop;
        CropBarcodeOutput framed;
        const bool made = MagnifiedCrop(image->view(), detection, 0.3f, scale, &crop);
        ASSERT_EQ(MagnifiedCropInLightBorder(image->view(), detection, 0.3f, scale, &framed),
                  made);
        if (!made) continue;
        const CropBarcodeOutput want =
            AddLightBorder(crop, LightBorderWidth(crop.width, crop.height));
        ASSERT_EQ(framed.width, want.width);
        ASSERT_EQ(framed.height, want.height);
        EXPECT_TRUE(std::equal(framed.pixels.begin(), framed.pixels.end(), want.pixels.begin(),
                               want.pixels.end()))
            << "box " << detection.keypoints[0].x << "," << detection.keypoints[0].y
            << " scale " << scale;
        EXPECT_EQ(framed.quad, want.quad);
        EXPECT_EQ(framed.crop_to_image.m(), want.crop_to_image.m());
      }
    }
  }
}

// Upright and crisp, a crop magnified a whole number of times repeats each
// image pixel in a block of pixels: every crop pixel is the image pixel
// nearest its point on the image, and a crop row whose points lie above
// or below the image holds the light level, also where rows repeat.
TEST(RescueCropsTest, UprightCrispCropRepeatsEachImagePixel) {
  // Two levels, in a pattern that makes neighbouring rows differ.
  GrayImage crisp(60, 40, 230);
  for (int y = 0; y < crisp.height; ++y) {
    for (int x = 0; x < crisp.width; ++x) {
      if (((x / 3) ^ (y * 7 / 5)) & 1) crisp.at(x, y) = 25;
    }
  }
  const Detection cases[] = {
      MakeDetection(10, 12, 50, 28, Detection::TWO_D),  // the margins on the image
      MakeDetection(10, -8, 50, 18, Detection::TWO_D),  // past the top
      MakeDetection(5, 22, 55, 46, Detection::TWO_D),   // past the bottom
  };
  for (const Detection& detection : cases) {
    for (const float scale : {2.0f, 3.0f}) {
      SCOPED_TRACE(::testing::Message() << "box top " << detection.keypoints[0].y << " scale "
                                        << scale);
      CropBarcodeOutput crop;
      ASSERT_TRUE(MagnifiedCrop(crisp.view(), detection, 0.3f, scale, &crop));
      const auto& m = crop.crop_to_image.m();
      int off_image_rows = 0;
      for (int y = 0; y < crop.height; ++y) {
        bool row_off = false;
        for (int x = 0; x < crop.width; ++x) {
          const float fx = static_cast<float>(x);
          const float fy = static_cast<float>(y);
          const float ix = m[0] * fx + m[1] * fy + m[2];
          const float iy = m[3] * fx + m[4] * fy + m[5];
          const uint8_t got = crop.pixels[static_cast<size_t>(y) * crop.width + x];
          if (iy < -0.5f || iy > static_cast<float>(crisp.height) - 0.5f) {
            row_off = true;
            ASSERT_EQ(got, 230) << x << "," << y;
            continue;
          }
          if (ix < -0.5f || ix > static_cast<float>(crisp.width) - 0.5f) continue;
          const int sx = static_cast<int>(
              std::clamp(ix, 0.0f, static_cast<float>(crisp.width - 1)) + 0.5f);
          const int sy = static_cast<int>(
              std::clamp(iy, 0.0f, static_cast<float>(crisp.height - 1)) + 0.5f);
          ASSERT_EQ(got, crisp.at(sx, sy)) << x << "," << y;
        }
        off_image_rows += row_off;
      }
      EXPECT_EQ(off_image_rows > 0, detection.keypoints[0].y < 0 || detection.keypoints[2].y > 40)
          << off_image_rows;
    }
  }
}

// `symbol` seen tilted away: drawn into `quad` (top-left, top-right,
// bottom-right, bottom-left) on a canvas of `fill`, nearest pixel.
GrayImage Keystone(const GrayImage& symbol, const float (&quad)[4][2], int width, int height,
                   uint8_t fill) {
  PerspectiveTransform to_symbol;
  const float w = static_cast<float>(symbol.width);
  const float h = static_cast<float>(symbol.height);
  PerspectiveTransform::QuadrilateralToQuadrilateral(
      quad[0][0], quad[0][1], quad[1][0], quad[1][1], quad[2][0], quad[2][1], quad[3][0],
      quad[3][1], 0, 0, w, 0, w, h, 0, h, &to_symbol);
  GrayImage image(width, height, fill);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::vector<float> p = {x + 0.5f, y + 0.5f};
      to_symbol.TransformPoints(&p);
      const int u = static_cast<int>(std::floor(p[0]));
      const int v = static_cast<int>(std::floor(p[1]));
      if (u >= 0 && v >= 0 && u < symbol.width && v < symbol.height) {
        image.at(x, y) = symbol.at(u, v);
      }
    }
  }
  return image;
}

// A light-on-dark rectangular Data Matrix (a marked part) tilted away, its
// far edge two fifths of its near one: the inverted affine crop keeps the
// perspective and reads nothing; the inverted perspective crop does.
TEST(RescueCropsTest, ReadsLightOnDarkDataMatrixTiltedAway) {
  const std::string text = "SN 20261214-07";
  auto symbol = RenderZint(BARCODE_DATAMATRIX, text,
                           {.module_size = 6, .quiet_zone_modules = 2, .option_2 = 28});
  ASSERT_TRUE(symbol.ok()) << symbol.status();
  const float w = static_cast<float>(symbol->width);
  const float h = static_cast<float>(symbol->height);
  const float x0 = 40, y0 = 40;
  const float quad[4][2] = {{x0 + w * 0.3f, y0}, {x0 + w * 0.7f, y0}, {x0 + w, y0 + h * 0.8f},
                            {x0, y0 + h * 0.8f}};
  const GrayImage image =
      ::pelindor::testing::BoxBlur(Keystone(Invert(*symbol), quad, static_cast<int>(w) + 80,
                                            static_cast<int>(h) + 80, 20),
                                   1);
  Detection detection;
  for (int i = 0; i < 4; ++i) detection.keypoints[i] = Point{quad[i][0], quad[i][1]};
  detection.barcode_type = Detection::TWO_D;
  detection.score = 0.9f;
  detection.UpdateBoundingBox();
  const Outcome outcome = Scan(image, {detection});
  ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
  EXPECT_EQ(outcome.barcodes[0].format, DATA_MATRIX);
  EXPECT_EQ(outcome.barcodes[0].raw_value, text);
  EXPECT_THAT(outcome.events, Contains("rescued_by:inverted"));
}

// A small image of a symbol at a pixel or two a module under strong noise,
// that no detection covers: few modules keep the dark or light level, the
// binarizers' local thresholds lose those between them, and the whole image
// reads only once thresholded halfway between its middle's two levels. Noise
// alone reads nothing.
TEST(RescueCropsTest, NoisySmallImagesAreReadWholeAtTheMidwayThreshold) {
  struct Case {
    const char* name;
    int symbology;
    int32_t format;
    float module_size;
    float noise;
  };
  const Case cases[] = {
      {"Data Matrix at a pixel and a half a module", BARCODE_DATAMATRIX, DATA_MATRIX, 1.5f, 45},
      {"Data Matrix at two pixels a module, noisier", BARCODE_DATAMATRIX, DATA_MATRIX, 2, 75},
      {"QR Code at a pixel and a half a module", BARCODE_QRCODE, QR_CODE, 1.5f, 45},
  };
  const std::string text = "Lot 7781 / 2026-12";
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const ZintOptions zint{.module_size = test.module_size, .quiet_zone_modules = 2};
    auto modules = EncodeZint(test.symbology, text, zint);
    ASSERT_TRUE(modules.ok()) << modules.status();
    GrayImage image = ::pelindor::testing::AddNoise(RenderModules(*modules, zint), test.noise, 7);
    image = Pad(image, image.width + 16, image.height + 16, 8, 8, 255);
    const Outcome outcome = Scan(image, {});
    ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
    EXPECT_EQ(outcome.barcodes[0].format, test.format);
    EXPECT_EQ(outcome.barcodes[0].raw_value, text);
    EXPECT_THAT(outcome.events, Contains("rescued_by:whole_image_midway"));
    for (const pelindor::Point& corner : outcome.barcodes[0].corner_point) {
      EXPECT_GE(corner.x, -1);
      EXPECT_LE(corner.x, image.width + 1);
      EXPECT_GE(corner.y, -1);
      EXPECT_LE(corner.y, image.height + 1);
    }
  }
  const GrayImage noise = ::pelindor::testing::AddNoise(GrayImage(80, 80, 128), 75, 7);
  const Outcome nothing = Scan(noise, {});
  EXPECT_THAT(nothing.barcodes, IsEmpty());
  EXPECT_THAT(nothing.scopes, Contains("RecognizeWholeImageAtMidwayThreshold"));
}

// A two-dimensional symbol at about a pixel a module in a frame (seen from
// afar, turned a little, each pixel the mean of the modules it covers), its
// detection found: no magnification that repeats the pixels or blends them
// linearly reads it; the crop magnified by cubic convolution does. A Data
// Matrix symbol of 1.25 pixels a module is read before that, from the
// module levels of the ladder's crop, where its modules (each pixel the
// mean of those it covers) run into one another as blurred ones do.
TEST(RescueCropsTest, ReadsSymbolsOfAboutAPixelAModuleMagnifiedByCubicConvolution) {
  struct Case {
    const char* name;
    int symbology;
    int32_t format;
    float module_size;
    const char* read_by;
  };
  const Case cases[] = {
      {"QR Code at 1.3 pixels a module", BARCODE_QRCODE, QR_CODE, 1.3f,
       "rescued_by:cubic_magnified"},
      {"QR Code at 1.4 pixels a module", BARCODE_QRCODE, QR_CODE, 1.4f,
       "rescued_by:cubic_magnified"},
      {"Aztec at 1.6 pixels a module", BARCODE_AZTEC, AZTEC, 1.6f,
       "rescued_by:aztec_module_levels"},
      {"Data Matrix at 1.15 pixels a module", BARCODE_DATAMATRIX, DATA_MATRIX, 1.15f,
       "rescued_by:cubic_magnified"},
      {"Data Matrix at 1.25 pixels a module", BARCODE_DATAMATRIX, DATA_MATRIX, 1.25f,
       "rescued_by:module_levels"},
  };
  const std::string text = "https://example.com/far/away?lot=7781&bin=26";
  // Drawn at five pixels a module; a box a module wide averages what each
  // pixel of the shrunk symbol covers.
  constexpr int kDrawn = 5;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const ZintOptions zint{.module_size = kDrawn, .quiet_zone_modules = 2};
    auto drawn = RenderZint(test.symbology, text, zint);
    ASSERT_TRUE(drawn.ok()) << drawn.status();
    const GrayImage symbol = ::pelindor::testing::Scale(
        ::pelindor::testing::BoxBlur(::pelindor::testing::Rotate(*drawn, 3, zint.light),
                                     kDrawn / 2),
        test.module_size / kDrawn);
    // In a frame larger than the images that are read whole.
    const int x = 231;
    const int y = 177;
    const GrayImage image = ::pelindor::testing::AddNoise(
        Pad(symbol, 480 + symbol.width, 360 + symbol.height, x, y, 120), 3, 11);
    const float m = 2 * test.module_size;
    const Outcome outcome = Scan(
        image, {MakeDetection(x + m, y + m, x + symbol.width - m, y + symbol.height - m,
                              Detection::TWO_D)});
    if (outcome.barcodes.size() != 1u) {
      ADD_FAILURE() << outcome.barcodes.size() << " results, "
                    << ::testing::PrintToString(outcome.events);
      continue;
    }
    EXPECT_EQ(outcome.barcodes[0].format, test.format);
    EXPECT_EQ(outcome.barcodes[0].raw_value, text);
    EXPECT_THAT(outcome.events, Contains(test.read_by));
  }
}

// A Data Matrix symbol blurred over about six tenths of a module (out of
// focus, or shaken), its detection found: its modules run into one another
// on every binary image, so neither the ladder nor the other rescues read
// it; its modules' gray levels, each its own share and its neighbours',
// read it. A QR Code symbol blurred over three quarters of a module reads
// from its levels too, as a QR Code, never taken for a Data Matrix symbol.
TEST(RescueCropsTest, ReadsBlurredDataMatrixFromItsModuleLevels) {
  struct Case {
    int symbology;
    int size;  // libzint's size number
    int blur;  // radius of each of three box blurs, at 6 pixels a module
    int32_t format;
    const char* read_by;
  };
  const Case cases[] = {
      {BARCODE_DATAMATRIX, 4, 3, DATA_MATRIX, "rescued_by:module_levels"},   // 16x16
      {BARCODE_DATAMATRIX, 8, 3, DATA_MATRIX, "rescued_by:module_levels"},   // 24x24
      {BARCODE_DATAMATRIX, 26, 3, DATA_MATRIX, "rescued_by:module_levels"},  // 8x32
      {BARCODE_QRCODE, 2, 4, QR_CODE, "rescued_by:qr_module_levels"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << "symbology " << test.symbology << " size "
                                      << test.size);
    const std::string text = std::to_string(4711000 + test.size);
    ZintOptions zint{.module_size = 6, .quiet_zone_modules = 2};
    zint.option_2 = test.size;
    auto drawn = RenderZint(test.symbology, text, zint);
    ASSERT_TRUE(drawn.ok()) << drawn.status();
    GrayImage symbol = *drawn;
    for (int pass = 0; pass < 3; ++pass) symbol = ::pelindor::testing::BoxBlur(symbol, test.blur);
    const int x = 150;
    const int y = 110;
    const GrayImage image = ::pelindor::testing::AddNoise(
        Pad(symbol, 300 + symbol.width, 220 + symbol.height, x, y, 120), 3, 5);
    const float m = 2 * zint.module_size;
    const Outcome outcome = Scan(
        image, {MakeDetection(x + m, y + m, x + symbol.width - m, y + symbol.height - m,
                              Detection::TWO_D)});
    ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
    EXPECT_EQ(outcome.barcodes[0].format, test.format);
    EXPECT_EQ(outcome.barcodes[0].raw_value, text);
    EXPECT_THAT(outcome.events, Contains(test.read_by));
  }
}

// A small Data Matrix symbol of two pixels a module, blurred, read from its
// modules' levels on one box and not on another a pixel or so off: the
// sampling of its modules shifts with the box. Its nearby boxes are read
// from their levels too.
TEST(RescueCropsTest, ReadsSmallBlurredDataMatrixFromTheLevelsOfNearbyBoxes) {
  const std::string text = "4711003";
  ZintOptions zint{.module_size = 2, .quiet_zone_modules = 2};
  zint.option_2 = 3;  // 14x14
  auto drawn = RenderZint(BARCODE_DATAMATRIX, text, zint);
  ASSERT_TRUE(drawn.ok()) << drawn.status();
  GrayImage symbol = *drawn;
  for (int pass = 0; pass < 3; ++pass) symbol = ::pelindor::testing::BoxBlur(symbol, 1);
  const int x = 30;
  const int y = 25;
  const GrayImage image = ::pelindor::testing::AddNoise(
      Pad(symbol, 60 + symbol.width, 50 + symbol.height, x, y, 120), 3, 5);
  const float m = 2 * zint.module_size;
  // The detected box's shift from the symbol's outline, in pixels.
  const Point kShifts[] = {{0, 0}, {-1.5f, -1.5f}, {0, 1.5f}, {1.5f, 1.5f}};
  for (const Point& shift : kShifts) {
    SCOPED_TRACE(::testing::Message() << "box shifted " << shift.x << ", " << shift.y);
    const Outcome outcome =
        Scan(image, {MakeDetection(x + m + shift.x, y + m + shift.y,
                                   x + symbol.width - m + shift.x,
                                   y + symbol.height - m + shift.y, Detection::TWO_D)});
    ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
    EXPECT_EQ(outcome.barcodes[0].format, DATA_MATRIX);
    EXPECT_EQ(outcome.barcodes[0].raw_value, text);
    EXPECT_THAT(outcome.events, Contains("rescued_by:module_levels"));
    EXPECT_THAT(outcome.events, Contains("rescued_by:nearby_box"));
  }
}

}  // namespace
}  // namespace pelindor::deep_learning
