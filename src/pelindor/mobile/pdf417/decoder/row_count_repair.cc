#include "pelindor/mobile/pdf417/decoder/row_count_repair.h"

#include <algorithm>
#include <vector>

namespace pelindor::pdf417 {
namespace {

constexpr int kMaxRows = 90;
// A row number read on a single image row may be a misread.
constexpr int kMinImageRows = 2;

}  // namespace

int RowsNumbered(const BarcodeMetadata& metadata, RowIndicatorColumn* left,
                 RowIndicatorColumn* right) {
  // The upper part u stands for counts u .. u + 2.
  const int most = std::min(metadata.row_count_upper + 2, kMaxRows);
  if (most <= metadata.row_count) return metadata.row_count;
  BarcodeMetadata widened = metadata;
  widened.row_count = most;
  std::vector<int> image_rows(most, 0);
  for (RowIndicatorColumn* column : {left, right}) {
    if (column == nullptr) continue;
    column->RemoveIncorrectCodewords(widened);
    for (const Codeword& codeword : column->codewords) {
      if (codeword.HasValue() && codeword.row_number >= 0 &&
          codeword.row_number < most) {
        ++image_rows[codeword.row_number];
      }
    }
  }
  for (int row = most - 1; row >= metadata.row_count; --row) {
    if (image_rows[row] >= kMinImageRows) return row + 1;
  }
  return metadata.row_count;
}

}  // namespace pelindor::pdf417
