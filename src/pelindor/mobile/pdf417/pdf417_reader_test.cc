#include "pelindor/mobile/pdf417/pdf417_reader.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/mobile/common/matrix2.h"
#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/common/perspective_warp.h"
#include "pelindor/mobile/image/local_block_binarizer.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor {
namespace {

using ::pelindor::testing::GrayImage;
using ::pelindor::testing::ZintOptions;

constexpr int kQuietZone = 10;

struct Rendered {
  GrayImage gray;
  int columns = 0;  // modules across
  int rows = 0;     // symbol rows
};

// Renders with rows three modules tall, as printed symbols have them.
Rendered Render(const std::string& data, float module_size = 3,
                int data_columns = 0, int level = -1,
                int symbology = BARCODE_PDF417) {
  ZintOptions options;
  options.module_size = module_size;
  options.quiet_zone_modules = kQuietZone;
  options.option_1 = level;
  options.option_2 = data_columns;
  auto modules = ::pelindor::testing::EncodeZint(symbology, data, options);
  EXPECT_TRUE(modules.ok()) << modules.status();
  if (!modules.ok()) return {};
  for (float& height : modules->row_heights) height = 3;
  return {::pelindor::testing::RenderModules(*modules, options),
          modules->columns, modules->rows};
}

// Mirrors top to bottom.
GrayImage FlipVertically(const GrayImage& image) {
  GrayImage out(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      out.at(x, image.height - 1 - y) = image.at(x, y);
    }
  }
  return out;
}

// Moves the image corners by the given offsets (top-left, top-right,
// bottom-right, bottom-left; x and y in pixels) on a canvas with `margin`
// pixels around.
GrayImage Warp(const GrayImage& image, const float offsets[8], int margin) {
  GrayImage out(image.width + 2 * margin, image.height + 2 * margin, 235);
  const float w = static_cast<float>(image.width);
  const float h = static_cast<float>(image.height);
  const float m = static_cast<float>(margin);
  PerspectiveTransform canvas_to_image;
  EXPECT_TRUE(PerspectiveTransform::QuadrilateralToQuadrilateral(
      m + offsets[0], m + offsets[1], m + w + offsets[2], m + offsets[3],
      m + w + offsets[4], m + h + offsets[5], m + offsets[6],
      m + h + offsets[7], 0, 0, w, 0, w, h, 0, h, &canvas_to_image));
  std::vector<uint8_t> pixels = image.pixels;
  const Matrix2<uint8_t> source(image.width, image.height, pixels.data());
  Matrix2<uint8_t> target(out.width, out.height, out.pixels.data());
  WarpPerspective(source, canvas_to_image, &target);
  // Outside the source the warp leaves black; make it paper.
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      std::vector<float> p = {static_cast<float>(x), static_cast<float>(y)};
      canvas_to_image.TransformPoints(&p);
      if (p[0] < 0 || p[1] < 0 || p[0] > w - 1 || p[1] > h - 1) {
        out.at(x, y) = 235;
      }
    }
  }
  return out;
}

// Wraps the image around a cylinder seen face on from afar: the image's
// width becomes an arc of `arc` radians, its middle facing the viewer, so
// its ends are foreshortened by the cosine of their angle.
GrayImage BendAroundCylinder(const GrayImage& image, float arc) {
  const float half = static_cast<float>(image.width) / 2;
  const float radius = half / (arc / 2);
  const int width = static_cast<int>(2 * radius * std::sin(arc / 2));
  GrayImage out(width, image.height);
  for (int x = 0; x < width; ++x) {
    const float across =
        std::clamp((x + 0.5f - width / 2.0f) / radius, -1.0f, 1.0f);
    const float u = radius * std::asin(across) + half - 0.5f;
    const int left = std::clamp(static_cast<int>(std::floor(u)), 0,
                                image.width - 1);
    const int right = std::min(left + 1, image.width - 1);
    const float t = std::clamp(u - static_cast<float>(left), 0.0f, 1.0f);
    for (int y = 0; y < image.height; ++y) {
      out.at(x, y) = static_cast<uint8_t>(
          image.at(left, y) * (1 - t) + image.at(right, y) * t + 0.5f);
    }
  }
  return out;
}

std::vector<Candidate> Read(const GrayImage& gray, bool rotated_view,
                            bool refine, bool mend_strokes = false) {
  BwImage bw = LocalBlockBinarizer::Binarize(gray.view());
  if (rotated_view) {
    bw.BuildRotatedRleImage(true);
    bw.set_rotated(true);
  } else {
    bw.BuildRleImage();
  }
  Candidates candidates;
  Pdf417Reader::Decode(bw, gray.view(), refine, refine, nullptr, &candidates,
                       pdf417::Erasures::kBelowHalf, mend_strokes);
  return candidates.candidates;
}

// Expects the one symbol of `gray` read as `text`, with and without refined
// patterns.
void ExpectReadInBothModes(const GrayImage& gray, bool rotated_view,
                           const std::string& text) {
  for (bool refine : {false, true}) {
    SCOPED_TRACE(::testing::Message() << "refine " << refine);
    const auto found = Read(gray, rotated_view, refine);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, text);
  }
}

std::string TestText(int length) {
  std::string text;
  const std::string words = "PDF417 mixed Text, 0123456789 & lower-case; ";
  while (static_cast<int>(text.size()) < length) text += words;
  text.resize(length);
  return text;
}

TEST(Pdf417ReaderTest, ReadsSizesAndLevelsWithCorners) {
  struct Case {
    int data_columns;
    int level;
    int length;
    float module_size;
  };
  const Case cases[] = {
      {1, 0, 4, 3},  {2, 1, 20, 3},  {3, 2, 60, 2},   {5, 3, 120, 2},
      {8, 4, 200, 2}, {12, 5, 300, 2}, {20, 2, 500, 2}, {4, 6, 40, 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << "columns " << test.data_columns
                                      << " level " << test.level << " length "
                                      << test.length);
    const std::string text = TestText(test.length);
    const Rendered symbol =
        Render(text, test.module_size, test.data_columns, test.level);
    for (bool refine : {false, true}) {
      const auto found = Read(symbol.gray, false, refine);
      ASSERT_EQ(found.size(), 1u) << "refine " << refine;
      EXPECT_EQ(found[0].text, text);
      EXPECT_EQ(found[0].raw_bytes, text);
      EXPECT_EQ(found[0].format, PDF417);
      // Outer corners: top-left, bottom-left, top-right, bottom-right.
      const float q = kQuietZone * test.module_size;
      const float right = q + symbol.columns * test.module_size;
      const float bottom = q + symbol.rows * 3 * test.module_size;
      const Point expected[4] = {{q, q}, {q, bottom}, {right, q},
                                 {right, bottom}};
      ASSERT_EQ(found[0].points.size(), 4u);
      for (int i = 0; i < 4; ++i) {
        EXPECT_LT(Point::Distance(found[0].points[i], expected[i]),
                  2 * test.module_size + 2)
            << "corner " << i;
      }
    }
  }
}

TEST(Pdf417ReaderTest, ReadsTurnedMirroredAndWarpedSymbols) {
  const std::string text = TestText(90);
  const GrayImage upright = Render(text, 3, 4, 2).gray;
  const float warp[8] = {12, 0, -10, 16, 0, -8, 14, 6};
  // Turned a little, the patterns' inner edges lie a pixel or two apart at
  // the rectified symbol's top and bottom, where a flipped symbol's rows
  // are followed from.
  const GrayImage turned_blurred =
      ::pelindor::testing::BoxBlur(::pelindor::testing::Rotate(upright, 2), 1);
  struct Case {
    const char* name;
    GrayImage gray;
    bool rotated_view;
  };
  const Case cases[] = {
      {"rotated 90, rotated view", ::pelindor::testing::Rotate90(upright),
       true},
      {"upside down", ::pelindor::testing::Rotate(upright, 180), false},
      {"flipped", FlipVertically(upright), false},
      {"mirrored", FlipVertically(::pelindor::testing::Rotate(upright, 180)),
       false},
      {"perspective", Warp(upright, warp, 30), false},
      {"rotated 90 and flipped, rotated view",
       ::pelindor::testing::Rotate90(FlipVertically(upright)), true},
      {"slightly turned", ::pelindor::testing::Rotate(upright, 4), false},
      {"slightly turned and flipped",
       FlipVertically(::pelindor::testing::Rotate(upright, 4)), false},
      {"slightly turned, blurred and flipped", FlipVertically(turned_blurred),
       false},
      {"slightly turned, blurred and mirrored",
       FlipVertically(::pelindor::testing::Rotate(turned_blurred, 180)), false},
      {"blurred and noisy",
       ::pelindor::testing::AddNoise(::pelindor::testing::BoxBlur(upright, 1),
                                     14, 3),
       false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ExpectReadInBothModes(test.gray, test.rotated_view, text);
  }
}

// At under two pixels a module the runs of the first rectification
// misspell codewords; the areas are rectified again, magnified, when
// nothing was read. Symbols drawn at three pixels a module are scaled down
// as a camera's resampling does, some turned, some with sensor noise.
TEST(Pdf417ReaderTest, ReadsFineModulesFromAMagnifiedRectification) {
  struct Case {
    int data_columns;
    int length;
    float module_size;
    float degrees;
    bool noisy;
  };
  const Case cases[] = {
      {3, 60, 1.4f, 2, false},
      {5, 150, 1.6f, 0, false},
      {5, 60, 1.4f, 4, true},
      {8, 60, 1.3f, 0, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "columns " << test.data_columns << " length " << test.length
                 << " module " << test.module_size << " turned " << test.degrees
                 << " noisy " << test.noisy);
    const std::string text = TestText(test.length);
    GrayImage gray = ::pelindor::testing::Scale(
        Render(text, 3, test.data_columns, 2).gray, test.module_size / 3);
    if (test.degrees != 0) gray = ::pelindor::testing::Rotate(gray, test.degrees);
    if (test.noisy) gray = ::pelindor::testing::AddNoise(gray, 4, 7);
    ExpectReadInBothModes(gray, false, text);
  }
}

// On a label bent around a cylinder the patterns, at the ends, are
// foreshortened and the codewords of the middle are seen face on, wider
// than the patterns measure a codeword; where nothing was read the areas
// are read again with codewords let grow wider than the patterns.
TEST(Pdf417ReaderTest, ReadsLabelsBentAroundACylinder) {
  struct Case {
    int data_columns;
    int level;
    float arc;  // radians across the label's quiet zones
  };
  const Case cases[] = {
      {2, 2, 1.6f},
      {4, 2, 1.4f},
      {6, 3, 1.6f},
      {3, 1, 2.0f},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << "columns " << test.data_columns
                                      << " arc " << test.arc);
    const std::string text = TestText(12 * test.data_columns);
    const GrayImage gray = ::pelindor::testing::AddNoise(
        ::pelindor::testing::BoxBlur(
            BendAroundCylinder(
                Render(text, 3, test.data_columns, test.level).gray, test.arc),
            1),
        3, 5);
    ExpectReadInBothModes(gray, false, text);
  }
}

// Seen steeply, a symbol's top and left sides meet far from a right angle,
// and the detector does not pair its start and stop strokes into an area;
// where nothing was read those pairs are read too. The corners move as a
// camera close to the label and off to one side moves them.
TEST(Pdf417ReaderTest, ReadsSymbolsSeenSteeply) {
  struct Case {
    const char* name;
    float offsets[8];  // top-left, top-right, bottom-right, bottom-left
  };
  const Case cases[] = {
      {"top-left corner in", {60, 0, 0, 0, 0, 0, 0, 0}},
      {"top-left corner far in", {120, 0, 0, 0, 0, 0, 0, 0}},
      {"top-left corner out", {-60, 0, 0, 0, 0, 0, 0, 0}},
      {"bottom-left corner in", {0, 0, 0, 0, 0, 0, 90, 0}},
      {"slanting, the far side small", {90, 0, -20, 20, -20, -20, 0, 0}},
  };
  const std::string text = TestText(90);
  const GrayImage upright = Render(text, 3, 4, 2).gray;
  for (const Case& test : cases) {
    const GrayImage gray = ::pelindor::testing::AddNoise(
        ::pelindor::testing::BoxBlur(Warp(upright, test.offsets, 40), 1), 3,
        9);
    SCOPED_TRACE(test.name);
    ExpectReadInBothModes(gray, false, text);
  }
}

// The rectangle [x0, x1) x [y0, y1) of `image` painted `level`.
GrayImage Paint(GrayImage image, int x0, int y0, int x1, int y1, uint8_t level) {
  for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x) image.at(x, y) = level;
  }
  return image;
}

// A pattern's stroke may follow it badly: lost over a band of rows (a
// smudge, glare or a dim patch on a low-contrast print) it breaks in two,
// and where a dark ground meets the symbol's end its bar runs on into the
// ground. The area through such a stroke's ends is skewed; where nothing
// was read, the broken stroke is joined and the pair cut to the rows both
// strokes share (on the engine's last attempts, which ask for it).
TEST(Pdf417ReaderTest, ReadsSymbolsWhosePatternStrokesBreakOffOrRunOn) {
  const std::string text = TestText(120);
  const Rendered rendered = Render(text, 3, 4, 2);
  const GrayImage& upright = rendered.gray;
  const int left = kQuietZone * 3;
  const int top = kQuietZone * 3;
  const int start_width = 17 * 3;
  const int bottom = upright.height - kQuietZone * 3;
  // The symbol on a wider sheet, whose ground below runs far past its end.
  constexpr int kFrame = 60;
  constexpr float kNoMove[8] = {};
  const GrayImage framed = Warp(upright, kNoMove, kFrame);
  struct Case {
    const char* name;
    GrayImage gray;
  };
  const Case cases[] = {
      {"start pattern lost over 40 rows",
       Paint(upright, left, top + 60, left + start_width, top + 100, 235)},
      {"dark ground touching the start pattern's end",
       Paint(framed, 0, bottom + kFrame, left + start_width + kFrame, framed.height, 20)},
      {"dark ground touching the left third's end",
       Paint(framed, 0, bottom + kFrame, framed.width / 3, framed.height, 20)},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const GrayImage gray =
        ::pelindor::testing::AddNoise(::pelindor::testing::BoxBlur(test.gray, 1), 3, 7);
    const auto found = Read(gray, false, true, /*mend_strokes=*/true);
    EXPECT_EQ(found.size(), 1u);
    if (!found.empty()) {
      EXPECT_EQ(found[0].text, text);
    }
  }
}

TEST(Pdf417ReaderTest, RefusesMicroSymbolsAndPlainModeTruncatedOnes) {
  const std::string text = "Not a full PDF417 symbol";
  const GrayImage micro = Render(text, 3, 0, -1, BARCODE_MICROPDF417).gray;
  for (bool refine : {false, true}) {
    EXPECT_TRUE(Read(micro, false, refine).empty()) << "refine " << refine;
  }
  // Without refined patterns only start-stop pairs are read.
  const GrayImage compact = Render(text, 3, 0, -1, BARCODE_PDF417COMP).gray;
  EXPECT_TRUE(Read(compact, false, false).empty());
}

// The columns [from, to) of `image` painted paper.
GrayImage Erase(GrayImage image, int from, int to) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = std::max(from, 0); x < std::min(to, image.width); ++x) {
      image.at(x, y) = 235;
    }
  }
  return image;
}

// The left `width` columns of `image`: the rest is cut off.
GrayImage CutAt(const GrayImage& image, int width) {
  GrayImage out(width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < width; ++x) out.at(x, y) = image.at(x, y);
  }
  return out;
}

// The columns of `image` from `x` on: the rest is cut off.
GrayImage CutFrom(const GrayImage& image, int x) {
  GrayImage out(image.width - x, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int i = 0; i < out.width; ++i) out.at(i, y) = image.at(x + i, y);
  }
  return out;
}

// Symbols whose start pattern and left row indicator are cut off are read
// from the right row indicator leftwards.
TEST(Pdf417ReaderTest, RefinedPatternsReadSymbolsWithoutStartPattern) {
  const std::string text = TestText(60);
  const int module = 3;
  const int quiet = kQuietZone * module;
  const int codeword = 17 * module;
  const Rendered full = Render(text, module, 6, 5);
  const GrayImage no_indicator = CutFrom(full.gray, quiet + 2 * codeword);
  const GrayImage cut_more = CutFrom(full.gray, quiet + 2 * codeword + 8 * module);
  struct Case {
    const char* name;
    GrayImage gray;
  };
  const Case cases[] = {
      {"cut after the left row indicator", no_indicator},
      {"cut through the data", cut_more},
      {"cut, upside down", ::pelindor::testing::Rotate(no_indicator, 180)},
      {"cut, blurred and noisy",
       ::pelindor::testing::AddNoise(::pelindor::testing::BoxBlur(no_indicator, 1), 12, 5)},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_TRUE(Read(test.gray, false, false).empty());
    const auto found = Read(test.gray, false, true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, text);
  }
}

// Symbols whose stop pattern is missing: compact ones, whose stop pattern
// is a single bar, and symbols cut off by the image's edge, some also with
// a start pattern worn away at its ends. Only refined patterns read them;
// error correction must fill in what is lost.
TEST(Pdf417ReaderTest, RefinedPatternsReadSymbolsWithoutStopPattern) {
  const std::string text = TestText(60);
  const float module = 3;
  const int quiet = static_cast<int>(kQuietZone * module);
  const Rendered full = Render(text, module, 6, 5);
  // Everything from the right row indicator on cut off, then half a data
  // column more: at level 5 (64 check codewords) the lost column's cells
  // are erasures that error correction refills.
  const int right_indicator = quiet + (full.columns - 35) * static_cast<int>(module);
  const GrayImage cut = CutAt(full.gray, right_indicator);
  const GrayImage cut_more =
      CutAt(full.gray, right_indicator - 8 * static_cast<int>(module));
  // The start pattern's top and bottom rows worn away.
  const int row = 3 * static_cast<int>(module);
  GrayImage worn = cut;
  for (int y = quiet; y < worn.height; ++y) {
    if (y < quiet + 2 * row || y >= worn.height - quiet - 2 * row) {
      for (int x = quiet; x < quiet + 17 * static_cast<int>(module); ++x) {
        worn.at(x, y) = 235;
      }
    }
  }
  const Rendered compact = Render(text, module, 4, 5, BARCODE_PDF417COMP);
  // A short symbol of three rows, under the binarizer's minimum height
  // once rectified.
  const Rendered short_symbol = Render("ROW", 2, 2, 1, BARCODE_PDF417COMP);
  struct Case {
    const char* name;
    GrayImage gray;
    std::string expected;
  };
  const Case cases[] = {
      {"compact", compact.gray, text},
      {"compact, blurred and noisy",
       ::pelindor::testing::AddNoise(
           ::pelindor::testing::BoxBlur(compact.gray, 1), 12, 5),
       text},
      {"cut, blurred and noisy",
       ::pelindor::testing::AddNoise(::pelindor::testing::BoxBlur(cut, 1), 12, 5),
       text},
      {"compact, blurred",
       ::pelindor::testing::BoxBlur(compact.gray, 1),
       text},
      {"short compact", short_symbol.gray, "ROW"},
      {"cut before the right row indicator", cut, text},
      {"cut through the data", cut_more, text},
      {"cut, upside down", ::pelindor::testing::Rotate(cut, 180), text},
      {"cut, start pattern worn at its ends", worn, text},
      {"cut and slightly turned", ::pelindor::testing::Rotate(cut, 3), text},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto found = Read(test.gray, false, true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, test.expected);
  }
}

// Where point `p` of `image` lands in Rotate(image, degrees).
Point RotatedPoint(const GrayImage& image, float degrees, const Point& p) {
  const GrayImage turned = ::pelindor::testing::Rotate(image, degrees);
  const float radians = degrees * static_cast<float>(M_PI) / 180;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  const float dx = p.x - image.width / 2.0f;
  const float dy = p.y - image.height / 2.0f;
  return Point(c * dx - s * dy + turned.width / 2.0f,
               s * dx + c * dy + turned.height / 2.0f);
}

// A symbol read from its start or its stop pattern alone is reported where
// it lies, not over the area searched up to the image's edge: its corners
// are the symbol's own, or where the image's edge cuts it.
TEST(Pdf417ReaderTest, SymbolsReadFromOnePatternHaveCornersOnTheSymbol) {
  const std::string text = TestText(60);
  const int module = 3;
  const int quiet = kQuietZone * module;
  const int codeword = 17 * module;
  const Rendered full = Render(text, module, 6, 5);
  const Rendered compact = Render(text, module, 4, 5, BARCODE_PDF417COMP);
  const int full_right = quiet + full.columns * module;
  const int right_indicator = full_right - 35 * module;
  struct Case {
    const char* name;
    GrayImage gray;
    // The symbol's left and right edges in the image before turning.
    int left;
    int right;
    int rows;
    float degrees;
  };
  const GrayImage cut = CutAt(full.gray, right_indicator);
  const GrayImage cut_more = CutAt(full.gray, right_indicator - 8 * module);
  const int cut_from = quiet + 2 * codeword;
  const int cut_from_more = cut_from + 8 * module;
  const Case cases[] = {
      {"no stop: compact", compact.gray, quiet,
       quiet + compact.columns * module, compact.rows, 0},
      {"no stop: cut before the right row indicator", cut, quiet, cut.width,
       full.rows, 0},
      {"no stop: cut through the data", cut_more, quiet, cut_more.width, full.rows, 0},
      {"no stop: cut, upside down", cut, quiet, cut.width, full.rows, 180},
      {"no stop: cut and slightly turned", cut, quiet, cut.width, full.rows, 3},
      {"no stop: cut through the data, on a wider paper",
       ::pelindor::testing::Pad(cut_more, cut_more.width + 4 * codeword,
                                cut_more.height, 0, 0),
       quiet, cut_more.width, full.rows, 0},
      {"no stop: outer half of the stop pattern worn away",
       Erase(full.gray, full_right - 9 * module, full_right), quiet,
       full_right, full.rows, 0},
      {"no stop: cut through the stop pattern",
       CutAt(full.gray, full_right - 9 * module), quiet,
       full_right - 9 * module, full.rows, 0},
      {"no start: cut after the left row indicator",
       CutFrom(full.gray, cut_from), 0, full_right - cut_from, full.rows, 0},
      {"no start: cut through the data", CutFrom(full.gray, cut_from_more), 0,
       full_right - cut_from_more, full.rows, 0},
      {"no start: start pattern worn away",
       Erase(full.gray, quiet, quiet + codeword), quiet, full_right, full.rows,
       0},
      {"no start: cut through the data, on a wider paper",
       ::pelindor::testing::Pad(CutFrom(full.gray, cut_from_more),
                                full.gray.width - cut_from_more + 4 * codeword,
                                full.gray.height, 4 * codeword, 0),
       4 * codeword, 4 * codeword + full_right - cut_from_more, full.rows, 0},
      {"no start: cut, upside down", CutFrom(full.gray, cut_from), 0,
       full_right - cut_from, full.rows, 180},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const GrayImage gray = test.degrees == 0
                               ? test.gray
                               : ::pelindor::testing::Rotate(test.gray,
                                                             test.degrees);
    const auto found = Read(gray, false, true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, text);
    // Top-left, bottom-left, top-right, bottom-right.
    const float l = static_cast<float>(test.left);
    const float r = static_cast<float>(test.right);
    const float t = static_cast<float>(quiet);
    const float b = static_cast<float>(quiet + test.rows * 3 * module);
    const Point corners[4] = {{l, t}, {l, b}, {r, t}, {r, b}};
    ASSERT_EQ(found[0].points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      const Point expected =
          test.degrees == 0 ? corners[i]
                            : RotatedPoint(test.gray, test.degrees, corners[i]);
      EXPECT_LT(Point::Distance(found[0].points[i], expected), 3 * module)
          << "corner " << i << " at " << found[0].points[i].x << ","
          << found[0].points[i].y << ", expected " << expected.x << ","
          << expected.y;
    }
  }
}

// Cut off beyond what error correction refills, or with its row
// indicator gone, a symbol reads as nothing rather than as a wrong text.
TEST(Pdf417ReaderTest, SymbolsCutBeyondRepairGiveNothing) {
  const float module = 3;
  const int quiet = static_cast<int>(kQuietZone * module);
  const Rendered full = Render(TestText(60), module, 6, 2);
  const int codeword = 17 * static_cast<int>(module);
  const GrayImage half = CutAt(full.gray, quiet + 4 * codeword);
  EXPECT_TRUE(Read(half, false, true).empty());
  const GrayImage no_indicator =
      Erase(full.gray, quiet + codeword, quiet + 2 * codeword);
  EXPECT_TRUE(Read(CutAt(no_indicator, quiet + 6 * codeword), false, true)
                  .empty());
  EXPECT_TRUE(Read(CutFrom(full.gray, quiet + 5 * codeword), false, true).empty());
}

TEST(Pdf417ReaderTest, ReadsEveryAreaOrOnlyTheLargest) {
  const Rendered small = Render("small symbol, second", 3, 2, 1);
  const Rendered large = Render(TestText(80), 3, 3, 2);
  GrayImage both(large.gray.width + small.gray.width,
                 std::max(large.gray.height, small.gray.height), 235);
  for (int y = 0; y < large.gray.height; ++y) {
    for (int x = 0; x < large.gray.width; ++x) {
      both.at(x, y) = large.gray.at(x, y);
    }
  }
  for (int y = 0; y < small.gray.height; ++y) {
    for (int x = 0; x < small.gray.width; ++x) {
      both.at(large.gray.width + x, y) = small.gray.at(x, y);
    }
  }
  BwImage bw = LocalBlockBinarizer::Binarize(both.view());
  bw.BuildRleImage();
  Candidates every;
  Pdf417Reader::Decode(bw, both.view(), false, false, nullptr, &every);
  ASSERT_EQ(every.candidates.size(), 2u);
  std::vector<std::string> texts = {every.candidates[0].text,
                                    every.candidates[1].text};
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts[0], TestText(80));
  EXPECT_EQ(texts[1], "small symbol, second");

  Candidates largest;
  Pdf417Reader::Decode(bw, both.view(), true, true, nullptr, &largest);
  ASSERT_EQ(largest.candidates.size(), 1u);
  EXPECT_EQ(largest.candidates[0].text, TestText(80));
}

// Rows of `image` copied `row_stride` bytes apart into memory whose last
// byte is the last pixel of the last row, followed by a page that cannot be
// read: a read past the image faults in any build.
class GuardedRows {
 public:
  GuardedRows(const GrayImage& image, int row_stride, uint8_t padding)
      : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    const size_t bytes =
        static_cast<size_t>(row_stride) * (image.height - 1) + image.width;
    const size_t usable = (bytes + page_ - 1) / page_ * page_;
    mapped_ = usable + page_;
    void* memory = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(memory, MAP_FAILED);
    base_ = static_cast<uint8_t*>(memory);
    EXPECT_EQ(mprotect(base_ + usable, page_, PROT_NONE), 0);
    uint8_t* data = base_ + usable - bytes;
    std::memset(data, padding, bytes);
    for (int y = 0; y < image.height; ++y) {
      std::memcpy(data + static_cast<size_t>(y) * row_stride,
                  &image.pixels[static_cast<size_t>(y) * image.width],
                  image.width);
    }
    view_.data = data;
    view_.width = image.width;
    view_.height = image.height;
    view_.row_stride = row_stride;
  }
  ~GuardedRows() { munmap(base_, mapped_); }
  GuardedRows(const GuardedRows&) = delete;
  GuardedRows& operator=(const GuardedRows&) = delete;

  const Luminance& view() const { return view_; }

 private:
  size_t page_;
  size_t mapped_ = 0;
  uint8_t* base_ = nullptr;
  Luminance view_;
};

TEST(Pdf417ReaderTest, PaddedRowsAreReadAsTheImageOnly) {
  const std::string text = TestText(70);
  const GrayImage quiet = Render(text, 3, 3, 2).gray;
  // The same symbol without its bottom quiet zone and with one column of
  // paper after the stop pattern ends at the image's last pixel, where the
  // warp samples the end of the last row.
  const int edge = kQuietZone * 3;
  GrayImage tight(quiet.width - edge + 1, quiet.height - edge);
  for (int y = 0; y < tight.height; ++y) {
    for (int x = 0; x < tight.width; ++x) tight.at(x, y) = quiet.at(x, y);
  }
  for (const GrayImage* image : {&quiet, static_cast<const GrayImage*>(&tight)}) {
    for (bool refine : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "width " << image->width
                                        << " refine " << refine);
      const std::vector<Candidate> packed = Read(*image, false, refine);
      // Black padding would read as bars if it were taken for pixels.
      for (int padding : {0, 255}) {
        const GuardedRows rows(*image, image->width + 13,
                               static_cast<uint8_t>(padding));
        BwImage bw = LocalBlockBinarizer::Binarize(rows.view());
        bw.BuildRleImage();
        Candidates found;
        Pdf417Reader::Decode(bw, rows.view(), refine, refine, nullptr, &found);
        ASSERT_EQ(found.candidates.size(), packed.size()) << padding;
        for (size_t i = 0; i < packed.size(); ++i) {
          EXPECT_EQ(found.candidates[i].text, packed[i].text);
          ASSERT_EQ(found.candidates[i].points.size(), packed[i].points.size());
          for (size_t k = 0; k < packed[i].points.size(); ++k) {
            EXPECT_EQ(found.candidates[i].points[k].x, packed[i].points[k].x);
            EXPECT_EQ(found.candidates[i].points[k].y, packed[i].points[k].y);
          }
        }
      }
    }
  }
  ASSERT_EQ(Read(quiet, false, true).size(), 1u);
  EXPECT_EQ(Read(quiet, false, true)[0].text, text);
}

TEST(Pdf417ReaderTest, BlankAndNoisyImagesGiveNothing) {
  GrayImage blank(120, 90, 200);
  EXPECT_TRUE(Read(blank, false, true).empty());
  const GrayImage noise =
      ::pelindor::testing::AddNoise(GrayImage(200, 160, 128), 90, 5);
  EXPECT_TRUE(Read(noise, false, true).empty());
  EXPECT_TRUE(Read(noise, true, false).empty());
}

}  // namespace
}  // namespace pelindor
