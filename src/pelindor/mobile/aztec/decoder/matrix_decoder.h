// Reads the module matrix of an Aztec symbol: checks its bullseye and
// collects the data layers in their spiral reading order.
#ifndef PELINDOR_MOBILE_AZTEC_DECODER_MATRIX_DECODER_H_
#define PELINDOR_MOBILE_AZTEC_DECODER_MATRIX_DECODER_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/aztec/detector/aztec_structure.h"

namespace pelindor {
namespace aztec {

class MatrixDecoder {
 public:
  // Both are borrowed; `bits` holds dimension() x dimension() modules,
  // row-major, non-zero for black.
  MatrixDecoder(const AztecStructure& structure,
                const std::vector<uint8_t>& bits)
      : structure_(structure), bits_(bits) {}

  // True when the modules around the centre match the bullseye, allowing a
  // few damaged ones.
  bool ValidateBullseye() const;
  // Fills `raw` with the data_bits() bits of the data layers, outermost
  // layer first.
  void Decode(std::vector<bool>* raw) const;
  bool ReadBit(int x, int y) const;

 private:
  const AztecStructure& structure_;
  const std::vector<uint8_t>& bits_;
};

}  // namespace aztec
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_AZTEC_DECODER_MATRIX_DECODER_H_
