// Reads the codewords of an ECC 200 symbol out of its sampled module grid:
// strips the finder and alignment patterns, follows the standard module
// placement, and splits the codeword sequence into interleaved blocks.
#ifndef PELINDOR_MOBILE_DATAMATRIX_MATRIX_PARSER_H_
#define PELINDOR_MOBILE_DATAMATRIX_MATRIX_PARSER_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/datamatrix/version.h"

namespace pelindor {
namespace datamatrix {

struct DataBlock {
  int num_data_codewords = 0;
  // Data codewords followed by the block's error-correction codewords.
  std::vector<uint8_t> codewords;
  // Indices into `codewords` of those with a module the covered mask
  // holds, when one was given.
  std::vector<int> erasures;
};

class MatrixParser {
 public:
  // `bits` holds columns x rows modules, row-major, 1 = dark; it must
  // outlive the parser.
  MatrixParser(const std::vector<uint8_t>& bits, int columns, int rows);

  // Looks up the size, extracts the data regions, reads the codewords and
  // splits them into blocks; false at the first step that fails.
  bool Parse();

  // The largest symbol's error-correction codewords are assigned to blocks
  // in two ways in the field: restarting at the first block after the data
  // (the standard's order, used by Parse), or continuing the round robin of
  // the data codewords. Rebuilds the blocks in the second order; false for
  // sizes where the two agree.
  bool ParseDataBlocksContinuingRoundRobin();

  // Modules known to be read wrongly (the layout of `bits`, non-zero =
  // covered): the codewords that hold one are listed in their blocks'
  // erasures by the next parse. Null (the default) lists none. The mask
  // must outlive the parser.
  void set_covered(const std::vector<uint8_t>* covered) { covered_ = covered; }

  const Version& version() const { return version_; }
  const std::vector<uint8_t>& codewords() const { return codewords_; }
  const std::vector<DataBlock>& data_blocks() const { return data_blocks_; }

 private:
  bool ExtractDataRegion();
  bool ParseCodewords();
  bool ParseDataBlocks();
  void CreateDataBlocks();

  // Placement steps over the mapping matrix of num_rows x num_columns.
  bool ReadModule(int row, int column, int num_rows, int num_columns);
  uint8_t ReadUtah(int row, int column, int num_rows, int num_columns);
  uint8_t ReadCorner1(int num_rows, int num_columns);
  uint8_t ReadCorner2(int num_rows, int num_columns);
  uint8_t ReadCorner3(int num_rows, int num_columns);
  uint8_t ReadCorner4(int num_rows, int num_columns);
  // Appends a codeword the placement read, and whether a covered module
  // lies in it.
  void Keep(uint8_t codeword);

  const std::vector<uint8_t>* bits_;
  int columns_;
  int rows_;
  Version version_;
  // All data regions side by side without their borders.
  std::vector<uint8_t> data_region_;
  // Modules already consumed by the placement.
  std::vector<uint8_t> read_;
  int mapping_columns_ = 0;
  int mapping_rows_ = 0;
  std::vector<uint8_t> codewords_;
  const std::vector<uint8_t>* covered_ = nullptr;
  // The covered mask laid out as data_region_; empty without one.
  std::vector<uint8_t> covered_region_;
  // Whether the codeword being read has met a covered module.
  bool reading_covered_ = false;
  // Per codeword, whether a covered module lies in it; only with a mask.
  std::vector<uint8_t> codeword_covered_;
  std::vector<DataBlock> data_blocks_;
};

}  // namespace datamatrix
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DATAMATRIX_MATRIX_PARSER_H_
