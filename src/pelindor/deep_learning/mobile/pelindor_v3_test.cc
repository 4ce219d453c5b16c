/*
 * Runs the engine on rendered or synthetic images with its two neural clients replaced by fakes,
 * so that each step from detection to reported barcode can be provoked on its own. A test builds
 * an image and the detections that go with it, hands them to a FakeDetector, scripts the decoder's
 * answer and calls Recognize, while the crops and the classical readers work on the real pixels.
 * The checks then compare the barcodes, the strips the decoder was given, and the tracer's scope
 * and event names, which tell which attempts ran. The engine owns both fakes, so a detector is
 * configured before it is moved in, and the strip log is declared before the engine that writes to
 * it.
 */
#include "pelindor/deep_learning/mobile/pelindor_v3.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "absl/types/span.h"
#include "pelindor/deep_learning/mobile/decoder_strips.h"
#include "pelindor/deep_learning/mobile/row_sharpening.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/real_tracer.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::deep_learning {
namespace {

using ::pelindor::testing::GrayImage;
using ::pelindor::testing::Pad;
using ::pelindor::testing::RenderZint;
using ::pelindor::testing::ZintOptions;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// ScriptedDecoder reports this size to the engine and also copies that many bytes from each strip
// (704 x 32 = 22528), so the two uses have to agree. The expected sampling positions in the strip
// tests are scaled by the same numbers.
constexpr int kDecoderWidth = 704;
constexpr int kDecoderHeight = 32;

// Answers a fixed list of detections, or a failure.
class FakeDetector : public EngineDetector {
 public:
  // Four keypoints make the engine take the keypoint-based crops; passing 0 leaves it the bounding
  // box. The status applies to the base pass alone.
  FakeDetector(std::vector<Detection> detections, int num_keypoints = 4,
               absl::Status status = absl::OkStatus())
      : detections_(std::move(detections)),
        num_keypoints_(num_keypoints),
        status_(std::move(status)) {}

  absl::Status Detect(const uint8_t*, int, int, int, const RecognitionOptions&,
                      DetectorResult* result) override {
    // A failure returns before the result is touched. DetectFurther and DetectAround succeed
    // whatever the status, so an injected error stands for a failing base pass.
    if (!status_.ok()) return status_;
    result->detections = detections_;
    result->faint = faint_;
    return absl::OkStatus();
  }
  absl::Status DetectFurther(const uint8_t*, int, int, int, float, const RecognitionOptions&,
                             DetectorResult* result) override {
    // The faint list is left as it was; faint spots come from the base pass in these tests.
    result->detections = further_detections_;
    return absl::OkStatus();
  }
  absl::Status DetectAround(const uint8_t*, int, int, int, float, absl::Span<const Point>,
                            size_t, const RecognitionOptions&,
                            DetectorResult* result) override {
    // The spots passed in are ignored and the list is the same for any of them. Dropping a
    // detection that lies on no spot is therefore left to the engine, which is what the tiles test
    // checks.
    result->detections = tile_detections_;
    result->faint.clear();
    return absl::OkStatus();
  }
  int num_keypoints() const override { return num_keypoints_; }
  // What the further pass answers (nothing unless set).
  void set_further_detections(std::vector<Detection> detections) {
    further_detections_ = std::move(detections);
  }
  // The base pass's faint spots and what the tiles around them answer.
  void set_faint(std::vector<Detection> faint) { faint_ = std::move(faint); }
  void set_tile_detections(std::vector<Detection> detections) {
    tile_detections_ = std::move(detections);
  }

 private:
  std::vector<Detection> detections_;
  std::vector<Detection> further_detections_;
  std::vector<Detection> faint_;
  std::vector<Detection> tile_detections_;
  int num_keypoints_;
  absl::Status status_;
};

// Records every strip it is given and answers a scripted result.
class ScriptedDecoder : public EngineOnedDecoder {
 public:
  // Lives outside the decoder because the engine takes ownership of the decoder, while the test
  // still needs the strips after the run.
  struct Log {
    std::vector<std::vector<uint8_t>> strips;
  };

  ScriptedDecoder(Log* log, OnedDecoderResult answer,
                  absl::Status status = absl::OkStatus())
      : log_(log), answer_(std::move(answer)), status_(std::move(status)) {}

  absl::Status Decode(const uint8_t* pixels, const RecognitionOptions&,
                      OnedDecoderResult* result) override {
    // Copied before the status check, so a failing call is logged too. The copy takes one byte a
    // pixel with the rows packed, and does not depend on how long the caller's buffer lives.
    log_->strips.emplace_back(pixels, pixels + kDecoderWidth * kDecoderHeight);
    if (!status_.ok()) return status_;
    *result = answer_;
    return absl::OkStatus();
  }
  int input_width() const override { return kDecoderWidth; }
  int input_height() const override { return kDecoderHeight; }

 private:
  Log* log_;
  OnedDecoderResult answer_;
  absl::Status status_;
};

// A default result is what the engine takes for "nothing read": the detection then moves on to the
// classical readers.
OnedDecoderResult NoText() { return OnedDecoderResult{}; }

// Builds an answer the engine accepts. The confidence matters:
// RejectedOnedResultFallsBackToTheAffineCrop sets format and text but not confidence, and its
// answer is turned down.
OnedDecoderResult Text(const std::string& text, int32_t format) {
  OnedDecoderResult result;
  result.confidence = 1;
  result.text = text;
  result.format = format;
  return result;
}

Detection MakeDetection(float x0, float y0, float x1, float y1,
                        Detection::BarcodeType type, float score = 0.9f) {
  Detection detection;
  // Clockwise from the top left in image coordinates, so keypoint 0 to 1 is the top edge and
  // keypoint 1 to 2 the right edge. The strip tests depend on this order for the scan direction,
  // and the corner checks for which corner has which index.
  detection.keypoints = {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}};
  detection.barcode_type = type;
  detection.score = score;
  // The inverse of the sigmoid: a score of 0.9 gives ln(0.9 / 0.1), about 2.2. The score has to
  // lie strictly between 0 and 1, since either end would give an infinite value.
  detection.raw_score = std::log(score / (1 - score));
  detection.UpdateBoundingBox();
  return detection;
}

// What one run leaves behind for the checks. Scopes are the names of the timed sections entered,
// so a missing name shows that a step did not run; events are the tracer's messages, some with a
// count after a colon.
struct Outcome {
  absl::Status status;
  std::vector<Barcode> barcodes;
  std::vector<std::string> scopes;
  std::vector<std::string> events;
};

// Each call gets a fresh context with a recording tracer, so scopes and events belong to that run
// alone; they are copied out before the context is destroyed. The status is handed back unchecked,
// because some tests expect a failure.
Outcome Recognize(PelindorV3& engine, const GrayImage& image,
              const RecognitionOptions& options = {}) {
  Context context(std::make_unique<RealTracer>());
  Outcome run;
  run.status = engine.Recognize(context, image.view(), options, &run.barcodes);
  for (const LatencyEntry& entry : context.tracer->GetLatencyLogs()) {
    run.scopes.push_back(entry.name);
  }
  for (const std::string& event : context.tracer->GetEvents()) run.events.push_back(event);
  return run;
}

// A Code 128 symbol placed with its top-left corner at (x, y) on a light
// canvas, and the detection of its bars.
struct Scene {
  GrayImage image;
  Detection detection;
};

Scene Code128Scene(const std::string& text, int x, int y) {
  ZintOptions options;
  options.module_size = 2;
  // Without a quiet zone the rendered image ends at the outer bars, so the detection built from
  // its size fits them exactly. The light border added by Pad takes over as quiet zone: at x = 40
  // and 2 pixels a module it is 20 modules wide.
  options.quiet_zone_modules = 0;
  options.bar_height_modules = 25;
  auto symbol = RenderZint(BARCODE_CODE128, text, options);
  // A fatal ASSERT cannot be used here, as it returns without a value and the function has to
  // return a Scene.
  EXPECT_TRUE(symbol.ok());
  Scene scene;
  // Twice the offset is added to each dimension, so the border is as wide on the right and below
  // as on the left and above.
  scene.image = Pad(*symbol, symbol->width + 2 * x, symbol->height + 2 * y, x, y);
  scene.detection =
      MakeDetection(static_cast<float>(x), static_cast<float>(y),
                    static_cast<float>(x + symbol->width),
                    static_cast<float>(y + symbol->height), Detection::ONE_D);
  return scene;
}

// Independent reference for the engine's resampling: the strip tests compute each expected pixel
// with it. Positions outside the image are clamped, so they repeat the nearest edge pixel.
float Bilinear(const GrayImage& image, float x, float y) {
  x = std::clamp(x, 0.0f, static_cast<float>(image.width - 1));
  y = std::clamp(y, 0.0f, static_cast<float>(image.height - 1));
  // Capped one short of the last column so that x0 + 1 stays inside. At x = 399 in a 400 pixel
  // row, x0 is 398 and fx is 1, which gives column 399 in full. The image must be at least 2
  // pixels wide and high.
  const int x0 = std::min(static_cast<int>(x), image.width - 2);
  const int y0 = std::min(static_cast<int>(y), image.height - 2);
  const float fx = x - x0;
  const float fy = y - y0;
  const float top = image.at(x0, y0) * (1 - fx) + image.at(x0 + 1, y0) * fx;
  const float bottom = image.at(x0, y0 + 1) * (1 - fx) + image.at(x0 + 1, y0 + 1) * fx;
  return top * (1 - fy) + bottom * fy;
}

// Pixels vary smoothly along `along_x` (bars across that axis) and only a
// little along the other axis.
GrayImage Stripes(bool along_x) {
  // A smooth pattern lets bilinear samples be compared within a few gray levels, where hard bar
  // edges would magnify a tiny shift in position.
  GrayImage image(400, 400);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const int along = along_x ? x : y;
      const int across = along_x ? y : x;
      // One wave is about 18 pixels long. Values stay within 30 and 220 (120 - 90 up to 120 + 90 +
      // 9.75), so the cast cannot wrap. The small ramp across the stripes restarts every 40 pixels
      // and makes neighboring rows differ slightly.
      image.at(x, y) = static_cast<uint8_t>(
          std::lround(120 + 90 * std::sin(along * 0.35) + (across % 40) * 0.25));
    }
  }
  return image;
}

// Pins down where in the image each strip pixel is sampled, for the first strip and for each
// further one. The decoder reads nothing, and the stripes hold no symbol for the classical
// readers, so the whole series of strips is produced.
TEST(PelindorV3StripTest, HorizontalCodeScansAlongTheTopEdge) {
  const GrayImage image = Stripes(/*along_x=*/true);
  ScriptedDecoder::Log log;
  PelindorV3 engine(
      std::make_unique<FakeDetector>(
          std::vector<Detection>{MakeDetection(100, 50, 300, 100, Detection::ONE_D)}),
      std::make_unique<ScriptedDecoder>(&log, NoText()));
  Recognize(engine, image);
  // Nothing is read, so the whole detection's strip is followed by the
  // further strips, each over its window of the 200 x 50 box.
  const std::span<const DecoderStripWindow> further = FurtherDecoderStrips();
  // Fatal, since the loops below index the log by position in the list of windows.
  ASSERT_EQ(log.strips.size(), 1 + further.size());
  const std::vector<uint8_t>& strip = log.strips[0];
  // Steps of 7 and 13 check 5 rows by 55 columns, spread over the strip, in place of all 22528
  // pixels.
  for (int y = 0; y < kDecoderHeight; y += 7) {
    for (int x = 0; x < kDecoderWidth; x += 13) {
      // The strip covers the 200 pixel top edge plus a tenth of it, 20 pixels, at each end: 240
      // pixels from x = 80 to 320 over 704 columns. Column 352 thus samples x = 200. Across the
      // bars, the 50 pixels of height spread over 32 rows, so row 16 samples y = 75.
      const float expected = Bilinear(image, 80 + x * 240.0f / 704, 50 + y * 50.0f / 32);
      EXPECT_NEAR(strip[y * kDecoderWidth + x], expected, 2.0) << x << "," << y;
    }
  }
  for (size_t i = 0; i < further.size(); ++i) {
    const DecoderStripWindow& window = further[i];
    SCOPED_TRACE(::testing::Message() << "further strip " << i);
    // The expected strip is made from the recorded plain one, not from the image, so the window
    // list has to contain an unsharpened window with the same four bounds. It may stand anywhere
    // in the list.
    if (window.sharpened) {
      // The plain strip of the same window, its rows sharpened.
      const auto plain = std::find_if(further.begin(), further.end(), [&](const auto& other) {
        return !other.sharpened && other.from == window.from && other.to == window.to &&
               other.top == window.top && other.bottom == window.bottom;
      });
      ASSERT_NE(plain, further.end());
      // The added 1 skips the first strip, which belongs to the whole detection and is not in the
      // window list.
      const std::vector<uint8_t>& unsharpened = log.strips[1 + (plain - further.begin())];
      // Compared byte for byte, so the two sharpening arguments have to match those the engine
      // passes; changing them there means changing them here.
      EXPECT_EQ(log.strips[1 + i],
                SharpenedAlongRows(Luminance(unsharpened.data(), kDecoderWidth, kDecoderHeight),
                                   2, 2));
      continue;
    }
    for (int y = 0; y < kDecoderHeight; y += 7) {
      for (int x = 0; x < kDecoderWidth; x += 13) {
        // The window bounds are fractions of the detection, and no margin is added. A window from
        // 0 to 0.5, for example, puts column 352 at 0.25 of the length, which is x = 100 + 200 *
        // 0.25 = 150.
        const float along = window.from + (window.to - window.from) * x / kDecoderWidth;
        const float across = window.top + (window.bottom - window.top) * y / kDecoderHeight;
        const float expected = Bilinear(image, 100 + 200 * along, 50 + 50 * across);
        EXPECT_NEAR(log.strips[1 + i][y * kDecoderWidth + x], expected, 2.0) << x << "," << y;
      }
    }
  }
}

// The box is 50 wide and 200 high, so the engine has to pick the long side as scan direction and
// turn the code by a quarter. The stripes run across that direction, so a strip sampled along the
// short side would not match.
TEST(PelindorV3StripTest, UprightCodeScansDownItsRightEdge) {
  const GrayImage image = Stripes(/*along_x=*/false);
  ScriptedDecoder::Log log;
  PelindorV3 engine(
      std::make_unique<FakeDetector>(
          std::vector<Detection>{MakeDetection(50, 100, 100, 300, Detection::ONE_D)}),
      std::make_unique<ScriptedDecoder>(&log, NoText()));
  Recognize(engine, image);
  ASSERT_EQ(log.strips.size(), 1 + FurtherDecoderStrips().size());
  // Scan 200 along the edge from keypoint 1 down to keypoint 2, with a
  // margin of 20 before it; the columns follow image rows.
  const std::vector<uint8_t>& strip = log.strips[0];
  for (int y = 0; y < kDecoderHeight; y += 7) {
    for (int x = 0; x < kDecoderWidth; x += 13) {
      // Strip columns walk down the image and strip rows walk left from the right edge. Column 352
      // samples y = 80 + 120 = 200, and row 16 samples x = 100 - 25 = 75.
      const float expected = Bilinear(image, 100 - y * 50.0f / 32, 80 + x * 240.0f / 704);
      EXPECT_NEAR(strip[y * kDecoderWidth + x], expected, 3.0) << x << "," << y;
    }
  }
}

TEST(PelindorV3StripTest, AnImageWithAReadGetsNoFurtherStrips) {
  // The Code 128 is read by the classical readers; a second one-dimensional
  // detection on blank paper below it stays unread. Only images nothing was
  // read from pay for the further strips, so each detection gets its first
  // strip alone.
  const Scene scene = Code128Scene("ABC-123", 40, 120);
  const Detection& code = scene.detection;
  const float height = code.keypoints[2].y - code.keypoints[0].y;
  // Placed 30 pixels under the code and as high as the code itself. The scene leaves 120 pixels of
  // paper below the symbol, and the bars are 50 pixels high, so the box stays inside the image.
  const Detection blank =
      MakeDetection(code.keypoints[0].x, code.keypoints[2].y + 30, code.keypoints[2].x,
                    code.keypoints[2].y + 30 + height, Detection::ONE_D);
  ScriptedDecoder::Log log;
  PelindorV3 engine(std::make_unique<FakeDetector>(std::vector<Detection>{code, blank}),
                    std::make_unique<ScriptedDecoder>(&log, NoText()));
  const Outcome run = Recognize(engine, scene.image);
  ASSERT_TRUE(run.status.ok()) << run.status;
  ASSERT_THAT(run.barcodes, Not(IsEmpty()));
  EXPECT_EQ(run.barcodes[0].raw_value, "ABC-123");
  // One strip for the code and one for the blank box. Any further strip would raise the count,
  // even if it were taken for the blank box alone.
  EXPECT_EQ(log.strips.size(), 2u);
  EXPECT_THAT(run.scopes, Not(Contains("RecognizeOnedFurtherStrips")));
}

TEST(PelindorV3LadderTest, AcceptedOnedResultEndsTheLadderWithKeypointCorners) {
  Scene scene = Code128Scene("ABC-123", 40, 30);
  // Swaps the bars for an image without a symbol of the same size, so the text can come from the
  // scripted decoder alone. The detection still describes where the bars were.
  scene.image = GrayImage(scene.image.width, scene.image.height);
  ScriptedDecoder::Log log;
  PelindorV3 engine(
      std::make_unique<FakeDetector>(std::vector<Detection>{scene.detection}),
      std::make_unique<ScriptedDecoder>(&log, Text("https://example.com", CODE_128)));
  const Outcome run = Recognize(engine, scene.image);
  ASSERT_TRUE(run.status.ok()) << run.status;
  ASSERT_EQ(run.barcodes.size(), 1u);
  const Barcode& barcode = run.barcodes[0];
  EXPECT_EQ(barcode.format, CODE_128);
  EXPECT_EQ(barcode.raw_value, "https://example.com");
  EXPECT_EQ(barcode.raw_bytes, "https://example.com");
  // The value format is worked out from the text itself: the decoder supplied nothing but the
  // string and the symbol format.
  EXPECT_EQ(barcode.value_format, kUrlValue);
  EXPECT_TRUE(barcode.decoded);
  // A decoded barcode carries no detection score, unlike an undecoded one, which reports it (see
  // UndecodedDetectionsAreReportedOnRequest).
  EXPECT_EQ(barcode.score, 0);
  ASSERT_EQ(barcode.corner_point.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // Exact comparison is possible because the keypoints were built from whole pixel positions, so
    // no rounding is involved.
    EXPECT_EQ(barcode.corner_point[i].x, scene.detection.keypoints[i].x);
    EXPECT_EQ(barcode.corner_point[i].y, scene.detection.keypoints[i].y);
  }
  EXPECT_THAT(run.events, Contains("decoded_with_decoder:oned"));
  EXPECT_THAT(run.scopes, Contains("RecognizeInternalOnedDecode"));
  EXPECT_THAT(run.scopes, Not(Contains("RecognizeInternal_Affine")));
  EXPECT_THAT(run.scopes, Not(Contains("RecognizeInternal_Perspective")));
}

TEST(PelindorV3LadderTest, ClassicalReadersDoNotRunOnADetectionTheDecoderRead) {
  // The bars read "ABC-123"; whatever text the decoder accepts stands, and
  // the classical attempt on the same detection is not made.
  const Scene scene = Code128Scene("ABC-123", 40, 30);
  // With the first text a classical read would give the same value, so the missing scopes are what
  // proves that none was tried. The second text differs from the bars, so the value shows as well
  // that the decoder's word was kept.
  for (const char* decoder_text : {"ABC-123", "ABC-128"}) {
    SCOPED_TRACE(decoder_text);
    ScriptedDecoder::Log log;
    PelindorV3 engine(
        std::make_unique<FakeDetector>(std::vector<Detection>{scene.detection}),
        std::make_unique<ScriptedDecoder>(&log, Text(decoder_text, CODE_128)));
    const Outcome run = Recognize(engine, scene.image);
    ASSERT_TRUE(run.status.ok()) << run.status;
    ASSERT_EQ(run.barcodes.size(), 1u);
    EXPECT_EQ(run.barcodes[0].raw_value, decoder_text);
    EXPECT_EQ(run.barcodes[0].format, CODE_128);
    EXPECT_THAT(run.scopes, Not(Contains("RecognizeInternal_Affine")));
    EXPECT_THAT(run.scopes, Not(Contains("RecognizeInternal_Perspective")));
    const std::vector<pelindor::Point>& corners = run.barcodes[0].corner_point;
    ASSERT_EQ(corners.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(corners[i].x, scene.detection.keypoints[i].x);
      EXPECT_EQ(corners[i].y, scene.detection.keypoints[i].y);
    }
  }
}

// The decoder names a format and a text, but without confidence neither may reach the output; the
// bars must be read from the affine crop of the same detection.
TEST(PelindorV3LadderTest, RejectedOnedResultFallsBackToTheAffineCrop) {
  const Scene scene = Code128Scene("ABC-123", 40, 30);
  // Confidence keeps its default. The text is deliberately not what the bars say, so accepting it
  // would show up in raw_value.
  OnedDecoderResult format_without_confidence;
  format_without_confidence.format = CODE_128;
  format_without_confidence.text = "WRONG";
  ScriptedDecoder::Log log;
  PelindorV3 engine(
      std::make_unique<FakeDetector>(std::vector<Detection>{scene.detection}),
      std::make_unique<ScriptedDecoder>(&log, format_without_confidence));
  const Outcome run = Recognize(engine, scene.image);
  // The affine crop succeeds, so the image counts as read and no further strips are drawn from it.
  EXPECT_EQ(log.strips.size(), 1u);
  ASSERT_EQ(run.barcodes.size(), 1u);
  EXPECT_EQ(run.barcodes[0].raw_value, "ABC-123");
  EXPECT_EQ(run.barcodes[0].format, CODE_128);
  EXPECT_THAT(run.events, Contains("decoded_with_transform:affine"));
  EXPECT_THAT(run.scopes, Not(Contains("RecognizeInternal_Perspective")));
  // Corners come back in image pixels, around the bars.
  ASSERT_EQ(run.barcodes[0].corner_point.size(), 4u);
  for (const pelindor::Point& corner : run.barcodes[0].corner_point) {
    // The bars begin 40 pixels from the left and end 40 from the right, so a bound of 30 allows
    // the reader 10 pixels of slack on either side. The scale and offset of the crop have to be
    // undone for the corners to land there.
    EXPECT_GT(corner.x, 30);
    EXPECT_LT(corner.x, scene.image.width - 30);
  }
}

// The format mask may rule out the neural decoder without ruling out the classical crop: each case
// expects the affine attempt, and they differ in whether a strip is drawn.
TEST(PelindorV3LadderTest, MaskAndDetectionTypeChooseTheAttempts) {
  const Scene scene = Code128Scene("LADDER", 40, 30);
  struct Case {
    const char* name;
    int32_t formats;
    bool class_agnostic;
    bool expect_oned_attempt;
  };
  // The class-agnostic flag matters in the last case. With it, a ONE_D detection still gets its
  // crop under a QR mask; without it the detection is skipped altogether, as
  // SkippedDetectionsYieldNothingEvenWhenUndecodedAreRequested shows.
  const Case cases[] = {
      {"all formats", 0, false, true},
      {"1-D formats", CODE_128 | EAN_13, false, true},
      {"PDF417 alone skips the 1-D decoder", PDF417, false, false},
      {"class-agnostic QR mask skips the 1-D decoder", QR_CODE, true, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ScriptedDecoder::Log log;
    PelindorV3 engine(
        std::make_unique<FakeDetector>(std::vector<Detection>{scene.detection}),
        std::make_unique<ScriptedDecoder>(&log, NoText()));
    RecognitionOptions options;
    options.barcode_formats = test.formats;
    options.use_qr_mobilenet_v3 = test.class_agnostic;
    const Outcome run = Recognize(engine, scene.image, options);
    // One strip and no more where the decoder is allowed: the classical readers then read the
    // bars, which keeps the further strips from running.
    EXPECT_EQ(log.strips.size(), test.expect_oned_attempt ? 1u : 0u);
    EXPECT_THAT(run.scopes, Contains("RecognizeInternal_Affine"));
  }
}

TEST(PelindorV3LadderTest, DetectionsWithoutKeypointsGetOnlyTheBoxCrop) {
  const Scene scene = Code128Scene("BOX-42", 40, 30);
  ScriptedDecoder::Log log;
  // The detection still has its four points filled in, but the engine has to go by the detector's
  // num_keypoints of 0. The scripted "X" would appear as the value if a strip were drawn after
  // all.
  PelindorV3 engine(std::make_unique<FakeDetector>(std::vector<Detection>{scene.detection},
                                                   /*num_keypoints=*/0),
                    std::make_unique<ScriptedDecoder>(&log, Text("X", CODE_128)));
  const Outcome run = Recognize(engine, scene.image);
  EXPECT_THAT(log.strips, IsEmpty());
  EXPECT_THAT(run.scopes, Contains("RecognizeInternal_Bbox"));
  EXPECT_THAT(run.scopes, Not(Contains("RecognizeInternal_Affine")));
  ASSERT_EQ(run.barcodes.size(), 1u);
  EXPECT_EQ(run.barcodes[0].raw_value, "BOX-42");
  EXPECT_THAT(run.events, Contains("decoded_with_transform:bbox"));
}

// A rectangular Data Matrix symbol of few rows (as printed on labels and
// small parts) at two or three pixels a module, blurred like a photograph,
// detected as two-dimensional around its outline: its affine crop is too
// small to make, and the square perspective crop stretches its rows many
// times over its columns, so the ladder reads its perspective crop in its
// own proportions.
TEST(PelindorV3LadderTest, LongTwoDimensionalDetectionsAreReadInTheirOwnProportions) {
  // Each entry gives symbol size, text, pixels a module and blur; the notes at the line ends give
  // rows x columns. The shapes are extreme: 8x144 at 3 pixels a module is 24 pixels high and 432
  // wide.
  const ::pelindor::testing::BlurredDataMatrix cases[] = {
      {33, "LOT 7781/2026-12 SN4", 2, 0},                        // 8x80
      {34, "LOT 7781/2026-12 SN 40417", 2, 0},                   // 8x96
      {32, "LOT 7781/2026-12", 3, 1},                            // 8x64
      {36, "LOT 7781/2026-12 SN 40417 REV C PN 55", 3, 1},       // 8x144
      {38, "LOT 7781/2026-12 SN 40417 REV C PN", 3, 1},          // 12x88
  };
  for (const ::pelindor::testing::BlurredDataMatrix& test : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << test.size << " module " << test.module
                                      << " blur " << test.blur);
    const auto rendered = ::pelindor::testing::RenderBlurredDataMatrix(test);
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    const GrayImage& symbol = *rendered;
    const int x = 40;
    const int y = 30;
    const GrayImage image = Pad(symbol, symbol.width + 2 * x, symbol.height + 2 * y, x, y);
    // The box follows the rendered symbol's own size, so it has the same proportions that the crop
    // is expected to keep.
    const Detection detection =
        MakeDetection(static_cast<float>(x), static_cast<float>(y),
                      static_cast<float>(x + symbol.width), static_cast<float>(y + symbol.height),
                      Detection::TWO_D);
    ScriptedDecoder::Log log;
    PelindorV3 engine(std::make_unique<FakeDetector>(std::vector<Detection>{detection}),
                      std::make_unique<ScriptedDecoder>(&log, NoText()));
    const Outcome run = Recognize(engine, image);
    // The events are printed on failure because they name the transforms that read something,
    // which is the quickest clue to where the road ended.
    ASSERT_EQ(run.barcodes.size(), 1u) << ::testing::PrintToString(run.events);
    EXPECT_EQ(run.barcodes[0].format, DATA_MATRIX);
    EXPECT_EQ(run.barcodes[0].raw_value, test.text);
    // The text alone would not prove the point, since another attempt might have read it; the
    // event ties the read to the crop in its own proportions.
    EXPECT_THAT(run.events, Contains("decoded_with_transform:perspective_kept"));
  }
}

// A detection shorter along its longest side than the smallest symbol at a
// pixel a module gets no crop, no decoder strip, no rescue and no last
// attempt; it is still reported as unread on request. A ten-pixel one keeps
// every attempt. The image is a speckled one, so that nothing reads.
TEST(PelindorV3LadderTest, DetectionsTooSmallForAnySymbolGetNoAttempt) {
  GrayImage image(300, 200, 230);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // One pixel in eleven is dark in each row, shifted from row to row: x = 0, 11, 22 in row 0
      // and x = 6, 17, 28 in row 1. That gives the readers texture to work on without forming a
      // symbol.
      if ((x * 7 + y * 13) % 11 == 0) image.at(x, y) = 40;
    }
  }
  struct Case {
    const char* name;
    Detection detection;
    bool attempted;
  };
  // The cases stand close to the limit on both sides: longest sides of 9 and 9.5 pixels get
  // nothing, 10 pixels gets everything. The last box is 3 pixels high, which shows that the short
  // side does not count here.
  const Case cases[] = {
      {"a 2-D speck of 9 x 6 pixels", MakeDetection(50, 40, 59, 46, Detection::TWO_D), false},
      {"a 1-D speck 9.5 pixels long", MakeDetection(50, 40, 59.5f, 43, Detection::ONE_D),
       false},
      {"a 2-D box of 10 x 10 pixels", MakeDetection(50, 40, 60, 50, Detection::TWO_D), true},
      {"a 1-D box 10 pixels long", MakeDetection(50, 40, 60, 43, Detection::ONE_D), true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ScriptedDecoder::Log log;
    PelindorV3 engine(std::make_unique<FakeDetector>(std::vector<Detection>{test.detection}),
                      std::make_unique<ScriptedDecoder>(&log, NoText()));
    RecognitionOptions options;
    options.output_unrecognized_barcodes = true;
    const Outcome run = Recognize(engine, image, options);
    ASSERT_TRUE(run.status.ok()) << run.status;
    for (const char* scope : {"RecognizeInternal_Affine", "RecognizeInternal_Perspective",
                              "RecognizeAtOtherMargins"}) {
      // Compares presence with expectation in both directions, so a step that runs for a speck
      // fails just as one that is skipped for a 10 pixel box.
      EXPECT_EQ(std::count(run.scopes.begin(), run.scopes.end(), scope) > 0, test.attempted)
          << scope;
    }
    if (test.detection.barcode_type == Detection::ONE_D) {
      // The first strip and, as nothing reads, the further ones.
      EXPECT_EQ(log.strips.size(), test.attempted ? 1 + FurtherDecoderStrips().size() : 0u);
    }
    // Being too small to attempt does not make a detection too small to report. A box less than a
    // pixel wide is treated differently and leaves no entry, as a later test shows.
    ASSERT_EQ(run.barcodes.size(), 1u);
    EXPECT_FALSE(run.barcodes[0].decoded);
    EXPECT_EQ(run.barcodes[0].corner_point.size(), 4u);
  }
}

// The Code 128 scene on a camera-sized canvas, so that the attempts on the
// whole image (meant for symbols cut out on their own) leave it alone.
Scene Code128InFrame() {
  Scene scene = Code128Scene("ABC-123", 40, 30);
  // The scene's own border of 40 and 30 pixels comes along, so the bars start at (640, 330) in the
  // frame, not at (600, 300).
  scene.image = Pad(scene.image, 1280, 720, 600, 300);
  for (Point& keypoint : scene.detection.keypoints) {
    keypoint.x += 600;
    keypoint.y += 300;
  }
  // The keypoints have moved, so the box has to be brought up to date with them; otherwise it
  // would still describe the place in the small scene.
  scene.detection.UpdateBoundingBox();
  return scene;
}

TEST(PelindorV3FurtherPassTest, FurtherDetectionsTakeTheRoadWhereNothingWasRead) {
  const Scene scene = Code128InFrame();
  // Lies far from the symbol, which starts at x = 640, so no attempt on this box can pick up the
  // bars by accident.
  const Detection blank = MakeDetection(100, 100, 200, 200, Detection::TWO_D);
  RecognitionOptions undecoded_too;
  undecoded_too.output_unrecognized_barcodes = true;
  ScriptedDecoder::Log log;
  auto detector = std::make_unique<FakeDetector>(std::vector<Detection>{blank});
  // The further pass repeats the blank box next to the new detection, to check that a detection
  // already known to be unread is not reported a second time.
  detector->set_further_detections({blank, scene.detection});
  PelindorV3 engine(std::move(detector), std::make_unique<ScriptedDecoder>(&log, NoText()));
  const Outcome run = Recognize(engine, scene.image, undecoded_too);
  ASSERT_TRUE(run.status.ok()) << run.status;
  EXPECT_THAT(run.scopes, Contains("FurtherDetection"));
  // The count covers everything the further pass answered, including the repeat of the blank box.
  EXPECT_THAT(run.events, Contains("further_detection:2"));
  // The 1-D decoder read nothing; the affine crop of the further detection
  // did. The base pass's unread detection is reported undecoded once; the
  // further pass's repeat of it is not.
  EXPECT_THAT(run.events, Contains("decoded_with_transform:affine"));
  // The order is checked too: the unread detection of the base pass comes first, then the read of
  // the further pass.
  ASSERT_EQ(run.barcodes.size(), 2u);
  EXPECT_FALSE(run.barcodes[0].decoded);
  EXPECT_EQ(run.barcodes[1].raw_value, "ABC-123");
  EXPECT_EQ(run.barcodes[1].format, CODE_128);
  for (const pelindor::Point& corner : run.barcodes[1].corner_point) {
    EXPECT_GT(corner.x, 600);
    EXPECT_GT(corner.y, 300);
  }
}

TEST(PelindorV3FurtherPassTest, AnImageWithAReadDoesNotLookFurther) {
  const Scene scene = Code128InFrame();
  ScriptedDecoder::Log log;
  auto detector = std::make_unique<FakeDetector>(std::vector<Detection>{scene.detection});
  // Gives the further pass something to find, so that it would have real work if it were started.
  // The missing scope shows that the read of the base pass kept it from running.
  detector->set_further_detections({scene.detection});
  PelindorV3 engine(std::move(detector), std::make_unique<ScriptedDecoder>(&log, NoText()));
  const Outcome run = Recognize(engine, scene.image);
  ASSERT_EQ(run.barcodes.size(), 1u);
  EXPECT_EQ(run.barcodes[0].raw_value, "ABC-123");
  EXPECT_THAT(run.scopes, Not(Contains("FurtherDetection")));
}

// A short Code 128 with tall bars, which the detector takes for a
// two-dimensional symbol, on a camera-sized canvas: only the last attempts
// (the linear readers on a two-dimensional detection) read it.
Scene TallCode128InFrame() {
  auto symbol = RenderZint(
      BARCODE_CODE128, "RF-3051",
      ZintOptions{.module_size = 2, .quiet_zone_modules = 10, .bar_height_modules = 80});
  EXPECT_TRUE(symbol.ok());
  Scene scene;
  scene.image = Pad(*symbol, 1280, 720, 600, 300);
  scene.detection = MakeDetection(600, 300, static_cast<float>(600 + symbol->width),
                                  static_cast<float>(300 + symbol->height), Detection::TWO_D);
  return scene;
}

// Where nothing was read, the last attempts on the whole image's detections
// come before the tiles around faint spots, and the tiles run only when
// those read nothing and there is a spot to put them around. A tile's
// detection is read where it lies on a spot or on a detection of the
// further pass, and not elsewhere.
TEST(PelindorV3TilesTest, TilesRunAfterTheLastAttemptsAndOnlyAroundSpots) {
  const Scene tall = TallCode128InFrame();
  const Scene small = Code128InFrame();
  const Detection blank = MakeDetection(100, 100, 200, 200, Detection::TWO_D);
  // A faint spot just off the symbol's left end: the tile around it holds
  // the symbol, but neither lies on the other.
  const Detection beside = MakeDetection(590, 300, 630, 340, Detection::TWO_D, 0.2f);
  // The further pass's sighting of the symbol's middle, in the wrong family:
  // no attempt on it reads the symbol.
  const Detection middle = MakeDetection(700, 338, 760, 372, Detection::TWO_D, 0.5f);
  struct Case {
    const char* name;
    // Held by reference, so the scenes above have to outlive the table.
    const GrayImage& image;
    std::vector<Detection> detections;
    std::vector<Detection> faint;
    std::vector<Detection> further;
    std::vector<Detection> tile_detections;
    const char* read;  // nullptr: nothing
    bool tiles;
    // The event that counts the tiles' detections kept for reading.
    const char* kept = nullptr;
  };
  // The four lists in each row are the base detections, the faint spots, the further pass's answer
  // and the tiles' answer. Most rows expect the same text, so the text does not tell which step
  // read it; the tiles flag and the kept event do.
  const Case cases[] = {
      {"read by the last attempts, faint spot elsewhere", tall.image, {tall.detection},
       {blank}, {}, {}, "RF-3051", false},
      {"read in a tile on a faint spot after the last attempts", small.image, {blank},
       {small.detection}, {}, {small.detection}, "ABC-123", true, "tiles_detection:1"},
      // No tiles; the rows of the whole frame, the last look, read the code.
      {"no detection and no faint spot", small.image, {}, {}, {}, {small.detection}, "ABC-123",
       false},
      {"read in a tile on what only the further pass saw", small.image, {blank}, {beside},
       {middle}, {small.detection}, "ABC-123", true, "tiles_detection:1"},
      // What the tile saw lies on no spot: only the rows of the whole
      // frame read the code.
      {"a tile's detection on no spot", small.image, {blank}, {beside}, {}, {small.detection},
       "ABC-123", true, "tiles_detection:0"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ScriptedDecoder::Log log;
    auto detector = std::make_unique<FakeDetector>(test.detections);
    detector->set_faint(test.faint);
    detector->set_further_detections(test.further);
    detector->set_tile_detections(test.tile_detections);
    PelindorV3 engine(std::move(detector), std::make_unique<ScriptedDecoder>(&log, NoText()));
    const Outcome run = Recognize(engine, test.image);
    ASSERT_TRUE(run.status.ok()) << run.status;
    std::vector<std::string> texts;
    for (const Barcode& barcode : run.barcodes) texts.push_back(barcode.raw_value);
    if (test.read == nullptr) {
      EXPECT_THAT(texts, IsEmpty());
    } else {
      // Exactly one text, so a symbol that two steps come across must still be reported once.
      EXPECT_THAT(texts, ElementsAre(test.read));
    }
    const auto tiles = std::find(run.scopes.begin(), run.scopes.end(), "TilesDetection");
    EXPECT_EQ(tiles != run.scopes.end(), test.tiles);
    if (test.kept != nullptr) {
      EXPECT_THAT(run.events, Contains(test.kept));
      // A tile's read ends the scan before the rows of the whole frame.
      EXPECT_EQ(std::count(run.scopes.begin(), run.scopes.end(), "RecognizeWholeImageRows") == 0,
                std::string(test.kept) == "tiles_detection:1");
    }
    // Without a base detection there is nothing for the last attempts to work on, so there is no
    // order to check.
    if (!test.detections.empty()) {
      const auto last = std::find(run.scopes.begin(), run.scopes.end(), "RecognizeAtOtherMargins");
      ASSERT_NE(last, run.scopes.end());
      // Compares positions in the scope list. Where the tiles did not run, their iterator is
      // end(), which any found position precedes, so the check holds for those rows as well.
      EXPECT_LT(last, tiles);
    }
  }
}

// Two Code 128 labels side by side on a gray canvas, blurred a little, as a
// camera sees a parcel label: where the base pass read one, its faint
// detections off the read, or the part beyond the read of a faint linear box
// over both (its middle on the longer, read label), are read too, also
// where the further pass read the first; faint boxes below the score floor
// or on the read alone are not.
TEST(PelindorV3BesideReadsTest, FaintDetectionsBesideAReadAreRead) {
  ZintOptions zint;
  zint.module_size = 2;
  zint.quiet_zone_modules = 10;
  zint.bar_height_modules = 25;
  auto left = RenderZint(BARCODE_CODE128, "ABCDEFGHIJ-123", zint);
  auto right = RenderZint(BARCODE_CODE128, "XYZ-789", zint);
  ASSERT_TRUE(left.ok() && right.ok());
  constexpr int kTop = 100;
  constexpr int kLeft = 60;
  // A strip of 30 gray pixels separates the labels. Each label also brings its own light quiet
  // zone of 20 pixels, so the bars of the two are well apart.
  const int right_x = kLeft + left->width + 30;
  GrayImage canvas = Pad(*left, right_x + right->width + kLeft, left->height + 2 * kTop, kLeft,
                         kTop, 120);
  // Pad places one image, so the second label is copied in by hand. Both have the same bar height,
  // which lets it fit a canvas whose height was taken from the first.
  for (int y = 0; y < right->height; ++y) {
    for (int x = 0; x < right->width; ++x) canvas.at(right_x + x, kTop + y) = right->at(x, y);
  }
  // Blurred after both labels are in place, so that their edges against the gray canvas are
  // softened too.
  const GrayImage image = ::pelindor::testing::BoxBlur(canvas, 1);
  const float bottom = static_cast<float>(kTop + left->height);
  const Detection on_left = MakeDetection(kLeft, kTop, static_cast<float>(kLeft + left->width),
                                          bottom, Detection::ONE_D);
  // The score is a parameter because the cases set it on either side of the floor: 0.4 is taken up
  // and 0.2 is not.
  const auto on_right = [&](float score) {
    return MakeDetection(static_cast<float>(right_x), kTop,
                         static_cast<float>(right_x + right->width), bottom, Detection::ONE_D,
                         score);
  };
  const Detection merged =
      MakeDetection(kLeft, kTop, static_cast<float>(right_x + right->width), bottom,
                    Detection::ONE_D, 0.4f);
  struct Case {
    const char* name;
    std::vector<Detection> faint;
    std::vector<std::string> read;
    const char* event;  // nullptr: the step does not run
    // The first label is found by the further pass, not the base pass.
    bool further = false;
  };
  // The faint repeat of the first label keeps the default score of 0.9, far above the floor, so it
  // must be turned down for lying on the read and not for its score.
  const Case cases[] = {
      {"a faint detection of the second label", {on_right(0.4f)},
       {"ABCDEFGHIJ-123", "XYZ-789"}, "faint_beside_reads:1"},
      {"a faint box over both labels", {merged}, {"ABCDEFGHIJ-123", "XYZ-789"},
       "faint_beside_reads:1"},
      {"a faint detection below the floor", {on_right(0.2f)}, {"ABCDEFGHIJ-123"}, nullptr},
      {"a faint repeat of the read", {on_left}, {"ABCDEFGHIJ-123"}, nullptr},
      {"a faint box over both labels, the first read by the further pass", {merged},
       {"ABCDEFGHIJ-123", "XYZ-789"}, "faint_beside_reads:1", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ScriptedDecoder::Log log;
    // In the last case the base pass reports no detection, yet still supplies the faint box, so
    // the faint list has to be kept until the further pass has produced its read.
    auto detector = std::make_unique<FakeDetector>(
        test.further ? std::vector<Detection>{} : std::vector<Detection>{on_left});
    if (test.further) detector->set_further_detections({on_left});
    detector->set_faint(test.faint);
    PelindorV3 engine(std::move(detector), std::make_unique<ScriptedDecoder>(&log, NoText()));
    const Outcome run = Recognize(engine, image);
    ASSERT_TRUE(run.status.ok()) << run.status;
    std::vector<std::string> texts;
    for (const Barcode& barcode : run.barcodes) texts.push_back(barcode.raw_value);
    // The order of the two reads is not under test. Sorting means that the expected lists in the
    // table have to be in alphabetical order.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, test.read);
    if (test.event != nullptr) {
      EXPECT_THAT(run.events, Contains(test.event));
    } else {
      // Matched by prefix, because the event carries a count and an event with any count would
      // mean that the step ran.
      EXPECT_THAT(run.events, Not(Contains(::testing::StartsWith("faint_beside_reads"))));
    }
    // An exact count: the further pass runs once where the base pass found nothing, and not at all
    // where it gave a read.
    EXPECT_EQ(std::count(run.scopes.begin(), run.scopes.end(), "FurtherDetection"),
              test.further ? 1 : 0);
  }
}

// Asking for undecoded detections must change the report and not the work: the perspective attempt
// is expected for both settings.
TEST(PelindorV3OutputTest, UndecodedDetectionsAreReportedOnRequest) {
  GrayImage blank(300, 200, 230);
  const Detection detection = MakeDetection(50, 40, 250, 120, Detection::TWO_D, 0.75f);
  for (bool requested : {false, true}) {
    SCOPED_TRACE(requested);
    ScriptedDecoder::Log log;
    PelindorV3 engine(std::make_unique<FakeDetector>(std::vector<Detection>{detection}),
                      std::make_unique<ScriptedDecoder>(&log, NoText()));
    RecognitionOptions options;
    options.output_unrecognized_barcodes = requested;
    const Outcome run = Recognize(engine, blank, options);
    ASSERT_TRUE(run.status.ok());
    EXPECT_THAT(run.scopes, Contains("RecognizeInternal_Perspective"));
    if (!requested) {
      EXPECT_THAT(run.barcodes, IsEmpty());
      continue;
    }
    ASSERT_EQ(run.barcodes.size(), 1u);
    const Barcode& undecoded = run.barcodes[0];
    EXPECT_FALSE(undecoded.decoded);
    EXPECT_EQ(undecoded.format, 0);
    EXPECT_EQ(undecoded.value_format, kUnknownValue);
    EXPECT_THAT(undecoded.raw_value, IsEmpty());
    // The detection's own score is passed on, so a caller can judge how likely a barcode is there.
    // 0.75 is exact in binary, so the conversion loses nothing.
    EXPECT_FLOAT_EQ(static_cast<float>(undecoded.score), 0.75f);
    ASSERT_EQ(undecoded.corner_point.size(), 4u);
    // Index 2 is the bottom right corner, which confirms that the keypoint order survives in the
    // output.
    EXPECT_EQ(undecoded.corner_point[2].x, 250);
    EXPECT_EQ(undecoded.corner_point[2].y, 120);
  }
}

TEST(PelindorV3OutputTest, SkippedDetectionsYieldNothingEvenWhenUndecodedAreRequested) {
  GrayImage blank(300, 200, 230);
  // The first box is half a pixel wide but 80 high, so its long side would qualify for attempts;
  // the width alone rules it out. The second has a good size and fails on the mask. Neither counts
  // as an unread barcode, so the request for undecoded output adds nothing.
  const std::vector<Detection> detections = {
      MakeDetection(50, 40, 50.5f, 120, Detection::TWO_D),  // narrower than a pixel
      MakeDetection(50, 40, 250, 120, Detection::ONE_D),    // 1-D when only QR is asked
  };
  ScriptedDecoder::Log log;
  PelindorV3 engine(std::make_unique<FakeDetector>(detections),
                    std::make_unique<ScriptedDecoder>(&log, NoText()));
  RecognitionOptions options;
  options.barcode_formats = QR_CODE;
  options.output_unrecognized_barcodes = true;
  const Outcome run = Recognize(engine, blank, options);
  EXPECT_THAT(run.barcodes, IsEmpty());
  EXPECT_THAT(log.strips, IsEmpty());
  EXPECT_THAT(run.scopes, Not(Contains("RecognizeInternal_Affine")));
}

TEST(PelindorV3OutputTest, OverlappingDetectionsOfOneCodeSurviveOnce) {
  const Scene scene = Code128Scene("TWICE", 40, 30);
  Detection shifted = scene.detection;
  // A shift of 4 pixels is small against the length of the symbol, so the two detections clearly
  // cover the same code.
  for (Point& keypoint : shifted.keypoints) keypoint.x += 4;
  ScriptedDecoder::Log log;
  PelindorV3 engine(
      std::make_unique<FakeDetector>(std::vector<Detection>{scene.detection, shifted}),
      std::make_unique<ScriptedDecoder>(&log, Text("TWICE", CODE_128)));
  const Outcome run = Recognize(engine, scene.image);
  // Both detections go through the decoder. The repeat is removed afterwards, from the finished
  // barcodes, and not by skipping the second detection.
  EXPECT_EQ(log.strips.size(), 2u);
  ASSERT_EQ(run.barcodes.size(), 1u);
  EXPECT_EQ(run.barcodes[0].raw_value, "TWICE");
  EXPECT_THAT(run.scopes, Contains("RemoveDuplicateBarcodes"));
}

TEST(PelindorV3OutputTest, NoDetectionsStillRemovesDuplicatesOfTheCallersVector) {
  GrayImage blank(100, 100, 230);
  ScriptedDecoder::Log log;
  PelindorV3 engine(std::make_unique<FakeDetector>(std::vector<Detection>{}),
                    std::make_unique<ScriptedDecoder>(&log, NoText()));
  // Calls the engine directly, since the Recognize helper starts with an empty vector and this
  // case needs one that is already filled.
  Context context(std::make_unique<RealTracer>());
  Barcode earlier;
  earlier.raw_value = "same";
  earlier.corner_point = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Two entries with the same text and the same corners. One of them must remain, which also shows
  // that the caller's vector is not cleared on entry.
  std::vector<Barcode> barcodes = {earlier, earlier};
  ASSERT_TRUE(engine.Recognize(context, blank.view(), RecognitionOptions(), &barcodes).ok());
  EXPECT_EQ(barcodes.size(), 1u);
  EXPECT_THAT(context.tracer->GetEvents(), Contains("detection:0"));
}

TEST(PelindorV3ResponseTest, SuccessClearsEarlierResults) {
  const Scene scene = Code128Scene("RESP-1", 40, 30);
  ScriptedDecoder::Log log;
  PelindorV3 engine(
      std::make_unique<FakeDetector>(std::vector<Detection>{scene.detection}),
      std::make_unique<ScriptedDecoder>(&log, Text("RESP-1", CODE_128)));
  lumora_vision_pelindor::PelindorResponse response;
  // Leftovers of an earlier call: a reused response must end up with the new barcode alone and
  // without the old error text.
  response.add_barcode()->set_display_value("stale");
  response.set_error_message("stale");
  Context context;
  // Uses the overload for bare pixels without a row stride, which suits GrayImage because its rows
  // are handed over packed. The context has no tracer of its own here, unlike in the helper.
  engine.Recognize(context, scene.image.width, scene.image.height,
                   scene.image.pixels.data(), RecognitionOptions(), &response);
  EXPECT_EQ(response.status(), lumora_vision_pelindor::SUCCESS);
  EXPECT_TRUE(response.has_status());
  EXPECT_FALSE(response.has_error_message());
  ASSERT_EQ(response.barcode_size(), 1);
  EXPECT_EQ(response.barcode(0).display_value(), "RESP-1");
}

// The same failure is checked through both interfaces: the response turns it into a status and a
// message, while the vector form returns it as an absl::Status.
TEST(PelindorV3ResponseTest, FailingClientsAnswerEngineErrorAndReturn) {
  const Scene scene = Code128Scene("FAIL", 40, 30);
  struct Case {
    const char* name;
    absl::Status detector_status;
    absl::Status decoder_status;
    const char* text;
  };
  const Case cases[] = {
      {"detection", absl::InternalError("interpreter stopped"), absl::OkStatus(),
       "interpreter stopped"},
      {"1-D decoding", absl::OkStatus(), absl::DataLossError("tensor mismatch"),
       "tensor mismatch"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ScriptedDecoder::Log log;
    PelindorV3 engine(
        std::make_unique<FakeDetector>(std::vector<Detection>{scene.detection}, 4,
                                       test.detector_status),
        std::make_unique<ScriptedDecoder>(&log, NoText(), test.decoder_status));
    lumora_vision_pelindor::PelindorResponse response;
    Context context;
    engine.Recognize(context, scene.image.view(), RecognitionOptions(), &response);
    EXPECT_EQ(response.status(), lumora_vision_pelindor::ENGINE_ERROR);
    EXPECT_THAT(response.error_message(), HasSubstr(test.text));
    // The bars in the scene are readable, so in the decoder case the empty list shows that the
    // failure ends the run and does not fall back to the classical readers.
    EXPECT_EQ(response.barcode_size(), 0);

    std::vector<Barcode> barcodes;
    EXPECT_THAT(engine.Recognize(context, scene.image.view(), RecognitionOptions(), &barcodes)
                    .message(),
                HasSubstr(test.text));
  }
}

TEST(PelindorV3ResponseTest, MissingOrUncreatableClientsAnswerEngineError) {
  GrayImage blank(64, 64, 200);
  PelindorV3Options no_models;
  PelindorV3Options broken_decoder;
  broken_decoder.mutable_oned_decoder_options()->set_feature_extractor_model_buffer("junk");
  broken_decoder.mutable_oned_decoder_options()->set_auto_regressor_model_buffer("junk");
  ScriptedDecoder::Log log;
  struct Case {
    const char* name;
    // Owning the engine makes a Case impossible to copy, which is why the table is not const and
    // the loop takes its entries by reference.
    std::unique_ptr<PelindorV3> engine;
    const char* text;
  };
  // The message names the model that is missing. With no models at all the detector is reported,
  // so it is checked ahead of the decoder.
  Case cases[] = {
      {"no models", std::make_unique<PelindorV3>(no_models), "Barcode detection model is empty."},
      {"no decoder",
       std::make_unique<PelindorV3>(std::make_unique<FakeDetector>(std::vector<Detection>{}),
                                    nullptr),
       "Oned barcode decoder model is empty."},
      {"no detector",
       std::make_unique<PelindorV3>(nullptr, std::make_unique<ScriptedDecoder>(&log, NoText())),
       "Barcode detection model is empty."},
  };
  for (Case& test : cases) {
    SCOPED_TRACE(test.name);
    lumora_vision_pelindor::PelindorResponse response;
    response.add_barcode()->set_display_value("kept");
    Context context;
    test.engine->Recognize(context, blank.view(), RecognitionOptions(), &response);
    EXPECT_EQ(response.status(), lumora_vision_pelindor::ENGINE_ERROR);
    EXPECT_EQ(response.error_message(), test.text);
    // An engine that lacks a client answers before the response's barcodes are cleared, so the
    // earlier entry stays. Compare SuccessClearsEarlierResults, where it goes.
    EXPECT_EQ(response.barcode_size(), 1);
  }

  // Buffers that are not models must not stop the construction; the engine comes up without a
  // decoder and says so.
  PelindorV3 broken(broken_decoder);
  EXPECT_TRUE(broken.IsEmptyDecoderModel());
}

TEST(PelindorV3ResponseTest, UnusableImagesAnswerInvalidInput) {
  // Holds 4096 bytes, fewer than the oversized cases claim, so the dimensions must be refused
  // before any pixel is read.
  const std::vector<uint8_t> pixels(64 * 64, 128);
  struct Case {
    const char* name;
    const uint8_t* data;
    int width;
    int height;
    int row_stride;
    const char* text;
  };
  // The expected texts contain the offending numbers, so a message has to quote the caller's own
  // size or stride and not just state that the input is bad.
  const Case cases[] = {
      {"null pixels", nullptr, 8, 8, 8, "Input luminance pixels are null."},
      {"zero width", pixels.data(), 0, 8, 8, "0 x 8"},
      {"negative height", pixels.data(), 8, -3, 8, "8 x -3"},
      {"too wide", pixels.data(), 32768, 1, 32768, "32768 x 1"},
      {"too tall", pixels.data(), 1, 40000, 1, "1 x 40000"},
      {"stride below width", pixels.data(), 16, 4, 8, "row stride 8 is below the image width 16"},
  };
  ScriptedDecoder::Log log;
  // The detector would answer an empty list without error, so a failure can come from the input
  // check alone.
  PelindorV3 engine(std::make_unique<FakeDetector>(std::vector<Detection>{}),
                    std::make_unique<ScriptedDecoder>(&log, NoText()));
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Luminance luminance;
    luminance.data = test.data;
    luminance.width = test.width;
    luminance.height = test.height;
    luminance.row_stride = test.row_stride;
    lumora_vision_pelindor::PelindorResponse response;
    Context context;
    engine.Recognize(context, luminance, RecognitionOptions(), &response);
    EXPECT_EQ(response.status(), lumora_vision_pelindor::INVALID_INPUT);
    EXPECT_THAT(response.error_message(), HasSubstr(test.text));

    std::vector<Barcode> barcodes;
    const absl::Status status =
        engine.Recognize(context, luminance, RecognitionOptions(), &barcodes);
    // The vector form reports the same refusal as an InvalidArgument status, the counterpart of
    // INVALID_INPUT in the response.
    EXPECT_TRUE(absl::IsInvalidArgument(status)) << status;
  }
}

}  // namespace
}  // namespace pelindor::deep_learning
