#include "pelindor/mobile/aztec/levels_reader.h"

#include <zint.h>

#include <array>
#include <cstdint>
#include <string>

#include "gtest/gtest.h"
#include "pelindor/mobile/aztec/aztec_reader.h"
#include "pelindor/mobile/aztec/detector/aztec_structure.h"
#include "pelindor/mobile/aztec/detector/fixed_modules.h"
#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/recognition_options.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor {
namespace aztec {
namespace {

using ::pelindor::testing::GrayImage;
using ::pelindor::testing::ZintOptions;

constexpr int kQuietModules = 4;

struct BlurCase {
  int size;           // libzint's size: 1-4 compact, 5-36 full range.
  float module_size;  // pixels
  // Three box blurs of this radius, about a Gaussian of deviation
  // sqrt(radius * (radius + 1)) pixels.
  int blur_radius;
  float noise;
};

// Half a module of blur or more, with some sensor noise: compact symbols
// of two to four layers and full-range ones of two and five (the first
// with reference grid lines beyond the core).
constexpr BlurCase kBlurCases[] = {
    {2, 5, 2, 2},  // 19x19, blur 0.49 module
    {3, 5, 3, 2},  // 23x23, blur 0.69 module
    {4, 6, 3, 3},  // 27x27, blur 0.58 module
    {6, 5, 2, 2},  // 23x23 full range, blur 0.49 module
    {9, 5, 2, 2},  // 37x37, blur 0.49 module
};

struct Blurred : ::pelindor::testing::DefocusedSymbol {
  std::string data;
};

Blurred Render(const BlurCase& test) {
  ZintOptions options;
  options.option_2 = test.size;
  options.module_size = test.module_size;
  options.quiet_zone_modules = kQuietModules;
  Blurred blurred;
  blurred.data = "blurred Aztec " + std::to_string(test.size * 7919);
  auto symbol = ::pelindor::testing::RenderDefocusedSymbol(
      BARCODE_AZTEC, blurred.data, options, test.blur_radius, test.noise,
      static_cast<uint32_t>(test.size));
  EXPECT_TRUE(symbol.ok()) << symbol.status();
  if (symbol.ok()) static_cast<::pelindor::testing::DefocusedSymbol&>(blurred) = *std::move(symbol);
  return blurred;
}

// The fixed modules are the symbol's own: every one of them has the colour
// libzint gave it, whatever the data.
TEST(AztecLevelsReaderTest, FixedModulesMatchRenderedSymbols) {
  // Compact sizes 1-4 are 1-4 layers, full-range sizes 5-36 are 1-32.
  for (const int size : {1, 4, 5, 9, 16}) {
    SCOPED_TRACE(::testing::Message() << "size " << size);
    const auto modules =
        ::pelindor::testing::EncodeZint(BARCODE_AZTEC, "fixed " + std::to_string(size), [&] {
          ZintOptions options;
          options.option_2 = size;
          return options;
        }());
    ASSERT_TRUE(modules.ok()) << modules.status();
    AztecStructure structure;
    const bool compact = size <= 4;
    structure.set_core_layers(compact ? AztecStructure::kCompactCoreLayers
                                      : AztecStructure::kFullCoreLayers);
    structure.set_data_layers(compact ? size : size - 4);
    ASSERT_EQ(structure.dimension(), modules->columns);
    const FixedModules fixed = AztecFixedModules(structure);
    ASSERT_EQ(fixed.size(), modules->dark.size());
    for (size_t i = 0; i < fixed.size(); ++i) {
      if (fixed[i] >= 0) {
        EXPECT_EQ(fixed[i], modules->dark[i] != 0 ? 1 : 0) << "module " << i;
      }
    }
  }
}

// Blurred over half a module, the bullseye's inner rings run together and
// the binary reader finds no symbol; the box around it, its corners a
// fraction of a module off and starting at any corner, leads to the grid
// the levels read.
TEST(AztecLevelsReaderTest, ReadsBlurredSymbolsTheBinaryReaderMisses) {
  const Point offsets[4] = {{0.3f, -0.2f}, {-0.25f, 0.3f}, {0.2f, 0.25f}, {-0.3f, -0.3f}};
  int turn = 0;
  for (const BlurCase& test : kBlurCases) {
    SCOPED_TRACE(::testing::Message() << "size " << test.size);
    const Blurred blurred = Render(test);
    Candidates binary;
    AztecReader::Decode(::pelindor::testing::ThresholdedHalfway(blurred.image),
                        RecognitionOptions(), &binary);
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
    EXPECT_EQ(candidate.format, AZTEC);
    // Top-left, top-right, bottom-right, bottom-left in reading order.
    ASSERT_EQ(candidate.points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      const Point expected(blurred.corners[2 * i], blurred.corners[2 * i + 1]);
      EXPECT_LT(Point::Distance(candidate.points[i], expected), test.module_size) << i;
    }
  }
}

// A detector's box lies a pixel or two off, which for a fine symbol is
// most of a module: laid through such a box, the right size's grid fits
// its patterns worse than other sizes' and is left unread, or, fitted by
// quarter modules, stops a module out of step. Moved whole by half modules
// to where its patterns fit best first, it reads.
TEST(AztecLevelsReaderTest, ReadsBlurredSymbolsFromBoxesMostOfAModuleOff) {
  struct OffBox {
    int blur_case;  // of kBlurCases
    float dx, dy;   // modules
    float scale;    // of the box about its centre
  };
  constexpr OffBox kOffBoxes[] = {
      {0, 1, 0, 1},           {0, 0.6f, 0.6f, 1},       {0, 0.9f, -0.3f, 0.97f},
      {1, 1, 0, 1},           {1, -0.6f, -0.5f, 1.03f}, {1, 0.5f, -0.9f, 0.97f},
      {2, 0, -1, 1},          {2, 0.6f, 0.6f, 1},       {3, 1, 0, 1},
      {3, 0, -1, 1},          {3, -0.7f, 0.4f, 1.03f},
  };
  for (const OffBox& off : kOffBoxes) {
    const BlurCase& test = kBlurCases[off.blur_case];
    SCOPED_TRACE(::testing::Message() << "size " << test.size << " moved " << off.dx << ", "
                                      << off.dy << " modules, scaled " << off.scale);
    const Blurred blurred = Render(test);
    const std::array<float, 8> box = ::pelindor::testing::MovedBox(
        blurred.corners, off.dx, off.dy, off.scale, test.module_size);
    Candidate candidate;
    ASSERT_TRUE(ReadFromLevels(blurred.image.view(), box, nullptr, &candidate));
    EXPECT_EQ(candidate.text, blurred.data);
  }
}

// A box around no symbol, or around a symbol of another kind, reads
// nothing: the mode message's and the data's check words hold.
TEST(AztecLevelsReaderTest, ReadsNothingInABoxWithoutASymbol) {
  ZintOptions options;
  options.module_size = 5;
  options.quiet_zone_modules = kQuietModules;
  const auto modules = ::pelindor::testing::EncodeZint(BARCODE_QRCODE, "not an Aztec", options);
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
}  // namespace aztec
}  // namespace pelindor
