#include "pelindor/mobile/barcode.h"

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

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

struct DuplicateCase {
  std::string name;
  std::vector<Barcode> input;
  std::vector<int> kept;  // indices of the input that remain, in order
};

TEST(RemoveDuplicateBarcodesTest, Table) {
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
  std::vector<Barcode> barcodes = {BoxBarcode("a", 0, 10, 0, 10),
                                   BoxBarcode("a", 0, 10, 0, 10)};
  barcodes[1].corner_point.pop_back();
  EXPECT_DEATH(RemoveDuplicateBarcodes(&barcodes),
               "barcode.corner_point.size\\(\\) == 4u");
}

}  // namespace
}  // namespace pelindor
