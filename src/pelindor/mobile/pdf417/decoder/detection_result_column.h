// Codewords read along the rows of a rectified PDF417 image, one column of
// the symbol at a time, and the row indicator columns that carry the
// symbol's size and error-correction level.
#ifndef PELINDOR_MOBILE_PDF417_DECODER_DETECTION_RESULT_COLUMN_H_
#define PELINDOR_MOBILE_PDF417_DECODER_DETECTION_RESULT_COLUMN_H_

#include <vector>

namespace pelindor::pdf417 {

struct Codeword {
  int start_x = -1;
  int end_x = -1;
  // The symbol row, -1 while unknown.
  int row_number = -1;
  // 0..928; -1 means no codeword.
  int value = -1;
  // The pattern's cluster: 0, 3 or 6.
  int bucket = -1;

  bool HasValue() const { return value != -1; }
  // Whether symbol row `row` can hold a codeword of this cluster.
  bool IsValidRowNumber(int row) const {
    return row >= 0 && (row % 3) * 3 == bucket;
  }
  bool HasValidRowNumber() const { return IsValidRowNumber(row_number); }
};

struct BarcodeMetadata {
  int column_count = 0;
  int ec_level = 0;
  int row_count_upper = 0;
  int row_count_lower = 0;
  int row_count = 0;
};

class DetectionResultColumn {
 public:
  // `rows` unset codewords, one per image row.
  explicit DetectionResultColumn(int rows) : codewords(rows) {}
  virtual ~DetectionResultColumn() = default;

  // The codeword of `row` when it has a value, else the nearest one with a
  // value within four rows (above before below), else the empty one of
  // `row`.
  const Codeword* GetCodewordNearby(int row) const;

  std::vector<Codeword> codewords;
};

class RowIndicatorColumn : public DetectionResultColumn {
 public:
  RowIndicatorColumn(int rows, bool is_left)
      : DetectionResultColumn(rows), is_left(is_left) {}

  // Votes the symbol's size and level from the indicator codewords, fills
  // `metadata` with the winners and clears the codewords that disagree.
  bool GetBarcodeMetadata(BarcodeMetadata* metadata);
  // Clears every codeword that contradicts `metadata`.
  void RemoveIncorrectCodewords(const BarcodeMetadata& metadata);
  // Also clears codewords whose row numbers do not follow the rows above.
  void AdjustCompleteIndicatorColumnRowNumbers(const BarcodeMetadata& metadata);

  // Next to the start pattern.
  bool is_left;
};

}  // namespace pelindor::pdf417

#endif  // PELINDOR_MOBILE_PDF417_DECODER_DETECTION_RESULT_COLUMN_H_
