// Reads the format, version and codewords of a sampled QR Code module
// matrix and splits the codewords into their error-correction blocks.
#ifndef PELINDOR_MOBILE_QRCODE_DECODER_MATRIX_PARSER_H_
#define PELINDOR_MOBILE_QRCODE_DECODER_MATRIX_PARSER_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/qrcode/decoder/format_information.h"
#include "pelindor/mobile/qrcode/decoder/version.h"

namespace pelindor {
namespace qrcode {

struct DataBlock {
  int num_data_codewords = 0;
  std::vector<uint8_t> codewords;  // Data, then EC codewords.
  // Indices into `codewords` of those with a module the covered mask
  // holds, when one was given.
  std::vector<int> erasures;
};

class MatrixParser {
 public:
  // `matrix` (dimension x dimension, row-major, non-zero = dark) must
  // outlive the parser.
  MatrixParser(const std::vector<uint8_t>& matrix, int dimension);

  // Format, version, codewords and blocks, stopping at the first failure.
  // With `try_mirror`, a transposed symbol is recognised by its format words.
  bool Parse(bool try_mirror);
  bool ParseFormatInformation(bool try_mirror);
  bool ParseVersion();
  bool ParseCodewords();
  bool ParseDataBlocks();
  // Undoes the transposition chosen by the format step and parses again.
  bool Mirror();

  // Modules known to be read wrongly (same layout as the matrix, non-zero
  // = covered): the codewords that hold one are listed in their blocks'
  // erasures by the next parse. Null (the default) lists none. The mask
  // must outlive the parser.
  void set_covered(const std::vector<uint8_t>* covered) { covered_ = covered; }

  // Shifts `value` left and adds the module at (x, y), unmasked.
  void CopyBitMasked(int x, int y, int* value) const;
  // Shifts `value` left and adds the module at (x, y) as stored.
  void CopyBit(int x, int y, int* value) const;
  bool IsMasked(int x, int y) const;

  bool mirrored() const { return mirrored_; }
  const Version& version() const { return version_; }
  const FormatInformation& format() const { return format_; }
  const std::vector<uint8_t>& codewords() const { return codewords_; }
  const std::vector<DataBlock>& data_blocks() const { return data_blocks_; }

 private:
  bool Read(int x, int y) const;
  // Whether the module at (x, y) is covered; only with a covered mask.
  bool Covered(int x, int y) const;

  const std::vector<uint8_t>* matrix_;
  int dimension_;
  bool mirrored_ = false;
  Version version_;
  FormatInformation format_;
  const std::vector<uint8_t>* covered_ = nullptr;
  std::vector<uint8_t> codewords_;
  // Per codeword, whether a covered module lies in it.
  std::vector<uint8_t> codeword_covered_;
  std::vector<DataBlock> data_blocks_;
};

}  // namespace qrcode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_QRCODE_DECODER_MATRIX_PARSER_H_
