/*
 * Checks the overlap measure, the suppression built on it and the two helpers that compare a kept
 * list with its candidates. Most cases use axis-aligned rectangles, whose overlap can be worked
 * out by hand, and tell detections apart by raw score, so the expected lists are lists of scores
 * in output order. The Nms helper runs the plain suppression, by default with the default
 * settings, and its output also feeds the tests of the helpers. Tilted, concave, crossed and
 * non-finite shapes are reserved for the overlap tests.
 */
#include "pelindor/deep_learning/mobile/detector/detection_nms.h"

#include <array>
#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/detector/detection_overlap.h"

namespace pelindor::deep_learning {
namespace {

// An axis-aligned rectangle with sorted keypoints.
Detection Rect(float x0, float y0, float x1, float y1, float raw_score) {
  Detection detection;
  detection.keypoints = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
  detection.raw_score = raw_score;
  // Needed by the enclosing and cross-family tests, which compare boxes: left at zero, all
  // rectangles would share one box. The class stays at its default, TWO_D, unless Typed changes
  // it.
  detection.UpdateBoundingBox();
  return detection;
}

std::vector<float> Scores(const DetectorResult& result) {
  std::vector<float> scores;
  for (const Detection& detection : result.detections) scores.push_back(detection.raw_score);
  return scores;
}

DetectorResult Nms(std::vector<Detection> detections, NmsSettings settings = {},
                   bool area_score_override = false, bool tie_break = false) {
  DetectorResult result;
  result.detections.push_back(Rect(0, 0, 1, 1, 99));  // emptied by the call
  EXPECT_TRUE(PerformNms({std::move(detections)}, settings, area_score_override,
                         tie_break, &result)
                  .ok());
  return result;
}

TEST(DetectionOverlapTest, PlanarIntersectionOverUnion) {
  EXPECT_NEAR(DetectionOverlap(Rect(0, 0, 100, 50, 0), Rect(0, 0, 100, 50, 0)), 1, 1e-4);
  // The shared half is 50 x 100 = 5000 and the union 20000 - 5000 = 15000, hence one third.
  EXPECT_NEAR(DetectionOverlap(Rect(0, 0, 100, 100, 0), Rect(50, 0, 150, 100, 0)), 1.0 / 3, 1e-4);
  EXPECT_NEAR(DetectionOverlap(Rect(0, 0, 10, 10, 0), Rect(20, 0, 30, 10, 0)), 0, 1e-6);
}

// Two tilted codes whose boxes overlap but whose quadrilaterals only touch.
TEST(DetectionOverlapTest, TouchingTiltedQuadrilateralsDoNotOverlap) {
  Detection a;
  // The two diamonds share the edge from (100,50) to (50,100). Their bounding boxes would overlap
  // by 2500 / 17500, about 0.14, which is above the default threshold of 0.05, so a test on boxes
  // alone would have dropped one of them.
  a.keypoints = {{{0, 50}, {50, 0}, {100, 50}, {50, 100}}};
  Detection b;
  b.keypoints = {{{50, 100}, {100, 50}, {150, 100}, {100, 150}}};
  EXPECT_NEAR(DetectionOverlap(a, b), 0, 1e-4);
  const DetectorResult result = Nms({a, b});
  EXPECT_EQ(result.detections.size(), 2u);
}

// Degenerate, self-intersecting or non-finite quadrilaterals overlap
// nothing, and must not end the process.
TEST(DetectionOverlapTest, BadQuadrilateralsOverlapNothing) {
  const Detection good = Rect(0, 0, 100, 100, 1);
  Detection point;
  point.keypoints = {{{5, 5}, {5, 5}, {5, 5}, {5, 5}}};
  Detection line;
  line.keypoints = {{{0, 0}, {10, 0}, {20, 0}, {30, 0}}};
  Detection bow_tie;
  // The first and third sides cross at (50,50).
  bow_tie.keypoints = {{{0, 0}, {100, 100}, {100, 0}, {0, 100}}};
  Detection not_finite;
  not_finite.keypoints = {{{NAN, 0}, {10, 0}, {10, INFINITY}, {0, 10}}};
  Detection repeated;
  repeated.keypoints = {{{0, 0}, {0, 0}, {10, 10}, {0, 10}}};
  Detection far_out;
  // These corners are finite, but 3e9 lies beyond the range of a signed 32-bit integer.
  far_out.keypoints = {{{0, 0}, {3e9f, 0}, {3e9f, 10}, {0, 10}}};
  for (const Detection& bad : {point, line, bow_tie, not_finite, repeated, far_out}) {
    EXPECT_EQ(DetectionOverlap(good, bad), 0);
    EXPECT_EQ(DetectionOverlap(bad, good), 0);
    // Even against itself a bad shape scores 0, so two copies of it do not suppress each other.
    EXPECT_EQ(DetectionOverlap(bad, bad), 0);
  }
  // Keypoints given counter-clockwise still mean the small quadrilateral.
  Detection reversed;
  reversed.keypoints = {{{0, 0}, {0, 100}, {100, 100}, {100, 0}}};
  EXPECT_NEAR(DetectionOverlap(good, reversed), 1, 1e-4);
}

// The suppression's test decides exactly as the overlap compared with the
// threshold, for convex, concave, reversed and bad quadrilaterals alike,
// and at a threshold equal to the overlap itself.
TEST(DetectionOverlapTest, OverlapReachesDecidesAsTheOverlap) {
  // A fixed seed gives the same shapes on each run, so a failure can be repeated. The unsigned
  // state wraps by design, and its top 24 bits fit a float exactly, giving values from 0 up to
  // `range`.
  uint32_t state = 7;
  const auto next = [&state](float range) {
    state = state * 1664525u + 1013904223u;
    return range * static_cast<float>(state >> 8) / static_cast<float>(1 << 24);
  };
  std::vector<Detection> quads;
  for (int i = 0; i < 40; ++i) {
    // Tilted, stretched boxes around nearby centres, and jittered corners
    // that are sometimes concave.
    const float cx = 100 + next(60);
    const float cy = 80 + next(40);
    const float angle = next(3.2f);
    const float half_w = 5 + next(60);
    const float half_h = 5 + next(30);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Detection d;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k) {
      // Every third shape has its corners slid by up to 15 either way along the box's own width
      // axis, so two sides stay parallel. When half_w is under 15, two corners can even change
      // places. The extra draws also shift the random sequence for the shapes that follow.
      const float u = corners[k][0] * half_w + (i % 3 == 0 ? next(30) - 15 : 0);
      const float v = corners[k][1] * half_h;
      // Turns the corner by `angle` about the origin, then moves it to the centre.
      d.keypoints[k] = {cx + c * u - s * v, cy + s * u + c * v};
    }
    quads.push_back(d);
  }
  Detection concave;
  // The third corner, (110,90), turns the opposite way from the second, which makes the shape
  // concave.
  concave.keypoints = {{{100, 60}, {160, 80}, {110, 90}, {100, 140}}};
  Detection reversed;
  reversed.keypoints = {{{90, 70}, {90, 130}, {170, 130}, {170, 70}}};
  Detection bow_tie;
  bow_tie.keypoints = {{{90, 70}, {170, 130}, {170, 70}, {90, 130}}};
  quads.insert(quads.end(), {concave, reversed, bow_tie});
  int decided = 0;
  for (const Detection& a : quads) {
    for (const Detection& b : quads) {
      const float overlap = DetectionOverlap(a, b);
      // The last two thresholds probe the boundary: the overlap itself must count as reached, and
      // the next float above it must not. For a pair with overlap 0 this also asks for a threshold
      // of 0 to be reached.
      for (const float threshold : {0.05f, 0.3f, 0.5f, 0.9f, overlap,
                                    std::nextafter(overlap, 2.0f)}) {
        ASSERT_EQ(OverlapReaches(a, b, threshold), overlap >= threshold)
            << "overlap " << overlap << ", threshold " << threshold;
        ++decided;
      }
    }
  }
  // 43 shapes give 1849 ordered pairs, and six thresholds each make 11094 decisions. The check
  // guards against loops that quietly run over too little.
  EXPECT_GT(decided, 10000);
}

TEST(DetectionNmsTest, IdenticalDetectionsKeepTheBetterScored) {
  const DetectorResult result = Nms({Rect(0, 0, 100, 50, 1), Rect(0, 0, 100, 50, 3)});
  EXPECT_EQ(Scores(result), std::vector<float>{3});
  // Equal areas do not replace.
  const DetectorResult replaced =
      Nms({Rect(0, 0, 100, 50, 1), Rect(0, 0, 100, 50, 3)}, {}, true);
  EXPECT_EQ(Scores(replaced), std::vector<float>{3});
}

TEST(DetectionNmsTest, ThresholdIsInclusiveOfSixPercentNotFour) {
  // The second rectangle shares a strip with the first: intersection over
  // union of about 6 % and 4 %.
  const auto overlap_of = [](float shift) {
    return DetectionOverlap(Rect(0, 0, 100, 100, 0), Rect(shift, 0, shift + 100, 100, 0));
  };
  // A shift of 88.7 leaves a strip of 11.3 x 100 = 1130 over a union of 18870, about 0.060. A
  // shift of 92.3 leaves 770 over 19230, about 0.040. The default threshold of 0.05 lies between
  // them.
  EXPECT_NEAR(overlap_of(88.7f), 0.06f, 0.002f);
  EXPECT_NEAR(overlap_of(92.3f), 0.04f, 0.002f);
  EXPECT_EQ(Nms({Rect(0, 0, 100, 100, 2), Rect(88.7f, 0, 188.7f, 100, 1)}).detections.size(), 1u);
  EXPECT_EQ(Nms({Rect(0, 0, 100, 100, 2), Rect(92.3f, 0, 192.3f, 100, 1)}).detections.size(), 2u);
}

TEST(DetectionNmsTest, LargerOverlappingDetectionReplacesInPlace) {
  const DetectorResult result =
      Nms({Rect(500, 500, 600, 600, 5), Rect(0, 0, 100, 20, 4), Rect(0, 0, 100, 40, 1)}, {}, true);
  ASSERT_EQ(result.detections.size(), 2u);
  EXPECT_EQ(Scores(result), (std::vector<float>{5, 1}));
  EXPECT_EQ(result.detections[1].keypoints[2].y, 40);
  // Without the override the smaller, better one stays.
  EXPECT_EQ(Scores(Nms({Rect(0, 0, 100, 20, 4), Rect(0, 0, 100, 40, 1)})),
            (std::vector<float>{4}));
}

TEST(DetectionNmsTest, MaxDetections) {
  const std::vector<Detection> apart = {Rect(0, 0, 10, 10, 1), Rect(100, 0, 110, 10, 3),
                                        Rect(200, 0, 210, 10, 2)};
  EXPECT_EQ(Scores(Nms(apart, {1, 0.05f})), std::vector<float>{3});
  // A limit of 0 still returns the best one, because the limit is tested after a detection is
  // added.
  EXPECT_EQ(Scores(Nms(apart, {0, 0.05f})), std::vector<float>{3});
  EXPECT_EQ(Scores(Nms(apart, {2, 0.05f})), (std::vector<float>{3, 2}));
  EXPECT_EQ(Scores(Nms(apart)), (std::vector<float>{3, 2, 1}));
  EXPECT_TRUE(Nms({}).detections.empty());
}

TEST(DetectionNmsTest, SettingsFromTheClientOptions) {
  BarcodeDetectorClientOptions options;
  options.set_max_detections(1);
  DetectorResult result;
  ASSERT_TRUE(PerformNms({{Rect(0, 0, 10, 10, 1), Rect(100, 0, 110, 10, 3)}}, options, false,
                         false, &result)
                  .ok());
  EXPECT_EQ(Scores(result), std::vector<float>{3});
  // The default threshold, 0.05, suppresses a 6 % overlap.
  options.Clear();
  ASSERT_TRUE(PerformNms({{Rect(0, 0, 100, 100, 2), Rect(88.7f, 0, 188.7f, 100, 1)}}, options,
                         false, false, &result)
                  .ok());
  EXPECT_EQ(result.detections.size(), 1u);
}

TEST(DetectionNmsTest, TieBreakByAreaPutsTheLargerFirst) {
  const DetectorResult result =
      Nms({Rect(0, 0, 10, 10, 2), Rect(0, 0, 20, 20, 2)}, {}, false, true);
  ASSERT_EQ(result.detections.size(), 1u);
  EXPECT_EQ(result.detections[0].keypoints[1].x, 20);
}

TEST(DetectionNmsTest, DegenerateDetectionsNeitherSuppressNorAreSuppressed) {
  Detection point;
  point.keypoints = {{{5, 5}, {5, 5}, {5, 5}, {5, 5}}};
  point.raw_score = 9;
  Detection nan_score = Rect(0, 0, 10, 10, NAN);
  // Both points stay because they overlap nothing. The NaN-scored rectangle sorts last and is
  // suppressed by the identical one scored 1, which leaves three.
  const DetectorResult result = Nms({point, Rect(0, 0, 10, 10, 1), point, nan_score});
  EXPECT_EQ(result.detections.size(), 3u);
}

Detection Typed(Detection detection, Detection::BarcodeType type) {
  detection.barcode_type = type;
  return detection;
}

// A large symbol at a fine scale: two anchors each see half of it (0-100 x
// 0-50 and 0-100 x 50-100) and outscore the one that sees all of it.
TEST(EnclosingDetectionsTest, TheWholeGoesBeforeThePartsItHolds) {
  const Detection top = Rect(0, 0, 100, 50, 3.7f);
  const Detection bottom = Rect(0, 50, 100, 100, 2.8f);
  const Detection whole = Rect(0, 0, 100, 100, 2.5f);
  const Detection wider = Rect(0, 0, 150, 100, 0.8f);  // holds both, scores less
  const DetectorResult candidates{{top, bottom, whole, wider}};
  // The two halves only share an edge, so both stay. The whole overlaps the top half by 0.5 and
  // the wider one by a third, so both larger ones are suppressed.
  DetectorResult kept = Nms(candidates.detections);
  ASSERT_EQ(Scores(kept), (std::vector<float>{3.7f, 2.8f}));
  AddEnclosingDetections(candidates, &kept);
  // The whole once, before the first part it holds; the parts stay.
  EXPECT_EQ(Scores(kept), (std::vector<float>{2.5f, 3.7f, 2.8f}));
}

TEST(EnclosingDetectionsTest, OnlyTheSameClassAtOnceAndAHalfTheAreaHoldingMostOfIt) {
  const Detection part = Rect(0, 0, 100, 50, 3);
  struct Case {
    const char* name;
    Detection candidate;
    bool added;
  };
  // The part has area 5000, so a candidate needs at least 7500: 100 x 70 falls short. The one
  // starting at x = 30 is large enough and holds the part's centre, but covers only 3500 / 5000 =
  // 70 % of it. The infinite one has a NaN height and so a NaN area, which fails the area test.
  const Case cases[] = {
      {"encloses", Rect(0, 0, 100, 100, 1), true},
      {"other class", Typed(Rect(0, 0, 100, 100, 1), Detection::ONE_D), false},
      {"under 1.5 times the area", Rect(0, 0, 100, 70, 1), false},
      {"holds under 80 %", Rect(30, 0, 130, 100, 1), false},
      {"beside it", Rect(200, 0, 300, 100, 1), false},
      {"not finite", Rect(0, 0, INFINITY, 100, 1), false},
  };
  for (const Case& c : cases) {
    DetectorResult kept{{part}};
    // The part is among its own candidates, as in real use, and cannot enclose itself because its
    // area ratio is 1.
    AddEnclosingDetections({{part, c.candidate}}, &kept);
    EXPECT_EQ(kept.detections.size(), c.added ? 2u : 1u) << c.name;
    EXPECT_EQ(kept.detections.back().raw_score, 3) << c.name;
  }
}

TEST(EnclosingDetectionsTest, NothingKeptOrNothingLargerChangesNothing) {
  DetectorResult kept;
  AddEnclosingDetections({{Rect(0, 0, 100, 100, 1)}}, &kept);
  EXPECT_TRUE(kept.detections.empty());
  const Detection a = Rect(0, 0, 10, 10, 2);
  const Detection b = Rect(50, 50, 60, 60, 1);
  kept = Nms({a, b});
  AddEnclosingDetections({{a, b}}, &kept);
  EXPECT_EQ(Scores(kept), (std::vector<float>{2, 1}));
}

// Two symbols side by side, the left one detected two-dimensional (2.4),
// the right one's own detection overlapping it a little.
TEST(SuppressedAcrossFamiliesTest, OnlyWhatTheOtherFamilyAloneSuppressed) {
  const Detection left = Typed(Rect(0, 0, 100, 40, 2.4f), Detection::ONE_D);
  struct Case {
    const char* name;
    Detection right;
    bool kept_as_sighting;
  };
  // The left detection is ONE_D and Rect gives TWO_D, so the first case crosses families. The
  // shared strip is 20 x 40 = 800 over a union of 7200, about 0.11, enough for suppression at
  // 0.05. In the last case the right one is kept, and the helper leaves out anything found in the
  // kept list.
  const Case cases[] = {
      {"two-dimensional beside a one-dimensional", Rect(80, 0, 180, 40, 0.5f), true},
      {"the third class counts as two-dimensional", Typed(Rect(80, 0, 180, 40, 0.5f),
                                                          Detection::DOVRA), true},
      {"same family", Typed(Rect(80, 0, 180, 40, 0.5f), Detection::ONE_D), false},
      {"not overlapping: kept by suppression", Rect(120, 0, 220, 40, 0.5f), false},
  };
  for (const Case& c : cases) {
    const DetectorResult candidates{{left, c.right}};
    const DetectorResult kept = Nms(candidates.detections);
    const std::vector<Detection> removed = SuppressedAcrossFamilies(candidates, kept, 0.05f);
    ASSERT_EQ(removed.size(), c.kept_as_sighting ? 1u : 0u) << c.name;
    if (c.kept_as_sighting) {
      EXPECT_EQ(removed[0].raw_score, 0.5f) << c.name;
    }
  }
  // One that a detection of its own family overlaps too stays out.
  const Detection between = Rect(80, 0, 180, 40, 0.5f);
  const Detection right = Rect(150, 0, 250, 40, 3);
  const DetectorResult candidates{{left, between, right}};
  const DetectorResult kept = Nms(candidates.detections);
  ASSERT_EQ(Scores(kept), (std::vector<float>{3, 2.4f}));
  EXPECT_TRUE(SuppressedAcrossFamilies(candidates, kept, 0.05f).empty());
}

// A linear sighting over two symbols and a two-dimensional one over the
// first: suppressed together, whichever scores a step higher hides the other.
TEST(NmsWithinFamiliesTest, EachFamilyKeepsItsOwnBestFirst) {
  const Detection linear = Typed(Rect(0, 0, 300, 40, -0.8f), Detection::ONE_D);
  const Detection square = Rect(0, 0, 200, 40, -0.7f);
  const Detection linear_part = Typed(Rect(10, 0, 290, 40, -1.5f), Detection::ONE_D);
  const Detection third = Typed(Rect(0, 0, 200, 40, -2), Detection::DOVRA);
  DetectorResult result;
  result.detections.push_back(Rect(0, 0, 1, 1, 99));  // emptied by the call
  ASSERT_TRUE(PerformNmsWithinFamilies({{linear, square, linear_part, third}}, {}, &result).ok());
  // The linear part overlaps the linear one by 11200 / 12000 and goes. The third class shares a
  // family with the square and has the same rectangle, so the better-scored square removes it. One
  // survivor per family remains, merged best first.
  EXPECT_EQ(Scores(result), (std::vector<float>{-0.7f, -0.8f}));
  EXPECT_EQ(Scores(Nms({linear, square, linear_part, third})), (std::vector<float>{-0.7f}));
  NmsSettings one;
  one.max_detections = 1;
  ASSERT_TRUE(PerformNmsWithinFamilies({{linear, square}}, one, &result).ok());
  // Each family keeps one, and the limit then applies to the merged list, so only the better of
  // the two is left.
  EXPECT_EQ(Scores(result), (std::vector<float>{-0.7f}));
}

}  // namespace
}  // namespace pelindor::deep_learning
