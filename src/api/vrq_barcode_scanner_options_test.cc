/*
 * Checks how masks turn into analytics codes, and the table behind that. Each mask is read back
 * three ways: as given, as a code list, and as the list stored for analytics.
 */
#include "api/vrq_barcode_scanner_options.h"

#include <algorithm>
#include <vector>

#include "gtest/gtest.h"

namespace {

std::vector<int32_t> Sorted(std::vector<int32_t> codes) {
  std::sort(codes.begin(), codes.end());
  return codes;
}

TEST(VRQBarcodeScannerOptionsTest, FormatArrays) {
  const std::vector<int32_t> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  struct Row {
    int64_t mask;
    std::vector<int32_t> codes;
  };
  // Bits without a public format stay in the mask but yield no code: 0x8100 gives only 9, for
  // 0x100. In -1 every bit is set, so all 13 codes appear.
  const std::vector<Row> rows = {
      {0xFFFF, all}, {0x101, {1, 9}}, {0, {}},      {0x8000, {}},
      {0x1FFF, all}, {0x1FFFF, all},  {-1, all},    {0x6000, {}},
      {0x4, {3}},    {0x1000, {13}},  {0x8100, {9}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mask);
    const VRQBarcodeScannerOptions options(row.mask);
    EXPECT_EQ(options.formats(), row.mask);
    EXPECT_EQ(Sorted(options.formatArray()), row.codes);
    EXPECT_EQ(Sorted(options.barcodeInitializationOptions()->formatArray),
              row.codes);
  }
  const VRQBarcodeScannerOptions defaults;
  EXPECT_EQ(defaults.formats(), 0xFFFF);
  EXPECT_EQ(Sorted(defaults.formatArray()), all);
}

TEST(VRQBarcodeScannerOptionsTest, FormatMap) {
  const auto& map = VRQBarcodeScannerOptions::barcodeFormatMap();
  EXPECT_EQ(&map, &VRQBarcodeScannerOptions::barcodeFormatMap());
  EXPECT_EQ(map.size(), 13u);
  for (int64_t key : {0, 0x2000, 0xFFFF, 0x8000})
    EXPECT_EQ(map.count(key), 0u) << key;
  int32_t code = 1;
  // Walks the 13 single bits from 1 to 0x1000, whose codes must count up from 1 to 13.
  for (int64_t bit = 1; bit <= 0x1000; bit <<= 1)
    EXPECT_EQ(map.at(bit), code++);
}

}  // namespace
