#include "pelindor/mobile/aztec/aztec_reader.h"

#include <zint.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/mobile/aztec/detector/detector.h"
#include "pelindor/mobile/aztec/detector/image_strip.h"
#include "pelindor/mobile/aztec/decoder/decoder.h"
#include "pelindor/testing/projected_symbol.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor {
namespace {

using ::pelindor::testing::Placement;
using ::pelindor::testing::ProjectedSymbol;
using ::pelindor::testing::ProjectSymbol;

::pelindor::testing::ModuleMatrix Encode(int symbology, int size,
                                         const std::string& data) {
  ::pelindor::testing::ZintOptions options;
  options.option_2 = size;
  auto modules = ::pelindor::testing::EncodeZint(symbology, data, options);
  EXPECT_TRUE(modules.ok()) << modules.status();
  return modules.ok() ? *modules : ::pelindor::testing::ModuleMatrix{};
}

struct ReadCase {
  int size;  // libzint's size: 1-4 compact, 5-36 full range of 1-32 layers.
  Placement placement;
};

TEST(AztecReaderTest, ReadsRotatedAndMirroredSymbolsWithCornerOrder) {
  const ReadCase cases[] = {
      {1, {6, 0, true}},
      {2, {5, 10}},
      {3, {8, 45, true}},
      {4, {6, 90, true}},
      {5, {8, 30, false, 0.02f}},
      {6, {5, 90, true}},
      {8, {8, 200, true}},
      {9, {6, 45, true}},   // Five layers: the first reference grid lines.
      {12, {5, 0, true, 0.02f}},
      {16, {4, 0}},
      {26, {4, 90, true}},  // 22 layers.
      {36, {3, 180}},       // 32 layers.
  };
  for (const ReadCase& test : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "size " << test.size << " module "
                 << test.placement.module_size << " angle "
                 << test.placement.degrees << " mirrored "
                 << test.placement.mirrored << " warp "
                 << test.placement.warp);
    const std::string data = "Aztec size " + std::to_string(test.size);
    const auto modules = Encode(BARCODE_AZTEC, test.size, data);
    const ProjectedSymbol projected = ProjectSymbol(
        modules.dark, modules.columns, modules.rows, test.placement);
    Candidates candidates;
    AztecReader::Decode(projected.image, RecognitionOptions(), &candidates);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    const Candidate& candidate = candidates.candidates[0];
    EXPECT_EQ(candidate.text, data);
    EXPECT_EQ(candidate.format, AZTEC);
    // Top-left, top-right, bottom-right, bottom-left in the symbol's
    // reading order.
    const float d = static_cast<float>(modules.columns);
    const Point expected[4] = {projected.Map(0, 0), projected.Map(d, 0),
                               projected.Map(d, d), projected.Map(0, d)};
    ASSERT_EQ(candidate.points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_LT(Point::Distance(candidate.points[i], expected[i]),
                1.5f * test.placement.module_size + 2)
          << "corner " << i;
    }
  }
}

TEST(AztecReaderTest, ReadsRunes) {
  for (int rune : {0, 65, 200, 255}) {
    SCOPED_TRACE(rune);
    const auto modules = Encode(BARCODE_AZRUNE, 0, std::to_string(rune));
    Placement placement;
    placement.module_size = 8;
    placement.degrees = rune;
    const ProjectedSymbol projected =
        ProjectSymbol(modules.dark, modules.columns, modules.rows, placement);
    Candidates candidates;
    AztecReader::Decode(projected.image, RecognitionOptions(), &candidates);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].raw_bytes,
              std::string(1, static_cast<char>(rune)));
    EXPECT_FALSE(candidates.candidates[0].text.empty());
  }
}

TEST(AztecReaderTest, ReadsSymbolsThatFillTheImage) {
  // Without a quiet zone the walks along the axes through the bullseye run
  // into the image border instead of a white margin.
  for (int size : {2, 4, 7}) {
    SCOPED_TRACE(size);
    const std::string data = "edge to edge " + std::to_string(size);
    const auto modules = Encode(BARCODE_AZTEC, size, data);
    const int module = 5;
    BwImage image(modules.columns * module, modules.rows * module);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (modules.Get(x / module, y / module)) image.Set(x, y);
      }
    }
    image.BuildRleImage();
    Candidates candidates;
    AztecReader::Decode(image, RecognitionOptions(), &candidates);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, data);
  }
}

TEST(AztecReaderTest, TwoSymbolsGiveTwoResults) {
  const auto first = Encode(BARCODE_AZTEC, 2, "LEFT");
  const auto second = Encode(BARCODE_AZTEC, 6, "RIGHT");
  Placement placement;
  placement.module_size = 5;
  const ProjectedSymbol left =
      ProjectSymbol(first.dark, first.columns, first.rows, placement);
  const ProjectedSymbol right =
      ProjectSymbol(second.dark, second.columns, second.rows, placement);
  BwImage both(left.image.width() + right.image.width(),
               std::max(left.image.height(), right.image.height()));
  for (int y = 0; y < left.image.height(); ++y) {
    for (int x = 0; x < left.image.width(); ++x) {
      if (left.image.Get(x, y)) both.Set(x, y);
    }
  }
  for (int y = 0; y < right.image.height(); ++y) {
    for (int x = 0; x < right.image.width(); ++x) {
      if (right.image.Get(x, y)) both.Set(x + left.image.width(), y);
    }
  }
  both.BuildRleImage();
  std::vector<aztec::DetectorResult> results;
  ASSERT_TRUE(aztec::Detector::Detect(both, &results));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].structure.compact());
  EXPECT_FALSE(results[1].structure.compact());
  Candidates candidates;
  AztecReader::Decode(both, RecognitionOptions(), &candidates);
  ASSERT_EQ(candidates.candidates.size(), 2u);
  EXPECT_EQ(candidates.candidates[0].text, "LEFT");
  EXPECT_EQ(candidates.candidates[1].text, "RIGHT");
}

// Whether one grid fit alone (by default the reader's own) reads a symbol
// from `image`.
bool FitReads(const BwImage& image,
              aztec::GridFit fit = aztec::GridFit::kAxesFromPixelCorners) {
  std::vector<aztec::DetectorResult> results;
  if (!aztec::Detector::Detect(image, &results, fit)) return false;
  for (const aztec::DetectorResult& result : results) {
    Candidate candidate;
    if (aztec::Decoder::Decode(result.structure, result.bits, nullptr,
                               &candidate)) {
      return true;
    }
  }
  return false;
}

// At three to five pixels a module, slightly turned or warped, the walks
// along the axes drift off the module rows and the grid misses the corners;
// the further fits read these symbols.
TEST(AztecReaderTest, FurtherGridFitsReadWhatTheFirstMisses) {
  const ReadCase cases[] = {
      {5, {3, 3}},
      {8, {4, 3}},
      {12, {3, 0}},
      {12, {4, 10}},
      {8, {4.5f, 30}},
      {5, {5, 0, false, 0.02f}},
  };
  for (const ReadCase& test : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "size " << test.size << " module "
                 << test.placement.module_size << " angle "
                 << test.placement.degrees << " warp " << test.placement.warp);
    const std::string data = "Aztec size " + std::to_string(test.size);
    const auto modules = Encode(BARCODE_AZTEC, test.size, data);
    const ProjectedSymbol projected = ProjectSymbol(
        modules.dark, modules.columns, modules.rows, test.placement);
    EXPECT_FALSE(FitReads(projected.image));
    Candidates candidates;
    AztecReader::Decode(projected.image, RecognitionOptions(), &candidates);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, data);
  }
}

// Text that fills most of a large symbol, so that its outer layers carry
// data rather than padding.
std::string LongText(int length) {
  const std::string words =
      "Lorem ipsum dolor sit amet, consectetur 0123456789 ";
  std::string text;
  while (static_cast<int>(text.size()) < length) text += words;
  text.resize(length);
  return text;
}

// Large full-range symbols at two and a half to four pixels a module, seen
// at a slant and bowed by a lens: a transform fitted at the bullseye drifts
// off the outer layers, the reference grid followed outwards from it does
// not.
TEST(AztecReaderTest, ReferenceGridReadsBentLargeSymbols) {
  struct BentCase {
    int size;
    int text_length;
    Placement placement;
  };
  const BentCase cases[] = {
      {24, 500, {2.5f, 30, false, 0.06f, 8, 0}},     // 20 layers, 87 x 87
      {24, 500, {2.5f, 0, false, 0.06f, 8, 0.08f}},
      {24, 500, {4, 30, false, 0.1f, 8, 0.08f}},
      {24, 500, {4, 0, false, 0, 8, 0.12f}},
      {31, 900, {2.5f, 0, false, 0.06f, 8, 0.04f}},  // 27 layers, 131 x 131
      {31, 900, {4, 30, false, 0.1f, 8, 0.04f}},
  };
  for (const BentCase& test : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "size " << test.size << " module "
                 << test.placement.module_size << " warp "
                 << test.placement.warp << " barrel " << test.placement.barrel);
    const std::string data = LongText(test.text_length);
    const auto modules = Encode(BARCODE_AZTEC, test.size, data);
    const ProjectedSymbol projected = ProjectSymbol(
        modules.dark, modules.columns, modules.rows, test.placement);
    for (const aztec::GridFit fit : {aztec::GridFit::kAxesFromPixelCorners,
                                     aztec::GridFit::kAxesFromPixelCentres,
                                     aztec::GridFit::kBullseyeOnly}) {
      EXPECT_FALSE(FitReads(projected.image, fit));
    }
    Candidates candidates;
    AztecReader::Decode(projected.image, RecognitionOptions(), &candidates);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, data);
  }
}

// Symbols turned away about their vertical axis, the far edge drawn half
// to 0.7 times the near one: the bullseye's rings are no squares (the
// diagonals are not perpendicular, the modules shrink along each side of
// the mode message) and a reference cell's middle modules lie a module or
// more from where bilinear placement puts them.
TEST(AztecReaderTest, ReadsSymbolsSeenSteeply) {
  struct SteepCase {
    int size;
    int text_length;
    Placement placement;
    // Read only when each module is placed through the perspective of its
    // reference cell.
    bool needs_cell_perspective;
  };
  const SteepCase cases[] = {
      {6, 30, {4, 0, false, 0, 8, 0, 0.6f}, false},
      {8, 60, {3, 15, false, 0, 8, 0, 0.7f}, false},
      {8, 60, {4, 15, false, 0, 8, 0, 0.7f}, false},
      {10, 100, {4, 15, false, 0, 8, 0, 0.6f}, true},
      {14, 200, {4, 15, false, 0, 8, 0, 0.5f}, true},
      {14, 200, {3, 15, false, 0, 8, 0, 0.6f}, true},
  };
  for (const SteepCase& test : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "size " << test.size << " module "
                 << test.placement.module_size << " angle "
                 << test.placement.degrees << " far side "
                 << test.placement.far_side);
    const std::string data = LongText(test.text_length);
    const auto modules = Encode(BARCODE_AZTEC, test.size, data);
    const ProjectedSymbol projected = ProjectSymbol(
        modules.dark, modules.columns, modules.rows, test.placement);
    if (test.needs_cell_perspective) {
      EXPECT_FALSE(FitReads(projected.image, aztec::GridFit::kReferenceGrid));
      EXPECT_TRUE(FitReads(projected.image,
                           aztec::GridFit::kReferenceGridInPerspective));
    }
    Candidates candidates;
    AztecReader::Decode(projected.image, RecognitionOptions(), &candidates);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, data);
  }
}

// A clean large symbol stays with the reader's own fit, and the reference
// grid reads it as well.
TEST(AztecReaderTest, CleanLargeSymbolReadByFirstFit) {
  const std::string data = LongText(900);
  const auto modules = Encode(BARCODE_AZTEC, 31, data);
  const ProjectedSymbol projected =
      ProjectSymbol(modules.dark, modules.columns, modules.rows, {4, 0});
  EXPECT_TRUE(FitReads(projected.image));
  EXPECT_TRUE(FitReads(projected.image, aztec::GridFit::kReferenceGrid));
  Candidates candidates;
  AztecReader::Decode(projected.image, RecognitionOptions(), &candidates);
  ASSERT_EQ(candidates.candidates.size(), 1u);
  EXPECT_EQ(candidates.candidates[0].text, data);
}

// The FLG(0) that opens GS1 data is no character; the later ones end
// variable-length fields with the group separator.
TEST(AztecReaderTest, ReadsGs1Symbols) {
  ::pelindor::testing::ZintOptions options;
  options.option_2 = 8;  // Four full-range layers: 31 x 31.
  options.input_mode = GS1_MODE;
  const auto modules = ::pelindor::testing::EncodeZint(
      BARCODE_AZTEC,
      "[01]09504000059101[21]12345678p901[10]1234567p[17]141120"
      "[8200]http://www.gs1.org",
      options);
  ASSERT_TRUE(modules.ok()) << modules.status();
  ASSERT_EQ(modules->columns, 31);
  const ProjectedSymbol projected = ProjectSymbol(
      modules->dark, modules->columns, modules->rows, {6, 45, true});
  Candidates candidates;
  AztecReader::Decode(projected.image, RecognitionOptions(), &candidates);
  ASSERT_EQ(candidates.candidates.size(), 1u);
  const std::string expected =
      "01095040000591012112345678p901\x1D" "101234567p\x1D"
      "171411208200http://www.gs1.org";
  EXPECT_EQ(candidates.candidates[0].raw_bytes, expected);
  EXPECT_EQ(candidates.candidates[0].text, expected);
}

// A symbol that programs the reader carries a flag in the top bit of the
// mode message's codeword count; the count below it is the real one.
TEST(AztecReaderTest, ReadsReaderInitialisationSymbols) {
  for (const int size : {1, 5, 8}) {  // compact 1 layer, full 1 and 4 layers
    SCOPED_TRACE(size);
    ::pelindor::testing::ZintOptions options;
    options.option_2 = size;
    options.output_options = READER_INIT;
    const std::string data = "$I init " + std::to_string(size);
    const auto modules =
        ::pelindor::testing::EncodeZint(BARCODE_AZTEC, data, options);
    ASSERT_TRUE(modules.ok()) << modules.status();
    const ProjectedSymbol projected = ProjectSymbol(
        modules->dark, modules->columns, modules->rows, {5, 20});
    std::vector<aztec::DetectorResult> results;
    ASSERT_TRUE(aztec::Detector::Detect(projected.image, &results));
    ASSERT_FALSE(results.empty());
    const int flag = results[0].structure.compact() ? 32 : 1024;
    EXPECT_GT(results[0].structure.data_blocks(), flag);
    Candidates candidates;
    AztecReader::Decode(projected.image, RecognitionOptions(), &candidates);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, data);
  }
}

// The walks along a row or a column find the same transitions, runs and
// length as the stepped line iterator, which a direction of one step across
// for a thousand along makes walk straight over images this small: on a
// symbol with speckles, cut at the image's edges so that walks run out of
// the image one transition short, and on noise.
TEST(AztecReaderTest, AxisWalksMatchSteppedLines) {
  const auto modules = Encode(BARCODE_AZTEC, 3, "AXIS WALKS 0123");
  std::mt19937 rng(11);
  std::bernoulli_distribution speckle(0.02);
  std::bernoulli_distribution coin(0.5);
  const int module = 4;
  const struct {
    const char* name;
    bool symbol;
  } kImages[] = {{"speckled symbol cut at its edges", true}, {"noise", false}};
  for (const auto& test : kImages) {
    SCOPED_TRACE(test.name);
    // Two modules cut off on each side.
    const int width = (modules.columns - 4) * module;
    const int height = (modules.rows - 4) * module;
    BwImage image(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool dark = test.symbol ? modules.Get(x / module + 2, y / module + 2) != speckle(rng)
                                      : coin(rng);
        if (dark) image.Set(x, y);
      }
    }
    ASSERT_LT(std::max(width, height), 500);
    const struct {
      int dx, dy, stepped_dx, stepped_dy;
    } kDirections[] = {
        {0, 1, 1, 1000}, {0, -1, -1, -1000}, {1, 0, 1000, 1}, {-1, 0, -1000, -1}};
    int agreed = 0;
    for (const int n : {3, 9}) {
      // Off the image's first and last row and column, where a line one
      // step across would leave the image at once.
      for (int y = 1; y + 1 < height; y += 3) {
        for (int x = 1; x + 1 < width; x += 3) {
          for (const auto& direction : kDirections) {
            aztec::ImageStrip axis(n);
            aztec::ImageStrip stepped(n);
            const bool axis_found =
                aztec::ImageStrip::ScanLine(image, x, y, direction.dx, direction.dy, &axis);
            const bool stepped_found = aztec::ImageStrip::ScanLine(
                image, x, y, direction.stepped_dx, direction.stepped_dy, &stepped);
            ASSERT_EQ(axis_found, stepped_found) << x << "," << y << " n " << n;
            if (!axis_found) continue;
            ASSERT_EQ(axis.runs, stepped.runs) << x << "," << y << " n " << n;
            ASSERT_EQ(axis.length, stepped.length);
            for (int k = 0; k <= n; ++k) {
              ASSERT_EQ(axis.points[k].x, stepped.points[k].x);
              ASSERT_EQ(axis.points[k].y, stepped.points[k].y);
            }
            ++agreed;
          }
        }
      }
    }
    EXPECT_GT(agreed, 100);
  }
}

// Confirming walks stop after max_steps pixels a side: over regular stripes
// without a transition along the walk they fail there instead of running to
// the image edge, and a ring pattern whose outer runs are longer than the
// limit still passes, its outer points at the limit as at the border.
TEST(AztecReaderTest, LimitedWalksStopAtTheLimit) {
  constexpr int kHeight = 2001;
  constexpr int kCentre = kHeight / 2;
  constexpr int kLimit = 40;
  // Columns 0-7: an upright bar, no transition down a column. Columns
  // 8-23: nine runs of 3 pixels centred on kCentre, dark outer runs to the
  // edges.
  BwImage image(24, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const int ring = std::abs(y - kCentre) / 3 + (std::abs(y - kCentre) % 3 > 1);
    for (int x = 0; x < 24; ++x) {
      if (x < 8 || ring > 4 || ring % 2 == 0) image.Set(x, y);
    }
  }
  const struct {
    const char* name;
    int x, dx, dy;
    bool found;
  } kCases[] = {
      {"axis walk over a bar", 4, 0, 1, false},
      {"stepped walk over a bar", 4, 1, 1000, false},
      {"axis walk over rings", 16, 0, 1, true},
      {"stepped walk over rings", 16, 1, 1000, true},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    aztec::ImageStrip unlimited(9);
    aztec::ImageStrip limited(9);
    aztec::ImageStrip::ScanLine(image, test.x, kCentre, test.dx, test.dy, &unlimited);
    ASSERT_EQ(aztec::ImageStrip::ScanLine(image, test.x, kCentre, test.dx, test.dy,
                                          &limited, kLimit),
              test.found);
    if (!test.found) continue;
    // The unlimited walk reaches the edges; the limited one stops kLimit
    // pixels from the centre with the same inner runs (a stepped walk's
    // length differs by what truncating its outer runs drops).
    EXPECT_EQ(unlimited.points.front().y, 0);
    EXPECT_EQ(unlimited.points.back().y, kHeight - 1);
    EXPECT_EQ(limited.points.front().y, kCentre - kLimit);
    EXPECT_EQ(limited.points.back().y, kCentre + kLimit);
    EXPECT_EQ(limited.runs[4], unlimited.runs[4]);
    EXPECT_NEAR(limited.InnerLength(), unlimited.InnerLength(), test.dx == 0 ? 0.0f : 1.0f);
    EXPECT_TRUE(aztec::ImageStrip::IsBullseyePattern(limited.runs));
  }
}

// Slanted regular stripes look like rings across every direction but
// theirs: nearly every window of a row is a hit confirmed both ways, at a
// centre of its own. A symbol beside a field of them is found once and read,
// its hits joining its own candidate among the thousands the stripes make
// before, between and after them, and the stripes alone read nothing. A
// wide field makes more candidates than are examined: those passed over
// have the fewest row hits, and a symbol of large modules, with more hits
// on its bullseye than any candidate of the stripes, is still read.
TEST(AztecReaderTest, ReadsBesideSlantedStripes) {
  const struct {
    int size;
    float stripe_degrees;
    bool stripes_first;
    int stripes_width;
    int module_size;
    bool passes_over;
  } kCases[] = {
      {2, 30, false, 480, 5, false},   {2, 60, true, 480, 5, false},
      {6, 30, true, 480, 5, false},    {6, 120, false, 480, 5, false},
      {6, 150, true, 480, 5, false},   {2, 30, true, 640, 10, true},
      {2, 150, false, 640, 10, true},
  };
  constexpr float kPeriod = 7;
  for (const auto& test : kCases) {
    SCOPED_TRACE(::testing::Message() << "size " << test.size << " stripes at "
                                      << test.stripe_degrees << " degrees, first "
                                      << test.stripes_first << ", " << test.stripes_width
                                      << " wide");
    const std::string data = "BESIDE STRIPES " + std::to_string(test.size);
    const auto modules = Encode(BARCODE_AZTEC, test.size, data);
    Placement placement;
    placement.module_size = test.module_size;
    const ProjectedSymbol symbol =
        ProjectSymbol(modules.dark, modules.columns, modules.rows, placement);
    const int width = symbol.image.width() + test.stripes_width;
    const int height = symbol.image.height();
    const int symbol_x = test.stripes_first ? test.stripes_width : 0;
    const int stripes_x = test.stripes_first ? 0 : symbol.image.width();
    const float radians = test.stripe_degrees * 3.14159265f / 180;
    BwImage image(width, height);
    BwImage stripes_only(test.stripes_width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < symbol.image.width(); ++x) {
        if (symbol.image.Get(x, y)) image.Set(symbol_x + x, y);
      }
      for (int x = 0; x < test.stripes_width; ++x) {
        const float u = (x * std::cos(radians) + y * std::sin(radians)) / kPeriod;
        if (u - std::floor(u) < 0.5f) {
          image.Set(stripes_x + x, y);
          stripes_only.Set(x, y);
        }
      }
    }
    image.BuildRleImage();
    stripes_only.BuildRleImage();
    std::vector<aztec::DetectorResult> located;
    EXPECT_EQ(aztec::Detector::Locate(image, &located) > 0, test.passes_over);
    Candidates candidates;
    AztecReader::Decode(image, RecognitionOptions(), &candidates);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, data);
    Candidates from_stripes;
    AztecReader::Decode(stripes_only, RecognitionOptions(), &from_stripes);
    EXPECT_TRUE(from_stripes.candidates.empty());
  }
}

// A copy of `image` with a disc of radius `radius` at (cx, cy) painted
// black or white, as a blot or a sticker over part of a symbol.
BwImage WithBlot(const BwImage& image, float cx, float cy, float radius, bool black) {
  BwImage blotted(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const bool inside = std::hypot(x + 0.5f - cx, y + 0.5f - cy) <= radius;
      if (inside ? black : image.Get(x, y)) blotted.Set(x, y);
    }
  }
  blotted.BuildRleImage();
  return blotted;
}

TEST(AztecReaderTest, ReadsSymbolsWithABlotOverTheBullseye) {
  // A blot over the centre and one side of the bullseye breaks every row
  // and diagonal through the centre; the rings the other walks from the
  // centre cross still place the symbol.
  struct BlotCase {
    int size;
    float degrees;
    // The blot's centre from the symbol's centre and its radius, in modules.
    float dx, dy, radius;
    bool black;
  };
  const BlotCase cases[] = {
      {3, 0, 1.5f, -1.5f, 2.5f, false},
      {3, 10, -1.5f, -1.0f, 2.5f, true},
      {3, 10, -1.0f, -1.0f, 2.0f, true},
      {4, 30, 1.0f, 1.0f, 2.2f, false},
      {7, 5, -1.5f, 1.5f, 3.0f, false},
      {10, 20, 1.5f, -1.0f, 2.5f, false},
  };
  constexpr float kModule = 5;
  for (const BlotCase& test : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << test.size << " angle "
                                      << test.degrees << " blot " << test.dx << ","
                                      << test.dy << " radius " << test.radius
                                      << " black " << test.black);
    const std::string data = "blotted bullseye " + std::to_string(test.size);
    const auto modules = Encode(BARCODE_AZTEC, test.size, data);
    const ProjectedSymbol projected = ProjectSymbol(
        modules.dark, modules.columns, modules.rows, {kModule, test.degrees});
    const float half = modules.columns / 2.0f;
    const Point center = projected.Map(half + test.dx, half + test.dy);
    const BwImage blotted = WithBlot(projected.image, center.x, center.y,
                                     test.radius * kModule, test.black);
    std::vector<aztec::DetectorResult> located;
    aztec::Detector::Locate(blotted, &located);
    // The blot breaks the bullseye for the row search, and the reader
    // reads nothing unless asked to search for broken bullseyes.
    EXPECT_TRUE(located.empty());
    Candidates unasked;
    AztecReader::Decode(blotted, RecognitionOptions(), &unasked);
    EXPECT_TRUE(unasked.candidates.empty());
    RecognitionOptions options;
    options.aztec_broken_bullseyes = true;
    Candidates candidates;
    AztecReader::Decode(blotted, options, &candidates);
    EXPECT_EQ(candidates.candidates.size(), 1u);
    if (candidates.candidates.empty()) continue;
    EXPECT_EQ(candidates.candidates[0].text, data);
  }
}

TEST(AztecReaderTest, NothingToReadAddsNothing) {
  Candidates candidates;
  BwImage white(120, 80);
  white.BuildRleImage();
  std::vector<aztec::DetectorResult> results;
  EXPECT_FALSE(aztec::Detector::Detect(white, &results));
  // Stripes have many runs but no bullseye.
  BwImage stripes(200, 50);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 200; x += 4) {
      stripes.Set(x, y);
      stripes.Set(x + 1, y);
    }
  }
  stripes.BuildRleImage();
  EXPECT_FALSE(aztec::Detector::Detect(stripes, &results));
  AztecReader::Decode(stripes, RecognitionOptions(), &candidates);
  EXPECT_TRUE(candidates.candidates.empty());
}

}  // namespace
}  // namespace pelindor
