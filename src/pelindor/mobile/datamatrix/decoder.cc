/*
 * Turns a sampled module grid into text in three stages: the matrix parser splits the grid into
 * blocks of codewords, Reed-Solomon corrects them, and the bit stream parser reads the joined data
 * codewords. A failure in the first two stages returns false before the candidate is passed on.
 */
#include "pelindor/mobile/datamatrix/decoder.h"

#include "absl/types/span.h"
#include "pelindor/mobile/common/covered_modules.h"
#include "pelindor/mobile/common/reed_solomon/gf.h"
#include "pelindor/mobile/common/reed_solomon/reed_solomon_decoder.h"
#include "pelindor/mobile/datamatrix/bit_stream_parser.h"
#include "pelindor/mobile/datamatrix/matrix_parser.h"

namespace pelindor {
namespace datamatrix {

namespace {


// Corrects every block and interleaves their data codewords into `result`;
// false when a block cannot be corrected.
bool CorrectBlocks(const std::vector<DataBlock>& blocks,
                   std::vector<uint8_t>* result) {
  const int num_blocks = static_cast<int>(blocks.size());
  int total_data = 0;
  for (const DataBlock& block : blocks) total_data += block.num_data_codewords;

  const ReedSolomonDecoder rs_decoder(GF::DataMatrixField());
  // Longer blocks must come first, or the interleaved index would pass the end: with eight blocks
  // of 156 and two of 155, the last write is 7 + 155 * 10 = 1557 of 1558.
  result->assign(total_data, 0);
  std::vector<uint8_t> corrected;
  for (int j = 0; j < num_blocks; ++j) {
    const DataBlock& block = blocks[j];
    const int num_ec =
        static_cast<int>(block.codewords.size()) - block.num_data_codewords;
    corrected.assign(block.num_data_codewords, 0);
    const bool ok = block.erasures.empty()
                        ? rs_decoder.DecodeBytes(block.codewords, num_ec, {},
                                                 absl::MakeSpan(corrected))
                        : CorrectWithErasures(rs_decoder, block.codewords, block.erasures, num_ec,
                                              absl::MakeSpan(corrected));
    if (!ok) return false;
    // Blocks are interleaved codeword by codeword.
    for (int i = 0; i < block.num_data_codewords; ++i) {
      (*result)[j + i * num_blocks] = corrected[i];
    }
  }
  return true;
}

}  // namespace

bool Decoder::Decode(const std::vector<uint8_t>& bits, int columns, int rows,
                     EncodingsConverter* converter, Candidate* candidate,
                     const std::vector<uint8_t>* covered) {
  MatrixParser parser(bits, columns, rows);
  parser.set_covered(covered);
  if (!parser.Parse()) return false;
  std::vector<uint8_t> result;
  // The second assignment is tried only after the first fails to correct. It replaces the parser's
  // blocks, and CorrectBlocks() reassigns `result`, so nothing of the failed attempt remains.
  if (!CorrectBlocks(parser.data_blocks(), &result) &&
      !(parser.ParseDataBlocksContinuingRoundRobin() &&
        CorrectBlocks(parser.data_blocks(), &result))) {
    return false;
  }
  return BitStreamParser::Decode(result, parser.version(), converter,
                                 candidate);
}

}  // namespace datamatrix
}  // namespace pelindor
