// Votes for the value of one symbol cell (or one metadata field).
#ifndef PELINDOR_MOBILE_PDF417_DECODER_BARCODE_VALUE_H_
#define PELINDOR_MOBILE_PDF417_DECODER_BARCODE_VALUE_H_

#include <map>
#include <vector>

namespace pelindor::pdf417 {

class BarcodeValue {
 public:
  // Counts one more occurrence of `value`.
  void SetValue(int value) { ++counts_[value]; }
  bool empty() const { return counts_.empty(); }
  // The most frequent value, the smallest one on ties; -1 when empty.
  int GetBestValue() const {
    int best = -1;
    int best_count = 0;
    for (const auto& [value, count] : counts_) {
      if (count > best_count) {
        best = value;
        best_count = count;
      }
    }
    return best;
  }
  // Every value with the highest count, ascending.
  std::vector<int> GetValue() const {
    std::vector<int> result;
    int best_count = 0;
    for (const auto& [value, count] : counts_) {
      if (count > best_count) {
        best_count = count;
        result.clear();
      }
      if (count == best_count) result.push_back(value);
    }
    return result;
  }
  // The number of votes for `value`.
  int GetConfidence(int value) { return counts_[value]; }

 private:
  std::map<int, int> counts_;
};

}  // namespace pelindor::pdf417

#endif  // PELINDOR_MOBILE_PDF417_DECODER_BARCODE_VALUE_H_
