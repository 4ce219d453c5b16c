// Decodes the sampled module matrix of one Aztec symbol: bullseye check,
// data layers, Reed-Solomon correction, bit unstuffing and character modes.
#ifndef PELINDOR_MOBILE_AZTEC_DECODER_DECODER_H_
#define PELINDOR_MOBILE_AZTEC_DECODER_DECODER_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/aztec/detector/aztec_structure.h"
#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/common/encodings_converter.h"

namespace pelindor {
namespace aztec {

class Decoder {
 public:
  // `bits` holds the structure's dimension() squared modules, row-major,
  // non-zero for black. True when the symbol was read; then the candidate's
  // format, text and raw bytes are set. `converter` may be null.
  // `doubtful`, when given, marks the modules (same layout) whose colour is
  // in doubt: their codewords are corrected as erasures, each costing one
  // check codeword instead of an error's two, and the correction counts
  // only where it leaves a reserve of check codewords unused.
  static bool Decode(const AztecStructure& structure,
                     const std::vector<uint8_t>& bits,
                     EncodingsConverter* converter, Candidate* candidate,
                     const std::vector<uint8_t>* doubtful = nullptr);
};

}  // namespace aztec
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_AZTEC_DECODER_DECODER_H_
