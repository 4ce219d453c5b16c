/*
 * Builds a Version from the constant tables, looked up by number, by symbol dimension or by an
 * 18-bit version word read from an image. GetVersion and Decode only work out a number;
 * GetVersionForNumber checks it and fills the object, so all three share one range check and leave
 * the output untouched on failure. BuildFunctionPattern then uses the filled number and alignment
 * centres to mark the modules that carry no data.
 */
#include "pelindor/mobile/qrcode/decoder/version.h"

#include <algorithm>

#include "base/logging.h"
#include "pelindor/mobile/common/bit_utils.h"

namespace pelindor {
namespace qrcode {
namespace {

// Alignment-pattern row and column coordinates per version, zero-terminated.
constexpr uint8_t kAlignmentPatternCenters[40][7] = {
    {0},
    {6, 18},
    {6, 22},
    {6, 26},
    {6, 30},
    {6, 34},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
    {6, 30, 54},
    {6, 32, 58},
    {6, 34, 62},
    {6, 26, 46, 66},
    {6, 26, 48, 70},
    {6, 26, 50, 74},
    {6, 30, 54, 78},
    {6, 30, 56, 82},
    {6, 30, 58, 86},
    {6, 34, 62, 90},
    {6, 28, 50, 72, 94},
    {6, 26, 50, 74, 98},
    {6, 30, 54, 78, 102},
    {6, 28, 54, 80, 106},
    {6, 32, 58, 84, 110},
    {6, 30, 58, 86, 114},
    {6, 34, 62, 90, 118},
    {6, 26, 50, 74, 98, 122},
    {6, 30, 54, 78, 102, 126},
    {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134},
    {6, 34, 60, 86, 112, 138},
    {6, 30, 58, 86, 114, 142},
    {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150},
    {6, 24, 50, 76, 102, 128, 154},
    {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162},
    {6, 26, 54, 82, 110, 138, 166},
    {6, 30, 58, 86, 114, 142, 170},
};

// Per version and level (L, M, Q, H): EC codewords per block, then count and
// data codewords of the first and of the second block group.
constexpr uint8_t kEcbBlocks[40][4][5] = {
    {{7, 1, 19, 0, 0}, {10, 1, 16, 0, 0}, {13, 1, 13, 0, 0}, {17, 1, 9, 0, 0}},
    {{10, 1, 34, 0, 0}, {16, 1, 28, 0, 0}, {22, 1, 22, 0, 0}, {28, 1, 16, 0, 0}},
    {{15, 1, 55, 0, 0}, {26, 1, 44, 0, 0}, {18, 2, 17, 0, 0}, {22, 2, 13, 0, 0}},
    {{20, 1, 80, 0, 0}, {18, 2, 32, 0, 0}, {26, 2, 24, 0, 0}, {16, 4, 9, 0, 0}},
    {{26, 1, 108, 0, 0}, {24, 2, 43, 0, 0}, {18, 2, 15, 2, 16}, {22, 2, 11, 2, 12}},
    {{18, 2, 68, 0, 0}, {16, 4, 27, 0, 0}, {24, 4, 19, 0, 0}, {28, 4, 15, 0, 0}},
    {{20, 2, 78, 0, 0}, {18, 4, 31, 0, 0}, {18, 2, 14, 4, 15}, {26, 4, 13, 1, 14}},
    {{24, 2, 97, 0, 0}, {22, 2, 38, 2, 39}, {22, 4, 18, 2, 19}, {26, 4, 14, 2, 15}},
    {{30, 2, 116, 0, 0}, {22, 3, 36, 2, 37}, {20, 4, 16, 4, 17}, {24, 4, 12, 4, 13}},
    {{18, 2, 68, 2, 69}, {26, 4, 43, 1, 44}, {24, 6, 19, 2, 20}, {28, 6, 15, 2, 16}},
    {{20, 4, 81, 0, 0}, {30, 1, 50, 4, 51}, {28, 4, 22, 4, 23}, {24, 3, 12, 8, 13}},
    {{24, 2, 92, 2, 93}, {22, 6, 36, 2, 37}, {26, 4, 20, 6, 21}, {28, 7, 14, 4, 15}},
    {{26, 4, 107, 0, 0}, {22, 8, 37, 1, 38}, {24, 8, 20, 4, 21}, {22, 12, 11, 4, 12}},
    {{30, 3, 115, 1, 116}, {24, 4, 40, 5, 41}, {20, 11, 16, 5, 17}, {24, 11, 12, 5, 13}},
    {{22, 5, 87, 1, 88}, {24, 5, 41, 5, 42}, {30, 5, 24, 7, 25}, {24, 11, 12, 7, 13}},
    {{24, 5, 98, 1, 99}, {28, 7, 45, 3, 46}, {24, 15, 19, 2, 20}, {30, 3, 15, 13, 16}},
    {{28, 1, 107, 5, 108}, {28, 10, 46, 1, 47}, {28, 1, 22, 15, 23}, {28, 2, 14, 17, 15}},
    {{30, 5, 120, 1, 121}, {26, 9, 43, 4, 44}, {28, 17, 22, 1, 23}, {28, 2, 14, 19, 15}},
    {{28, 3, 113, 4, 114}, {26, 3, 44, 11, 45}, {26, 17, 21, 4, 22}, {26, 9, 13, 16, 14}},
    {{28, 3, 107, 5, 108}, {26, 3, 41, 13, 42}, {30, 15, 24, 5, 25}, {28, 15, 15, 10, 16}},
    {{28, 4, 116, 4, 117}, {26, 17, 42, 0, 0}, {28, 17, 22, 6, 23}, {30, 19, 16, 6, 17}},
    {{28, 2, 111, 7, 112}, {28, 17, 46, 0, 0}, {30, 7, 24, 16, 25}, {24, 34, 13, 0, 0}},
    {{30, 4, 121, 5, 122}, {28, 4, 47, 14, 48}, {30, 11, 24, 14, 25}, {30, 16, 15, 14, 16}},
    {{30, 6, 117, 4, 118}, {28, 6, 45, 14, 46}, {30, 11, 24, 16, 25}, {30, 30, 16, 2, 17}},
    {{26, 8, 106, 4, 107}, {28, 8, 47, 13, 48}, {30, 7, 24, 22, 25}, {30, 22, 15, 13, 16}},
    {{28, 10, 114, 2, 115}, {28, 19, 46, 4, 47}, {28, 28, 22, 6, 23}, {30, 33, 16, 4, 17}},
    {{30, 8, 122, 4, 123}, {28, 22, 45, 3, 46}, {30, 8, 23, 26, 24}, {30, 12, 15, 28, 16}},
    {{30, 3, 117, 10, 118}, {28, 3, 45, 23, 46}, {30, 4, 24, 31, 25}, {30, 11, 15, 31, 16}},
    {{30, 7, 116, 7, 117}, {28, 21, 45, 7, 46}, {30, 1, 23, 37, 24}, {30, 19, 15, 26, 16}},
    {{30, 5, 115, 10, 116}, {28, 19, 47, 10, 48}, {30, 15, 24, 25, 25}, {30, 23, 15, 25, 16}},
    {{30, 13, 115, 3, 116}, {28, 2, 46, 29, 47}, {30, 42, 24, 1, 25}, {30, 23, 15, 28, 16}},
    {{30, 17, 115, 0, 0}, {28, 10, 46, 23, 47}, {30, 10, 24, 35, 25}, {30, 19, 15, 35, 16}},
    {{30, 17, 115, 1, 116}, {28, 14, 46, 21, 47}, {30, 29, 24, 19, 25}, {30, 11, 15, 46, 16}},
    {{30, 13, 115, 6, 116}, {28, 14, 46, 23, 47}, {30, 44, 24, 7, 25}, {30, 59, 16, 1, 17}},
    {{30, 12, 121, 7, 122}, {28, 12, 47, 26, 48}, {30, 39, 24, 14, 25}, {30, 22, 15, 41, 16}},
    {{30, 6, 121, 14, 122}, {28, 6, 47, 34, 48}, {30, 46, 24, 10, 25}, {30, 2, 15, 64, 16}},
    {{30, 17, 122, 4, 123}, {28, 29, 46, 14, 47}, {30, 49, 24, 10, 25}, {30, 24, 15, 46, 16}},
    {{30, 4, 122, 18, 123}, {28, 13, 46, 32, 47}, {30, 48, 24, 14, 25}, {30, 42, 15, 32, 16}},
    {{30, 20, 117, 4, 118}, {28, 40, 47, 7, 48}, {30, 43, 24, 22, 25}, {30, 10, 15, 67, 16}},
    {{30, 19, 118, 6, 119}, {28, 18, 47, 31, 48}, {30, 34, 24, 34, 25}, {30, 20, 15, 61, 16}},
};

// `bits` is row-major with `dimension` entries per row. Nothing is clipped: a rectangle past the
// right edge would run on into the next row, so callers must pass regions inside the symbol.
// Regions may overlap, since a module is only ever set to 1.
void SetRegion(int left, int top, int width, int height, int dimension,
               std::vector<uint8_t>* bits) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) (*bits)[x + dimension * y] = 1;
  }
}

}  // namespace

// Entry i belongs to version i + 7, and the version number is the word's top six bits: 0x07C94 >>
// 12 is 7. The header's extern declaration gives this const array external linkage, so the header
// must stay included here.
const int kVersionDecodeInfo[34] = {
    0x07C94, 0x085BC, 0x09A99, 0x0A4D3, 0x0BBF6, 0x0C762, 0x0D847,
    0x0E60D, 0x0F928, 0x10B78, 0x1145D, 0x12A17, 0x13532, 0x149A6,
    0x15683, 0x168C9, 0x177EC, 0x18EC4, 0x191E1, 0x1AFAB, 0x1B08E,
    0x1CC1A, 0x1D33F, 0x1ED75, 0x1F250, 0x209D5, 0x216F0, 0x228BA,
    0x2379F, 0x24B0B, 0x2542E, 0x26A64, 0x27541, 0x28C69};

int ECBlocks::NumBlocks() const {
  int total = 0;
  for (const ECB& group : blocks) total += group.count;
  return total;
}

// Error correction codewords are not counted. Version 5 at level Q gives 2 * 15 + 2 * 16 = 62.
int ECBlocks::TotalDataCodewords() const {
  int total = 0;
  for (const ECB& group : blocks) total += group.count * group.data_codewords;
  return total;
}

// GetVersionForNumber appends to both vectors and adds to the total, so a reused object must be
// emptied first or it would mix two versions.
void Version::Reset() {
  alignment_centers.clear();
  ec_blocks.clear();
  number = 0;
  total_codewords = 0;
}

bool Version::GetVersion(int dimension, Version* version) {
  // Dimension 23 leaves remainder 3 and is refused here. 17 and 181 pass this test but give
  // numbers 0 and 41, which GetVersionForNumber refuses.
  if (dimension % 4 != 1) return false;
  return GetVersionForNumber((dimension - 17) / 4, version);
}

bool Version::GetVersionForNumber(int number, Version* version) {
  if (number < 1 || number > 40) return false;
  version->Reset();
  version->number = number;
  for (uint8_t center : kAlignmentPatternCenters[number - 1]) {
    // Zero ends a shorter row. Version 1 stops at once and gets no centres, while versions 35 to
    // 40 fill all seven entries and end with the row.
    if (center == 0) break;
    version->alignment_centers.push_back(center);
  }
  for (const auto& level : kEcbBlocks[number - 1]) {
    ECBlocks blocks;
    blocks.ec_codewords_per_block = level[0];
    blocks.blocks.push_back({level[1], level[2]});
    // A count of zero means that the level has a single block group.
    if (level[3] != 0) blocks.blocks.push_back({level[3], level[4]});
    version->ec_blocks.push_back(std::move(blocks));
  }
  // Level L can stand for the whole version because the total is the same at each level. For
  // version 1, L gives 1 * (7 + 19) = 26 and M gives 1 * (10 + 16) = 26.
  const ECBlocks& low = version->ec_blocks[0];
  for (const ECB& group : low.blocks) {
    version->total_codewords +=
        group.count * (low.ec_codewords_per_block + group.data_codewords);
  }
  return true;
}

bool Version::Decode(int version_bits, Version* version) {
  // Starting at 4 means that only words differing in 3 bits or fewer can become the best match.
  int best_difference = 4;
  int best_version = 0;
  for (int i = 0; i < 34; ++i) {
    const int target = kVersionDecodeInfo[i];
    if (target == version_bits) return GetVersionForNumber(i + 7, version);
    const int difference = bit_difference(version_bits, target);
    // Any two version words differ in at least 8 bits, so at most one can lie within 3 bits of the
    // input and the order of the table does not affect the result.
    if (difference < best_difference) {
      best_difference = difference;
      best_version = i + 7;
    }
  }
  if (best_difference > 3) return false;
  return GetVersionForNumber(best_version, version);
}

void Version::BuildFunctionPattern(std::vector<uint8_t>* result) const {
  CHECK(result != nullptr);
  const int dimension = Dimension();
  // Clears whatever an earlier call left, so one vector can serve several versions.
  result->assign(dimension * dimension, 0);
  // Finder patterns with their separators and format information.
  SetRegion(0, 0, 9, 9, dimension, result);
  // Eight columns hold the finder and its separator; the ninth row holds format information. The
  // bottom-left region is the same shape turned on its side.
  SetRegion(dimension - 8, 0, 8, 9, dimension, result);
  SetRegion(0, dimension - 8, 9, 8, dimension, result);

  const int n = static_cast<int>(alignment_centers.size());
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // These three grid corners fall on the finder patterns, where no alignment pattern is drawn.
      // With two centres, only (1, 1) remains.
      if ((i == 0 && (j == 0 || j == n - 1)) || (i == n - 1 && j == 0)) {
        continue;
      }
      SetRegion(alignment_centers[i] - 2, alignment_centers[j] - 2, 5, 5,
                dimension, result);
    }
  }
  // Timing patterns.
  SetRegion(6, 9, 1, dimension - 17, dimension, result);
  // Nine modules at the start and eight at the end are already marked, which leaves dimension - 17
  // between them: columns 9 to 12 for dimension 21.
  SetRegion(9, 6, dimension - 17, 1, dimension, result);

  if (number >= 7) {
    // The version blocks touch the finder regions. For version 7, dimension 45, this one covers
    // columns 34 to 36, and the top-right region starts at 37.
    SetRegion(dimension - 11, 0, 3, 6, dimension, result);
    SetRegion(0, dimension - 11, 6, 3, dimension, result);
  }
}

}  // namespace qrcode
}  // namespace pelindor
