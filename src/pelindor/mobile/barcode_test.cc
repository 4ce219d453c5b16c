/*
 * Checks the barcode record itself and the operations on finished records. The record tests cover
 * defaults, moving and copying. The transform tests map corners through a 3 x 3 matrix, reorder
 * them and pin what a failed mapping leaves behind, first for one record and then for a list read
 * from a crop. The duplicate tests run a table of boxes and compare which input indices remain.
 */
#include "pelindor/mobile/barcode.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

// Takes both x values first, then both y values, not two points. With x0 <= x1 and y0 <= y1 the
// corners come out in the record's usual order, top left first and then clockwise.
Barcode BoxBarcode(const std::string& text, float x0, float x1, float y0,
                   float y1) {
  Barcode barcode;
  barcode.raw_value = text;
  barcode.corner_point = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return barcode;
}

TEST(BarcodeTest, FreshRecord) {
  Barcode barcode;
  EXPECT_EQ(barcode.value_format, kTextValue);
  EXPECT_TRUE(barcode.decoded);
  EXPECT_EQ(barcode.score, 0);
  EXPECT_EQ(barcode.wifi.encryption_type, 1);
  EXPECT_FALSE(barcode.wifi.hidden);
  EXPECT_EQ(barcode.phone.type, 0);
  EXPECT_EQ(barcode.email.type, 0);
  // Zero is a real hour, minute or second, so an absent component has to be -1.
  for (const CalendarDateTime& date :
       {barcode.calendar_event.start, barcode.calendar_event.end}) {
    EXPECT_EQ(date.year, -1);
    EXPECT_EQ(date.month, -1);
    EXPECT_EQ(date.day, -1);
    EXPECT_EQ(date.hours, -1);
    EXPECT_EQ(date.minutes, -1);
    EXPECT_EQ(date.seconds, -1);
    EXPECT_FALSE(date.is_utc);
  }
}

TEST(BarcodeTest, MoveEmptiesStringsAndKeepsNumbers) {
  // When a vector grows it moves its elements only if the move cannot throw; a copyable record
  // would otherwise be copied with all its strings.
  static_assert(std::is_nothrow_move_constructible_v<Barcode>);
  Barcode source = BoxBarcode("text", 0, 1, 0, 1);
  source.raw_bytes = "bytes";
  source.display_value = "shown";
  source.format = 0x100;
  source.value_format = kUrlValue;
  source.decoded = false;
  source.score = 0.5;
  Barcode moved(std::move(source));
  EXPECT_EQ(moved.raw_value, "text");
  // The moved-from strings and vectors are expected to be empty, while numbers, enums and flags
  // are merely copied and keep their values in the source.
  EXPECT_TRUE(source.raw_value.empty());
  EXPECT_TRUE(source.raw_bytes.empty());
  EXPECT_TRUE(source.display_value.empty());
  EXPECT_TRUE(source.corner_point.empty());
  EXPECT_EQ(source.format, 0x100);
  EXPECT_EQ(source.value_format, kUrlValue);
  EXPECT_FALSE(source.decoded);
  EXPECT_EQ(source.score, 0.5);
}

TEST(BarcodeTest, CopyOwnsItsVectors) {
  Barcode source;
  source.contact_info.phone.push_back({1, "123"});
  Barcode copy(source);
  copy.contact_info.phone.push_back({2, "456"});
  EXPECT_EQ(source.contact_info.phone.size(), 1u);
  EXPECT_EQ(copy.contact_info.phone.size(), 2u);
}

// The nine values are in row order: x' = (m0 x + m1 y + m2) / w and y' = (m3 x + m4 y + m5) / w,
// with w = m6 x + m7 y + m8.
PerspectiveTransform Transform(std::array<float, 9> m) {
  PerspectiveTransform transform;
  transform.Initialize(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
  return transform;
}

// Here w is 1 at every finite corner, so cases using it exercise the ordering alone.
constexpr std::array<float, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// When `mapped` is false, `expected` holds the corners as the failed call leaves them: those
// before the failing one mapped, the rest untouched, and none reordered.
struct TransformCase {
  std::string name;
  std::array<float, 9> m;
  std::vector<Point> corners;
  bool mapped;
  std::vector<Point> expected;
};

TEST(TransformBarcodeTest, Table) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Point> rectangle = {{0, 0}, {10, 0}, {10, 5}, {0, 5}};
  // In the scale case (10, 5) becomes (2 * 10 + 100, 3 * 5 + 50) = (120, 65). In the third-corner
  // case w is x - 10: (5, 1) divides by -5 to (-1, -0.2), (6, 1) by -4 to (-1.5, -0.25), and (10,
  // 5) gives 0 and stops the mapping. The infinite case fails at its second corner, where 3e38 *
  // 10 exceeds the float range. The diamond has two corners at x = 5 and relies on the stable
  // sort: (5, 0) must stay ahead of (5, 10) to join the left pair.
  const std::vector<TransformCase> cases = {
      {"identity keeps ordered corners", kIdentity, rectangle, true, rectangle},
      {"identity orders shuffled corners", kIdentity,
       {{10, 5}, {0, 0}, {0, 5}, {10, 0}}, true, rectangle},
      {"diamond keeps its order", kIdentity,
       {{5, 0}, {10, 5}, {5, 10}, {0, 5}}, true,
       {{5, 0}, {10, 5}, {5, 10}, {0, 5}}},
      {"equal y keeps the sorted order", kIdentity,
       {{0, 0}, {0, 0}, {4, 0}, {4, 0}}, true,
       {{0, 0}, {4, 0}, {4, 0}, {0, 0}}},
      {"scale and shift", {2, 0, 100, 0, 3, 50, 0, 0, 1}, rectangle, true,
       {{100, 50}, {120, 50}, {120, 65}, {100, 65}}},
      {"projective divide", {1, 0, 0, 0, 1, 0, 0, 0, 2}, rectangle, true,
       {{0, 0}, {5, 0}, {5, 2.5f}, {0, 2.5f}}},
      {"rotation by a half turn", {-1, 0, 10, 0, -1, 5, 0, 0, 1}, rectangle,
       true, rectangle},
      {"zero denominator at the first corner", {1, 0, 0, 0, 1, 0, 0, 0, 0},
       rectangle, false, rectangle},
      {"zero denominator at the third corner", {1, 0, 0, 0, 1, 0, 1, 0, -10},
       {{5, 1}, {6, 1}, {10, 5}, {1, 5}}, false,
       {{-1, -0.2f}, {-1.5f, -0.25f}, {10, 5}, {1, 5}}},
      {"infinite image", {3e38f, 0, 0, 0, 1, 0, 0, 0, 1e-3f}, rectangle, false,
       {{0, 0}, {10, 0}, {10, 5}, {0, 5}}},
      {"NaN corner", kIdentity, {{0, 0}, {kNan, 0}, {10, 5}, {0, 5}}, false,
       {{0, 0}, {kNan, 0}, {10, 5}, {0, 5}}},
  };
  for (const TransformCase& test : cases) {
    SCOPED_TRACE(test.name);
    Barcode barcode;
    barcode.corner_point = test.corners;
    EXPECT_EQ(TransformBarcode(Transform(test.m), &barcode), test.mapped);
    ASSERT_EQ(barcode.corner_point.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      const Point& actual = barcode.corner_point[i];
      const Point& expected = test.expected[i];
      // NaN compares unequal even to itself, so it needs its own check; in this table only an x
      // coordinate is NaN.
      if (std::isnan(expected.x)) {
        EXPECT_TRUE(std::isnan(actual.x)) << i;
      } else {
        EXPECT_FLOAT_EQ(actual.x, expected.x) << i;
      }
      EXPECT_FLOAT_EQ(actual.y, expected.y) << i;
    }
  }
}

TEST(TransformBarcodeDeathTest, NeedsFourCorners) {
  Barcode barcode;
  barcode.corner_point = {{0, 0}, {1, 0}, {1, 1}};
  // The parentheses are escaped once for the string literal and once for the regular expression.
  EXPECT_DEATH(TransformBarcode(Transform(kIdentity), &barcode),
               "barcode->corner_point.size\\(\\) == 4u");
}

// Records read from a crop keep their order when appended; one whose corners
// have no image under the transform is left out, not appended half mapped.
TEST(AppendTransformedBarcodesTest, AppendsWhatMapsIntoTheImage) {
  const PerspectiveTransform shift = Transform({1, 0, 100, 0, 1, 50, 0, 0, 1});
  std::vector<Barcode> barcodes = {BoxBarcode("already there", 0, 1, 0, 1)};
  std::vector<Barcode> list = {BoxBarcode("first", 0, 10, 0, 5),
                               BoxBarcode("second", 20, 30, 0, 5)};
  EXPECT_TRUE(AppendTransformedBarcodes(shift, list, &barcodes));
  ASSERT_EQ(barcodes.size(), 3u);
  EXPECT_EQ(barcodes[1].raw_value, "first");
  EXPECT_EQ(barcodes[2].raw_value, "second");
  // The second record's top-left corner (20, 0) moves by (100, 50).
  EXPECT_FLOAT_EQ(barcodes[2].corner_point[0].x, 120);
  EXPECT_FLOAT_EQ(barcodes[2].corner_point[0].y, 50);

  // The third row of this transform vanishes where x = 10.
  const PerspectiveTransform vanishing = Transform({1, 0, 0, 0, 1, 0, 1, 0, -10});
  // The corner at x = 0 maps with w = -10, then the one at x = 10 gives w = 0. The record in `cut`
  // is left partly mapped, and the result is false because nothing was appended.
  std::vector<Barcode> cut = {BoxBarcode("through the vanishing line", 0, 10, 0, 5)};
  EXPECT_FALSE(AppendTransformedBarcodes(vanishing, cut, &barcodes));
  EXPECT_EQ(barcodes.size(), 3u);
}

struct DuplicateCase {
  std::string name;
  std::vector<Barcode> input;
  std::vector<int> kept;  // indices of the input that remain, in order
};

TEST(RemoveDuplicateBarcodesTest, Table) {
  // Any positive overlap counts: boxes of area 100 and 225 sharing 25 give 25 / 300, and the
  // smaller one goes. In the loser case the first box (50) loses to the second (100) but still
  // removes the third (20), which the second does not touch. Sub-pixel edges 10.9 and 10.5 both
  // truncate to 10, leaving no shared width. The huge box saturates at the int32 limits, and its
  // extent is taken in float. The "ab\0" text needs the explicit length 3, or the string would end
  // at the zero byte.
  const std::vector<DuplicateCase> cases = {
      {"empty", {}, {}},
      {"one record", {BoxBarcode("a", 0, 10, 0, 10)}, {0}},
      {"smaller earlier record goes",
       {BoxBarcode("a", 0, 10, 0, 10), BoxBarcode("a", 5, 20, 5, 20)},
       {1}},
      {"smaller later record goes",
       {BoxBarcode("a", 5, 20, 5, 20), BoxBarcode("a", 0, 10, 0, 10)},
       {0}},
      {"equal boxes keep the later record",
       {BoxBarcode("a", 0, 10, 0, 10), BoxBarcode("a", 0, 10, 0, 10)},
       {1}},
      {"different text",
       {BoxBarcode("abc", 0, 10, 0, 10), BoxBarcode("abd", 0, 10, 0, 10)},
       {0, 1}},
      {"text differing in length only",
       {BoxBarcode("ab", 0, 10, 0, 10),
        BoxBarcode(std::string("ab\0", 3), 0, 10, 0, 10)},
       {0, 1}},
      {"boxes sharing an edge",
       {BoxBarcode("a", 0, 10, 0, 10), BoxBarcode("a", 10, 20, 0, 10)},
       {0, 1}},
      {"boxes sharing a corner",
       {BoxBarcode("a", 0, 10, 0, 10), BoxBarcode("a", 10, 20, 10, 20)},
       {0, 1}},
      {"zero-area record is never removed and removes nothing",
       {BoxBarcode("a", 0, 10, 5, 5), BoxBarcode("a", 0, 10, 0, 10)},
       {0, 1}},
      {"loser still removes later smaller duplicates",
       {BoxBarcode("a", 0, 10, 0, 5), BoxBarcode("a", 8, 18, 0, 10),
        BoxBarcode("a", 0, 4, 0, 5)},
       {1}},
      {"sub-pixel overlap truncates to an edge",
       {BoxBarcode("a", 0, 10.9f, 0, 10), BoxBarcode("a", 10.5f, 20, 0, 10)},
       {0, 1}},
      {"only equal texts interact",
       {BoxBarcode("a", 0, 10, 0, 10), BoxBarcode("b", 0, 10, 0, 10),
        BoxBarcode("a", 1, 5, 1, 5), BoxBarcode("b", 0, 20, 0, 20)},
       {0, 3}},
      {"huge coordinates do not overflow",
       {BoxBarcode("a", -3e9f, 3e9f, -3e9f, 3e9f),
        BoxBarcode("a", 0, 10, 0, 10)},
       {0}},
  };
  for (const DuplicateCase& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<Barcode> barcodes = test.input;
    for (size_t i = 0; i < barcodes.size(); ++i) {
      // The index travels in display_value, which the removal does not compare, so survivors can
      // be told apart even when text and box are equal.
      barcodes[i].display_value = std::to_string(i);
    }
    RemoveDuplicateBarcodes(&barcodes);
    std::vector<int> kept;
    for (const Barcode& barcode : barcodes) {
      kept.push_back(std::stoi(barcode.display_value));
    }
    EXPECT_EQ(kept, test.kept);
  }
}

TEST(RemoveDuplicateBarcodesDeathTest, NeedsFourCorners) {
  // Corners are only counted once two records have equal texts: a single record returns early, and
  // differing texts are skipped before any area is computed.
  std::vector<Barcode> barcodes = {BoxBarcode("a", 0, 10, 0, 10),
                                   BoxBarcode("a", 0, 10, 0, 10)};
  barcodes[1].corner_point.pop_back();
  EXPECT_DEATH(RemoveDuplicateBarcodes(&barcodes),
               "barcode.corner_point.size\\(\\) == 4u");
}

}  // namespace
}  // namespace pelindor
