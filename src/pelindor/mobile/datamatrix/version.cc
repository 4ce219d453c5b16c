/*
 * Maps a symbol's size to its region layout and block structure through a fixed table searched in
 * order. A match copies the layout, lists the kinds of block and sums up the total number of
 * codewords; without a match the output is left untouched. The matrix parser sizes its walk and
 * its blocks by these values, so a wrong entry makes it reject the symbol or split it wrongly.
 */
#include "pelindor/mobile/datamatrix/version.h"

#include "base/logging.h"

namespace pelindor {
namespace datamatrix {
namespace {

// The data and error-correction counts are per block, not per symbol. The 52 x 52 entry has 2
// blocks of 102 + 42, so 288 codewords, which fill the 48 x 48 modules of its four 24 x 24 regions
// exactly.
struct VersionData {
  int rows;
  int columns;
  int region_rows;
  int region_columns;
  int ec_codewords_per_block;
  int blocks;
  int data_codewords;
};

constexpr VersionData kVersionData[] = {
    // Square sizes.
    {10, 10, 8, 8, 5, 1, 3},
    {12, 12, 10, 10, 7, 1, 5},
    {14, 14, 12, 12, 10, 1, 8},
    {16, 16, 14, 14, 12, 1, 12},
    {18, 18, 16, 16, 14, 1, 18},
    {20, 20, 18, 18, 18, 1, 22},
    {22, 22, 20, 20, 20, 1, 30},
    {24, 24, 22, 22, 24, 1, 36},
    {26, 26, 24, 24, 28, 1, 44},
    {32, 32, 14, 14, 36, 1, 62},
    {36, 36, 16, 16, 42, 1, 86},
    {40, 40, 18, 18, 48, 1, 114},
    {44, 44, 20, 20, 56, 1, 144},
    {48, 48, 22, 22, 68, 1, 174},
    {52, 52, 24, 24, 42, 2, 102},
    {64, 64, 14, 14, 56, 2, 140},
    {72, 72, 16, 16, 36, 4, 92},
    {80, 80, 18, 18, 48, 4, 114},
    {88, 88, 20, 20, 56, 4, 144},
    {96, 96, 22, 22, 68, 4, 174},
    {104, 104, 24, 24, 56, 6, 136},
    {120, 120, 18, 18, 68, 6, 175},
    {132, 132, 20, 20, 62, 8, 163},
    {144, 144, 22, 22, 62, 8, 156},  // Plus two blocks of 155, added below.
    // Rectangular sizes.
    {8, 18, 6, 16, 7, 1, 5},
    {8, 32, 6, 14, 11, 1, 10},
    {12, 26, 10, 24, 14, 1, 16},
    {12, 36, 10, 16, 18, 1, 22},
    {16, 36, 14, 16, 24, 1, 32},
    {16, 48, 14, 22, 28, 1, 49},
    // Extended rectangular sizes.
    {8, 48, 6, 22, 15, 1, 18},
    {8, 64, 6, 14, 18, 1, 24},
    {8, 80, 6, 18, 22, 1, 32},
    {8, 96, 6, 22, 28, 1, 38},
    {8, 120, 6, 18, 32, 1, 49},
    {8, 144, 6, 22, 36, 1, 63},
    {12, 64, 10, 14, 27, 1, 43},
    {12, 88, 10, 20, 36, 1, 64},
    {16, 64, 14, 14, 36, 1, 62},
    {20, 36, 18, 16, 28, 1, 44},
    {20, 44, 18, 20, 34, 1, 56},
    {20, 64, 18, 14, 42, 1, 84},
    {22, 48, 20, 22, 38, 1, 72},
    {24, 48, 22, 22, 41, 1, 80},
    {24, 64, 22, 14, 46, 1, 108},
    {26, 40, 24, 18, 38, 1, 70},
    {26, 48, 24, 22, 42, 1, 90},
    {26, 64, 24, 14, 50, 1, 118},
};

}  // namespace

bool Version::GetVersion(int columns, int rows, Version* version) {
  CHECK(version != nullptr);
  for (const VersionData& entry : kVersionData) {
    if (entry.rows != rows || entry.columns != columns) continue;
    version->data_region_rows = entry.region_rows;
    version->data_region_columns = entry.region_columns;
    version->ec_codewords_per_block = entry.ec_codewords_per_block;
    // The longer blocks must come first, as the parser takes the first block's length as the
    // longest. For 144 x 144 the total is 8 * (156 + 62) + 2 * (155 + 62) = 2178.
    version->ec_blocks.push_back({entry.blocks, entry.data_codewords});
    // The largest square size has two further, one codeword shorter blocks.
    if (rows == 144 && columns == 144) version->ec_blocks.push_back({2, 155});
    int total = 0;
    for (const ECBlock& block : version->ec_blocks) {
      total += block.count *
               (block.data_codewords + version->ec_codewords_per_block);
    }
    version->total_codewords = total;
    return true;
  }
  return false;
}

}  // namespace datamatrix
}  // namespace pelindor
