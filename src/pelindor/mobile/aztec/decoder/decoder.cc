#include "pelindor/mobile/aztec/decoder/decoder.h"

#include <cstddef>

#include "base/logging.h"
#include "pelindor/mobile/aztec/decoder/character_decoder.h"
#include "pelindor/mobile/aztec/decoder/matrix_decoder.h"
#include "pelindor/mobile/common/bit_source.h"
#include "pelindor/mobile/common/covered_modules.h"
#include "pelindor/mobile/common/reed_solomon/gf.h"
#include "pelindor/mobile/common/reed_solomon/reed_solomon_decoder.h"

namespace pelindor {
namespace aztec {
namespace {

// The top bit of the mode message's count of data codewords, as a count
// (6 bits in a compact symbol, 11 in a full-range one).
constexpr int kCompactReaderInitFlag = 1 << 5;
constexpr int kFullReaderInitFlag = 1 << 10;

// Whether the structure describes a real symbol whose matrix `bits` holds;
// anything else would make the layer walk leave the matrix.
bool IsConsistent(const AztecStructure& structure,
                  const std::vector<uint8_t>& bits) {
  const int core = structure.core_layers();
  if (core != AztecStructure::kCompactCoreLayers &&
      core != AztecStructure::kFullCoreLayers) {
    return false;
  }
  const int max_layers = structure.compact() ? 4 : 32;
  if (structure.data_layers() < 1 || structure.data_layers() > max_layers ||
      structure.data_blocks() < 1) {
    return false;
  }
  const size_t dimension = structure.dimension();
  return bits.size() == dimension * dimension;
}

// The indices of the `count` codewords of `width` bits from `start` in
// `doubtful_raw` that hold a bit in doubt.
std::vector<int> DoubtfulCodewords(const std::vector<bool>& doubtful_raw, int start, int width,
                                   int count) {
  std::vector<int> erasures;
  for (int i = 0; i < count; ++i) {
    for (int bit = 0; bit < width; ++bit) {
      if (doubtful_raw[static_cast<size_t>(start + i * width + bit)]) {
        erasures.push_back(i);
        break;
      }
    }
  }
  return erasures;
}

// Corrects `codewords` (the last `num_ec` check codewords) with `erasures`;
// with erasures, only where they and twice the errors found leave
// kCoveredReservedCheckCodewords unused.
bool Correct(const ReedSolomonDecoder& decoder, int num_ec, const std::vector<int>& erasures,
             std::vector<int>* codewords) {
  if (erasures.empty()) return decoder.Decode(num_ec, {}, codewords);
  const int lost = static_cast<int>(erasures.size());
  if (lost > num_ec - kCoveredReservedCheckCodewords) return false;
  const std::vector<int> read = *codewords;
  if (!decoder.Decode(num_ec, erasures, codewords)) return false;
  std::vector<bool> erased(read.size(), false);
  for (const int index : erasures) erased[static_cast<size_t>(index)] = true;
  int errors = 0;
  for (size_t i = 0; i < read.size(); ++i) errors += !erased[i] && (*codewords)[i] != read[i];
  return lost + 2 * errors <= num_ec - kCoveredReservedCheckCodewords;
}

}  // namespace

bool Decoder::Decode(const AztecStructure& structure,
                     const std::vector<uint8_t>& bits,
                     EncodingsConverter* converter, Candidate* candidate,
                     const std::vector<uint8_t>* doubtful) {
  CHECK(candidate != nullptr);
  if (!IsConsistent(structure, bits)) return false;
  if (doubtful != nullptr && doubtful->size() != bits.size()) return false;
  const MatrixDecoder matrix(structure, bits);
  if (!matrix.ValidateBullseye()) return false;
  std::vector<bool> raw;
  matrix.Decode(&raw);

  const int layers = structure.data_layers();
  const GF* field;
  int width;
  if (layers <= 2) {
    field = &GF::AztecData64Field();
    width = 6;
  } else if (layers <= 8) {
    field = &GF::AztecData256Field();
    width = 8;
  } else if (layers <= 22) {
    field = &GF::AztecData1024Field();
    width = 10;
  } else {
    field = &GF::AztecData4096Field();
    width = 12;
  }
  const int raw_size = static_cast<int>(raw.size());
  const int count = raw_size / width;
  int data_blocks = structure.data_blocks();
  if (count < data_blocks) {
    // A symbol for reader initialisation (programming the reader itself)
    // sets the top bit of the mode message's codeword count; a real count
    // never reaches that bit, so only where the count does not fit is it
    // taken as the flag.
    const int flag = structure.compact() ? kCompactReaderInitFlag
                                         : kFullReaderInitFlag;
    if (data_blocks <= flag) return false;
    data_blocks -= flag;
    if (count < data_blocks) return false;
  }
  const int start = raw_size % width;
  std::vector<int> codewords(count);
  for (int i = 0; i < count; ++i) {
    codewords[i] = BitSource::ReadBits(raw, start + i * width, width);
  }
  std::vector<int> erasures;
  if (doubtful != nullptr) {
    std::vector<bool> doubtful_raw;
    MatrixDecoder(structure, *doubtful).Decode(&doubtful_raw);
    erasures = DoubtfulCodewords(doubtful_raw, start, width, count);
  }
  const ReedSolomonDecoder rs_decoder(*field);
  if (!Correct(rs_decoder, count - data_blocks, erasures, &codewords)) return false;

  // A codeword of all zeros or all ones cannot occur; one that is a single
  // bit short of either stands for w - 1 stuffed bits.
  const int all_ones = (1 << width) - 1;
  std::vector<bool> data;
  data.reserve(static_cast<size_t>(data_blocks) * width);
  for (int i = 0; i < data_blocks; ++i) {
    const int codeword = codewords[i];
    if (codeword == 0 || codeword == all_ones) return false;
    if (codeword == 1 || codeword == all_ones - 1) {
      data.insert(data.end(), width - 1, codeword > 1);
      continue;
    }
    for (int bit = width - 1; bit >= 0; --bit) {
      data.push_back(((codeword >> bit) & 1) != 0);
    }
  }
  if (!CharacterDecoder::Decode(data, converter, candidate)) return false;
  candidate->format = AZTEC;
  return true;
}

}  // namespace aztec
}  // namespace pelindor
