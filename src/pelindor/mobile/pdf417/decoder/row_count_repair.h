// The row indicators carry a symbol's row count in two parts: the upper
// (a multiple of three, in one indicator codeword) and the remainder (in
// another). Some encoders write a wrong remainder while every indicator
// codeword still numbers its own row correctly; the rows numbered then tell
// the count.
#ifndef PELINDOR_MOBILE_PDF417_DECODER_ROW_COUNT_REPAIR_H_
#define PELINDOR_MOBILE_PDF417_DECODER_ROW_COUNT_REPAIR_H_

#include "pelindor/mobile/pdf417/decoder/detection_result_column.h"

namespace pelindor::pdf417 {

// One more than the highest row number that indicator codewords agreeing
// with `metadata` carry on at least two image rows, when that exceeds
// `metadata.row_count` within the two rows above the upper part the count's
// upper part allows; otherwise `metadata.row_count`. Clears the indicator
// codewords of `left` and `right` (either may be null) that contradict
// `metadata` apart from its row count.
int RowsNumbered(const BarcodeMetadata& metadata, RowIndicatorColumn* left,
                 RowIndicatorColumn* right);

}  // namespace pelindor::pdf417

#endif  // PELINDOR_MOBILE_PDF417_DECODER_ROW_COUNT_REPAIR_H_
