#include "pelindor/mobile/datamatrix/detector/gray_modules.h"

#include <zint.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/datamatrix/decoder.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor {
namespace datamatrix {
namespace {

using ::pelindor::testing::GrayImage;
using ::pelindor::testing::ModuleMatrix;
using ::pelindor::testing::ZintOptions;

constexpr int kQuietModules = 3;

struct BlurCase {
  int size;           // libzint's size number.
  float module_size;  // pixels
  // Three box blurs of this radius, about a Gaussian of deviation
  // sqrt(radius * (radius + 1)) pixels.
  int blur_radius;
  float noise;
};

// Between half and seven tenths of a module of blur, with some sensor
// noise: squares and a rectangle, one symbol of four data regions.
constexpr BlurCase kBlurCases[] = {
    {3, 6, 3, 3},   // 14x14, blur 0.58 module
    {5, 5, 2, 2},   // 18x18, blur 0.49 module
    {7, 5, 3, 3},   // 22x22, blur 0.69 module
    {10, 6, 3, 2},  // 32x32, blur 0.58 module
    {25, 7, 3, 2},  // 8x18, blur 0.49 module
};

struct Blurred {
  ModuleMatrix modules;
  std::string data;
  GrayImage image;
  // Bottom-right, bottom-left, top-left, top-right, as the detector gives
  // them.
  std::vector<Point> corners;
};

Blurred Render(const BlurCase& test) {
  ZintOptions options;
  options.option_2 = test.size;
  options.module_size = test.module_size;
  options.quiet_zone_modules = kQuietModules;
  Blurred blurred;
  blurred.data = std::to_string(test.size * 7919);
  const auto modules = ::pelindor::testing::EncodeZint(BARCODE_DATAMATRIX, blurred.data, options);
  EXPECT_TRUE(modules.ok()) << modules.status();
  if (!modules.ok()) return blurred;
  blurred.modules = *modules;
  blurred.image = ::pelindor::testing::RenderDefocused(*modules, options, test.blur_radius,
                                                    test.noise, static_cast<uint32_t>(test.size));
  const float left = kQuietModules * test.module_size;
  const float right = left + modules->columns * test.module_size;
  const float bottom = left + modules->rows * test.module_size;
  blurred.corners = {Point(right, bottom), Point(left, bottom), Point(left, left),
                     Point(right, left)};
  return blurred;
}

DetectorResult Grid(const Blurred& blurred) {
  DetectorResult grid;
  grid.columns = blurred.modules.columns;
  grid.rows = blurred.modules.rows;
  grid.points = blurred.corners;
  return grid;
}

// Blurred over half a module, the centre of a dark module among light ones
// is lighter than the middle between ink and paper (or a light one among
// dark ones darker): thresholding there misreads modules, the levels read
// with their neighbours' shares do not.
TEST(GrayModulesTest, ReadsModulesThatAThresholdMisreads) {
  for (const BlurCase& test : kBlurCases) {
    SCOPED_TRACE(::testing::Message() << "size " << test.size);
    const Blurred blurred = Render(test);
    const DetectorResult grid = Grid(blurred);
    GrayModules read;
    ASSERT_TRUE(ReadGrayModules(blurred.image.view(), grid, &read));
    ASSERT_EQ(read.bits.size(), blurred.modules.dark.size());
    int wrong = 0;
    int thresholded_wrong = 0;
    const ZintOptions colours;
    const int middle = (colours.dark + colours.light) / 2;
    for (int row = 0; row < grid.rows; ++row) {
      for (int column = 0; column < grid.columns; ++column) {
        const size_t index = static_cast<size_t>(row) * grid.columns + column;
        const bool dark = blurred.modules.dark[index] != 0;
        wrong += (read.bits[index] != 0) != dark;
        const int x = static_cast<int>((kQuietModules + column + 0.5f) * test.module_size);
        const int y = static_cast<int>((kQuietModules + row + 0.5f) * test.module_size);
        thresholded_wrong += (blurred.image.at(x, y) < middle) != dark;
      }
    }
    EXPECT_GT(thresholded_wrong, 0);
    EXPECT_EQ(wrong, 0) << thresholded_wrong;
  }
}

// The corners of a box around a blurred symbol lie a fraction of a module
// off; fitted to the levels, the grid through them reads.
TEST(GrayModulesTest, FitsCornersAFractionOfAModuleOff) {
  const Point offsets[4] = {{0.3f, -0.2f}, {-0.25f, 0.3f}, {0.2f, 0.25f}, {-0.3f, -0.3f}};
  for (const BlurCase& test : kBlurCases) {
    SCOPED_TRACE(::testing::Message() << "size " << test.size);
    const Blurred blurred = Render(test);
    DetectorResult grid = Grid(blurred);
    for (int i = 0; i < 4; ++i) {
      grid.points[i] = grid.points[i] + Point(offsets[i].x * test.module_size,
                                              offsets[i].y * test.module_size);
    }
    EXPECT_GT(FitGridToLevels(blurred.image.view(), &grid), 0);
    GrayModules read;
    ASSERT_TRUE(ReadGrayModules(blurred.image.view(), grid, &read));
    Candidate candidate;
    EXPECT_TRUE(Decoder::Decode(read.bits, grid.columns, grid.rows, nullptr, &candidate) ||
                Decoder::Decode(read.bits, grid.columns, grid.rows, nullptr, &candidate,
                                &read.doubtful));
    EXPECT_EQ(candidate.text, blurred.data);
  }
}

// A grid of another size than the symbol's, or turned so that its solid
// edges lie on the alternating ones, fits the levels worse than the
// symbol's own.
TEST(GrayModulesTest, FitsTheSymbolsOwnGridBest) {
  for (const BlurCase& test : kBlurCases) {
    SCOPED_TRACE(::testing::Message() << "size " << test.size);
    const Blurred blurred = Render(test);
    const DetectorResult own = Grid(blurred);
    const float own_fit = PatternFit(blurred.image.view(), own);
    DetectorResult larger = own;
    larger.columns += 2;
    larger.rows += 2;
    DetectorResult turned = own;
    turned.points = {own.points[2], own.points[3], own.points[0], own.points[1]};
    EXPECT_GT(own_fit, PatternFit(blurred.image.view(), larger));
    EXPECT_GT(own_fit, PatternFit(blurred.image.view(), turned));
  }
}

}  // namespace
}  // namespace datamatrix
}  // namespace pelindor
