#include "pelindor/deep_learning/mobile/decoder_strips.h"

#include "gtest/gtest.h"

namespace pelindor::deep_learning {
namespace {

// Where input pixel (x, y) of a placed strip lies in the first strip's frame
// (the detection from 0.1 to 1.1 scan lengths along x, from 0 to its cross
// length along y).
struct FramePoint {
  float x, y;
};

FramePoint InFirstFrame(const DecoderStripWindow& window, float x, float y) {
  constexpr float kScan = 300;
  constexpr float kAcross = 60;
  AffineMatrix placed = {1, 0, 0, 0, 1, 0};
  float scale_x = 0;
  float scale_y = 0;
  PlaceDecoderStrip(window, kScan, kAcross, 704, 32, &placed, &scale_x, &scale_y);
  const AffineMatrix back = InverseAffineTransform(placed);
  const float u = scale_x * x;
  const float v = scale_y * y;
  return {back[0] * u + back[1] * v + back[2], back[3] * u + back[4] * v + back[5]};
}

// The input's corners land on the window's corners: the first strip's own
// window leaves the frame as it is, the others move and scale it along and
// across the code.
TEST(PlaceDecoderStripTest, TheInputSpansTheWindow) {
  const struct {
    DecoderStripWindow window;
    FramePoint first, last;
  } cases[] = {
      {kWholeDetectionStrip, {0, 0}, {360, 60}},
      {{-0.15f, 1.15f, 0, 1}, {-15, 0}, {375, 60}},
      {{-0.1f, 0.95f, 0, 0.25f}, {0, 0}, {315, 15}},
      {{0.05f, 1.1f, 2.0f / 3, 1}, {45, 40}, {360, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window.from << ".." << c.window.to << " x "
                                    << c.window.top << ".." << c.window.bottom);
    const FramePoint first = InFirstFrame(c.window, 0, 0);
    const FramePoint last = InFirstFrame(c.window, 704, 32);
    EXPECT_NEAR(first.x, c.first.x, 1e-3);
    EXPECT_NEAR(first.y, c.first.y, 1e-3);
    EXPECT_NEAR(last.x, c.last.x, 1e-3);
    EXPECT_NEAR(last.y, c.last.y, 1e-3);
  }
}

// Every further strip lies on the detection and its margins, and sees at
// least a quarter of the bars' height.
TEST(PlaceDecoderStripTest, FurtherStripsStayOnTheDetection) {
  ASSERT_FALSE(FurtherDecoderStrips().empty());
  for (const DecoderStripWindow& window : FurtherDecoderStrips()) {
    EXPECT_GE(window.from, -0.15f);
    EXPECT_LE(window.to, 1.15f);
    EXPECT_GT(window.to - window.from, 1.0f);
    EXPECT_GE(window.top, 0.0f);
    EXPECT_LE(window.bottom, 1.0f);
    EXPECT_GE(window.bottom - window.top, 0.25f);
  }
}

}  // namespace
}  // namespace pelindor::deep_learning
