// Decodes the unstuffed data bits of an Aztec symbol: the Upper, Lower,
// Mixed, Punct and Digit code sets with their shifts and latches, binary
// shift segments, FNC1 and ECI escapes, and the header of a structured-append
// symbol.
#ifndef PELINDOR_MOBILE_AZTEC_DECODER_CHARACTER_DECODER_H_
#define PELINDOR_MOBILE_AZTEC_DECODER_CHARACTER_DECODER_H_

#include <vector>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/common/encodings_converter.h"

namespace pelindor {
namespace aztec {

class CharacterDecoder {
 public:
  // True when the bits decode; then the candidate's text and raw bytes are
  // set. `converter` may be null.
  static bool Decode(const std::vector<bool>& bits,
                     EncodingsConverter* converter, Candidate* candidate);
};

}  // namespace aztec
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_AZTEC_DECODER_CHARACTER_DECODER_H_
