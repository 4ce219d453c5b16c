/*
 * Takes a module matrix through parsing, error correction and bit-stream decoding. MatrixParser
 * supplies the version and the codeword blocks, DecodeMatrixBytes corrects the blocks and joins
 * their data, and DecodedBitStreamParser fills the candidate. If correction fails on a reading
 * taken as mirrored, the parser is flipped and its blocks are corrected once more.
 */
#include "pelindor/mobile/qrcode/decoder/decoder.h"

#include "absl/types/span.h"
#include "base/logging.h"
#include "pelindor/mobile/common/covered_modules.h"
#include "pelindor/mobile/common/reed_solomon/reed_solomon_decoder.h"
#include "pelindor/mobile/qrcode/decoder/decoded_bit_stream_parser.h"

namespace pelindor {
namespace qrcode {

bool DecodeMatrixBytes(MatrixParser* parser, std::vector<uint8_t>* data) {
  const std::vector<DataBlock>& blocks = parser->data_blocks();
  size_t total_data = 0;
  for (const DataBlock& block : blocks) total_data += block.num_data_codewords;
  // Emptied first, so a second attempt keeps nothing from blocks corrected before the first one
  // failed.
  data->clear();
  data->reserve(total_data);

  const ReedSolomonDecoder decoder(GF::QRCodeField());
  std::vector<uint8_t> corrected;
  for (const DataBlock& block : blocks) {
    const int num_data = block.num_data_codewords;
    const int num_ec = static_cast<int>(block.codewords.size()) - num_data;
    // Sized to the data codewords alone, because the span passed below takes its length from here.
    // Blocks can differ in length, so this is redone for each.
    corrected.assign(num_data, 0);
    const bool ok = block.erasures.empty()
                        ? decoder.DecodeBytes(block.codewords, num_ec, {},
                                              absl::MakeSpan(corrected))
                        : CorrectWithErasures(decoder, block.codewords, block.erasures, num_ec,
                                              absl::MakeSpan(corrected));
    if (!ok) return false;
    data->insert(data->end(), corrected.begin(), corrected.end());
  }
  return true;
}

bool Decoder::Decode(std::vector<uint8_t>* matrix, int dimension,
                     EncodingsConverter* converter, Candidate* candidate,
                     const std::vector<uint8_t>* covered) {
  CHECK(matrix != nullptr);
  CHECK(candidate != nullptr);
  MatrixParser parser(*matrix, dimension);
  parser.set_covered(covered);
  if (!parser.Parse(/*try_mirror=*/true)) return false;

  std::vector<uint8_t> data;
  // Once all blocks are corrected the reading is final: if the bit stream is then rejected, no
  // mirrored retry follows.
  if (DecodeMatrixBytes(&parser, &data)) {
    return DecodedBitStreamParser::Decode(data, parser.version(), converter,
                                          candidate);
  }
  // The format words can look mirrored by accident; give the plain reading
  // one more chance.
  if (parser.mirrored() && parser.Mirror() &&
      DecodeMatrixBytes(&parser, &data)) {
    return DecodedBitStreamParser::Decode(data, parser.version(), converter,
                                          candidate);
  }
  return false;
}

}  // namespace qrcode
}  // namespace pelindor
