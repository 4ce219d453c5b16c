// Decodes the sampled module grid of one ECC 200 Data Matrix symbol: reads
// its codewords, corrects each block with Reed-Solomon and parses the data.
#ifndef PELINDOR_MOBILE_DATAMATRIX_DECODER_H_
#define PELINDOR_MOBILE_DATAMATRIX_DECODER_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/common/encodings_converter.h"

namespace pelindor {
namespace datamatrix {

class Decoder {
 public:
  // `bits` holds columns x rows modules, row-major, 1 = dark. True when the
  // symbol was read; only then is `candidate` filled. `converter` may be
  // null. `covered`, when given, marks the modules known to be read
  // wrongly (the layout of `bits`): their codewords are corrected as
  // erasures.
  static bool Decode(const std::vector<uint8_t>& bits, int columns, int rows,
                     EncodingsConverter* converter, Candidate* candidate,
                     const std::vector<uint8_t>* covered = nullptr);
};

}  // namespace datamatrix
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DATAMATRIX_DECODER_H_
