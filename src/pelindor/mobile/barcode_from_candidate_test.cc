/*
 * Checks how BarcodeFromCandidate turns a reader's points and text into a record. The points pass
 * through one of three selections (a widened scan segment, the first and last scan line, or the
 * first four points) and are then ordered from the top left clockwise. Cases that break a
 * precondition expect the process to end.
 */
#include "pelindor/mobile/barcode_from_candidate.h"

#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace pelindor {
namespace {

// Plain float pairs let gmock compare all four corners, order included, in one exact match.
std::vector<std::pair<float, float>> Corners(const Barcode& barcode) {
  std::vector<std::pair<float, float>> corners;
  for (const Point& p : barcode.corner_point) corners.emplace_back(p.x, p.y);
  return corners;
}

using Corner = std::pair<float, float>;
using ::testing::ElementsAre;

// The segment is 100 long, so the step along it scales to (3, 0). Turned a quarter, it moves y =
// 20 to 17 and 23 while x stays put.
TEST(BarcodeFromCandidateTest, SingleScanLineIsWidenedBy3Pixels) {
  Candidate candidate;
  candidate.format = CODE_128;
  candidate.text = "abc";
  candidate.raw_bytes = "abc";
  candidate.points = {{10, 20}, {110, 20}};
  const Barcode barcode = BarcodeFromCandidate(candidate);
  EXPECT_EQ(barcode.format, CODE_128);
  EXPECT_EQ(barcode.raw_value, "abc");
  EXPECT_EQ(barcode.raw_bytes, "abc");
  EXPECT_TRUE(barcode.decoded);
  EXPECT_EQ(barcode.score, 0);
  EXPECT_EQ(barcode.value_format, kTextValue);
  EXPECT_THAT(Corners(barcode), ElementsAre(Corner(10, 17), Corner(110, 17), Corner(110, 23),
                                            Corner(10, 23)));
}

// A reader text with bytes that are not UTF-8 (PDF417 appends byte-shifted
// bytes unconverted) becomes valid UTF-8; the raw bytes keep every byte.
TEST(BarcodeFromCandidateTest, TextIsAlwaysUtf8) {
  Candidate candidate;
  candidate.format = PDF417;
  // The literal is split because a hex escape takes in every hex digit that follows, and B is one.
  candidate.text = "A\x82\x9F" "B";
  candidate.raw_bytes = candidate.text;
  candidate.points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const Barcode barcode = BarcodeFromCandidate(candidate);
  // Two invalid bytes give two U+FFFD characters, one for each byte.
  EXPECT_EQ(barcode.raw_value, "A\xEF\xBF\xBD\xEF\xBF\xBD" "B");
  EXPECT_EQ(barcode.display_value, barcode.raw_value);
  EXPECT_EQ(barcode.raw_bytes, "A\x82\x9F" "B");
}

TEST(BarcodeFromCandidateTest, MergedLinesSpanTheFirstAndLastLine) {
  Candidate candidate;
  candidate.format = EAN_13;
  candidate.text = "4006381333931";
  // Points 0, 1, 4 and 5 are used; the middle line at y = 40 plays no part.
  candidate.points = {{10, 20}, {110, 21}, {11, 40}, {111, 41}, {12, 60}, {112, 61}};
  const Barcode barcode = BarcodeFromCandidate(candidate);
  EXPECT_EQ(barcode.value_format, kProductValue);
  EXPECT_THAT(Corners(barcode), ElementsAre(Corner(10, 20), Corner(110, 21), Corner(112, 61),
                                            Corner(12, 60)));
}

TEST(BarcodeFromCandidateTest, TwoDimensionalCornersInAnyOrder) {
  const std::vector<std::vector<Point>> orders = {
      {{90, 40}, {60, 90}, {10, 60}, {40, 10}},
      {{40, 10}, {10, 60}, {90, 40}, {60, 90}},
      {{10, 60}, {90, 40}, {40, 10}, {60, 90}, {0, 0}},  // extra points are ignored
  };
  // Sorted by x, the left pair is (10, 60), (40, 10) and the right pair (60, 90), (90, 40). The
  // smaller y of each pair becomes its upper corner.
  for (const auto& points : orders) {
    Candidate candidate;
    candidate.format = QR_CODE;
    candidate.text = "https://example.com";
    candidate.points = points;
    const Barcode barcode = BarcodeFromCandidate(candidate);
    EXPECT_EQ(barcode.value_format, kUrlValue);
    if (points.size() == 4) {
      EXPECT_THAT(Corners(barcode), ElementsAre(Corner(40, 10), Corner(90, 40), Corner(60, 90),
                                                Corner(10, 60)));
    }
  }
}

TEST(BarcodeFromCandidateTest, ZeroLengthScanLineKeepsFiniteCorners) {
  Candidate candidate;
  candidate.format = ITF;
  // Dividing by a zero length would give NaN, so the step falls back to (3, 0) and the corners lie
  // at y = 2 and y = 8.
  candidate.points = {{5, 5}, {5, 5}};
  for (const Point& p : BarcodeFromCandidate(candidate).corner_point) {
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  }
}

// A line format accepts two points or at least four, so three fail there too. The pattern matches
// the text of the checked expression, so renaming points_size in the converter breaks this test.
TEST(BarcodeFromCandidateDeathTest, TooFewPointsEndTheProcess) {
  Candidate two_d;
  two_d.format = AZTEC;
  two_d.points = {{0, 0}, {1, 1}, {2, 2}};
  EXPECT_DEATH(BarcodeFromCandidate(two_d), "points_size >= 4");
  Candidate three_line_points;
  three_line_points.format = CODE_39;
  three_line_points.points = {{0, 0}, {1, 1}, {2, 2}};
  EXPECT_DEATH(BarcodeFromCandidate(three_line_points), "points_size >= 4");
}

}  // namespace
}  // namespace pelindor
