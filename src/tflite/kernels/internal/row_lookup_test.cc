// Every form of the row lookup this processor runs must give the bytes of
// the one-at-a-time lookup: every index value, a row whose entries are all
// distinct (an entry taken from a wrong block or half shows), and runs of
// every length around the vectors' widths so that the tails are taken too.
#include "tflite/kernels/internal/row_lookup.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace tflite::optimized {
namespace {

TEST(RowLookupTest, EveryFormGivesTheLookupsOneAtATime) {
  std::mt19937 random(7);
  std::vector<uint8_t> row(256);
  for (int k = 0; k < 256; ++k) row[k] = static_cast<uint8_t>(k);
  std::shuffle(row.begin(), row.end(), random);
  // Each index value once, then random ones, so that every entry is read
  // from every position of a vector.
  std::vector<uint8_t> index(256 + 300);
  for (int k = 0; k < 256; ++k) index[k] = static_cast<uint8_t>(k);
  for (size_t k = 256; k < index.size(); ++k) index[k] = static_cast<uint8_t>(random());
  const RowLookupInstructionSet sets[] = {RowLookupInstructionSet::kAvx2,
                                          RowLookupInstructionSet::kAvx512Vbmi};
  for (const RowLookupInstructionSet set : sets) {
    if (!Supports(set)) continue;
    for (const int64_t n : {0, 1, 31, 32, 33, 63, 64, 65, 96, 127, 200, 256, 257, 556}) {
      for (const int64_t offset : {0, 5}) {
        if (offset + n > static_cast<int64_t>(index.size())) continue;
        SCOPED_TRACE("set " + std::to_string(static_cast<int>(set)) + ", " + std::to_string(n) +
                     " lookups from " + std::to_string(offset));
        std::vector<uint8_t> expected(n + 1, 0xA5), actual(n + 1, 0xA5);
        for (int64_t k = 0; k < n; ++k) expected[k] = row[index[offset + k]];
        LookUpInRow(set, row.data(), index.data() + offset, actual.data(), n);
        EXPECT_EQ(actual, expected);
      }
    }
  }
}

}  // namespace
}  // namespace tflite::optimized
