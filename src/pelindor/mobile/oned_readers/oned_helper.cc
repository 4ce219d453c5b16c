#include "pelindor/mobile/oned_readers/oned_helper.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/logging.h"

namespace pelindor {

int OnedHelper::PatternMatchVariance(absl::Span<const int> counters, int offset,
                                     const int* pattern, int pattern_length,
                                     int max_individual_variance) {
  CHECK(pattern != nullptr);
  if (offset < 0 || pattern_length <= 0 ||
      static_cast<size_t>(offset) + pattern_length > counters.size()) {
    return kNoMatch;
  }
  const int* runs = counters.data() + offset;
  // 64-bit: very long rows must not overflow the fixed-point products.
  int64_t total = 0;
  int64_t pattern_total = 0;
  for (int i = 0; i < pattern_length; ++i) {
    total += runs[i];
    pattern_total += pattern[i];
  }
  if (total < pattern_total || pattern_total <= 0) return kNoMatch;
  const int64_t unit = total * 256 / pattern_total;
  const int64_t max_difference = unit * 3 / 4;
  for (int i = 0; i < pattern_length; ++i) {
    for (int j = i + 2; j < pattern_length; j += 2) {
      if (pattern[i] == pattern[j] &&
          std::llabs(static_cast<int64_t>(runs[i]) - runs[j]) * 256 >= max_difference) {
        return kNoMatch;
      }
    }
  }
  const int64_t max_deviation = max_individual_variance * unit / 256;
  int64_t total_deviation = 0;
  for (int i = 0; i < pattern_length; ++i) {
    const int64_t deviation = std::llabs(static_cast<int64_t>(runs[i]) * 256 - unit * pattern[i]);
    if (deviation > max_deviation) return kNoMatch;
    total_deviation += deviation;
  }
  return static_cast<int>(total_deviation / total);
}

void OnedHelper::ClearCandidate(Candidate* candidate) {
  CHECK(candidate != nullptr);
  candidate->format = QR_CODE;
  candidate->raw_bytes.clear();
  candidate->text.clear();
  candidate->points.clear();
  candidate->votes = -1;
  candidate->dedup_counter = 0;
}

void OnedHelper::UpdateCandidate(std::string_view text, BarcodeFormat format, int start_run,
                                 int end_run, const ImageRow& row, Candidate* candidate) {
  CHECK(candidate != nullptr);
  const int start_x = row.rle_position[start_run];
  const int end_x = HasRun(row, end_run) ? row.rle_position[end_run] : row.Length();
  candidate->text = std::string(text);
  candidate->raw_bytes = candidate->text;
  candidate->format = format;
  candidate->votes = 1;
  candidate->points.emplace_back(static_cast<float>(start_x), static_cast<float>(row.index));
  candidate->points.emplace_back(static_cast<float>(end_x), static_cast<float>(row.index));
}

}  // namespace pelindor
