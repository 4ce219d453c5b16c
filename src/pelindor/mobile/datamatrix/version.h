// ECC 200 symbol sizes: data region layout and error-correction block
// structure of every square, rectangular and extended rectangular size.
#ifndef PELINDOR_MOBILE_DATAMATRIX_VERSION_H_
#define PELINDOR_MOBILE_DATAMATRIX_VERSION_H_

#include <vector>

namespace pelindor {
namespace datamatrix {

struct ECBlock {
  int count = 0;           // Number of blocks of this kind.
  int data_codewords = 0;  // Data codewords per block.
};

struct Version {
  // Size of one data region in modules, without its finder and alignment
  // border.
  int data_region_rows = 0;
  int data_region_columns = 0;
  int total_codewords = 0;
  int ec_codewords_per_block = 0;
  std::vector<ECBlock> ec_blocks;

  // Fills `version` from the size with these symbol columns and rows; false
  // when no size matches. Appends to `ec_blocks`, so `version` is fresh.
  static bool GetVersion(int columns, int rows, Version* version);
};

}  // namespace datamatrix
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DATAMATRIX_VERSION_H_
