#include "pelindor/mobile/qrcode/levels_reader.h"

#include <zint.h>

#include <array>
#include <cstdint>
#include <string>

#include "gtest/gtest.h"
#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/common/module_levels.h"
#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/qrcode/qrcode_reader.h"
#include "pelindor/mobile/recognition_options.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor {
namespace qrcode {
namespace {

using ::pelindor::testing::GrayImage;
using ::pelindor::testing::ZintOptions;

constexpr int kQuietModules = 4;

struct BlurCase {
  int version;
  float module_size;  // pixels
  // Three box blurs of this radius, about a Gaussian of deviation
  // sqrt(radius * (radius + 1)) pixels.
  int blur_radius;
  float noise;
};

// Half a module of blur or more, with some sensor noise: versions without
// an alignment pattern, with one and with six.
constexpr BlurCase kBlurCases[] = {
    {1, 5, 2, 2},  // 21x21, blur 0.49 module
    {3, 5, 3, 2},  // 29x29, blur 0.69 module
    {5, 6, 3, 3},  // 37x37, blur 0.58 module
    {7, 5, 2, 2},  // 45x45, blur 0.49 module
};

struct Blurred : ::pelindor::testing::DefocusedSymbol {
  std::string data;
};

Blurred Render(const BlurCase& test) {
  ZintOptions options;
  options.option_2 = test.version;
  options.module_size = test.module_size;
  options.quiet_zone_modules = kQuietModules;
  Blurred blurred;
  blurred.data = "blurred QR " + std::to_string(test.version * 7919);
  auto symbol = ::pelindor::testing::RenderDefocusedSymbol(
      BARCODE_QRCODE, blurred.data, options, test.blur_radius, test.noise,
      static_cast<uint32_t>(test.version));
  EXPECT_TRUE(symbol.ok()) << symbol.status();
  if (symbol.ok()) static_cast<::pelindor::testing::DefocusedSymbol&>(blurred) = *std::move(symbol);
  return blurred;
}

// The fixed modules are the symbol's own: every one of them has the colour
// libzint gave it, whatever the data.
TEST(QrLevelsReaderTest, FixedModulesMatchRenderedSymbols) {
  for (const BlurCase& test : kBlurCases) {
    SCOPED_TRACE(::testing::Message() << "version " << test.version);
    const Blurred blurred = Render(test);
    Version version;
    ASSERT_TRUE(Version::GetVersionForNumber(test.version, &version));
    const FixedModules fixed = QrFixedModules(version);
    ASSERT_EQ(fixed.size(), blurred.modules.dark.size());
    int checked = 0;
    for (size_t i = 0; i < fixed.size(); ++i) {
      if (fixed[i] < 0) continue;
      ++checked;
      EXPECT_EQ(fixed[i], blurred.modules.dark[i] != 0 ? 1 : 0) << "module " << i;
    }
    EXPECT_GT(checked, 3 * 64);
  }
}

// Judged on the fixed modules' levels, the grid of the symbol's own version
// laid from its own first corner fits best among every version and turn
// the box holds; a list of fixed modules gives each grid of its size the
// fit PatternFit gives it, and none to a grid of another size.
TEST(QrLevelsReaderTest, FixedModulesFitTheSymbolsOwnVersionAndTurnBest) {
  for (const BlurCase& test : kBlurCases) {
    SCOPED_TRACE(::testing::Message() << "version " << test.version);
    const Blurred blurred = Render(test);
    SquareBox box;
    ASSERT_TRUE(SquareBox::From(blurred.corners, &box));
    float best = 0;
    int best_version = 0;
    int best_turn = -1;
    for (int number = 1; number <= 10; ++number) {
      Version version;
      ASSERT_TRUE(Version::GetVersionForNumber(number, &version));
      const int d = version.Dimension();
      const FixedModules fixed = QrFixedModules(version);
      const FixedModuleList list(d, d, fixed);
      for (int turn = 0; turn < 4; ++turn) {
        const ModuleGrid grid = box.Grid(d, turn);
        const float fit = list.Fit(blurred.image.view(), grid);
        EXPECT_EQ(fit, PatternFit(blurred.image.view(), grid, fixed)) << number << " " << turn;
        if (fit > best) {
          best = fit;
          best_version = number;
          best_turn = turn;
        }
      }
      EXPECT_EQ(list.Fit(blurred.image.view(), box.Grid(d + 4, 0)), 0) << number;
    }
    EXPECT_EQ(best_version, test.version);
    EXPECT_EQ(best_turn, 0);
  }
}

// Blurred over half a module, the data modules run into one another on a
// threshold and the binary reader reads nothing; the box around the
// symbol, its corners a fraction of a module off and starting at any
// corner, leads to the grid the levels read.
TEST(QrLevelsReaderTest, ReadsBlurredSymbolsTheBinaryReaderMisses) {
  const Point offsets[4] = {{0.3f, -0.2f}, {-0.25f, 0.3f}, {0.2f, 0.25f}, {-0.3f, -0.3f}};
  int turn = 0;
  for (const BlurCase& test : kBlurCases) {
    SCOPED_TRACE(::testing::Message() << "version " << test.version);
    const Blurred blurred = Render(test);
    Candidates binary;
    Context context;
    QrcodeReader::Decode(context, ::pelindor::testing::ThresholdedHalfway(blurred.image),
                         RecognitionOptions(), binary, nullptr);
    EXPECT_TRUE(binary.candidates.empty());

    std::array<float, 8> box;
    for (int i = 0; i < 4; ++i) {
      const int corner = (i + turn) % 4;
      box[2 * i] = blurred.corners[2 * corner] + offsets[i].x * test.module_size;
      box[2 * i + 1] = blurred.corners[2 * corner + 1] + offsets[i].y * test.module_size;
    }
    ++turn;
    Candidate candidate;
    ASSERT_TRUE(ReadFromLevels(blurred.image.view(), box, nullptr, &candidate));
    EXPECT_EQ(candidate.text, blurred.data);
    // Bottom-left, top-left, top-right, bottom-right.
    const int order[4] = {3, 0, 1, 2};
    ASSERT_EQ(candidate.points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      const Point expected(blurred.corners[2 * order[i]], blurred.corners[2 * order[i] + 1]);
      EXPECT_LT(Point::Distance(candidate.points[i], expected), test.module_size) << i;
    }
  }
}

// A detector's box lies a pixel or two off, which for a fine symbol is
// most of a module: laid through such a box, the right version's grid fits
// its patterns worse than other versions' and is left unread, or, fitted
// by quarter modules, stops with its alternating patterns a module out of
// step. Moved whole by half modules to where its patterns fit best first,
// it reads.
TEST(QrLevelsReaderTest, ReadsBlurredSymbolsFromBoxesMostOfAModuleOff) {
  struct OffBox {
    int blur_case;  // of kBlurCases
    float dx, dy;   // modules
    float scale;    // of the box about its centre
  };
  constexpr OffBox kOffBoxes[] = {
      {0, 1, 0, 1},           {0, 0.6f, 0.6f, 1},     {1, 0, -1, 1},
      {1, -0.7f, 0.4f, 1.03f}, {1, 0.5f, -0.9f, 0.97f}, {2, 0.6f, 0.6f, 1},
      {2, 0.5f, -0.9f, 0.97f}, {3, 0.6f, 0.6f, 1},     {3, 0.5f, -0.9f, 0.97f},
      {3, 0.9f, -0.3f, 0.97f},
  };
  for (const OffBox& off : kOffBoxes) {
    const BlurCase& test = kBlurCases[off.blur_case];
    SCOPED_TRACE(::testing::Message() << "version " << test.version << " moved " << off.dx
                                      << ", " << off.dy << " modules, scaled " << off.scale);
    const Blurred blurred = Render(test);
    const std::array<float, 8> box = ::pelindor::testing::MovedBox(
        blurred.corners, off.dx, off.dy, off.scale, test.module_size);
    Candidate candidate;
    ASSERT_TRUE(ReadFromLevels(blurred.image.view(), box, nullptr, &candidate));
    EXPECT_EQ(candidate.text, blurred.data);
  }
}

// A box around no symbol, or around a symbol of another kind, reads
// nothing: the format information's and the data's check words hold.
TEST(QrLevelsReaderTest, ReadsNothingInABoxWithoutASymbol) {
  ZintOptions options;
  options.module_size = 5;
  options.quiet_zone_modules = kQuietModules;
  const auto modules = ::pelindor::testing::EncodeZint(BARCODE_AZTEC, "not a QR Code", options);
  ASSERT_TRUE(modules.ok()) << modules.status();
  GrayImage image = ::pelindor::testing::RenderModules(*modules, options);
  for (int pass = 0; pass < 3; ++pass) image = ::pelindor::testing::BoxBlur(image, 2);
  const float low = kQuietModules * options.module_size;
  const float high = low + modules->columns * options.module_size;
  Candidate candidate;
  EXPECT_FALSE(ReadFromLevels(image.view(), {low, low, high, low, high, high, low, high},
                              nullptr, &candidate));
  const GrayImage blank(100, 100, 200);
  EXPECT_FALSE(ReadFromLevels(blank.view(), {20, 20, 80, 20, 80, 80, 20, 80}, nullptr,
                              &candidate));
}

}  // namespace
}  // namespace qrcode
}  // namespace pelindor
