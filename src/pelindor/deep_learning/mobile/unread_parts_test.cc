/*
 * Checks how a long detection box around several linear codes is split after only some of them
 * were read. The first test calls UnreadParts directly on hand-made boxes and reads, and compares
 * the leftover spans in pixels along the box. The later ones render rows of codes, pass the scan
 * one box around the whole row, and look at the texts read and at the logged events, which tell
 * whether a code came from a leftover part.
 */
#include "pelindor/deep_learning/mobile/unread_parts.h"

#include <zint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/engine_test_doubles.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::deep_learning {
namespace {

using ::pelindor::deep_learning::testing::Outcome;
using ::pelindor::deep_learning::testing::ScanWithDetections;
using ::pelindor::testing::AddNoise;
using ::pelindor::testing::BoxBlur;
using ::pelindor::testing::GrayImage;
using ::pelindor::testing::Pad;
using ::pelindor::testing::RenderZint;
using ::pelindor::testing::Rotate90;
using ::pelindor::testing::ZintOptions;
using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;

// The corners run around the box from (x0, y0), the order UnreadParts relies on when it takes k[0]
// to k[1] as one edge and k[0] to k[3] as the other. The bounding box is refreshed after the
// keypoints are set, as UnreadParts does for its parts.
Detection Box(float x0, float y0, float x1, float y1) {
  Detection detection;
  detection.keypoints = {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}};
  detection.barcode_type = Detection::ONE_D;
  detection.score = 0.9f;
  detection.UpdateBoundingBox();
  return detection;
}

Barcode ReadAt(float x0, float y0, float x1, float y1) {
  Barcode barcode;
  barcode.corner_point = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return barcode;
}

// The parts along the box, as (first, last) coordinate along its length.
std::vector<std::pair<int, int>> Spans(const std::vector<Detection>& parts, bool along_x) {
  std::vector<std::pair<int, int>> spans;
  for (const Detection& part : parts) {
    float lo = 1e9f, hi = -1e9f;
    for (const Point& k : part.keypoints) {
      lo = std::min(lo, along_x ? k.x : k.y);
      hi = std::max(hi, along_x ? k.x : k.y);
    }
    // Adding a half before truncating rounds these non-negative coordinates, so an interpolated
    // 289.9999 still compares equal to 290.
    spans.emplace_back(static_cast<int>(lo + 0.5f), static_cast<int>(hi + 0.5f));
  }
  std::sort(spans.begin(), spans.end());
  return spans;
}

// A part is kept when it is at least half as long as the shortest read. In the 600 pixel box a
// read from 10 to 290 is 280 long, so the 10 pixels before it are dropped and the 310 after it
// kept. In the 400 pixel box the same read leaves 110 pixels, short of the 140 needed. The case of
// three lists its reads last first, so it also needs UnreadParts to sort them.
TEST(UnreadPartsTest, PartsLieBeforeBetweenAndAfterTheReads) {
  const struct {
    const char* name;
    Detection box;
    std::vector<Barcode> read;
    bool along_x;
    std::vector<std::pair<int, int>> parts;
  } cases[] = {
      {"one code filling the box", Box(0, 0, 300, 60), {ReadAt(20, 5, 280, 55)}, true, {}},
      {"the first of two", Box(0, 0, 600, 60), {ReadAt(10, 5, 290, 55)}, true, {{290, 600}}},
      {"the last of two", Box(0, 0, 600, 60), {ReadAt(320, 5, 590, 55)}, true, {{0, 320}}},
      {"the first and last of three", Box(0, 0, 900, 60),
       {ReadAt(620, 5, 890, 55), ReadAt(10, 5, 290, 55)}, true, {{290, 620}}},
      {"too little room after the read", Box(0, 0, 400, 60), {ReadAt(10, 5, 290, 55)}, true, {}},
      {"a column of two, read from above", Box(0, 0, 60, 600), {ReadAt(5, 10, 55, 290)}, false,
       {{290, 600}}},
      {"nothing read", Box(0, 0, 600, 60), {}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Detection> parts = UnreadParts(c.box, c.read);
    EXPECT_EQ(Spans(parts, c.along_x), c.parts);
    for (const Detection& part : parts) EXPECT_EQ(part.barcode_type, Detection::ONE_D);
  }
  // A read without its four corners says nothing of where it lies.
  Barcode cornerless;
  EXPECT_TRUE(UnreadParts(Box(0, 0, 600, 60), {cornerless}).empty());
}

// `data` is what gets encoded and `text` the raw value the scan must return for it.
struct Code {
  int symbology;
  const char* data;
  const char* text;
};

// Linear codes side by side on one label, blurred and noisy, with one
// detection around all of them, as the detector often sees such a row.
GrayImage Row(const std::vector<Code>& codes, bool column, float module_size) {
  ZintOptions options{
      .module_size = module_size, .quiet_zone_modules = 10, .bar_height_modules = 30};
  std::vector<GrayImage> symbols;
  int width = 0, height = 0;
  for (const Code& code : codes) {
    auto rendered = RenderZint(code.symbology, code.data, options);
    // ASSERT_TRUE only works in functions returning void, so a failed render is recorded here and
    // a blank light image returned, in which the caller then misses its texts.
    EXPECT_TRUE(rendered.ok()) << code.data;
    if (!rendered.ok()) return GrayImage(64, 64, 235);
    width += rendered->width;
    height = std::max(height, rendered->height);
    symbols.push_back(*std::move(rendered));
  }
  GrayImage row(width, height, 235);
  int x = 0;
  for (const GrayImage& symbol : symbols) {
    for (int y = 0; y < symbol.height; ++y) {
      for (int i = 0; i < symbol.width; ++i) row.at(x + i, y) = symbol.at(i, y);
    }
    x += symbol.width;
  }
  // The row gets 40 pixels of darker surround on each side. Blurring follows the padding so that
  // the label's edges soften too, and noise comes last so that the blur does not smooth it away.
  GrayImage image = AddNoise(BoxBlur(Pad(row, row.width + 80, row.height + 80, 40, 40, 120), 1),
                             6, 7);
  return column ? Rotate90(image) : image;
}

TEST(UnreadPartsTest, EveryCodeOfARowInOneDetectionIsRead) {
  const struct {
    const char* name;
    std::vector<Code> codes;
    bool column;
    float module_size;
    // Whether the ladder's crops of the whole box read only some of them.
    bool parts_read;
  } cases[] = {
      {"two UPC-A", {{BARCODE_UPCA, "036000291452", "036000291452"},
                     {BARCODE_UPCA, "012345678905", "012345678905"}}, false, 2.0f, true},
      {"a column of two Code 128", {{BARCODE_CODE128, "TOP-0001", "TOP-0001"},
                                    {BARCODE_CODE128, "BOTTOM-0002", "BOTTOM-0002"}}, true, 2.5f,
       true},
      // The readers find all three along the whole box's rows.
      {"EAN-13, Code 128, EAN-13",
       {{BARCODE_EANX, "4006381333931", "4006381333931"},
        {BARCODE_CODE128, "PARCEL-7731", "PARCEL-7731"},
        {BARCODE_EANX, "5901234123457", "5901234123457"}}, false, 2.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GrayImage image = Row(c.codes, c.column, c.module_size);
    // The detection hugs the label: 30 pixels into the dark surround.
    const Outcome outcome =
        ScanWithDetections(image, {Box(30, 30, image.width - 30.0f, image.height - 30.0f)});
    std::vector<std::string> texts, expected;
    for (const Barcode& barcode : outcome.barcodes) texts.push_back(barcode.raw_value);
    for (const Code& code : c.codes) expected.push_back(code.text);
    // Together with the size check below, this demands exactly the expected texts in any order, so
    // a code reported twice fails.
    EXPECT_THAT(texts, IsSupersetOf(expected));
    EXPECT_EQ(texts.size(), expected.size());
    if (c.parts_read) {
      EXPECT_THAT(outcome.events, Contains("decoded_unread_part:oned"));
    } else {
      EXPECT_THAT(outcome.events, Not(Contains("decoded_unread_part:oned")));
    }
  }
}

// Beyond the read lie only its quiet zone and 10 pixels of surround at each end, less than half
// the read's length, so no part is left to read.
TEST(UnreadPartsTest, ASingleCodeCostsNoFurtherRead) {
  const GrayImage image = Row({{BARCODE_CODE128, "ALONE-42", "ALONE-42"}}, false, 2.0f);
  const Outcome outcome =
      ScanWithDetections(image, {Box(30, 30, image.width - 30.0f, image.height - 30.0f)});
  ASSERT_EQ(outcome.barcodes.size(), 1u);
  EXPECT_EQ(outcome.barcodes[0].raw_value, "ALONE-42");
  EXPECT_THAT(outcome.events, Not(Contains("decoded_unread_part:oned")));
}

}  // namespace
}  // namespace pelindor::deep_learning
