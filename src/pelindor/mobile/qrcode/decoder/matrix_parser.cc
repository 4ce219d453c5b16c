/*
 * Walks a QR Code module matrix and turns it into data blocks ready for error correction. The
 * steps share member state and depend on their order: the format step settles mirrored_, the mask
 * and the level, the version step sets the layout, the codeword step needs both to unmask and
 * collect bytes, and the block step deals those bytes out. Module access goes through Read and
 * Covered, which swap x and y for a mirrored symbol, so the steps work in upright coordinates.
 */
#include "pelindor/mobile/qrcode/decoder/matrix_parser.h"

#include <cstddef>

#include "pelindor/mobile/common/bit_utils.h"

namespace pelindor {
namespace qrcode {

MatrixParser::MatrixParser(const std::vector<uint8_t>& matrix, int dimension)
    : matrix_(&matrix), dimension_(dimension) {}

bool MatrixParser::Read(int x, int y) const {
  return mirrored_ ? (*matrix_)[y + dimension_ * x] != 0
                   : (*matrix_)[x + dimension_ * y] != 0;
}

bool MatrixParser::Covered(int x, int y) const {
  return mirrored_ ? (*covered_)[y + dimension_ * x] != 0 : (*covered_)[x + dimension_ * y] != 0;
}

bool MatrixParser::Parse(bool try_mirror) {
  // Anything smaller than version 1 or not square cannot be read safely.
  if (dimension_ < 21 ||
      matrix_->size() != static_cast<size_t>(dimension_) * dimension_ ||
      (covered_ != nullptr && covered_->size() != matrix_->size())) {
    return false;
  }
  return ParseFormatInformation(try_mirror) && ParseVersion() &&
         ParseCodewords() && ParseDataBlocks();
}

bool MatrixParser::ParseFormatInformation(bool try_mirror) {
  int bits1 = 0;
  // Position 6 is skipped in both directions because the timing patterns run there. The first
  // module read ends up as the highest of the 15 bits.
  for (int x = 0; x < 6; ++x) CopyBit(x, 8, &bits1);
  CopyBit(7, 8, &bits1);
  CopyBit(8, 8, &bits1);
  CopyBit(8, 7, &bits1);
  for (int y = 5; y >= 0; --y) CopyBit(8, y, &bits1);

  int bits2 = 0;
  for (int y = dimension_ - 1; y >= dimension_ - 7; --y) CopyBit(8, y, &bits2);
  for (int x = dimension_ - 8; x < dimension_; ++x) CopyBit(x, 8, &bits2);

  uint16_t word1 = static_cast<uint16_t>(bits1);
  uint16_t word2 = static_cast<uint16_t>(bits2);
  // In a transposed symbol the first copy is met exactly backwards, so reversing the words
  // replaces a second read. The toggle changes how all later steps address the matrix.
  if (try_mirror && FormatInformation::DetectMirrored(word1, word2)) {
    mirrored_ = !mirrored_;
    word1 = bit_reverse_15(word1);
    word2 = bit_reverse_15(word2);
  }
  return format_.Decode(word1, word2);
}

bool MatrixParser::ParseVersion() {
  // 45 is the dimension of version 7, the first with version blocks; below it the dimension alone
  // decides.
  if (dimension_ < 45) return Version::GetVersion(dimension_, &version_);

  int bits = 0;
  for (int y = 5; y >= 0; --y) {
    for (int x = dimension_ - 9; x >= dimension_ - 11; --x) {
      CopyBit(x, y, &bits);
    }
  }
  // The decoded version must also fit the dimension: a word for version 9 (53 modules) is refused
  // in a matrix 49 wide, and the transposed block is tried next.
  if (Version::Decode(bits, &version_) && version_.Dimension() == dimension_) {
    return true;
  }
  bits = 0;
  for (int x = 5; x >= 0; --x) {
    for (int y = dimension_ - 9; y >= dimension_ - 11; --y) {
      CopyBit(x, y, &bits);
    }
  }
  if (Version::Decode(bits, &version_) && version_.Dimension() == dimension_) {
    return true;
  }
  version_.Reset();
  return false;
}

bool MatrixParser::ParseCodewords() {
  if (version_.number == 0 || version_.Dimension() != dimension_) return false;
  std::vector<uint8_t> function_pattern;
  version_.BuildFunctionPattern(&function_pattern);

  const int total = version_.total_codewords;
  codewords_.assign(total, 0);
  codeword_covered_.assign(total, 0);
  int count = 0;
  int current = 0;
  int bits_read = 0;
  bool upward = true;
  // Columns are taken in pairs from the right edge, alternately upwards and downwards. For
  // dimension 21 the pairs start at 20, 18 and so on to 8, then at 5, 3 and 1.
  for (int right = dimension_ - 1; right > 0; right -= 2) {
    // The vertical timing pattern takes a whole column.
    if (right == 6) right = 5;
    for (int step = 0; step < dimension_; ++step) {
      const int y = upward ? dimension_ - 1 - step : step;
      for (int x = right; x >= right - 1; --x) {
        if (function_pattern[x + dimension_ * y]) continue;
        CopyBitMasked(x, y, &current);
        // Leftover modules can follow the last codeword; the check on count keeps them from
        // writing past the end of codeword_covered_.
        if (covered_ != nullptr && count < total && Covered(x, y)) codeword_covered_[count] = 1;
        if (++bits_read == 8) {
          if (count >= total) return false;
          codewords_[count++] = static_cast<uint8_t>(current);
          current = 0;
          bits_read = 0;
        }
      }
    }
    upward = !upward;
  }
  return count == total;
}

bool MatrixParser::ParseDataBlocks() {
  const int total = version_.total_codewords;
  if (static_cast<int>(codewords_.size()) != total || version_.number == 0 ||
      format_.ec_level >= static_cast<int>(version_.ec_blocks.size())) {
    return false;
  }
  const ECBlocks& level = version_.ec_blocks[format_.ec_level];
  const int ec = level.ec_codewords_per_block;
  data_blocks_.clear();
  for (const ECB& group : level.blocks) {
    for (int i = 0; i < group.count; ++i) {
      DataBlock block;
      block.num_data_codewords = group.data_codewords;
      block.codewords.assign(ec + group.data_codewords, 0);
      data_blocks_.push_back(std::move(block));
    }
  }
  const int num_blocks = static_cast<int>(data_blocks_.size());
  if (num_blocks == 0) return false;

  // Short blocks come first; the long ones carry one more data codeword.
  const size_t short_size = data_blocks_[0].codewords.size();
  int long_start = num_blocks;
  while (long_start > 0 &&
         data_blocks_[long_start - 1].codewords.size() != short_size) {
    --long_start;
  }
  const int short_data = static_cast<int>(short_size) - ec;

  int offset = 0;
  auto take = [&](DataBlock& block, int index) {
    if (codeword_covered_[offset]) block.erasures.push_back(index);
    block.codewords[index] = codewords_[offset++];
  };
  int needed = 0;
  for (const DataBlock& block : data_blocks_) {
    needed += static_cast<int>(block.codewords.size());
  }
  // `take` advances offset without a check of its own, so the block sizes must add up to exactly
  // the codewords read.
  if (needed != total) return false;

  // Codewords are interleaved across the blocks. With two blocks of 15 data codewords, two of 16
  // and 18 for correction in each, the first 60 go round all four blocks, the next two fill index
  // 15 of the long ones, and correction starts at index 15 in the short blocks and 16 in the long.
  for (int i = 0; i < short_data; ++i) {
    for (DataBlock& block : data_blocks_) take(block, i);
  }
  for (int b = long_start; b < num_blocks; ++b) take(data_blocks_[b], short_data);
  for (int e = 0; e < ec; ++e) {
    for (int b = 0; b < num_blocks; ++b) {
      take(data_blocks_[b], b < long_start ? short_data + e : short_data + 1 + e);
    }
  }
  return true;
}

// Parsing with false keeps the format step from detecting a transposition again and reverting the
// toggle.
bool MatrixParser::Mirror() {
  version_.Reset();
  mirrored_ = !mirrored_;
  return Parse(false);
}

// The inequality acts as an XOR: where the mask applies, a light module counts as 1 and a dark one
// as 0.
void MatrixParser::CopyBitMasked(int x, int y, int* value) const {
  *value = (*value << 1) | ((Read(x, y) != IsMasked(x, y)) ? 1 : 0);
}

void MatrixParser::CopyBit(int x, int y, int* value) const {
  *value = (*value << 1) | (Read(x, y) ? 1 : 0);
}

// x is the column and y the row. Mask 4, for example, works in tiles 3 wide and 2 high: (3, 0)
// gives 1 + 0 and is not masked, (3, 2) gives 1 + 1 and is.
bool MatrixParser::IsMasked(int x, int y) const {
  switch (format_.mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return (x * y) % 2 + (x * y) % 3 == 0;
    case 6: return ((x * y) % 2 + (x * y) % 3) % 2 == 0;
    case 7: return ((x + y) % 2 + (x * y) % 3) % 2 == 0;
    default: return false;
  }
}

}  // namespace qrcode
}  // namespace pelindor
