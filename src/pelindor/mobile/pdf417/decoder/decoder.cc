#include "pelindor/mobile/pdf417/decoder/decoder.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "pelindor/mobile/common/reed_solomon/gf.h"
#include "pelindor/mobile/common/reed_solomon/reed_solomon_decoder.h"
#include "pelindor/mobile/pdf417/decoder/barcode_value.h"
#include "pelindor/mobile/pdf417/decoder/codeword_scanner.h"
#include "pelindor/mobile/pdf417/decoder/decoded_bit_stream_parser.h"
#include "pelindor/mobile/pdf417/decoder/detection_result.h"
#include "pelindor/mobile/pdf417/decoder/row_count_repair.h"

namespace pelindor::pdf417 {
namespace {

constexpr int kMaxCodewordsInSymbol = 928;
constexpr int kMaxErrorCorrectionCodewords = 512;
constexpr int kMinCodewords = 4;
// Check codewords a correction beyond half of them lost must leave unused:
// with that many syndromes to spare, a codeword array beyond the decoder's
// reach is rejected rather than taken for a wrong one.
constexpr int kReservedCheckCodewords = 2;

// Corrects `codewords` with `num_ec` check codewords, `erasures` of them
// known to be lost. Up to half the check codewords lost, the decoder's own
// capacity decides. A symbol with more of its cells unread (ink spread or
// wear over whole rows) may still be within reach of the check codewords,
// but every lost cell leaves fewer of them to vouch for the result: with
// `Erasures::kUpToReserve` the correction then counts only when the
// erasures and twice the errors it found leave kReservedCheckCodewords
// unused.
bool Correct(int num_ec, const std::vector<int>& erasures, Erasures limit,
             std::vector<int>* codewords) {
  const int lost = static_cast<int>(erasures.size());
  const ReedSolomonDecoder rs(ModulusGF::PDF417Field());
  if (lost < num_ec / 2) return rs.Decode(num_ec, erasures, codewords);
  if (limit != Erasures::kUpToReserve || lost > num_ec - kReservedCheckCodewords) {
    return false;
  }
  const std::vector<int> read = *codewords;
  if (!rs.Decode(num_ec, erasures, codewords)) return false;
  std::vector<bool> erased(codewords->size(), false);
  for (const int index : erasures) erased[index] = true;
  int errors = 0;
  for (size_t i = 0; i < read.size(); ++i) {
    if (!erased[i] && (*codewords)[i] != read[i]) ++errors;
  }
  return lost + 2 * errors <= num_ec - kReservedCheckCodewords;
}

// The x where the codeword of data column `column` in image row `row`
// should start, judged from the codewords found so far; -1 when none
// helps.
int StartPosition(const DetectionResult& result, int column, int row) {
  const DetectionResultColumn* previous = result.GetColumn(column - 1);
  const DetectionResultColumn* current = result.GetColumn(column);
  if (previous->codewords[row].HasValue()) {
    return previous->codewords[row].end_x;
  }
  const Codeword* nearby = current->GetCodewordNearby(row);
  if (nearby->HasValue()) return nearby->start_x;
  nearby = previous->GetCodewordNearby(row);
  if (nearby->HasValue()) return nearby->end_x;
  return -1;
}

// Lets the accepted width range follow codewords slightly outside it.
void FollowWidth(const Codeword& codeword, int* min_width, int* max_width) {
  const int width = codeword.end_x - codeword.start_x;
  if (width < *min_width &&
      static_cast<float>(width) > static_cast<float>(*min_width) * 0.98f) {
    *min_width = width;
  }
  if (width > *max_width &&
      static_cast<float>(*max_width) * 1.02f > static_cast<float>(width)) {
    *max_width = width;
  }
}

void ReadDataColumns(const BwImage& image, int stop_x, int min_width,
                     int max_width, DetectionResult* result) {
  const int rows = image.height();
  for (int column = 1; column <= result->column_count(); ++column) {
    result->SetColumn(column, new DetectionResultColumn(rows));
    DetectionResultColumn* current = result->GetColumn(column);
    int fallback = -1;
    for (int row = 0; row < rows; ++row) {
      int x = StartPosition(*result, column, row);
      if (x < 0 || x > stop_x) {
        if (fallback == -1) continue;
        x = fallback;
      }
      Codeword codeword;
      if (!DetectCodeword(image, true, x, row, min_width, max_width,
                          &codeword)) {
        continue;
      }
      current->codewords[row] = codeword;
      FollowWidth(codeword, &min_width, &max_width);
      fallback = x;
    }
  }
}

// The x where the codeword of data column `column` in image row `row`
// should end, reading from the right: where the codeword right of it
// begins; -1 when none helps.
int EndPosition(const DetectionResult& result, int column, int row) {
  const DetectionResultColumn* next = result.GetColumn(column + 1);
  const DetectionResultColumn* current = result.GetColumn(column);
  if (next->codewords[row].HasValue()) return next->codewords[row].start_x;
  const Codeword* nearby = current->GetCodewordNearby(row);
  if (nearby->HasValue()) return nearby->end_x;
  nearby = next->GetCodewordNearby(row);
  if (nearby->HasValue()) return nearby->start_x;
  return -1;
}

// The data columns read from the right row indicator leftwards, for
// symbols whose left side is lost.
void ReadDataColumnsLeftward(const BwImage& image, int min_width,
                             int max_width, DetectionResult* result) {
  const int rows = image.height();
  for (int column = result->column_count(); column >= 1; --column) {
    result->SetColumn(column, new DetectionResultColumn(rows));
    DetectionResultColumn* current = result->GetColumn(column);
    int fallback = -1;
    for (int row = 0; row < rows; ++row) {
      int x = EndPosition(*result, column, row);
      if (x < 0) {
        if (fallback == -1) continue;
        x = fallback;
      }
      Codeword codeword;
      if (!DetectCodeword(image, false, x, row, min_width, max_width,
                          &codeword)) {
        continue;
      }
      current->codewords[row] = codeword;
      FollowWidth(codeword, &min_width, &max_width);
      fallback = x;
    }
  }
}

// The far row indicator of a symbol read from one pattern, looked for
// beside the outermost data column: the decoder looked for it at the
// view's edge, where the area searched ended, but a symbol cut off or
// with its far pattern worn may still show it. Its codewords count when
// they carry the symbol's size and the rows of the data codewords beside
// them, in more than a third of those rows; they then replace that
// indicator column of `columns`.
void FindFarIndicator(const BwImage& image, bool leftward,
                      const BarcodeMetadata& metadata, int min_width,
                      int max_width,
                      const std::vector<DetectionResultColumn*>& columns) {
  const int far = leftward ? 0 : static_cast<int>(columns.size()) - 1;
  const std::vector<Codeword>& beside =
      columns[leftward ? 1 : far - 1]->codewords;
  const int rows = static_cast<int>(beside.size());
  RowIndicatorColumn found(rows, /*is_left=*/leftward);
  int looked = 0;
  for (int row = 0; row < rows; ++row) {
    const Codeword& data = beside[row];
    if (!data.HasValue() || data.row_number < 0) continue;
    ++looked;
    Codeword c;
    if (!DetectCodeword(image, !leftward, leftward ? data.start_x : data.end_x,
                        row, min_width, max_width, &c)) {
      continue;
    }
    c.row_number = (c.value / 30) * 3 + c.bucket / 3;
    if (c.row_number == data.row_number) found.codewords[row] = c;
  }
  found.RemoveIncorrectCodewords(metadata);
  const int kept = static_cast<int>(
      std::count_if(found.codewords.begin(), found.codewords.end(),
                    [](const Codeword& c) { return c.HasValue(); }));
  if (kept * 3 > looked) columns[far]->codewords = found.codewords;
}

// The span of the codewords placed in the symbol's rows.
CodewordSpan SpanOf(const std::vector<DetectionResultColumn*>& columns,
                    int row_count) {
  CodewordSpan span;
  span.column_count = static_cast<int>(columns.size()) - 2;
  span.top_row = std::numeric_limits<int>::max();
  span.bottom_row = -1;
  span.left_x = std::numeric_limits<int>::max();
  span.right_x = -1;
  for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
    const std::vector<Codeword>& codewords = columns[column]->codewords;
    for (int row = 0; row < static_cast<int>(codewords.size()); ++row) {
      const Codeword& c = codewords[row];
      if (!c.HasValue() || c.row_number < 0 || c.row_number >= row_count) {
        continue;
      }
      span.top_row = std::min(span.top_row, row);
      span.bottom_row = std::max(span.bottom_row, row);
      if (c.start_x < span.left_x) {
        span.left_x = c.start_x;
        span.left_column = column;
      }
      if (c.end_x > span.right_x) {
        span.right_x = c.end_x;
        span.right_column = column;
      }
    }
  }
  return span;
}

// Reads the data columns between the indicator columns, places, votes,
// corrects and parses the codewords of a symbol of `metadata`'s size.
bool DecodeColumns(const BwImage& image, int stop_x, int min_width,
                   int max_width, bool leftward, const BarcodeMetadata& metadata,
                   std::unique_ptr<RowIndicatorColumn> left,
                   std::unique_ptr<RowIndicatorColumn> right,
                   EncodingsConverter* converter, Candidate* candidate,
                   CodewordSpan* span, Erasures limit) {
  DetectionResult result(metadata);
  const int column_count = metadata.column_count;
  const int row_count = metadata.row_count;
  result.SetColumn(0, left.release());
  result.SetColumn(column_count + 1, right.release());
  if (leftward) {
    ReadDataColumnsLeftward(image, min_width, max_width, &result);
  } else {
    ReadDataColumns(image, stop_x, min_width, max_width, &result);
  }

  std::vector<std::vector<BarcodeValue>> votes(
      row_count, std::vector<BarcodeValue>(column_count + 2));
  const std::vector<DetectionResultColumn*>& columns = result.GetColumns();
  for (int column = 0; column < column_count + 2; ++column) {
    const DetectionResultColumn* detection_column = columns[column];
    CHECK(detection_column != nullptr);
    for (const Codeword& codeword : detection_column->codewords) {
      if (!codeword.HasValue() || codeword.row_number < 0) continue;
      if (codeword.row_number >= row_count) return false;
      votes[codeword.row_number][column].SetValue(codeword.value);
    }
  }

  const int num_ec = 1 << (metadata.ec_level + 1);
  const int cells = row_count * column_count;
  const int data_length = cells - num_ec;
  if (data_length >= 1 && data_length <= kMaxCodewordsInSymbol) {
    votes[0][1].SetValue(data_length);
  } else if (votes[0][1].empty()) {
    return false;
  }

  std::vector<int> codewords(cells, 0);
  std::vector<int> erasures;
  for (int row = 0; row < row_count; ++row) {
    for (int column = 0; column < column_count; ++column) {
      const BarcodeValue& cell = votes[row][column + 1];
      const int index = row * column_count + column;
      if (cell.empty()) {
        erasures.push_back(index);
      } else {
        codewords[index] = cell.GetBestValue();
      }
    }
  }

  // A symbol holds at most 928 codewords; more cells cannot be corrected
  // over the 929-element field.
  if (cells > kMaxCodewordsInSymbol) return false;
  if (num_ec > kMaxErrorCorrectionCodewords) return false;
  if (!Correct(num_ec, erasures, limit, &codewords)) return false;

  const int count = static_cast<int>(codewords.size());
  if (count < kMinCodewords) return false;
  const int data_count = count - num_ec;
  if (codewords[0] == 0) {
    codewords[0] = data_count;
    if (codewords[0] <= 0) return false;
  }
  // A length reaching into the check codewords would parse them as data.
  if (codewords[0] > data_count) return false;
  if (!DecodedBitStreamParser::Decode(codewords, metadata.ec_level, converter,
                                      candidate)) {
    return false;
  }
  if (span != nullptr) {
    FindFarIndicator(image, leftward, metadata, min_width, max_width, columns);
    *span = SpanOf(columns, row_count);
  }
  return true;
}

}  // namespace

bool Decoder::Decode(const BwImage& image, int start_x, int stop_x,
                     int min_width, int max_width,
                     EncodingsConverter* converter, Candidate* candidate,
                     CodewordSpan* span, Erasures erasures) {
  if (start_x < 0 || stop_x >= image.width()) return false;
  const auto read_indicators = [&] {
    return std::pair(
        std::unique_ptr<RowIndicatorColumn>(GetRowIndicatorColumn(
            image, start_x, true, min_width, max_width)),
        std::unique_ptr<RowIndicatorColumn>(GetRowIndicatorColumn(
            image, stop_x, false, min_width, max_width)));
  };
  auto [left, right] = read_indicators();
  BarcodeMetadata metadata;
  if (!left->GetBarcodeMetadata(&metadata) &&
      !right->GetBarcodeMetadata(&metadata)) {
    return false;
  }
  if (DecodeColumns(image, stop_x, min_width, max_width, /*leftward=*/false,
                    metadata, std::move(left), std::move(right), converter,
                    candidate, span, erasures)) {
    return true;
  }
  // Some encoders write a wrong remainder of the row count into the
  // indicators while the symbol has more rows: read again with the rows the
  // indicators number, when the count's upper part allows them. Error
  // correction decides.
  auto [left_again, right_again] = read_indicators();
  const int rows_seen = RowsNumbered(metadata, left_again.get(), right_again.get());
  if (rows_seen <= metadata.row_count) return false;
  metadata.row_count = rows_seen;
  return DecodeColumns(image, stop_x, min_width, max_width, /*leftward=*/false,
                       metadata, std::move(left_again), std::move(right_again),
                       converter, candidate, span, erasures);
}

bool Decoder::DecodeFromRight(const BwImage& image, int stop_x, int min_width,
                              int max_width, EncodingsConverter* converter,
                              Candidate* candidate, CodewordSpan* span,
                              Erasures erasures) {
  if (stop_x < 0 || stop_x >= image.width()) return false;
  auto right = std::unique_ptr<RowIndicatorColumn>(
      GetRowIndicatorColumn(image, stop_x, false, min_width, max_width));
  BarcodeMetadata metadata;
  if (!right->GetBarcodeMetadata(&metadata)) return false;
  auto left = std::make_unique<RowIndicatorColumn>(image.height(), true);
  return DecodeColumns(image, stop_x, min_width, max_width, /*leftward=*/true,
                       metadata, std::move(left), std::move(right), converter,
                       candidate, span, erasures);
}

}  // namespace pelindor::pdf417
