/*
 * Assigns the codewords of a grid of columns to symbol rows, working from the row indicators
 * inwards. GetColumns() first settles the indicators' own row numbers against the metadata, then
 * repeats passes that copy those numbers along each image row and, for what is left, borrow them
 * from nearby placed codewords. Columns are changed in place and belong to this object; unset ones
 * stay null and are skipped.
 */
#include "pelindor/mobile/pdf417/decoder/detection_result.h"

#include "base/logging.h"

namespace pelindor::pdf417 {
namespace {

// Starting bound for the pass loop: if the first pass leaves this many or more, no second one
// runs.
constexpr int kMaxCodewordsUnplaced = 928;

}  // namespace

DetectionResult::DetectionResult(const BarcodeMetadata& metadata)
    : metadata_(metadata),
      columns_(metadata.column_count + 2, nullptr),
      column_count_(metadata.column_count) {}

DetectionResult::~DetectionResult() {
  for (DetectionResultColumn* column : columns_) delete column;
}

void DetectionResult::SetColumn(int index, DetectionResultColumn* column) {
  delete columns_[index];
  columns_[index] = column;
}

// The cast is unchecked, so `index` must be 0 or column_count_ + 1; an unset indicator comes back
// null.
RowIndicatorColumn* DetectionResult::Indicator(int index) const {
  return static_cast<RowIndicatorColumn*>(columns_[index]);
}

const std::vector<DetectionResultColumn*>& DetectionResult::GetColumns() {
  AdjustIndicatorColumnRowNumbers(columns_[0]);
  AdjustIndicatorColumnRowNumbers(columns_[column_count_ + 1]);
  int previous = kMaxCodewordsUnplaced;
  int unplaced = AdjustRowNumbers();
  // Stops as soon as a pass makes no progress. The number is not an exact count of cells, since a
  // codeword that fits neither indicator can be counted once from each side.
  while (unplaced > 0 && unplaced < previous) {
    previous = unplaced;
    unplaced = AdjustRowNumbers();
  }
  return columns_;
}

void DetectionResult::AdjustIndicatorColumnRowNumbers(
    DetectionResultColumn* column) {
  if (column == nullptr) return;
  static_cast<RowIndicatorColumn*>(column)
      ->AdjustCompleteIndicatorColumnRowNumbers(metadata_);
}

int DetectionResult::AdjustRowNumbers() {
  const int unplaced = AdjustRowNumbersByRow();
  // The count predates the neighbour search, so whatever that places shows only in the next pass.
  // It is also 0 when both indicators are unset, and then the search is skipped.
  if (unplaced == 0) return 0;
  for (int column = 1; column <= column_count_; ++column) {
    if (columns_[column] == nullptr) continue;
    const int rows = static_cast<int>(columns_[column]->codewords.size());
    for (int row = 0; row < rows; ++row) {
      const Codeword& codeword = columns_[column]->codewords[row];
      if (codeword.HasValue() && !codeword.HasValidRowNumber()) {
        AdjustRowNumbers(column, row);
      }
    }
  }
  return unplaced;
}

int DetectionResult::AdjustRowNumbersByRow() {
  AdjustRowNumbersFromBothRI();
  return AdjustRowNumbersFromLRI() + AdjustRowNumbersFromRRI();
}

void DetectionResult::AdjustRowNumbersFromBothRI() {
  DetectionResultColumn* left = columns_[0];
  DetectionResultColumn* right = columns_[column_count_ + 1];
  if (left == nullptr || right == nullptr) return;
  // The other columns need at least as many entries as the left one, since the same image row
  // indexes them all.
  const int rows = static_cast<int>(left->codewords.size());
  for (int row = 0; row < rows; ++row) {
    const Codeword& l = left->codewords[row];
    const Codeword& r = right->codewords[row];
    if (!l.HasValue() || !r.HasValue() || l.row_number != r.row_number) {
      continue;
    }
    for (int column = 1; column <= column_count_; ++column) {
      if (columns_[column] == nullptr) continue;
      Codeword& codeword = columns_[column]->codewords[row];
      if (!codeword.HasValue()) continue;
      // Agreement of both indicators overrides any number set earlier. A codeword that the row
      // check then rejects is emptied, so later passes no longer try to place it.
      codeword.row_number = l.row_number;
      if (!codeword.HasValidRowNumber()) codeword.value = -1;
    }
  }
}

int DetectionResult::AdjustRowNumbersFromLRI() {
  return AdjustRowNumbersFromIndicator(0, 1, 1, column_count_);
}

int DetectionResult::AdjustRowNumbersFromRRI() {
  return AdjustRowNumbersFromIndicator(column_count_ + 1, column_count_ + 1,
                                       -1, 1);
}

// Walks the columns first, first + step, ... last in each image row that
// has an indicator codeword, placing the codewords on the indicator's row
// until two of them disagree with it.
int DetectionResult::AdjustRowNumbersFromIndicator(int indicator, int first,
                                                   int step, int last) {
  const DetectionResultColumn* indicator_column = columns_[indicator];
  if (indicator_column == nullptr) return 0;
  int unadjusted = 0;
  const int rows = static_cast<int>(indicator_column->codewords.size());
  for (int row = 0; row < rows; ++row) {
    const Codeword& indicator_codeword = indicator_column->codewords[row];
    if (!indicator_codeword.HasValue()) continue;
    const int indicator_row = indicator_codeword.row_number;
    int invalid = 0;
    // A codeword placed on the way resets the count, so only two misfits with no placement between
    // them end the walk early. Cells beyond that point are neither placed nor counted.
    for (int column = first; invalid < 2; column += step) {
      if (columns_[column] != nullptr) {
        Codeword& codeword = columns_[column]->codewords[row];
        if (codeword.HasValue()) {
          invalid = AdjustRowNumberIfValid(indicator_row, invalid, &codeword);
          if (!codeword.HasValidRowNumber()) ++unadjusted;
        }
      }
      if (column == last) break;
    }
  }
  return unadjusted;
}

int DetectionResult::AdjustRowNumberIfValid(int indicator_row,
                                            int invalid_count,
                                            Codeword* codeword) {
  CHECK(codeword != nullptr);
  if (!codeword->HasValue() || codeword->HasValidRowNumber()) {
    return invalid_count;
  }
  // With bucket 3, row 4 fits because 4 % 3 * 3 is 3, while row 3 needs bucket 0 and adds a
  // disagreement.
  if (codeword->IsValidRowNumber(indicator_row)) {
    codeword->row_number = indicator_row;
    return 0;
  }
  return invalid_count + 1;
}

void DetectionResult::AdjustRowNumbers(int column, int row) {
  Codeword& codeword = columns_[column]->codewords[row];
  const int previous = column - 1;
  const int next = columns_[column + 1] != nullptr ? column + 1 : column - 1;
  // Adjacent cells come before those two image rows away, and the first match wins. Symbol rows
  // sharing a bucket are at least three apart, so a placed codeword this close with the same
  // bucket is taken to lie on the same row.
  const int neighbours[14][2] = {
      {column, row - 1},   {column, row + 1},   {previous, row},
      {next, row},         {previous, row - 1}, {next, row - 1},
      {previous, row + 1}, {next, row + 1},     {column, row - 2},
      {column, row + 2},   {previous, row - 2}, {next, row - 2},
      {previous, row + 2}, {next, row + 2}};
  for (const auto& [c, r] : neighbours) {
    const DetectionResultColumn* other = columns_[c];
    if (other == nullptr || r < 0 ||
        r >= static_cast<int>(other->codewords.size())) {
      continue;
    }
    const Codeword& neighbour = other->codewords[r];
    if (neighbour.HasValue() && neighbour.HasValidRowNumber() &&
        neighbour.bucket == codeword.bucket) {
      codeword.row_number = neighbour.row_number;
      return;
    }
  }
}

}  // namespace pelindor::pdf417
