// Test-only: PDF417 symbols drawn from codewords with the symbol tables,
// for the decoder's tests and fuzz target. Rows are `kRowHeight` pixels
// tall and modules `kModule` pixels wide.
#ifndef PELINDOR_MOBILE_PDF417_DECODER_DRAWN_SYMBOL_H_
#define PELINDOR_MOBILE_PDF417_DECODER_DRAWN_SYMBOL_H_

#include <utility>
#include <vector>

#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/pdf417/decoder/pdf417_common.h"

namespace pelindor::pdf417::testing {

constexpr int kFieldSize = Pdf417Common::kNumberOfCodewords;

// The cluster (0, 3 or 6) of a 17-module pattern.
inline int Cluster(int pattern) {
  int bars[4] = {};
  int bar = -1;
  bool dark_before = false;
  for (int bit = 16; bit >= 0; --bit) {
    const bool dark = ((pattern >> bit) & 1) != 0;
    if (dark && !dark_before) ++bar;
    if (dark && bar < 4) ++bars[bar];
    dark_before = dark;
  }
  return (bars[0] - bars[1] + bars[2] - bars[3] + 9) % 9;
}

// The pattern of `value` (0..928) in `cluster`.
inline int PatternOf(int value, int cluster) {
  static const std::vector<int>* const patterns = [] {
    auto* table = new std::vector<int>(3 * kFieldSize, 0);
    for (int pattern : Pdf417Common::kSymbolTable) {
      (*table)[Cluster(pattern) / 3 * kFieldSize +
               Pdf417Common::GetCodeword(pattern)] = pattern;
    }
    return table;
  }();
  return (*patterns)[cluster / 3 * kFieldSize + value];
}

// Appends the 2^(level + 1) error-correction codewords of `data`.
inline std::vector<int> WithErrorCorrection(const std::vector<int>& data,
                                            int level) {
  const int k = 1 << (level + 1);
  // Generator: the product of (x - 3^i) for i = 1..k, highest degree first.
  std::vector<int> g = {1};
  int root = 1;
  for (int i = 1; i <= k; ++i) {
    root = root * 3 % kFieldSize;
    std::vector<int> next(g.size() + 1, 0);
    for (size_t j = 0; j < g.size(); ++j) {
      next[j] = (next[j] + g[j]) % kFieldSize;
      next[j + 1] = (next[j + 1] + (kFieldSize - root) * g[j]) % kFieldSize;
    }
    g = next;
  }
  // The remainder of data * x^k divided by g, negated.
  std::vector<int> remainder(data);
  remainder.resize(data.size() + k, 0);
  for (size_t i = 0; i < data.size(); ++i) {
    const int factor = remainder[i];
    for (size_t j = 0; j < g.size(); ++j) {
      remainder[i + j] =
          (remainder[i + j] + (kFieldSize - factor) * g[j]) % kFieldSize;
    }
  }
  std::vector<int> all = data;
  for (int i = 0; i < k; ++i) {
    all.push_back((kFieldSize - remainder[data.size() + i]) % kFieldSize);
  }
  return all;
}

struct DrawnSymbol {
  static constexpr int kModule = 2;
  static constexpr int kRowHeight = 3;
  static constexpr int kQuiet = 8;
  static constexpr int kStartPattern = 0x1FEA8;  // 17 modules
  static constexpr int kStopPattern = 0x3FA29;   // 18 modules

  int rows = 5;
  int columns = 4;
  int ec_level = 0;
  // What the indicators claim, when not -1: the level, the row count of
  // both indicators, and the left indicator's row count.
  int claimed_level = -1;
  int claimed_rows = -1;
  int left_claimed_rows = -1;
  // Data codewords, without error correction.
  std::vector<int> data;
  // Cells drawn in the next row's cluster, which a decoder cannot place:
  // (row, data column).
  std::vector<std::pair<int, int>> foreign_cells;
  // Cells replaced by any 17-module pattern (0 leaves the cell white):
  // (index into the rows × (columns + 2) cells, indicators included,
  // pattern).
  std::vector<std::pair<int, int>> replaced_cells;

  int start_x() const { return (kQuiet + 17) * kModule; }
  int stop_x() const { return (kQuiet + 17 * (columns + 3)) * kModule; }
  int codeword_width() const { return 17 * kModule; }

  // The pattern of every cell, row by row, indicators included.
  std::vector<int> Cells() const {
    const std::vector<int> all = WithErrorCorrection(data, ec_level);
    const int level = claimed_level < 0 ? ec_level : claimed_level;
    const int right_rows = claimed_rows < 0 ? rows : claimed_rows;
    const int left_rows = left_claimed_rows < 0 ? right_rows : left_claimed_rows;
    std::vector<int> cells;
    for (int r = 0; r < rows; ++r) {
      const int cluster = (r % 3) * 3;
      const int base = 30 * (r / 3);
      const int indicators[3][2] = {
          {base + (left_rows - 1) / 3, base + columns - 1},
          {base + level * 3 + (left_rows - 1) % 3, base + (right_rows - 1) / 3},
          {base + columns - 1, base + level * 3 + (right_rows - 1) % 3}};
      cells.push_back(PatternOf(indicators[r % 3][0] % kFieldSize, cluster));
      for (int c = 0; c < columns; ++c) {
        bool foreign = false;
        for (const auto& [fr, fc] : foreign_cells) foreign |= fr == r && fc == c;
        const size_t index = static_cast<size_t>(r) * columns + c;
        const int value = index < all.size() ? all[index] : 0;
        cells.push_back(
            PatternOf(value, foreign ? (cluster + 3) % 9 : cluster));
      }
      cells.push_back(PatternOf(indicators[r % 3][1] % kFieldSize, cluster));
    }
    for (const auto& [index, pattern] : replaced_cells) {
      if (index >= 0 && index < static_cast<int>(cells.size())) {
        cells[index] = pattern;
      }
    }
    return cells;
  }

  BwImage Draw() const {
    const std::vector<int> cells = Cells();
    const int modules = kQuiet * 2 + 17 * (columns + 3) + 18;
    BwImage image(modules * kModule, (rows + 2) * kRowHeight);
    for (int r = 0; r < rows; ++r) {
      std::vector<int> row_modules;
      auto add = [&row_modules](int pattern, int bits) {
        for (int b = bits - 1; b >= 0; --b) {
          row_modules.push_back((pattern >> b) & 1);
        }
      };
      add(kStartPattern, 17);
      for (int c = 0; c < columns + 2; ++c) {
        add(cells[static_cast<size_t>(r) * (columns + 2) + c], 17);
      }
      add(kStopPattern, 18);
      for (int y = (r + 1) * kRowHeight; y < (r + 2) * kRowHeight; ++y) {
        for (size_t m = 0; m < row_modules.size(); ++m) {
          if (row_modules[m] == 0) continue;
          for (int p = 0; p < kModule; ++p) {
            image.Set((kQuiet + static_cast<int>(m)) * kModule + p, y);
          }
        }
      }
    }
    image.BuildRleImage();
    return image;
  }
};

}  // namespace pelindor::pdf417::testing

#endif  // PELINDOR_MOBILE_PDF417_DECODER_DRAWN_SYMBOL_H_
