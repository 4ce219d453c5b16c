/*
 * Exercises the box, affine and perspective crops, then the affine warp beneath them, on synthetic
 * images whose bytes give away where they were sampled. The crop tests build an Image, wrap four
 * keypoints or a box in a Detection, pass both through Input with margins of 0.2, and adjust
 * single fields before calling CropBarcode::Crop. Results are judged by size, by the code's
 * corners in the crop, by mapping crop points back to the image, and by pixels where the sampling
 * is exact. The warp tests call Warp directly and compare its bytes with a plain reference loop.
 */
#include "pelindor/deep_learning/mobile/crop_barcode.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace pelindor::deep_learning {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::Pointwise;

// A gradient image whose pixel value tells where it was sampled.
struct Image {
  int width;
  int height;
  // Declared before pixels because members are initialised in declaration order and the buffer's
  // size is computed from this one.
  int stride;
  std::vector<uint8_t> pixels;

  // A stride of 0 means rows without padding. The parameter hides the member and may still be 0,
  // so the body goes through this->stride. Padding bytes keep the value 77, so a reader that
  // ignores the stride picks up bytes that differ from the gradient.
  Image(int width, int height, int stride = 0)
      : width(width), height(height), stride(stride > 0 ? stride : width),
        pixels(static_cast<size_t>(this->stride) * height, 77) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // One step right adds 7 and one step down adds 3, modulo 256, so a crop shifted by a
        // single pixel no longer matches. For example (36, 1) holds 255 and (37, 1) wraps to 6.
        pixels[static_cast<size_t>(y) * this->stride + x] = static_cast<uint8_t>((x * 7 + y * 3) & 255);
      }
    }
  }
  // The view points into this object's buffer and owns nothing, so the Image has to outlive every
  // CropBarcodeInput built from it.
  Luminance view() const {
    Luminance luminance;
    luminance.data = pixels.data();
    luminance.width = width;
    luminance.height = height;
    luminance.row_stride = stride;
    return luminance;
  }
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * stride + x]; }
};

// Keypoints are kept in the order given, so callers list them clockwise from the leftmost one. The
// rectified crops choose their top edge by index and would come out turned or mirrored with
// another order.
Detection Quad(std::array<Point, 4> keypoints, Detection::BarcodeType type = Detection::ONE_D) {
  Detection detection;
  detection.keypoints = keypoints;
  detection.barcode_type = type;
  detection.UpdateBoundingBox();
  return detection;
}

CropBarcodeInput Input(const Image& image, const Detection& detection, TransformType type) {
  CropBarcodeInput input;
  input.luminance = image.view();
  input.detection = detection;
  input.transform_type = type;
  // With 0.2 on each side a crop spans 1.4 times the code, which is where sizes such as 280 x 70
  // for a 200 x 50 code come from.
  input.margin_x = 0.2f;
  input.margin_y = 0.2f;
  return input;
}

std::vector<float> Quad8(const CropBarcodeOutput& output) {
  return {output.quad.begin(), output.quad.end()};
}

// Applies the row-major 3 x 3 matrix to (x, y, 1) and divides by the third component. For box and
// affine crops the last row is 0, 0, 1, so the divisor is 1 and the same helper serves all crop
// types.
std::array<float, 2> Map(const PerspectiveTransform& t, float x, float y) {
  const float w = t.m(6) * x + t.m(7) * y + t.m(8);
  return {(t.m(0) * x + t.m(1) * y + t.m(2)) / w, (t.m(3) * x + t.m(4) * y + t.m(5)) / w};
}

TEST(CropBarcodeTest, TransformTypeNames) {
  EXPECT_EQ(GetTransformTypeString(BBOX), "BBox");
  EXPECT_EQ(GetTransformTypeString(AFFINE), "Affine");
  EXPECT_EQ(GetTransformTypeString(PERSPECTIVE), "Perspective");
  // The enum has a fixed underlying type, so casting a value without an enumerator is well
  // defined. 0 and 4 sit just outside the valid range and must reach the return after the switch.
  EXPECT_EQ(GetTransformTypeString(static_cast<TransformType>(0)), "Unknown");
  EXPECT_EQ(GetTransformTypeString(static_cast<TransformType>(4)), "Unknown");
}

TEST(CropBarcodeTest, BoxCrop) {
  const Image image(200, 100, 256);  // padded rows
  Detection detection;
  // The corners truncate to 10, 20, 110 and 80, giving sides of 100 and 60 and margins of 20 and
  // 12. The left edge, 10 - 20, is clamped to 0, so the crop covers x from 0 to 130 and y from 8
  // to 92, hence 130 x 84. The keypoints stay unset because a box crop doesn't read them.
  detection.bounding_box = {10.7f, 20.2f, 110.9f, 80.5f};
  CropBarcodeOutput output;
  ASSERT_TRUE(CropBarcode::Crop({}, Input(image, detection, BBOX), 40, &output));
  EXPECT_EQ(output.width, 130);
  EXPECT_EQ(output.height, 84);
  for (int y = 0; y < 84; y += 13) {
    for (int x = 0; x < 130; x += 11) {
      EXPECT_EQ(output.pixels[y * 130 + x], image.at(x, y + 8));
    }
  }
  EXPECT_THAT(output.crop_to_image.m(), ElementsAre(1, 0, 0, 0, 1, 8, 0, 0, 1));

  // A clipped width of exactly 40 is not enough.
  detection.bounding_box = {100, 10, 140, 90};
  CropBarcodeInput narrow = Input(image, detection, BBOX);
  // Without margins the width stays at 140 - 100 = 40, while the height of 80 is ample, so the
  // width alone decides. A box crop must be strictly larger than the minimum, whereas a rectified
  // crop may equal it.
  narrow.margin_x = narrow.margin_y = 0;
  EXPECT_FALSE(CropBarcode::Crop({}, narrow, 40, &output));
  // An empty box and a negative minimum fail.
  detection.bounding_box = {50, 50, 50, 90};
  EXPECT_FALSE(CropBarcode::Crop({}, Input(image, detection, BBOX), 0, &output));
  EXPECT_FALSE(CropBarcode::Crop({}, Input(image, detection, BBOX), -1, &output));
  EXPECT_FALSE(CropBarcode::Crop({}, Input(image, detection, static_cast<TransformType>(9)), 0,
                                 &output));
}

TEST(CropBarcodeTest, AffineCropOfALyingCode) {
  const Image image(400, 200);
  const Detection detection = Quad({{{100, 50}, {300, 50}, {300, 100}, {100, 100}}});
  // The top edge is already level, so the matrix is a pure shift. The margins are 0.2 * 200 = 40
  // and 0.2 * 50 = 10, which puts the crop's origin at (100 - 40, 50 - 10) = (60, 40).
  const AffineMatrix m = CalculateAffineTransform(detection, 0, 0.2f, 0.2f);
  EXPECT_THAT(m, Pointwise(FloatNear(1e-4), AffineMatrix{1, 0, -60, 0, 1, -40}));
  CropBarcodeOutput output;
  ASSERT_TRUE(CropBarcode::Crop({}, Input(image, detection, AFFINE), 40, &output));
  EXPECT_EQ(output.width, 280);
  EXPECT_EQ(output.height, 70);
  EXPECT_THAT(Quad8(output), Pointwise(FloatNear(1e-3), std::vector<float>{
                                                            40, 10, 240, 10, 240, 60, 40, 60}));
  for (int y = 0; y < 70; y += 7) {
    for (int x = 0; x < 280; x += 9) {
      // The transform shifts by whole pixels, so bilinear blending has no fractional part and the
      // bytes can be compared exactly.
      EXPECT_EQ(output.pixels[y * 280 + x], image.at(x + 60, y + 40)) << x << "," << y;
    }
  }
}

TEST(CropBarcodeTest, AffineCropOfAnUprightCode) {
  const Image image(400, 400);
  // The same code stood on end: its height of 200 exceeds its width of 50, so the crop's top edge
  // runs from keypoint 1 to keypoint 2 and the size and quad match those of the lying code.
  const Detection detection = Quad({{{50, 100}, {100, 100}, {100, 300}, {50, 300}}});
  CropBarcodeOutput output;
  ASSERT_TRUE(CropBarcode::Crop({}, Input(image, detection, AFFINE), 40, &output));
  EXPECT_EQ(output.width, 280);
  EXPECT_EQ(output.height, 70);
  EXPECT_THAT(Quad8(output), Pointwise(FloatNear(1e-3), std::vector<float>{
                                                            40, 10, 240, 10, 240, 60, 40, 60}));
  const auto sample = Map(output.crop_to_image, 30, 20);
  // Keypoint 1, at (100, 100), lies at (40, 10) in the crop. Moving right in the crop moves down
  // in the image, and moving down in the crop moves left, so (30, 20) is 10 higher and 10 further
  // left, at (90, 90).
  EXPECT_NEAR(sample[0], 110 - 20, 1e-3);
  EXPECT_NEAR(sample[1], 30 + 60, 1e-3);
}

TEST(CropBarcodeTest, AffineMarginShortenedAtTheImageEdge) {
  const Image image(400, 200);
  const Detection detection = Quad({{{10, 100}, {210, 100}, {210, 150}, {10, 150}}});
  CropBarcodeOutput output;
  ASSERT_TRUE(CropBarcode::Crop({}, Input(image, detection, AFFINE), 40, &output));
  // The left margin would be 40, but the code starts at x = 10 and the crop's origin is held at 0
  // or more, so only 10 pixels remain before the code. The crop's size is not reduced.
  EXPECT_NEAR(output.quad[0], 10, 1e-3);
  // An out_w of exactly 40 passes.
  const Detection small = Quad({{{100, 100}, {120, 100}, {120, 120}, {100, 120}}});
  CropBarcodeInput input = Input(image, small, AFFINE);
  // The code is 20 pixels square, and (2 * 0.5 + 1) * 20 gives exactly 40, the minimum passed
  // below.
  input.margin_x = input.margin_y = 0.5f;
  ASSERT_TRUE(CropBarcode::Crop({}, input, 40, &output));
  EXPECT_EQ(output.width, 40);
  EXPECT_EQ(output.height, 40);
}

TEST(CropBarcodeTest, PerspectiveCropSizes) {
  const Image image(1000, 1000);
  // One detection with its top-left corner at (100, 100), and the crop expected from it. When ok
  // is false the expected size and quad are placeholders that are not compared.
  struct Case {
    float width;
    float height;
    Detection::BarcodeType type;
    bool ok;
    int out_w;
    int out_h;
    std::vector<float> quad;
    float margin = 0.2f;
    bool margins_of_code = false;
    bool keep_proportions = false;
  };
  // For 200 x 50 at margin 0.2 the sides start as 280 and 70. The 70 is raised to 200 and the
  // width follows from the ratio of 4, giving 800 x 200 with the code from 160 to 640. For 100 x
  // 20 the width of 140 is raised to 200 and the height becomes 200 / 5 = 40, just enough; at 100
  // x 19 it is 38 and the crop is refused. With margins_of_code the share is margin / (2 * margin
  // + 1), so 0.4 gives 0.2222 * 800 = 177.778.
  const Case cases[] = {
      {200, 50, Detection::ONE_D, true, 800, 200, {160, 40, 640, 40, 640, 160, 160, 160}},
      {100, 20, Detection::ONE_D, true, 200, 40, {40, 8, 160, 8, 160, 32, 40, 32}},
      {100, 19, Detection::ONE_D, false, 0, 0, {}},
      {100, 100, Detection::TWO_D, true, 200, 200, {40, 40, 160, 40, 160, 160, 40, 160}},
      {300, 100, Detection::TWO_D, true, 600, 600, {120, 120, 480, 120, 480, 480, 120, 480}},
      // Kept in its proportions, a long two-dimensional code is cropped as
      // a linear one is.
      {300, 100, Detection::TWO_D, true, 600, 200, {120, 40, 480, 40, 480, 160, 120, 160}, 0.2f,
       false, true},
      {100, 100, Detection::TWO_D, true, 200, 200, {40, 40, 160, 40, 160, 160, 40, 160}, 0.2f,
       false, true},
      // Margins as shares of the crop's sides shrink the code: at 0.4 it
      // spans a fifth of the crop, and beyond a half it is turned over.
      {200, 50, Detection::ONE_D, true, 800, 200, {320, 80, 480, 80, 480, 120, 320, 120}, 0.4f},
      {200, 50, Detection::ONE_D, true, 800, 200, {480, 120, 320, 120, 320, 80, 480, 80}, 0.6f},
      // As shares of the code's own size it keeps its proportions and way
      // round, scaled only to the crop's least side.
      {200, 50, Detection::ONE_D, true, 800, 200,
       {177.778f, 44.444f, 622.222f, 44.444f, 622.222f, 155.556f, 177.778f, 155.556f}, 0.4f, true},
      {200, 50, Detection::ONE_D, true, 800, 200,
       {218.182f, 54.545f, 581.818f, 54.545f, 581.818f, 145.455f, 218.182f, 145.455f}, 0.6f,
       true},
      {400, 200, Detection::ONE_D, true, 440, 220, {20, 10, 420, 10, 420, 210, 20, 210}, 0.05f,
       true},
      {100, 100, Detection::TWO_D, true, 220, 220, {60, 60, 160, 60, 160, 160, 60, 160}, 0.6f,
       true},
  };
  for (const Case& c : cases) {
    const Detection detection =
        Quad({{{100, 100}, {100 + c.width, 100}, {100 + c.width, 100 + c.height},
               {100, 100 + c.height}}},
             c.type);
    CropBarcodeInput input = Input(image, detection, PERSPECTIVE);
    input.margin_x = input.margin_y = c.margin;
    input.margins_of_code = c.margins_of_code;
    input.keep_proportions = c.keep_proportions;
    CropBarcodeOutput output;
    const bool ok = CropBarcode::Crop({}, input, 40, &output);
    ASSERT_EQ(ok, c.ok) << c.width << "x" << c.height << " at " << c.margin;
    if (!ok) continue;
    EXPECT_EQ(output.width, c.out_w);
    EXPECT_EQ(output.height, c.out_h);
    EXPECT_THAT(Quad8(output), Pointwise(FloatNear(1e-3), c.quad));
    // The quad's corners map onto the keypoints.
    const auto corner = Map(output.crop_to_image, output.quad[4], output.quad[5]);
    // Elements 4 and 5 of the quad are its third corner, which is keypoint 2 here because no case
    // is taller than wide, so the fit starts at keypoint 0.
    EXPECT_NEAR(corner[0], 100 + c.width, 1e-2);
    EXPECT_NEAR(corner[1], 100 + c.height, 1e-2);
  }
}

TEST(CropBarcodeTest, PerspectiveCropOfAnUprightCodeStartsAtKeypointOne) {
  const Image image(500, 500);
  const Detection detection = Quad({{{100, 100}, {150, 100}, {150, 300}, {100, 300}}});
  CropBarcodeOutput output;
  ASSERT_TRUE(CropBarcode::Crop({}, Input(image, detection, PERSPECTIVE), 40, &output));
  const auto top_left = Map(output.crop_to_image, output.quad[0], output.quad[1]);
  // The height of 200 exceeds the width of 50, so the crop's top-left code corner is keypoint 1 at
  // (150, 100) rather than the leftmost one.
  EXPECT_NEAR(top_left[0], 150, 1e-2);
  EXPECT_NEAR(top_left[1], 100, 1e-2);
}

// A source with padded rows is read at its own stride.
TEST(CropBarcodeTest, PerspectiveCropHonoursRowStride) {
  const Image packed(300, 300);
  const Image padded(300, 300, 333);
  const Detection detection = Quad({{{50, 60}, {250, 70}, {240, 120}, {60, 110}}});
  CropBarcodeOutput a;
  CropBarcodeOutput b;
  ASSERT_TRUE(CropBarcode::Crop({}, Input(packed, detection, PERSPECTIVE), 40, &a));
  ASSERT_TRUE(CropBarcode::Crop({}, Input(padded, detection, PERSPECTIVE), 40, &b));
  // This compares whole buffers, which may run past width * height because the buffer is sized
  // from the untruncated sides. It is repeatable only because Resize sets those extra bytes to 0.
  EXPECT_EQ(a.pixels, b.pixels);
}

// A rectified crop over its pixel bound keeps only its part that samples
// the image and is cut at the coarser scale that brings that part within,
// still mapping onto the detection; one within its bound is cut as without
// it.
TEST(CropBarcodeTest, RectifiedCropsWithinAPixelBound) {
  const Image large(1000, 1000);
  const Image small(300, 100);
  // Inside the image with its margins, and filling the small image.
  const Detection inside = Quad({{{100, 100}, {300, 100}, {300, 150}, {100, 150}}});
  const Detection filling = Quad({{{10, 10}, {290, 10}, {290, 90}, {10, 90}}});
  // An out_w of 0 marks a crop that must be refused. The scale is the square root of bound over
  // pixels: 280 * 70 / 4 gives 0.5, and 1000 / 19600 gives about 0.226, so 63.2 x 15.8 truncates
  // to 63 x 15. With a margin of 0.6 the filling code asks for 616 x 176, of which only 300 x 100
  // covers the image. Those 30000 pixels fit a bound of 50000 unscaled, while 7500 halves both
  // sides.
  const struct {
    const char* name;
    const Image* image;
    const Detection* detection;
    TransformType type;
    float margin;
    double max_pixels;
    int out_w;
    int out_h;
  } cases[] = {
      {"unbounded", &large, &inside, AFFINE, 0.2f, 0, 280, 70},
      {"at its bound", &large, &inside, AFFINE, 0.2f, 280 * 70, 280, 70},
      {"half scale", &large, &inside, AFFINE, 0.2f, 280 * 70 / 4, 140, 35},
      {"tiny", &large, &inside, AFFINE, 0.2f, 1000, 63, 15},
      {"unbounded", &large, &inside, PERSPECTIVE, 0.2f, 0, 800, 200},
      {"at its bound", &large, &inside, PERSPECTIVE, 0.2f, 800 * 200, 800, 200},
      {"half scale", &large, &inside, PERSPECTIVE, 0.2f, 800 * 200 / 4, 400, 100},
      {"under the minimum once scaled", &large, &inside, PERSPECTIVE, 0.2f, 1000, 0, 0},
      {"wide margin, unbounded", &small, &filling, AFFINE, 0.6f, 0, 616, 176},
      {"wide margin, the image's part", &small, &filling, AFFINE, 0.6f, 50000, 300, 100},
      {"wide margin, the image's part at half scale", &small, &filling, AFFINE, 0.6f, 7500, 150,
       50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << GetTransformTypeString(c.type) << ", " << c.name);
    CropBarcodeInput input = Input(*c.image, *c.detection, c.type);
    input.margin_x = input.margin_y = c.margin;
    input.max_pixels = c.max_pixels;
    CropBarcodeOutput bounded;
    // The lower minimum lets the 63 x 15 affine crop through, while 40 makes the perspective crop
    // that shrinks to about the same size fail. The minimum is checked after scaling.
    const bool ok = CropBarcode::Crop({}, input, c.type == AFFINE ? 10 : 40, &bounded);
    ASSERT_EQ(ok, c.out_w > 0);
    if (!ok) continue;
    EXPECT_EQ(bounded.width, c.out_w);
    EXPECT_EQ(bounded.height, c.out_h);
    // Both sides are truncated after scaling, so the product can fall below the bound: 63 * 15 is
    // 945 for a bound of 1000.
    if (c.max_pixels > 0) { EXPECT_LE(bounded.width * bounded.height, c.max_pixels); }
    for (int i = 0; i < 4; ++i) {
      const auto corner =
          Map(bounded.crop_to_image, bounded.quad[2 * i], bounded.quad[2 * i + 1]);
      // Quad corner i pairs with keypoint i only because both detections are wider than tall; a
      // tall one would start at keypoint 1.
      EXPECT_NEAR(corner[0], c.detection->keypoints[i].x, 0.05f) << i;
      EXPECT_NEAR(corner[1], c.detection->keypoints[i].y, 0.05f) << i;
    }
    input.max_pixels = 0;
    CropBarcodeOutput unbounded;
    ASSERT_TRUE(CropBarcode::Crop({}, input, 10, &unbounded));
    // Equal widths occur in the cases with no bound or exactly at it. There the bounded path must
    // not be entered at all, so the bytes and the quad have to be identical, not merely close.
    if (bounded.width == unbounded.width) {
      EXPECT_EQ(bounded.pixels, unbounded.pixels);
      EXPECT_EQ(bounded.quad, unbounded.quad);
    }
  }
  // The bounded affine crops sample the image's pixels where they fall on
  // them: every other pixel at half the scale, each pixel of the small image
  // when only the part beyond it was cut.
  const struct {
    const Image* image;
    const Detection* detection;
    float margin;
    double max_pixels;
    // The crop pixel (x, y) is expected at (step * x + x0, step * y + y0) in the image. For the
    // first sample the origin is (100 - 40, 100 - 10) = (60, 90), and a scale of 0.5 makes each
    // crop pixel advance two image pixels.
    int step;
    int x0;
    int y0;
  } samples[] = {
      {&large, &inside, 0.2f, 280 * 70 / 4, 2, 60, 90},
      {&small, &filling, 0.6f, 50000, 1, 0, 0},
  };
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.max_pixels);
    CropBarcodeInput input = Input(*sample.image, *sample.detection, AFFINE);
    input.margin_x = input.margin_y = sample.margin;
    input.max_pixels = sample.max_pixels;
    CropBarcodeOutput crop;
    ASSERT_TRUE(CropBarcode::Crop({}, input, 10, &crop));
    // On the small image these steps stop at row 95 and column 294, short of the last row and
    // column, where the scalar warp's clamping would replace the expected pixel.
    for (int y = 0; y < crop.height; y += 5) {
      for (int x = 0; x < crop.width; x += 7) {
        EXPECT_EQ(crop.pixels[y * crop.width + x],
                  sample.image->at(sample.step * x + sample.x0, sample.step * y + sample.y0))
            << x << "," << y;
      }
    }
  }
}

TEST(CropBarcodeTest, DegenerateDetectionsFail) {
  const Image image(300, 300);
  // A point has sides of 0. Its affine crop measures 0 and falls under the minimum, while its
  // perspective crop divides 0 by 0 and the resulting NaN height is turned down by the size check.
  // Huge and non-finite keypoints have to be refused as well, before a buffer is sized from them.
  const struct {
    const char* name;
    std::array<Point, 4> keypoints;
  } cases[] = {
      {"point", {{{5, 5}, {5, 5}, {5, 5}, {5, 5}}}},
      {"huge", {{{0, 0}, {1e30f, 0}, {1e30f, 1e30f}, {0, 1e30f}}}},
      {"nan corner", {{{NAN, 0}, {100, 0}, {100, 100}, {0, 100}}}},
      {"nan everywhere", {{{NAN, NAN}, {NAN, NAN}, {NAN, NAN}, {NAN, NAN}}}},
      {"infinite corner", {{{0, 0}, {INFINITY, 0}, {100, 100}, {0, 100}}}},
  };
  for (const auto& c : cases) {
    for (TransformType type : {AFFINE, PERSPECTIVE}) {
      CropBarcodeOutput output;
      EXPECT_FALSE(CropBarcode::Crop({}, Input(image, Quad(c.keypoints), type), 40, &output))
          << c.name << " " << GetTransformTypeString(type);
    }
  }
}

TEST(AffineWarpTest, ScalarWarp) {
  std::vector<uint8_t> source(16);
  for (int i = 0; i < 16; ++i) source[i] = static_cast<uint8_t>(i * 10);
  const Luminance view(source.data(), 4, 4);
  std::vector<uint8_t> out(16);
  Luminance destination(out.data(), 4, 4);
  ASSERT_TRUE(Warp(view, {1, 0, 0, 0, 1, 0}, false, &destination));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // The blend reads the pixel to the right and the row below, so sampling points are clamped
      // to width - 2 and height - 2. Even under the identity, output column 3 therefore repeats
      // source column 2, and row 3 repeats row 2.
      EXPECT_EQ(out[y * 4 + x], source[std::min(y, 2) * 4 + std::min(x, 2)]) << x << "," << y;
    }
  }
  // Midway between 0 and 255 rounds to 128.
  const uint8_t pair[] = {0, 255, 0, 0, 255, 0};
  std::vector<uint8_t> one(1);
  Luminance single(one.data(), 1, 1);
  // The source has three columns so that x = 0.5 survives the clamp to width - 2 = 1; with two
  // columns it would be pulled back to 0. The blend gives 127.5, and adding 0.5 before truncation
  // makes 128.
  ASSERT_TRUE(Warp(Luminance(pair, 3, 2), {1, 0, 0.5f, 0, 1, 0}, false, &single));
  EXPECT_EQ(one[0], 128);
  // Left of and above the image: column 0 and row 0.
  ASSERT_TRUE(Warp(view, {1, 0, -5, 0, 1, -5}, false, &destination));
  EXPECT_EQ(out[0], source[0]);
  // The generated kernel: the identity copies the source, the last column
  // and row repeated beyond it.
  ASSERT_TRUE(Warp(view, {1, 0, 0, 0, 1, 0}, true, &destination));
  for (int y = 0; y < destination.height; ++y) {
    for (int x = 0; x < destination.width; ++x) {
      // Unlike the scalar path, the last row and column are reached here: the bottom-right pixel
      // is 150, where the scalar warp gives 100.
      EXPECT_EQ(out[y * destination.row_stride + x],
                source[std::min(y, view.height - 1) * view.row_stride +
                       std::min(x, view.width - 1)])
          << x << "," << y;
    }
  }
}

// The documented scalar warp, one pixel at a time: a running source point,
// clamped into [0, W - 2] x [0, H - 2], blended in single precision.
std::vector<uint8_t> ExpectedScalarWarp(const Luminance& source, const AffineMatrix& m,
                                        int width, int height) {
  // The source must be at least two pixels on each side, or the upper clamp limits turn negative
  // and the reads below leave the image.
  std::vector<uint8_t> out(static_cast<size_t>(width) * height);
  const float max_x = static_cast<float>(source.width) - 2;
  const float max_y = static_cast<float>(source.height) - 2;
  for (int r = 0; r < height; ++r) {
    // Each row's start is computed afresh from r, so rounding gathered along one row does not
    // carry into the next.
    float x = m[1] * static_cast<float>(r) + m[2];
    float y = m[4] * static_cast<float>(r) + m[5];
    // The point advances by repeated addition rather than by multiplying with c. The two round
    // differently in single precision, and the test compares bytes exactly, so this form has to
    // stay.
    for (int c = 0; c < width; ++c, x += m[0], y += m[3]) {
      // Written as a comparison with 0 so that a NaN also becomes 0 before the conversion to int.
      const float cx = std::min(x > 0 ? x : 0, max_x);
      const float cy = std::min(y > 0 ? y : 0, max_y);
      const int xi = static_cast<int>(cx);
      const int yi = static_cast<int>(cy);
      const float fx = cx - static_cast<float>(xi);
      const float fy = cy - static_cast<float>(yi);
      const uint8_t* p = source.data + yi * source.row_stride + xi;
      const float top = static_cast<float>(p[1] - p[0]) * fx + static_cast<float>(p[0]);
      const float bottom =
          static_cast<float>(p[source.row_stride + 1] - p[source.row_stride]) * fx +
          static_cast<float>(p[source.row_stride]);
      // The blended value is never negative, so adding 0.5 and truncating rounds to nearest, with
      // halves going up.
      out[static_cast<size_t>(r) * width + c] =
          static_cast<uint8_t>(static_cast<int>((bottom - top) * fy + top + 0.5f));
    }
  }
  return out;
}

// Wide rows are warped several pixels at a time, and eight or sixteen rows
// together, where the processor allows; every byte must still be the
// one-pixel formula's, including the clamped borders and a source with
// padded rows.
TEST(AffineWarpTest, WideScalarWarpMatchesThePixelFormula) {
  constexpr int kWidth = 53;
  constexpr int kHeight = 29;
  constexpr int kStride = 60;
  std::vector<uint8_t> pixels(kStride * kHeight);
  // A fixed seed makes the noise the same on every run. Unsigned arithmetic wraps modulo 2^32, and
  // the top byte is taken because the low bits of such a generator repeat after short periods. The
  // seven padding bytes of each row are noise too, so reading at the wrong stride changes the
  // result.
  uint32_t state = 99;
  for (uint8_t& p : pixels) {
    state = state * 1664525u + 1013904223u;
    p = static_cast<uint8_t>(state >> 24);
  }
  Luminance source(pixels.data(), kWidth, kHeight);
  source.row_stride = kStride;
  // Several of these leave the 53 x 29 source on purpose. With a step of -1.3 from x = 70, a row
  // begins beyond the right clamp at 51, crosses the image, and passes x = 0 after 54 columns, so
  // one row meets both borders.
  const AffineMatrix matrices[] = {
      {1, 0, 0, 0, 1, 0},
      InverseAffineTransform(CalculateRotationMatrix(0.37f, 20, 12)),
      {0.31f, -0.12f, -4.5f, 0.12f, 0.31f, 3.25f},
      {2.7f, 0.4f, 10.1f, -0.4f, 2.7f, 30.5f},
      {-1.3f, 0.05f, 70, 0.02f, -0.9f, 40},
      // Near upright and near a quarter turn: sixteen points of a row (of
      // a column) lie within two source rows, whose bytes are looked up
      // in place; points clamped at every border join them.
      InverseAffineTransform(CalculateRotationMatrix(0.03f, 20, 12)),
      {0.998f, -0.05f, -3.4f, 0.05f, 0.998f, -2.6f},
      {0.03f, -0.999f, 60.2f, 0.999f, 0.03f, -1.7f},
      {-0.04f, 1.001f, -2.2f, -0.999f, -0.04f, 33.1f},
      {3.9f, 0.01f, -7.3f, 0.002f, 0.5f, 1.2f},
  };
  for (const AffineMatrix& m : matrices) {
    // The sizes fall below, on and just past multiples of eight and sixteen, so whole blocks and
    // their leftovers are both covered: a width of 45 leaves 5 after five groups of eight, and a
    // height of 35 leaves 3 after two groups of sixteen rows.
    for (const auto& [width, height] :
         {std::pair{7, 11}, {8, 11}, {45, 11}, {704, 11}, {13, 3}, {704, 3}, {9, 16}, {21, 19},
          {16, 16}, {47, 35}, {704, 32}, {33, 57}}) {
      std::vector<uint8_t> out(static_cast<size_t>(width) * height);
      Luminance destination(out.data(), width, height);
      ASSERT_TRUE(Warp(source, m, false, &destination));
      EXPECT_EQ(out, ExpectedScalarWarp(source, m, width, height))
          << width << "x" << height << ", matrix " << m[0] << " " << m[1] << " " << m[2] << " "
          << m[3] << " " << m[4] << " " << m[5];
    }
  }
}

TEST(AffineWarpTest, RotationAndInverse) {
  // Image y grows downwards, so a positive quarter turn about (10, 20) takes (11, 20) to (10, 19).
  const AffineMatrix m = CalculateRotationMatrix(static_cast<float>(M_PI / 2), 10, 20);
  // The point right of the centre moves up.
  EXPECT_NEAR(m[0] * 11 + m[1] * 20 + m[2], 10, 1e-4);
  EXPECT_NEAR(m[3] * 11 + m[4] * 20 + m[5], 19, 1e-4);
  const AffineMatrix inverse = InverseAffineTransform(m);
  const float x = m[0] * 3 + m[1] * 4 + m[2];
  const float y = m[3] * 3 + m[4] * 4 + m[5];
  // Takes (3, 4) through the rotation and back, which checks the inverse's shift as well as its
  // turn, since the centre is not the origin.
  EXPECT_NEAR(inverse[0] * x + inverse[1] * y + inverse[2], 3, 1e-3);
  EXPECT_NEAR(inverse[3] * x + inverse[4] * y + inverse[5], 4, 1e-3);
}

}  // namespace
}  // namespace pelindor::deep_learning
