// Feeds arbitrary module matrices and structures to the Aztec decoder, and
// arbitrary bits to the character decoder.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "pelindor/mobile/aztec/decoder/character_decoder.h"
#include "pelindor/mobile/aztec/decoder/decoder.h"
#include "pelindor/mobile/aztec/detector/aztec_structure.h"
#include "pelindor/mobile/candidate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  pelindor::Candidate candidate;
  std::vector<bool> bits;
  for (size_t i = 3; i < size; ++i) {
    for (int b = 7; b >= 0; --b) bits.push_back((data[i] >> b) & 1);
  }
  if (data[0] & 0x80) {
    pelindor::aztec::CharacterDecoder::Decode(bits, nullptr, &candidate);
    return 0;
  }
  // Structure from the first bytes; usually consistent with the matrix so
  // that the decode gets past the size checks.
  pelindor::aztec::AztecStructure structure;
  const bool compact = data[0] & 1;
  structure.set_core_layers(
      compact ? pelindor::aztec::AztecStructure::kCompactCoreLayers
              : pelindor::aztec::AztecStructure::kFullCoreLayers);
  // Mostly small full-range symbols, which decode fast; the larger fields
  // now and then.
  const int full_layers = data[1] < 224 ? 1 + data[1] % 8 : 1 + data[1] % 32;
  structure.set_data_layers(compact ? 1 + (data[1] & 3) : full_layers);
  structure.set_data_blocks(1 + data[2] + ((data[0] >> 1) & 7) * 256);
  const int dimension = structure.dimension();
  std::vector<uint8_t> matrix(static_cast<size_t>(dimension) * dimension);
  // Start from a clean bullseye so that the data layers get decoded.
  const int center = dimension / 2;
  for (int y = 0; y < dimension; ++y) {
    for (int x = 0; x < dimension; ++x) {
      const int ring = std::max(std::abs(x - center), std::abs(y - center));
      matrix[y * dimension + x] = ring % 2 == 0 ? 1 : 0;
    }
  }
  for (size_t i = 0; i < matrix.size() && i < bits.size(); ++i) {
    matrix[i] ^= bits[i] ? 1 : 0;
  }
  pelindor::aztec::Decoder::Decode(structure, matrix, nullptr, &candidate);
  return 0;
}
