#include "pelindor/mobile/datamatrix/data_matrix_reader.h"

#include <zint.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/datamatrix/decoder.h"
#include "pelindor/mobile/datamatrix/detector/dark_regions.h"
#include "pelindor/mobile/datamatrix/detector/data_matrix_grid_sampler.h"
#include "pelindor/mobile/datamatrix/detector/detector.h"
#include "pelindor/mobile/datamatrix/detector/white_rectangle_detector.h"
#include "pelindor/mobile/image/local_block_binarizer.h"
#include "pelindor/mobile/qrcode/qr_test_images.h"
#include "pelindor/testing/projected_symbol.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor {
namespace {

using ::pelindor::testing::Placement;
using ::pelindor::testing::ProjectedSymbol;
using ::pelindor::testing::ProjectSymbol;

struct Symbol {
  ::pelindor::testing::ModuleMatrix modules;
  std::string data;
};

Symbol Encode(int size, const std::string& data) {
  ::pelindor::testing::ZintOptions options;
  options.option_2 = size;
  auto modules = ::pelindor::testing::EncodeZint(BARCODE_DATAMATRIX, data,
                                                 options);
  EXPECT_TRUE(modules.ok()) << modules.status();
  return {modules.ok() ? *modules : ::pelindor::testing::ModuleMatrix{}, data};
}

// `modules` projected by `placement` onto a binary image.
ProjectedSymbol Project(const ::pelindor::testing::ModuleMatrix& modules,
                        const Placement& placement) {
  return ProjectSymbol(modules.dark, modules.columns, modules.rows, placement);
}

Candidates Read(const BwImage& image) {
  Candidates candidates;
  DataMatrixReader::Decode(image, RecognitionOptions(), &candidates);
  return candidates;
}

struct ReadCase {
  int size;  // libzint's size number.
  Placement placement;
};

TEST(DataMatrixReaderTest, ReadsRotatedAndWarpedSymbolsWithCornerOrder) {
  const ReadCase cases[] = {
      {1, {5, 0}},         {3, {5, 17}},          {5, {10, 90}},
      {8, {6, 180, false, 0.03f}},                {10, {4, 270}},
      {10, {7, 33, false, 0.04f}},                {13, {4, 100}},
      {16, {4, 110, false, 0.02f}},               {25, {6, 0}},
      {26, {6, 200}},      {28, {8, 300, false, 0.03f}},
      {30, {4, 12}},       {33, {6, 95}},         {41, {5, 160, false, 0.03f}},
      {48, {4, 200}},
  };
  for (const ReadCase& test : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "size " << test.size << " module "
                 << test.placement.module_size << " angle "
                 << test.placement.degrees << " warp " << test.placement.warp);
    // Short enough for the smallest size; the rest is padding.
    const Symbol symbol = Encode(test.size, "DM" + std::to_string(test.size));
    const ProjectedSymbol projected = Project(symbol.modules, test.placement);
    const Candidates candidates = Read(projected.image);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    const Candidate& candidate = candidates.candidates[0];
    EXPECT_EQ(candidate.text, symbol.data);
    EXPECT_EQ(candidate.format, DATA_MATRIX);
    EXPECT_EQ(candidate.votes, 5);
    // Bottom-right, bottom-left, top-left, top-right of the symbol.
    const float c = static_cast<float>(symbol.modules.columns);
    const float r = static_cast<float>(symbol.modules.rows);
    const Point expected[4] = {projected.Map(c, r), projected.Map(0, r),
                               projected.Map(0, 0), projected.Map(c, 0)};
    ASSERT_EQ(candidate.points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_LT(Point::Distance(candidate.points[i], expected[i]),
                1.5f * test.placement.module_size + 2)
          << "corner " << i;
    }
  }
}

// Seen in a mirror (printed on the back of clear film), a symbol is read
// once its grid has been read and found to be no symbol as it stands.
TEST(DataMatrixReaderTest, ReadsMirroredSymbols) {
  const ReadCase cases[] = {
      {5, {5, 0, true}},
      {10, {6, 30, true}},
      {26, {6, 90, true}},   // 8x32
      {28, {5, 200, true}},  // 12x36
  };
  for (const ReadCase& test : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << test.size << " angle "
                                      << test.placement.degrees);
    const Symbol symbol = Encode(test.size, "MIRROR" + std::to_string(test.size));
    const ProjectedSymbol projected = Project(symbol.modules, test.placement);
    const Candidates candidates = Read(projected.image);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, symbol.data);
  }
}

// The FNC1 that opens GS1 data is no character; the later ones end
// variable-length fields with the group separator.
TEST(DataMatrixReaderTest, ReadsGs1Symbols) {
  const std::string expected =
      "01095040000591012112345678p901\x1D" "101234567p\x1D"
      "171411208200http://www.gs1.org";
  const ReadCase cases[] = {
      {10, {5, 30}},                    // 32x32
      {41, {5, 160, false, 0.03f}},     // 20x44
  };
  for (const ReadCase& test : cases) {
    SCOPED_TRACE(test.size);
    ::pelindor::testing::ZintOptions options;
    options.option_2 = test.size;
    options.input_mode = GS1_MODE;
    const auto modules = ::pelindor::testing::EncodeZint(
        BARCODE_DATAMATRIX,
        "[01]09504000059101[21]12345678p901[10]1234567p[17]141120"
        "[8200]http://www.gs1.org",
        options);
    ASSERT_TRUE(modules.ok()) << modules.status();
    const Candidates candidates =
        Read(Project(*modules, test.placement).image);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].raw_bytes, expected);
    EXPECT_EQ(candidates.candidates[0].text, expected);
  }
}

// Whether the grid through the detector's own outline and size reads a
// symbol, at any of the reader's offsets.
bool DetectorGridReads(const BwImage& image) {
  datamatrix::DetectorResult result;
  if (!datamatrix::Detector::Detect(image, &result)) return false;
  for (const float offset : {0.0f, 0.25f, -0.25f}) {
    std::vector<uint8_t> bits;
    if (!datamatrix::DataMatrixGridSampler::Sample(image, result, offset, &bits)) continue;
    Candidate candidate;
    datamatrix::Decoder::Decode(bits, result.columns, result.rows, nullptr, &candidate);
    if (!candidate.text.empty()) return true;
  }
  return false;
}

// At one and a half to two pixels a module the white rectangle's corners
// lie a module or more off and blurred modules merge in the transition
// counts that size the symbol; the grid through the fitted edges, tried at
// every size, reads these symbols.
TEST(DataMatrixReaderTest, FittedOutlineReadsSymbolsOfFewPixelsAModule) {
  const ReadCase cases[] = {
      {12, {2, 0}},                     // 26x26
      {12, {1.6f, 3}},
      {15, {1.7f, 3}},                  // 44x44, four data regions
      {15, {2, 5}},
      {16, {1.8f, 0, false, 0.01f}},    // 48x48
      {18, {2, 7}},                     // 64x64, sixteen data regions
      {18, {1.5f, 7}},
      {28, {2.5f, 4}},                  // 12x36
  };
  for (const ReadCase& test : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "size " << test.size << " module "
                 << test.placement.module_size << " angle "
                 << test.placement.degrees << " warp " << test.placement.warp);
    const Symbol symbol =
        Encode(test.size, "fitted outline " + std::to_string(test.size));
    const ProjectedSymbol projected = Project(symbol.modules, test.placement);
    EXPECT_FALSE(DetectorGridReads(projected.image));
    const Candidates candidates = Read(projected.image);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, symbol.data);
  }
}

// A thin rectangular symbol rendered in gray at four and a half to five
// pixels a module, soft edged (and blurred a pixel more), binarized as the
// readers' crops are: its blurred alternating column miscounts the rows, so
// the detector moves the corner where the alternating edges meet a few
// pixels off, and only the outline whose fourth corner completes the
// parallelogram of the other three reads.
TEST(DataMatrixReaderTest, ReadsThinSymbolsWhoseAlternatingCornerTheDetectorMisplaces) {
  const ::pelindor::testing::BlurredDataMatrix cases[] = {
      {37, "LOT 7781/2026-12 SN 4041", 4.5f, 0},            // 12x64
      {38, "LOT 7781/2026-12 SN 40417 REV C PN", 4.5f, 0},  // 12x88
      {35, "LOT 7781/2026-12 SN 40417 REV C", 4.5f, 1},     // 8x120
      {30, "LOT 7781/2026-12 SN 4041", 5, 1},               // 16x48
  };
  for (const ::pelindor::testing::BlurredDataMatrix& test : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << test.size << " module " << test.module
                                      << " blur " << test.blur);
    const auto symbol = ::pelindor::testing::RenderBlurredDataMatrix(test);
    ASSERT_TRUE(symbol.ok()) << symbol.status();
    const ::pelindor::testing::GrayImage image =
        ::pelindor::testing::Pad(*symbol, symbol->width + 40, symbol->height + 40, 20, 20);
    BwImage binary;
    ASSERT_TRUE(LocalBlockBinarizer::Binarize(image.view(), &binary));
    binary.BuildRleImage();
    EXPECT_FALSE(DetectorGridReads(binary));
    const Candidates candidates = Read(binary);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, test.text);
  }
}

// Blurred over half a module or more, modules run into one another on the
// binary image and nothing reads there; read from their gray levels
// through the detected box (a fraction of a module off the symbol, which
// corner the solid edges meet at unknown), the symbols read, turned any
// way, and a blurred QR Code symbol reads as no Data Matrix.
TEST(DataMatrixReaderTest, ReadsBlurredSymbolsFromTheirModuleLevels) {
  struct Case {
    int symbology;
    int size;  // libzint's size number
    float module;
    int blur;  // radius of each of three box blurs
    int turns;  // quarter turns clockwise
  };
  const Case cases[] = {
      {BARCODE_DATAMATRIX, 3, 6, 3, 0},   // 14x14, blur 0.58 module
      {BARCODE_DATAMATRIX, 7, 6, 3, 1},   // 22x22, blur 0.58 module
      {BARCODE_DATAMATRIX, 10, 6, 3, 2},  // 32x32, four data regions
      {BARCODE_DATAMATRIX, 25, 7, 3, 3},  // 8x18, blur 0.49 module
      {BARCODE_QRCODE, 2, 6, 3, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << "symbology " << test.symbology << " size "
                                      << test.size);
    const std::string text = std::to_string(70000000 + test.size * 104729);
    ::pelindor::testing::ZintOptions options;
    options.module_size = test.module;
    options.quiet_zone_modules = 0;
    options.option_2 = test.size;
    const auto rendered = ::pelindor::testing::RenderZint(test.symbology, text, options);
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    ::pelindor::testing::GrayImage image = ::pelindor::testing::Pad(
        *rendered, rendered->width + 80, rendered->height + 80, 40, 40);
    for (int pass = 0; pass < 3; ++pass) image = ::pelindor::testing::BoxBlur(image, test.blur);
    image = ::pelindor::testing::AddNoise(image, 3, static_cast<uint32_t>(test.size));
    // The box, around the symbol as rendered, each corner a third of a
    // module or less off, turned with the image.
    std::array<float, 8> box = {40 + 0.3f * test.module, 40 - 0.2f * test.module,
                                40.0f + rendered->width - 0.3f * test.module, 40,
                                40.0f + rendered->width + 0.2f * test.module,
                                40.0f + rendered->height + 0.3f * test.module,
                                40, 40.0f + rendered->height - 0.2f * test.module};
    for (int turn = 0; turn < test.turns; ++turn) {
      image = ::pelindor::testing::Rotate90(image);
      for (int i = 0; i < 4; ++i) {
        const float x = box[2 * i];
        box[2 * i] = static_cast<float>(image.width) - box[2 * i + 1];
        box[2 * i + 1] = x;
      }
    }
    BwImage binary;
    ASSERT_TRUE(LocalBlockBinarizer::Binarize(image.view(), &binary));
    binary.BuildRleImage();
    EXPECT_TRUE(Read(binary).candidates.empty());
    Candidates candidates;
    DataMatrixReader::DecodeNearBox(binary, RecognitionOptions(), box, &candidates);
    EXPECT_TRUE(candidates.candidates.empty());
    DataMatrixReader::DecodeFromLevels(binary, image.view(), RecognitionOptions(), box,
                                       &candidates);
    if (test.symbology != BARCODE_DATAMATRIX) {
      EXPECT_TRUE(candidates.candidates.empty());
      continue;
    }
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, text);
    EXPECT_EQ(candidates.candidates[0].format, DATA_MATRIX);
  }
}

// `modules` with a light margin of one module and print beyond it, dark or
// light at random module by module, kPad modules wide; projected by
// `placement` without a further quiet zone.
constexpr int kPad = 6;
ProjectedSymbol ProjectAmongPrint(const ::pelindor::testing::ModuleMatrix& modules,
                                  Placement placement, bool with_symbol = true) {
  const int columns = modules.columns + 2 * kPad;
  const int rows = modules.rows + 2 * kPad;
  std::vector<uint8_t> dark(static_cast<size_t>(columns) * rows);
  uint32_t state = 12345;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int c = column - kPad;
      const int r = row - kPad;
      state = state * 1664525u + 1013904223u;
      const bool inside = c >= 0 && r >= 0 && c < modules.columns && r < modules.rows;
      const bool margin = c >= -1 && r >= -1 && c <= modules.columns && r <= modules.rows;
      dark[static_cast<size_t>(row) * columns + column] =
          inside ? with_symbol && modules.Get(c, r) : !margin && (state >> 31) != 0;
    }
  }
  placement.quiet_zone_modules = 0;
  return ProjectSymbol(dark, columns, rows, placement);
}

// A symbol with a light margin of one module and other print (or a rough
// surface) beyond it: the white rectangle runs into the print, so only the
// detected box, itself some way off the symbol's corners, leads to the
// symbol's edges.
TEST(DataMatrixReaderTest, ReadsSymbolsAmongOtherPrintFromTheDetectedBox) {
  struct BoxCase {
    ReadCase read;
    // Each box corner moves by this share of the symbol's side, in a fixed
    // pattern of directions.
    float box_error;
  };
  const BoxCase cases[] = {
      {{5, {3, 20}}, 0.1f},                  // 18x18
      {{5, {4, 7}}, 0.06f},
      {{5, {5, 200}}, 0.1f},
      {{10, {3, 20}}, 0.03f},                // 32x32
      {{10, {4, 7}}, 0.03f},
  };
  for (const BoxCase& test : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "size " << test.read.size << " angle " << test.read.placement.degrees
                 << " box error " << test.box_error);
    const Symbol symbol = Encode(test.read.size, "among print " + std::to_string(test.read.size));
    const ProjectedSymbol projected = ProjectAmongPrint(symbol.modules, test.read.placement);
    EXPECT_FALSE(DetectorGridReads(projected.image));
    Candidates without_box;
    DataMatrixReader::Decode(projected.image, RecognitionOptions(), &without_box);
    EXPECT_TRUE(without_box.candidates.empty());

    const float left = kPad;
    const float top = kPad;
    const float right = kPad + symbol.modules.columns;
    const float bottom = kPad + symbol.modules.rows;
    const float e = test.box_error * symbol.modules.columns;
    const Point box_points[4] = {projected.Map(left - e, top + e / 2),
                                 projected.Map(right + e / 2, top - e),
                                 projected.Map(right - e, bottom - e / 2),
                                 projected.Map(left + e / 2, bottom + e)};
    std::array<float, 8> box;
    for (int i = 0; i < 4; ++i) {
      box[2 * i] = box_points[i].x;
      box[2 * i + 1] = box_points[i].y;
    }
    Candidates candidates;
    DataMatrixReader::DecodeNearBox(projected.image, RecognitionOptions(), box, &candidates);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, symbol.data);
  }
}

// `modules` on a label with a light margin of `margin` modules, on a dark
// ground kPad modules wide; projected by `placement` without a further quiet
// zone.
ProjectedSymbol ProjectOnDarkGround(const ::pelindor::testing::ModuleMatrix& modules,
                                    int margin, Placement placement) {
  const int columns = modules.columns + 2 * kPad;
  const int rows = modules.rows + 2 * kPad;
  std::vector<uint8_t> dark(static_cast<size_t>(columns) * rows);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int c = column - kPad;
      const int r = row - kPad;
      const bool inside = c >= 0 && r >= 0 && c < modules.columns && r < modules.rows;
      const bool label = c >= -margin && r >= -margin && c < modules.columns + margin &&
                         r < modules.rows + margin;
      dark[static_cast<size_t>(row) * columns + column] =
          inside ? modules.Get(c, r) : !label;
    }
  }
  placement.quiet_zone_modules = 0;
  return ProjectSymbol(dark, columns, rows, placement);
}

// A label seen steeply against a dark ground: the detected box is turned a
// few degrees against the symbol, so the finder edges slant across lines
// parallel to the box's edges, while the ground beyond the label's narrow
// light margin gives every box edge a solid dark line near it. The symbol's
// own corner then looks no more solid than the others and is not among the
// two likeliest; it is tried after them.
TEST(DataMatrixReaderTest, ReadsLabelsOnADarkGroundFromATurnedBox) {
  struct GroundCase {
    int size;  // libzint's size number
    int margin;  // modules of label around the symbol
    Placement placement;
    float turn;  // degrees the box is turned against the symbol
  };
  const GroundCase cases[] = {
      {5, 2, {4, 0, false, 0.15f}, -8},   // 18x18
      {5, 3, {4, 20, false, 0.08f}, -8},
      {8, 3, {4, 0, false, 0.08f}, -5},   // 24x24
      {8, 2, {4, 20, false, 0.15f}, -8},
      {10, 3, {4, 0}, 8},                 // 32x32
      {12, 2, {4, 0}, -8},                // 26x26
  };
  for (const GroundCase& test : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "size " << test.size << " margin " << test.margin << " angle "
                 << test.placement.degrees << " warp " << test.placement.warp << " turn "
                 << test.turn);
    const Symbol symbol = Encode(test.size, "on dark ground " + std::to_string(test.size));
    const ProjectedSymbol projected =
        ProjectOnDarkGround(symbol.modules, test.margin, test.placement);
    // The symbol's corners turned about its centre.
    const float centre_u = kPad + symbol.modules.columns / 2.0f;
    const float centre_v = kPad + symbol.modules.rows / 2.0f;
    const float turn = test.turn * static_cast<float>(M_PI) / 180;
    const float directions[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    std::array<float, 8> box;
    for (int i = 0; i < 4; ++i) {
      const float u = directions[i][0] * symbol.modules.columns / 2.0f;
      const float v = directions[i][1] * symbol.modules.rows / 2.0f;
      const Point corner = projected.Map(centre_u + std::cos(turn) * u - std::sin(turn) * v,
                                         centre_v + std::sin(turn) * u + std::cos(turn) * v);
      box[2 * i] = corner.x;
      box[2 * i + 1] = corner.y;
    }
    Candidates candidates;
    DataMatrixReader::DecodeNearBox(projected.image, RecognitionOptions(), box, &candidates);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, symbol.data);
  }
}

// `modules` seen steeply, tilted back about a horizontal axis: the symbol's
// top edge, `far` times as long as its bottom edge of `module` pixels a
// module, then turned by `degrees`; gray, four samples a pixel each way, on
// paper `quiet` modules wide, blurred over `blur` pixels either side. Its
// corners go to `corners` (top-left, top-right, bottom-right, bottom-left).
::pelindor::testing::GrayImage SteepView(const ::pelindor::testing::ModuleMatrix& modules,
                                         float module, float far, float degrees, int blur,
                                         std::array<Point, 4>* corners) {
  const float half = modules.columns * module / 2;
  const float height = modules.rows * module * (1 + far) / 2;
  const float margin = 4 * module;
  const int size = static_cast<int>(2 * std::hypot(half, height) + 2 * margin);
  const float centre = size / 2.0f;
  const float turn = degrees * static_cast<float>(M_PI) / 180;
  const float local[4][2] = {{-half * far, -height / 2},
                             {half * far, -height / 2},
                             {half, height / 2},
                             {-half, height / 2}};
  for (int i = 0; i < 4; ++i) {
    (*corners)[i] = Point(centre + std::cos(turn) * local[i][0] - std::sin(turn) * local[i][1],
                          centre + std::sin(turn) * local[i][0] + std::cos(turn) * local[i][1]);
  }
  ::pelindor::testing::GrayImage sharp(size, size, 235);
  ::pelindor::qrcode::testing::DrawModules(
      sharp, modules.columns, modules.rows, *corners,
      [&](float u, float v) { return modules.Get(static_cast<int>(u), static_cast<int>(v)); },
      20, 235);
  ::pelindor::testing::GrayImage image(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      float sum = 0;
      int n = 0;
      for (int dy = -blur; dy <= blur; ++dy) {
        for (int dx = -blur; dx <= blur; ++dx) {
          const int xx = std::clamp(x + dx, 0, size - 1);
          const int yy = std::clamp(y + dy, 0, size - 1);
          sum += sharp.at(xx, yy);
          ++n;
        }
      }
      image.at(x, y) = static_cast<uint8_t>(sum / n);
    }
  }
  return image;
}

// A symbol seen steeply: its view's parameters.
struct SteepCase {
  int size;  // libzint's size number
  float module;  // pixels a module along the near edge
  float far;  // the far edge's length against the near one's
  int blur;
  float degrees;
};

std::ostream& operator<<(std::ostream& os, const SteepCase& test) {
  return os << "size " << test.size << " module " << test.module << " far " << test.far
            << " blur " << test.blur << " angle " << test.degrees;
}

// The view of `symbol` that `test` describes, binarized, and its corners.
BwImage BinarizedSteepView(const Symbol& symbol, const SteepCase& test,
                           std::array<Point, 4>* corners) {
  const ::pelindor::testing::GrayImage gray =
      SteepView(symbol.modules, test.module, test.far, test.degrees, test.blur, corners);
  BwImage image = LocalBlockBinarizer::Binarize(gray.view());
  image.BuildRleImage();
  return image;
}

// Seen steeply, the modules far from the finder shrink and the binarizer
// parts the outermost row from the rest; within the box's wide search the
// line of most contrast then lies a row inside the alternating edge, and
// only the edge refitted as the outermost alternating line reads.
TEST(DataMatrixReaderTest, ReadsSteeplySeenSymbolsFromTheBoxByTheOutermostRows) {
  const SteepCase cases[] = {
      {10, 4, 0.65f, 0, 0},    // 32x32
      {10, 5, 0.65f, 1, -15},
  };
  for (const SteepCase& test : cases) {
    SCOPED_TRACE(::testing::Message() << test);
    const Symbol symbol = Encode(test.size, "steep " + std::to_string(test.size));
    std::array<Point, 4> corners;
    const BwImage image = BinarizedSteepView(symbol, test, &corners);
    // The box a little off the corners, in a fixed pattern.
    const float side = Point::Distance(corners[2], corners[3]);
    const float moves[4][2] = {{-1, 0.5f}, {0.5f, -1}, {1, 0.5f}, {-0.5f, 1}};
    std::array<float, 8> box;
    for (int i = 0; i < 4; ++i) {
      box[2 * i] = corners[i].x + 0.04f * side * moves[i][0];
      box[2 * i + 1] = corners[i].y + 0.04f * side * moves[i][1];
    }
    Candidates candidates;
    DataMatrixReader::DecodeNearBox(image, RecognitionOptions(), box, &candidates);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, symbol.data);
  }
}

// A long symbol seen steeply whose box lies a tenth of the long edge inside
// at the corner where the alternating edges meet (as a region's
// quadrilateral does where the binarizer cut that corner off, or a box a
// little turned): beyond the short edge's own search, so only the wider
// search of the short edges reads it.
TEST(DataMatrixReaderTest, ReadsLongSymbolsFromABoxThatCutsTheAlternatingCorner) {
  struct CutCase {
    SteepCase view;
    float cut;  // share of the top edge the box's top-right corner lies in
  };
  const CutCase cases[] = {
      {{28, 4, 0.8f, 1, 0}, 0.12f},     // 12x36
      {{28, 4, 1.25f, 1, 3}, 0.1f},
      {{26, 4, 1.2f, 1, 180}, 0.12f},   // 8x32
      {{26, 4, 0.8f, 1, 180}, 0.12f},
  };
  for (const CutCase& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.view << " cut " << test.cut);
    const Symbol symbol = Encode(test.view.size, "CUT" + std::to_string(test.view.size));
    std::array<Point, 4> corners;
    const BwImage image = BinarizedSteepView(symbol, test.view, &corners);
    std::array<float, 8> box;
    for (int i = 0; i < 4; ++i) {
      box[2 * i] = corners[i].x;
      box[2 * i + 1] = corners[i].y;
    }
    // Top-right towards top-left.
    box[2] += test.cut * (corners[0].x - corners[1].x);
    box[3] += test.cut * (corners[0].y - corners[1].y);
    Candidates candidates;
    DataMatrixReader::DecodeNearBox(image, RecognitionOptions(), box, &candidates);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, symbol.data);
  }
}

// The same symbols without a box, and longer rectangular ones: the symbol's
// dark region, which its thin margin sets apart from the print, leads to its
// edges. Print alone, however dark its regions, reads as nothing.
TEST(DataMatrixReaderTest, ReadsSymbolsSetApartByAThinGapWithoutABox) {
  const ReadCase cases[] = {
      {5, {3, 20}},                     // 18x18
      {5, {5, 200}},
      {10, {4, 7, false, 0.02f}},       // 32x32
      {10, {2, 6}},
      {28, {3, 4}},                     // 12x36
      {30, {3, 93}},                    // 16x48
  };
  for (const ReadCase& test : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << test.size << " module "
                                      << test.placement.module_size << " angle "
                                      << test.placement.degrees);
    const Symbol symbol = Encode(test.size, "thin gap " + std::to_string(test.size));
    const ProjectedSymbol projected = ProjectAmongPrint(symbol.modules, test.placement);
    Candidates without_regions;
    DataMatrixReader::Decode(projected.image, RecognitionOptions(), &without_regions);
    EXPECT_TRUE(without_regions.candidates.empty());
    Candidates candidates;
    DataMatrixReader::DecodeInDarkRegions(projected.image, RecognitionOptions(), &candidates);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, symbol.data);

    const ProjectedSymbol print_only =
        ProjectAmongPrint(symbol.modules, test.placement, /*with_symbol=*/false);
    Candidates nothing;
    DataMatrixReader::DecodeInDarkRegions(print_only.image, RecognitionOptions(), &nothing);
    EXPECT_TRUE(nothing.candidates.empty());
  }
}

// A rectangular symbol seen at a slant: its dark region is a trapezoid whose
// corners lie well inside the smallest rectangle around it, too far for the
// close fit's search, and only the region's quadrilateral leads to its edges
// (the white rectangle's finder reads none of these either).
TEST(DataMatrixReaderTest, ReadsSlantedRectangularSymbolsFromTheirRegionsQuadrilateral) {
  const SteepCase cases[] = {
      {25, 4, 0.6f, 1, 0},    // 8x32
      {28, 4, 0.7f, 1, 0},    // 12x36
      {28, 3, 0.6f, 0, 3},
      {29, 4, 0.7f, 1, 180},  // 16x36
      {30, 3, 0.6f, 0, 0},    // 16x48
  };
  for (const SteepCase& test : cases) {
    SCOPED_TRACE(::testing::Message() << test);
    const Symbol symbol = Encode(test.size, "SL" + std::to_string(test.size));
    std::array<Point, 4> corners;
    const BwImage image = BinarizedSteepView(symbol, test, &corners);
    Candidates rectangles_only;
    DataMatrixReader::DecodeInDarkRegions(image, RecognitionOptions(), &rectangles_only);
    EXPECT_TRUE(rectangles_only.candidates.empty());
    datamatrix::DarkRegionLimits limits;
    limits.quadrilaterals = true;
    Candidates candidates;
    DataMatrixReader::DecodeInDarkRegions(image, RecognitionOptions(), &candidates, limits);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, symbol.data);
  }
}

// A slanted rectangular symbol whose corner where the alternating edges
// meet the binarizer cut off (glare, blur on the near side): the region's
// hull bevels that corner, and the largest quadrilateral on the hull takes
// one end of the bevel for it, turning a side away from the symbol's edge.
// One of the region's quadrilaterals, the one along the hull's longest
// edges, has every corner within a module and a half of the symbol's.
TEST(DataMatrixReaderTest, RegionsQuadrilateralsRestoreACutCorner) {
  struct CutCornerCase {
    SteepCase view;
    float cut;  // modules cut off along each edge from the corner
  };
  const CutCornerCase cases[] = {
      {{27, 4, 1.3f, 1, 0}, 3},      // 12x26
      {{27, 4, 1.2f, 0, 90}, 2},
      {{26, 4, 1.4f, 1, 0}, 2},      // 8x32
      {{30, 3, 1.4f, 1, 0}, 3},      // 16x48
  };
  for (const CutCornerCase& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.view << " cut " << test.cut);
    const Symbol symbol = Encode(test.view.size, "CC" + std::to_string(test.view.size));
    std::array<Point, 4> corners;
    ::pelindor::testing::GrayImage gray =
        SteepView(symbol.modules, test.view.module, test.view.far, test.view.degrees,
                  test.view.blur, &corners);
    // Paper over the triangle cut off at the top-right corner.
    const Point& tr = corners[1];
    const float top = Point::Distance(corners[0], tr) / symbol.modules.columns;
    const float right = Point::Distance(corners[2], tr) / symbol.modules.rows;
    const auto toward = [&](const Point& to, float pixels) {
      const float d = Point::Distance(to, tr);
      return Point(tr.x + (to.x - tr.x) / d * pixels, tr.y + (to.y - tr.y) / d * pixels);
    };
    const Point a = toward(corners[0], test.cut * top);
    const Point b = toward(corners[2], test.cut * right);
    const auto side = [](const Point& p, const Point& q, float x, float y) {
      return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
    };
    for (int y = 0; y < gray.height; ++y) {
      for (int x = 0; x < gray.width; ++x) {
        const Point p(x + 0.5f, y + 0.5f);
        if ((side(a, b, p.x, p.y) > 0) == (side(a, b, tr.x, tr.y) > 0) &&
            Point::Distance(p, tr) < 2 * std::max(top, right) * test.cut) {
          gray.at(x, y) = 235;
        }
      }
    }
    BwImage image = LocalBlockBinarizer::Binarize(gray.view());
    image.BuildRleImage();
    std::vector<datamatrix::RegionOutline> quadrilaterals;
    datamatrix::DarkRegionOutlines(image, 10, 4, 0, &quadrilaterals);
    const float module = std::max(top, right);
    bool restored = false;
    for (const datamatrix::RegionOutline& quad : quadrilaterals) {
      bool near = true;
      for (const Point& corner : corners) {
        float nearest = 1e9f;
        for (const Point& q : quad) nearest = std::min(nearest, Point::Distance(q, corner));
        near &= nearest < 1.5f * module;
      }
      restored |= near;
    }
    EXPECT_TRUE(restored);
  }
}

TEST(DataMatrixReaderTest, NothingToReadAddsNothing) {
  Candidates candidates;
  // Too small for the starting rectangle, all white, and a symbol whose
  // quiet zone is cut by the image border.
  BwImage narrow(40, 100);
  narrow.BuildRleImage();
  DataMatrixReader::Decode(narrow, RecognitionOptions(), &candidates);
  BwImage white(200, 200);
  white.BuildRleImage();
  DataMatrixReader::Decode(white, RecognitionOptions(), &candidates);
  const Symbol symbol = Encode(5, "cut");
  const int module = 6;
  BwImage cut(symbol.modules.columns * module, symbol.modules.rows * module);
  for (int y = 0; y < cut.height(); ++y) {
    for (int x = 0; x < cut.width(); ++x) {
      if (symbol.modules.Get(x / module, y / module)) cut.Set(x, y);
    }
  }
  cut.BuildRleImage();
  DataMatrixReader::Decode(cut, RecognitionOptions(), &candidates);
  EXPECT_TRUE(candidates.candidates.empty());

  std::vector<Point> corners;
  EXPECT_FALSE(datamatrix::WhiteRectangleDetector::Detect(narrow, &corners));
  EXPECT_TRUE(corners.empty());
}

// `modules` printed on a cylinder of `radius` modules whose axis runs
// along the symbol's columns (`along_rows` false) or rows, seen from the
// front: modules narrow towards the bent side's ends. Gray, four samples a
// pixel each way, with `quiet` modules of paper around.
::pelindor::testing::GrayImage OnCylinder(const ::pelindor::testing::ModuleMatrix& modules,
                                          float module_size, float radius, bool along_rows,
                                          int quiet) {
  const float half_bent = static_cast<float>(along_rows ? modules.rows : modules.columns) / 2;
  const float seen = radius * std::sin(half_bent / radius);  // half the bent side, as seen
  const float half_w = (along_rows ? modules.columns / 2.0f : seen) + quiet;
  const float half_h = (along_rows ? seen : modules.rows / 2.0f) + quiet;
  const int width = static_cast<int>(2 * half_w * module_size);
  const int height = static_cast<int>(2 * half_h * module_size);
  ::pelindor::testing::GrayImage image(width, height);
  constexpr int kSamples = 4;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int dark = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          float u = (x + (sx + 0.5f) / kSamples) / module_size - half_w;
          float v = (y + (sy + 0.5f) / kSamples) / module_size - half_h;
          float& bent = along_rows ? v : u;
          if (std::abs(bent) >= seen) continue;
          bent = radius * std::asin(bent / radius);
          const int column = static_cast<int>(std::floor(u + modules.columns / 2.0f));
          const int row = static_cast<int>(std::floor(v + modules.rows / 2.0f));
          if (column >= 0 && column < modules.columns && row >= 0 && row < modules.rows &&
              modules.dark[static_cast<size_t>(row) * modules.columns + column] != 0) {
            ++dark;
          }
        }
      }
      image.at(x, y) = static_cast<uint8_t>(235 - (235 - 20) * dark / (kSamples * kSamples));
    }
  }
  return image;
}

// On a bottle or a vial the modules of the bent side narrow towards its
// ends: the grid evenly spaced between the corners drifts off the modules,
// the one placed (and sized) by the timing edges follows them.
TEST(DataMatrixReaderTest, ReadsSymbolsOnACylinder) {
  struct Case {
    int size;      // libzint's size number
    float module;  // pixels
    float arc;     // radians of the cylinder the bent side covers
    bool along_rows;
  };
  const Case cases[] = {
      {8, 5, 2.0f, false},   // 24x24
      {12, 3, 2.0f, true},   // 26x26
      {13, 5, 2.4f, false},  // 32x32, four regions
      {27, 5, 2.0f, false},  // 12x26
      {29, 3, 2.4f, true},   // 16x36, two regions
      // Modules so narrow at the bent side's ends that the counts between
      // the corners size the symbol wrong; the timing edges size it.
      {27, 5, 2.4f, false},  // 12x26
      {28, 5, 2.4f, false},  // 12x36, two regions
      {13, 3, 2.4f, true},   // 32x32, four regions
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << test.size << " arc " << test.arc
                                      << (test.along_rows ? " along rows" : ""));
    const Symbol symbol = Encode(test.size, "VIAL 0042-" + std::to_string(test.size));
    const int bent = test.along_rows ? symbol.modules.rows : symbol.modules.columns;
    const ::pelindor::testing::GrayImage gray =
        OnCylinder(symbol.modules, test.module, bent / test.arc, test.along_rows, 3);
    BwImage image = LocalBlockBinarizer::Binarize(gray.view());
    image.BuildRleImage();
    EXPECT_FALSE(DetectorGridReads(image));
    const Candidates candidates = Read(image);
    ASSERT_EQ(candidates.candidates.size(), 1u);
    EXPECT_EQ(candidates.candidates[0].text, symbol.data);
  }
}

// A flat patch (a sticker, a finger, a glare) over part of a symbol reads
// as one colour over its modules, half of them wrong; taken as erasures
// they cost the check codewords half as much. `area` is the patch's share
// of the symbol, `gray` its level (light or dark beside the symbol's).
// A patch beyond the erasures' reach reads nothing.
TEST(DataMatrixReaderTest, ReadsSymbolsUnderAFlatPatch) {
  struct Case {
    int size;  // libzint's size number
    float area;
    uint8_t gray;
    bool read;
  };
  const Case cases[] = {
      {3, 0.14f, 70, true},     // 14x14
      {5, 0.18f, 190, true},    // 18x18
      {8, 0.22f, 190, true},    // 24x24
      {10, 0.26f, 190, true},   // 32x32, four regions
      {29, 0.22f, 190, true},   // 16x36, two regions
      {8, 0.45f, 70, false},    // 24x24
      {29, 0.45f, 190, false},  // 16x36
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << test.size << " area " << test.area
                                      << " gray " << static_cast<int>(test.gray));
    const Symbol symbol = Encode(test.size, "LOT 4471-" + std::to_string(test.size));
    ::pelindor::testing::ZintOptions options;
    options.module_size = 4;
    options.quiet_zone_modules = 4;
    ::pelindor::testing::GrayImage gray =
        ::pelindor::testing::RenderModules(symbol.modules, options);
    const float quiet = options.quiet_zone_modules * options.module_size;
    const float width = gray.width - 2 * quiet;
    const float height = gray.height - 2 * quiet;
    const float cx = quiet + 0.55f * width;
    const float cy = quiet + 0.45f * height;
    const float radius = std::sqrt(test.area * width * height / 3.14159265f);
    for (int y = 0; y < gray.height; ++y) {
      for (int x = 0; x < gray.width; ++x) {
        if (std::hypot(x + 0.5f - cx, y + 0.5f - cy) < radius) gray.at(x, y) = test.gray;
      }
    }
    gray = ::pelindor::testing::Pad(gray, gray.width + 80, gray.height + 80, 40, 40);
    gray = ::pelindor::testing::AddNoise(::pelindor::testing::BoxBlur(gray, 1), 6, test.size);
    BwImage image = LocalBlockBinarizer::Binarize(gray.view());
    image.BuildRleImage();
    const Candidates candidates = Read(image);
    ASSERT_EQ(candidates.candidates.size(), test.read ? 1u : 0u);
    if (test.read) {
      EXPECT_EQ(candidates.candidates[0].text, symbol.data);
    }
  }
}

TEST(DataMatrixReaderTest, DetectorFindsTheSizeOfEveryShape) {
  // Square, rectangular and extended rectangular.
  for (int size : {2, 12, 27, 29, 31, 36, 39, 48}) {
    SCOPED_TRACE(size);
    const Symbol symbol = Encode(size, "x");
    Placement placement;
    placement.module_size = 9;
    const ProjectedSymbol projected = Project(symbol.modules, placement);
    datamatrix::DetectorResult result;
    ASSERT_TRUE(datamatrix::Detector::Detect(projected.image, &result));
    EXPECT_EQ(result.columns, symbol.modules.columns);
    EXPECT_EQ(result.rows, symbol.modules.rows);
  }
}

}  // namespace
}  // namespace pelindor
