/*
 * Finds codewords in a column despite gaps, and turns the row indicator codewords into the
 * symbol's dimensions. Each indicator codeword's row number decides which field it carries, so row
 * numbers must be set before any of the indicator methods run. The fields are put to a vote over
 * the whole column, and codewords that contradict the winners are then cleared. A further pass
 * from top to bottom drops those whose row numbers break the sequence. Clearing sets only the
 * value to -1; the row number stays.
 */
#include "pelindor/mobile/pdf417/decoder/detection_result_column.h"

#include "base/logging.h"
#include "pelindor/mobile/pdf417/decoder/barcode_value.h"

namespace pelindor::pdf417 {
namespace {

constexpr int kMaxNearbyDistance = 4;

// Which of the three indicator fields a codeword carries: 0 the upper row
// count, 1 the level and lower row count, 2 the column count. The right
// column carries them one row later than the left one.
int IndicatorField(const Codeword& codeword, bool is_left) {
  // The second `+ 3) % 3` keeps an unknown row number of -1 in range: in the left column -1 % 3 is
  // -1, which becomes 2.
  return ((codeword.row_number + (is_left ? 0 : 2)) % 3 + 3) % 3;
}

}  // namespace

// `row` must be a valid index. The result is never null and points into `codewords`, so a miss
// shows only in HasValue().
const Codeword* DetectionResultColumn::GetCodewordNearby(int row) const {
  const int rows = static_cast<int>(codewords.size());
  if (codewords[row].HasValue()) return &codewords[row];
  for (int d = 1; d <= kMaxNearbyDistance; ++d) {
    if (row - d >= 0 && codewords[row - d].HasValue()) {
      return &codewords[row - d];
    }
    if (row + d < rows && codewords[row + d].HasValue()) {
      return &codewords[row + d];
    }
  }
  return &codewords[row];
}

bool RowIndicatorColumn::GetBarcodeMetadata(BarcodeMetadata* metadata) {
  CHECK(metadata != nullptr);
  BarcodeValue column_count;
  BarcodeValue row_count_upper;
  BarcodeValue row_count_lower;
  BarcodeValue ec_level;
  for (const Codeword& codeword : codewords) {
    if (!codeword.HasValue()) continue;
    // Drops the multiple of 30 that encodes the row group, leaving the field.
    const int v = codeword.value % 30;
    switch (IndicatorField(codeword, is_left)) {
      case 0:
        // With 11 rows the field is (11 - 1) / 3 = 3, giving 10 here; the lower part (11 - 1) % 3
        // = 1 completes the sum.
        row_count_upper.SetValue(v * 3 + 1);
        break;
      case 1:
        ec_level.SetValue(v / 3);
        row_count_lower.SetValue(v % 3);
        break;
      default:
        column_count.SetValue(v + 1);
        break;
    }
  }
  if (column_count.empty() || row_count_upper.empty() ||
      row_count_lower.empty() || ec_level.empty()) {
    return false;
  }
  const int columns = column_count.GetBestValue();
  const int upper = row_count_upper.GetBestValue();
  const int lower = row_count_lower.GetBestValue();
  // Both failure returns come before the first write, so `metadata` and the codewords stay
  // untouched.
  if (columns < 1 || upper + lower < 3 || upper + lower > 90) return false;
  metadata->column_count = columns;
  metadata->ec_level = ec_level.GetBestValue();
  metadata->row_count_upper = upper;
  metadata->row_count_lower = lower;
  metadata->row_count = upper + lower;
  RemoveIncorrectCodewords(*metadata);
  return true;
}

void RowIndicatorColumn::RemoveIncorrectCodewords(
    const BarcodeMetadata& metadata) {
  for (Codeword& codeword : codewords) {
    if (!codeword.HasValue()) continue;
    const int v = codeword.value % 30;
    bool wrong = codeword.row_number > metadata.row_count;
    switch (IndicatorField(codeword, is_left)) {
      case 0:
        wrong = wrong || v * 3 + 1 != metadata.row_count_upper;
        break;
      case 1:
        wrong = wrong || v / 3 != metadata.ec_level ||
                v % 3 != metadata.row_count_lower;
        break;
      default:
        wrong = wrong || v + 1 != metadata.column_count;
        break;
    }
    if (wrong) codeword.value = -1;
  }
}

void RowIndicatorColumn::AdjustCompleteIndicatorColumnRowNumbers(
    const BarcodeMetadata& metadata) {
  RemoveIncorrectCodewords(metadata);
  // Starting at -1 makes symbol row 0 an ordinary step of one.
  int barcode_row = -1;
  int max_row_height = 1;
  int current_row_height = 0;
  const int rows = static_cast<int>(codewords.size());
  for (int i = 0; i < rows; ++i) {
    Codeword& codeword = codewords[i];
    if (!codeword.HasValue()) continue;
    const int row_difference = codeword.row_number - barcode_row;
    if (row_difference == 1) {
      if (current_row_height > max_row_height) {
        max_row_height = current_row_height;
      }
      current_row_height = 1;
      barcode_row = codeword.row_number;
    } else if (row_difference == 0) {
      ++current_row_height;
    } else if (row_difference < 0 ||
               codeword.row_number >= metadata.row_count ||
               row_difference > i) {
      codeword.value = -1;
    } else {
      // A jump of several rows is believed only when the rows it skips
      // left room for them above this codeword.
      const int checked =
          row_difference * (max_row_height > 2 ? max_row_height - 2 : 1);
      // Also keeps `i - k` from going below zero in the loop. With a tallest row of 5, a jump of 2
      // checks 2 * 3 = 6 image rows: a codeword at image row 6 is cleared, one at 9 stays if rows
      // 3 to 8 are empty.
      bool close_previous = checked >= i;
      for (int k = 1; k <= checked && !close_previous; ++k) {
        close_previous = codewords[i - k].HasValue();
      }
      if (close_previous) {
        codeword.value = -1;
      } else {
        barcode_row = codeword.row_number;
        current_row_height = 1;
      }
    }
  }
}

}  // namespace pelindor::pdf417
