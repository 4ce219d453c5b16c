// The codeword columns of one rectified PDF417 image and the assignment of
// their image rows to symbol rows.
#ifndef PELINDOR_MOBILE_PDF417_DECODER_DETECTION_RESULT_H_
#define PELINDOR_MOBILE_PDF417_DECODER_DETECTION_RESULT_H_

#include <vector>

#include "pelindor/mobile/pdf417/decoder/detection_result_column.h"

namespace pelindor::pdf417 {

class DetectionResult {
 public:
  // column_count + 2 empty entries: 0 is the left row indicator column,
  // 1..column_count the data columns, the last the right row indicator.
  explicit DetectionResult(const BarcodeMetadata& metadata);
  ~DetectionResult();
  DetectionResult(const DetectionResult&) = delete;
  DetectionResult& operator=(const DetectionResult&) = delete;

  const BarcodeMetadata& metadata() const { return metadata_; }
  int column_count() const { return column_count_; }
  // Takes ownership of `column` (entries 0 and column_count + 1 must be
  // row indicator columns).
  void SetColumn(int index, DetectionResultColumn* column);
  DetectionResultColumn* GetColumn(int index) const { return columns_[index]; }

  // The columns after every codeword that can be placed has its symbol row.
  const std::vector<DetectionResultColumn*>& GetColumns();

  // One pass of row placement; returns the number of codewords it left
  // unplaced.
  int AdjustRowNumbers();
  int AdjustRowNumbersByRow();
  // Gives the codeword at (column, image row) the row number of the first
  // suitable neighbour.
  void AdjustRowNumbers(int column, int row);
  void AdjustRowNumbersFromBothRI();
  int AdjustRowNumbersFromLRI();
  int AdjustRowNumbersFromRRI();
  void AdjustIndicatorColumnRowNumbers(DetectionResultColumn* column);

  // Sets the codeword's row number to `indicator_row` when it has a value
  // and an invalid row number and `indicator_row` fits its cluster; returns
  // 0 then, invalid_count + 1 when the row does not fit, else
  // invalid_count.
  static int AdjustRowNumberIfValid(int indicator_row, int invalid_count,
                                    Codeword* codeword);

 private:
  RowIndicatorColumn* Indicator(int index) const;
  int AdjustRowNumbersFromIndicator(int indicator, int first, int step,
                                    int last);

  BarcodeMetadata metadata_;
  std::vector<DetectionResultColumn*> columns_;
  int column_count_;
};

}  // namespace pelindor::pdf417

#endif  // PELINDOR_MOBILE_PDF417_DECODER_DETECTION_RESULT_H_
