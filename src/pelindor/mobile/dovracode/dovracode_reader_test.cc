/*
 * Checks the reader from a drawn grey image to the final text. The test encoder renders samples
 * into a square layout raster, which is drawn through a quadrilateral, thresholded and read. Other
 * tests check the module table and the sampling function directly. Expected limits, such as nine
 * correctable payload codewords and one symbol per polarity, follow from the decoder and the
 * reader.
 */
#include "pelindor/mobile/dovracode/dovracode_reader.h"

#include <cmath>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/mobile/dovracode/detector/detector.h"
#include "pelindor/mobile/dovracode/dovracode_test_encoder.h"
#include "pelindor/mobile/dovracode/modules.h"
#include "pelindor/mobile/qrcode/qr_test_images.h"

namespace pelindor {
namespace {

using dovracode::testing::Samples;
using qrcode::testing::DrawModules;
using qrcode::testing::GrayImage;
using qrcode::testing::Quad;
using qrcode::testing::RotatedSquare;
using qrcode::testing::Threshold;

// Side of the raster in layout units, the same units as the module locations.
constexpr int kLayoutSize = 1500;

void DrawRaster(GrayImage& image, const std::vector<bool>& raster,
                const Quad& quad, bool inverted) {
  DrawModules(
      image, kLayoutSize, kLayoutSize, quad,
      [&](float x, float y) {
        // The raster is stored row by row, so the point (2.7, 1.2) reads entry 1 * 1500 + 2.
        return raster[static_cast<int>(y) * kLayoutSize + static_cast<int>(x)] !=
               inverted;
      },
      inverted ? 225 : 30, inverted ? 30 : 225);
}

// Renders the raster anew on every call; tests that draw one symbol many times should render once
// and use DrawRaster.
void DrawSymbol(GrayImage& image, const Samples& samples, const Quad& quad,
                bool inverted) {
  DrawRaster(image, dovracode::testing::RenderLayout(samples), quad, inverted);
}

// Starts from an empty candidate list, so whatever is returned came from this image.
std::vector<Candidate> Read(const GrayImage& image) {
  const BwImage bw = Threshold(image);
  Candidates candidates;
  DOVRACodeReader::Decode(bw, &candidates);
  return candidates.candidates;
}

// Must match the decoder's text character for character, including key order and spaces.
std::string Json(const std::string& type, const std::string& entity,
                 const std::string& token) {
  return "{\"typeNumber\": \"" + type + "\", \"entityId\": \"" + entity +
         "\", \"shortToken\": \"" + token + "\"}";
}

// Pins a few table entries, since a shifted or reordered table would send samples to the wrong
// bits. Payload entries 0 and 8 are the lowest bits of the first two codewords.
TEST(DOVRACodeLayoutTest, ModulePositions) {
  const auto metadata = dovracode::Modules::GetMetadataModuleLocations();
  const auto payload = dovracode::Modules::GetPayloadModuleLocations();
  ASSERT_EQ(metadata.size(), 24u);
  ASSERT_EQ(payload.size(), 280u);
  EXPECT_EQ(metadata[0], dovracode::ModuleLocation(976, 523));
  EXPECT_EQ(metadata[1], dovracode::ModuleLocation(927, 483));
  EXPECT_EQ(payload[0], dovracode::ModuleLocation(976, 976));
  EXPECT_EQ(payload[8], dovracode::ModuleLocation(1021, 478));
  EXPECT_EQ(payload[9], dovracode::ModuleLocation(970, 435));
  // Ring 4 spares the four finder positions.
  for (int i = 128; i < 172; ++i) {
    for (const auto& finder :
         dovracode::Modules::GetCodeFinderPatternCenterLocations()) {
      // Distances are measured between centres in layout units, so both the finder and the module
      // have to fit within the 60.
      EXPECT_GT(std::hypot(payload[i].first - finder.first,
                           payload[i].second - finder.second),
                60);
    }
  }
}

struct SymbolCase {
  std::string name;
  Samples samples;
  std::string text;
};

// One symbol for each kind of payload. The token digits 18, 7, 14, 17 and 45 spell "SHORt", as 45
// is 26 + 19, a lower-case t.
std::vector<SymbolCase> Symbols() {
  return {
      {"entity", dovracode::testing::Encode64(123456789, 7),
       Json("7", "123456789", "")},
      {"token", dovracode::testing::EncodeShortToken({18, 7, 14, 17, 45}),
       Json("4", "0", "SHORt")},
      {"long_entity",
       dovracode::testing::Encode128(uint128(0xABCDEF, 0x123456789ull), 12),
       Json("12", "207698809054923487613118345", "")},
  };
}

TEST(DOVRACodeReaderTest, AnyRotationAndPolarity) {
  for (const SymbolCase& symbol : Symbols()) {
    // Rendered once per symbol and reused for its 16 images.
    const std::vector<bool> raster =
        dovracode::testing::RenderLayout(symbol.samples);
    for (bool inverted : {false, true}) {
      for (int degrees = 0; degrees < 360; degrees += 45) {
        SCOPED_TRACE(symbol.name + (inverted ? " inverted " : " ") +
                     std::to_string(degrees));
        GrayImage image(540, 540, inverted ? 30 : 225);
        // The extra 7 degrees give angles of 7, 52, 97 and so on, so that no image has its modules
        // lined up with the pixel grid.
        const Quad quad =
            RotatedSquare(kLayoutSize, 0.3f, degrees + 7, Point(270, 270));
        DrawRaster(image, raster, quad, inverted);
        const std::vector<Candidate> found = Read(image);
        // Several groups of finder patterns could decode the same symbol, but the reader stops at
        // the first.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].text, symbol.text);
        EXPECT_EQ(found[0].format, DOVRA_CODE);
        // Four points are reported even though a group holds three patterns.
        ASSERT_EQ(found[0].points.size(), 4u);
      }
    }
  }
}

TEST(DOVRACodeReaderTest, CorrectableModuleErrors) {
  Samples samples = dovracode::testing::Encode128(uint128(5, 6), 3);
  dovracode::testing::FlipCodewordBit(samples, 2, /*metadata=*/true);
  // Damages codewords 0, 4, up to 32: nine of the 35, the most that can be corrected. The metadata
  // has its one correctable error as well.
  for (int i = 0; i < 9; ++i) dovracode::testing::FlipCodewordBit(samples, 4 * i);
  GrayImage image(540, 540, 225);
  DrawSymbol(image, samples,
             RotatedSquare(kLayoutSize, 0.3f, 100, Point(270, 270)), false);
  const std::vector<Candidate> found = Read(image);
  ASSERT_EQ(found.size(), 1u);
  // 5 * 2^64 + 6.
  EXPECT_EQ(found[0].text, Json("3", "92233720368547758086", ""));

  // The earlier damage is still in place and codeword 1 was not part of it, so this makes ten
  // wrong codewords.
  dovracode::testing::FlipCodewordBit(samples, 1);
  GrayImage too_many(540, 540, 225);
  DrawSymbol(too_many, samples,
             RotatedSquare(kLayoutSize, 0.3f, 100, Point(270, 270)), false);
  EXPECT_TRUE(Read(too_many).empty());
}

// The reader returns after the first group that decodes, so the second symbol is not reported.
// Which of the two is found is left open.
TEST(DOVRACodeReaderTest, TwoSymbolsOfOnePolarityGiveOne) {
  GrayImage image(1000, 500, 225);
  const Samples first = dovracode::testing::Encode64(11, 1);
  const Samples second = dovracode::testing::Encode64(22, 1);
  DrawSymbol(image, first, RotatedSquare(kLayoutSize, 0.3f, 0, Point(250, 250)),
             false);
  DrawSymbol(image, second,
             RotatedSquare(kLayoutSize, 0.3f, 0, Point(750, 250)), false);
  EXPECT_EQ(Read(image).size(), 1u);
}

TEST(DOVRACodeReaderTest, TooFewFinderPatterns) {
  GrayImage image(540, 540, 225);
  Samples samples = dovracode::testing::Encode64(77, 1);
  const Quad quad = RotatedSquare(kLayoutSize, 0.3f, 0, Point(270, 270));
  DrawSymbol(image, samples, quad, false);
  // Paint over the finder patterns left of and below the centre.
  for (const Point& centre : {Point(97, 270), Point(270, 443)}) {
    for (int y = -20; y <= 20; ++y) {
      for (int x = -20; x <= 20; ++x) {
        image.at(static_cast<int>(centre.x) + x,
                 static_cast<int>(centre.y) + y) = 225;
      }
    }
  }
  // Two finder patterns remain, one fewer than a group needs.
  EXPECT_TRUE(Read(image).empty());
}

TEST(DOVRACodeDetectorTest, SamplingOutsideTheImageAndWithoutAnImage) {
  BwImage image(10, 10);
  // With every pixel set, a false sample can only come from a point outside the image.
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) image.Set(x, y);
  }
  PerspectiveTransform shift;
  // Moves points 5 to the left: (7, 3) lands on (2, 3) inside the image, while (3, 3) lands on
  // (-2, 3) outside it. The call still succeeds.
  shift.Initialize(1, 0, -5, 0, 1, 0, 0, 0, 1);
  const std::vector<dovracode::ModuleLocation> locations = {{7, 3}, {3, 3}};
  std::vector<bool> sampling;
  ASSERT_TRUE(dovracode::SampleImage(image, shift, locations, 2, true, &sampling));
  EXPECT_EQ(sampling, (std::vector<bool>{true, false}));

  PerspectiveTransform degenerate;
  // The last row is all zero, so the divisor is 0 for any point and no location has an image.
  degenerate.Initialize(1, 0, 0, 0, 1, 0, 0, 0, 0);
  EXPECT_FALSE(
      dovracode::SampleImage(image, degenerate, locations, 2, true, &sampling));
}

}  // namespace
}  // namespace pelindor
