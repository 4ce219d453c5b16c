/*
 * Checks the bullseye of a module matrix and collects its data bits. Both jobs read modules
 * through ReadBit, which checks no bounds, so the matrix must have the structure's dimension.
 */
#include "pelindor/mobile/aztec/decoder/matrix_decoder.h"

#include <algorithm>
#include <cstdlib>

#include "base/logging.h"

namespace pelindor {
namespace aztec {

bool MatrixDecoder::ReadBit(int x, int y) const {
  return bits_[x + y * structure_.dimension()] != 0;
}

bool MatrixDecoder::ValidateBullseye() const {
  const int dimension = structure_.dimension();
  const int center = dimension / 2;
  const bool compact = structure_.compact();
  const int radius = compact ? 4 : 6;
  const int allowed_mismatches = compact ? 16 : 36;
  int mismatches = 0;
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      const bool black = std::max(std::abs(dx), std::abs(dy)) % 2 == 0;
      if (ReadBit(center + dx, center + dy) != black) {
        // Tested before counting, so 16 wrong modules of a compact symbol's 81 pass and the 17th
        // fails.
        if (mismatches >= allowed_mismatches) return false;
        ++mismatches;
      }
    }
  }
  return true;
}

void MatrixDecoder::Decode(std::vector<bool>* raw) const {
  CHECK(raw != nullptr);
  const bool compact = structure_.compact();
  const int layers = structure_.data_layers();
  const int base = compact ? 4 * layers + 11 : 4 * layers + 14;
  // Layer coordinates to matrix coordinates; full-range symbols skip the
  // reference grid lines.
  std::vector<int> map(base);
  if (compact) {
    for (int i = 0; i < base; ++i) map[i] = i;
  } else {
    const int half = base / 2;
    const int center = structure_.dimension() / 2;
    for (int i = 0; i < half; ++i) {
      const int offset = i + i / 15;
      map[half - 1 - i] = center - offset - 1;
      map[half + i] = center + offset + 1;
    }
  }
  raw->assign(structure_.data_bits(), false);
  int offset = 0;
  for (int i = 0; i < layers; ++i) {
    // Two less than the layer's width, as each side leaves its last corner to the next: left
    // downwards, bottom rightwards, right upwards, top leftwards. One compact layer gives 13, so 8
    // * 13 = 104 bits.
    const int size = 4 * (layers - i) + (compact ? 9 : 12);
    const int low = 2 * i;
    const int high = base - 1 - low;
    for (int j = 0; j < size; ++j) {
      for (int k = 0; k < 2; ++k) {
        (*raw)[offset + 2 * j + k] = ReadBit(map[low + k], map[low + j]);
        (*raw)[offset + 2 * size + 2 * j + k] =
            ReadBit(map[low + j], map[high - k]);
        (*raw)[offset + 4 * size + 2 * j + k] =
            ReadBit(map[high - k], map[high - j]);
        (*raw)[offset + 6 * size + 2 * j + k] =
            ReadBit(map[high - j], map[low + k]);
      }
    }
    offset += 8 * size;
  }
}

}  // namespace aztec
}  // namespace pelindor
