/*
 * Turns a sampled module grid into codeword blocks ready for error correction. The size lookup
 * gives the layout; the data regions are copied without borders into one mapping matrix; a
 * diagonal walk over that matrix collects codewords of eight modules; and these are dealt out to
 * the blocks. The walk relies on a map of modules already read to skip places an earlier codeword
 * took. An optional mask of covered modules follows the same path, so that each codeword touched
 * by it ends up as an erasure index in its block.
 */
#include "pelindor/mobile/datamatrix/matrix_parser.h"

#include <cstddef>
#include <utility>

namespace pelindor {
namespace datamatrix {

MatrixParser::MatrixParser(const std::vector<uint8_t>& bits, int columns,
                           int rows)
    : bits_(&bits), columns_(columns), rows_(rows) {}

// The order matters: each step uses what the one before it stored, and && stops at the first
// failure.
bool MatrixParser::Parse() {
  return Version::GetVersion(columns_, rows_, &version_) &&
         ExtractDataRegion() && ParseCodewords() && ParseDataBlocks();
}

bool MatrixParser::ExtractDataRegion() {
  const int region_rows = version_.data_region_rows;
  const int region_columns = version_.data_region_columns;
  // The division also counts the two border modules of each region, but these never add up to a
  // further region. For 32 rows with regions of 14, 32 / 14 = 2, and the remaining 4 rows are the
  // two borders.
  const int regions_down = rows_ / region_rows;
  const int regions_across = columns_ / region_columns;
  mapping_rows_ = region_rows * regions_down;
  mapping_columns_ = region_columns * regions_across;
  if (bits_->size() < static_cast<size_t>(columns_) * rows_) return false;
  if (covered_ != nullptr && covered_->size() != bits_->size()) return false;
  // Lays the modules of `from` (the symbol's layout) out as the data
  // regions side by side, without their borders.
  auto lay_out = [&](const std::vector<uint8_t>& from, std::vector<uint8_t>* to) {
    to->assign(static_cast<size_t>(mapping_rows_) * mapping_columns_, 0);
    for (int k = 0; k < regions_down; ++k) {
      for (int l = 0; l < regions_across; ++l) {
        for (int i = 0; i < region_rows; ++i) {
          // Each region takes region_rows + 2 rows in the symbol, and the + 1 skips its first
          // border row. With regions of 14, the first row of the second region is symbol row 16 +
          // 0 + 1 = 17 and goes to mapping row 14.
          const int symbol_row = k * (region_rows + 2) + i + 1;
          if (symbol_row >= rows_) return false;
          for (int j = 0; j < region_columns; ++j) {
            const int symbol_column = l * (region_columns + 2) + j + 1;
            if (symbol_column >= columns_) return false;
            const int mapping_row = k * region_rows + i;
            const int mapping_column = l * region_columns + j;
            (*to)[mapping_row * mapping_columns_ + mapping_column] =
                from[symbol_row * columns_ + symbol_column] != 0 ? 1 : 0;
          }
        }
      }
    }
    return true;
  };
  if (!lay_out(*bits_, &data_region_)) return false;
  read_.assign(data_region_.size(), 0);
  covered_region_.clear();
  return covered_ == nullptr || lay_out(*covered_, &covered_region_);
}

bool MatrixParser::ReadModule(int row, int column, int num_rows,
                              int num_columns) {
  // Modules beyond an edge of the mapping matrix wrap to the opposite edge,
  // shifted as the placement prescribes.
  if (row < 0) {
    row += num_rows;
    column += 4 - ((num_rows + 4) % 8);
  }
  if (column < 0) {
    column += num_columns;
    row += 4 - ((num_columns + 4) % 8);
  }
  // The column wrap above can shift the row past the last one, for example by 4 when num_columns
  // is 12, so the row wraps once more. A position still outside reads as light and is not marked
  // as read.
  if (row >= num_rows) row -= num_rows;
  if (row < 0 || row >= num_rows || column < 0 || column >= num_columns) {
    return false;
  }
  const int index = row * num_columns + column;
  read_[index] = 1;
  if (!covered_region_.empty() && covered_region_[index] != 0) reading_covered_ = true;
  return data_region_[index] != 0;
}

// The argument is computed before the body runs, so reading_covered_ already tells about all eight
// modules of this codeword. It is cleared here for the next one, which keeps codeword_covered_
// parallel to codewords_.
void MatrixParser::Keep(uint8_t codeword) {
  codewords_.push_back(codeword);
  if (covered_ == nullptr) return;
  codeword_covered_.push_back(reading_covered_ ? 1 : 0);
  reading_covered_ = false;
}

// The given position is the lowest bit of the codeword; the other seven modules lie above it or to
// its left, so only the top and left edges need the wrap in ReadModule.
uint8_t MatrixParser::ReadUtah(int row, int column, int num_rows,
                               int num_columns) {
  static constexpr int kOffsets[8][2] = {{-2, -2}, {-2, -1}, {-1, -2},
                                         {-1, -1}, {-1, 0},  {0, -2},
                                         {0, -1},  {0, 0}};
  int value = 0;
  for (const auto& offset : kOffsets) {
    value = (value << 1) |
            (ReadModule(row + offset[0], column + offset[1], num_rows,
                        num_columns)
                 ? 1
                 : 0);
  }
  return static_cast<uint8_t>(value);
}

namespace {

// Reads eight modules, most significant bit first, at positions given as
// (row, column) where a negative value counts from the far edge.
template <typename ReadFn>
uint8_t ReadPattern(const int (&positions)[8][2], int num_rows,
                    int num_columns, ReadFn read) {
  int value = 0;
  for (const auto& position : positions) {
    const int row = position[0] < 0 ? num_rows + position[0] : position[0];
    const int column =
        position[1] < 0 ? num_columns + position[1] : position[1];
    value = (value << 1) | (read(row, column) ? 1 : 0);
  }
  return static_cast<uint8_t>(value);
}

}  // namespace

// The four corner readers differ only in their position tables. Each gathers one codeword from
// modules split between the bottom and the top right of the mapping matrix, through ReadModule so
// that they are marked as read.
uint8_t MatrixParser::ReadCorner1(int num_rows, int num_columns) {
  static constexpr int kPositions[8][2] = {{-1, 0}, {-1, 1}, {-1, 2},
                                           {0, -2}, {0, -1}, {1, -1},
                                           {2, -1}, {3, -1}};
  return ReadPattern(kPositions, num_rows, num_columns, [&](int r, int c) {
    return ReadModule(r, c, num_rows, num_columns);
  });
}

uint8_t MatrixParser::ReadCorner2(int num_rows, int num_columns) {
  static constexpr int kPositions[8][2] = {{-3, 0}, {-2, 0}, {-1, 0},
                                           {0, -4}, {0, -3}, {0, -2},
                                           {0, -1}, {1, -1}};
  return ReadPattern(kPositions, num_rows, num_columns, [&](int r, int c) {
    return ReadModule(r, c, num_rows, num_columns);
  });
}

uint8_t MatrixParser::ReadCorner3(int num_rows, int num_columns) {
  static constexpr int kPositions[8][2] = {{-1, 0}, {-1, -1}, {0, -3},
                                           {0, -2}, {0, -1},  {1, -3},
                                           {1, -2}, {1, -1}};
  return ReadPattern(kPositions, num_rows, num_columns, [&](int r, int c) {
    return ReadModule(r, c, num_rows, num_columns);
  });
}

uint8_t MatrixParser::ReadCorner4(int num_rows, int num_columns) {
  static constexpr int kPositions[8][2] = {{-3, 0}, {-2, 0}, {-1, 0},
                                           {0, -2}, {0, -1}, {1, -1},
                                           {2, -1}, {3, -1}};
  return ReadPattern(kPositions, num_rows, num_columns, [&](int r, int c) {
    return ReadModule(r, c, num_rows, num_columns);
  });
}

// Walks the matrix in diagonals, alternately up and down, reading a codeword wherever the current
// module is still unread. In the 8 x 8 matrix of a 10 x 10 symbol it reads at (4, 0), (2, 2), (0,
// 4) going up, (1, 7), (3, 5), (5, 3), (7, 1) going down, and (6, 6) going up: 8 codewords, as the
// table's 3 data and 5 error-correction ones require.
bool MatrixParser::ParseCodewords() {
  const int num_rows = mapping_rows_;
  const int num_columns = mapping_columns_;
  codewords_.clear();
  codewords_.reserve(version_.total_codewords);
  codeword_covered_.clear();
  reading_covered_ = false;
  // More codewords than the table allows means a placement fault; stop
  // before the walk runs away.
  const size_t limit = static_cast<size_t>(version_.total_codewords) + 1;
  bool corner1_read = false;
  bool corner2_read = false;
  bool corner3_read = false;
  bool corner4_read = false;
  int row = 4;
  int column = 0;
  do {
    if (row == num_rows && column == 0 && !corner1_read) {
      Keep(ReadCorner1(num_rows, num_columns));
      corner1_read = true;
      row -= 2;
      column += 2;
      continue;
    }
    if (row == num_rows - 2 && column == 0 && num_columns % 4 != 0 &&
        !corner2_read) {
      Keep(ReadCorner2(num_rows, num_columns));
      corner2_read = true;
      row -= 2;
      column += 2;
      continue;
    }
    if (row == num_rows + 4 && column == 2 && num_columns % 8 == 0 &&
        !corner3_read) {
      Keep(ReadCorner3(num_rows, num_columns));
      corner3_read = true;
      row -= 2;
      column += 2;
      continue;
    }
    // Shares its position with the second corner case, but the widths exclude each other: 10
    // columns give 10 % 4 = 2 and take that one, 12 give 12 % 8 = 4 and take this one, and 8 or 16
    // take neither.
    if (row == num_rows - 2 && column == 0 && num_columns % 8 == 4 &&
        !corner4_read) {
      Keep(ReadCorner4(num_rows, num_columns));
      corner4_read = true;
      row -= 2;
      column += 2;
      continue;
    }
    // Sweep up and to the right.
    do {
      // A sweep may start or pass outside the matrix, so the bounds must be tested before read_ is
      // indexed.
      if (row < num_rows && column >= 0 &&
          read_[row * num_columns + column] == 0) {
        Keep(ReadUtah(row, column, num_rows, num_columns));
      }
      row -= 2;
      column += 2;
    } while (row >= 0 && column < num_columns);
    row += 1;
    column += 3;
    // Sweep down and to the left.
    do {
      if (row >= 0 && column < num_columns &&
          read_[row * num_columns + column] == 0) {
        Keep(ReadUtah(row, column, num_rows, num_columns));
      }
      row += 2;
      column -= 2;
    } while (row < num_rows && column >= 0);
    row += 3;
    column += 1;
  } while ((row < num_rows || column < num_columns) &&
           codewords_.size() < limit);
  // Modules may be left over without harm, as only codewords are counted: a 10 x 10 matrix has 100
  // modules, of which its 12 codewords take 96.
  return codewords_.size() == static_cast<size_t>(version_.total_codewords);
}

// Starts from zeroed blocks without erasures, so the codewords can be dealt out again in another
// order.
void MatrixParser::CreateDataBlocks() {
  data_blocks_.clear();
  const int ec_per_block = version_.ec_codewords_per_block;
  for (const ECBlock& ec_block : version_.ec_blocks) {
    for (int i = 0; i < ec_block.count; ++i) {
      DataBlock block;
      block.num_data_codewords = ec_block.data_codewords;
      block.codewords.assign(ec_block.data_codewords + ec_per_block, 0);
      data_blocks_.push_back(std::move(block));
    }
  }
}

bool MatrixParser::ParseDataBlocks() {
  CreateDataBlocks();
  if (data_blocks_.empty()) return false;
  const int num_blocks = static_cast<int>(data_blocks_.size());
  // The longer blocks come first; the shorter ones of the largest symbol
  // lack the last data codeword of the longer ones.
  const bool has_short_blocks = version_.ec_blocks.size() > 1;
  // The 8 matches the count of longer blocks in the 144 x 144 entry, the one size with two kinds
  // of block. With a single kind, all blocks count as long and the two data loops act as one.
  const int num_long_blocks = has_short_blocks ? 8 : num_blocks;
  const int longest_data = data_blocks_[0].num_data_codewords;
  const int longest_size = static_cast<int>(data_blocks_[0].codewords.size());
  size_t next = 0;
  auto take = [&](DataBlock& block, int index) {
    if (next >= codewords_.size() || index < 0 ||
        index >= static_cast<int>(block.codewords.size())) {
      return false;
    }
    // The erasure must be noted before next moves on, since both vectors are read at the same
    // position.
    if (covered_ != nullptr && codeword_covered_[next]) block.erasures.push_back(index);
    block.codewords[index] = codewords_[next++];
    return true;
  };
  for (int i = 0; i < longest_data - 1; ++i) {
    for (DataBlock& block : data_blocks_) {
      if (!take(block, i)) return false;
    }
  }
  for (int j = 0; j < num_long_blocks; ++j) {
    if (!take(data_blocks_[j], longest_data - 1)) return false;
  }
  for (int i = longest_data; i < longest_size; ++i) {
    for (int j = 0; j < num_blocks; ++j) {
      // The shorter blocks have one data codeword less, so their error correction starts one index
      // earlier. In the 144 x 144 size, i = 156 means index 156 in blocks 0 to 7 and 155 in blocks
      // 8 and 9.
      const int index = has_short_blocks && j >= 8 ? i - 1 : i;
      if (!take(data_blocks_[j], index)) return false;
    }
  }
  return next == codewords_.size();
}

// Needs the codewords of an earlier Parse and replaces only the blocks. In the 144 x 144 size the
// data ends after 1558 codewords; codeword 1558, counted from 0, goes here to block 1558 % 10 = 8
// at index 155, where Parse would put it in block 0 at index 156.
bool MatrixParser::ParseDataBlocksContinuingRoundRobin() {
  if (version_.ec_blocks.size() < 2) return false;
  CreateDataBlocks();
  const int num_blocks = static_cast<int>(data_blocks_.size());
  std::vector<int> filled(num_blocks, 0);
  for (size_t k = 0; k < codewords_.size(); ++k) {
    const int j = static_cast<int>(k % num_blocks);
    if (filled[j] >= static_cast<int>(data_blocks_[j].codewords.size())) {
      return false;
    }
    if (covered_ != nullptr && codeword_covered_[k]) {
      data_blocks_[j].erasures.push_back(filled[j]);
    }
    data_blocks_[j].codewords[filled[j]++] = codewords_[k];
  }
  for (int j = 0; j < num_blocks; ++j) {
    if (filled[j] != static_cast<int>(data_blocks_[j].codewords.size())) {
      return false;
    }
  }
  return true;
}

}  // namespace datamatrix
}  // namespace pelindor
