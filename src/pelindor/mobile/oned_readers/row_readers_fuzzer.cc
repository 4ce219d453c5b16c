// Arbitrary run widths straight into every row reader, forwards and
// mirrored: unlike whole images, rows made of runs reach the readers'
// pattern matching, quiet-zone and end-of-row checks on nearly every input.
// A reported result lies on the row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pelindor/mobile/oned_readers/codabar_reader.h"
#include "pelindor/mobile/oned_readers/code128_reader.h"
#include "pelindor/mobile/oned_readers/code39_reader.h"
#include "pelindor/mobile/oned_readers/code93_reader.h"
#include "pelindor/mobile/oned_readers/itf_reader.h"
#include "pelindor/mobile/oned_readers/upc_ean_reader.h"

namespace {

void CheckResult(const pelindor::ImageRow& row, const pelindor::Candidate& candidate) {
  if (candidate.text.empty()) return;
  if (candidate.points.size() != 2) std::abort();
  const float start = candidate.points[0].x;
  const float end = candidate.points[1].x;
  if (!(0 <= start && start <= end && end <= row.Length())) std::abort();
}

void ReadRow(const pelindor::ImageRow& row, const pelindor::RecognitionOptions& options) {
  pelindor::Candidate candidate;
  pelindor::Code128Reader::DecodeRow(row, options, &candidate);
  CheckResult(row, candidate);
  pelindor::Code39Reader::DecodeRow(row, options, &candidate);
  CheckResult(row, candidate);
  pelindor::Code93Reader::DecodeRow(row, options, &candidate);
  CheckResult(row, candidate);
  pelindor::CodabarReader::DecodeRow(row, options, &candidate);
  CheckResult(row, candidate);
  pelindor::ItfReader::DecodeRow(row, options, &candidate);
  CheckResult(row, candidate);
  pelindor::UpcEanReader::DecodeRow(row, &candidate,
                                    options.oned_recognition_options.upc_ean_narrow_quiet_zones,
                                    options.oned_recognition_options.upc_ean_label_edges);
  CheckResult(row, candidate);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  pelindor::RecognitionOptions options;
  options.oned_recognition_options.code128_min_code_length = data[0] % 3;
  options.oned_recognition_options.codabar_min_code_length = data[0] % 7;
  options.oned_recognition_options.itf_min_code_length = data[0] % 5;
  options.oned_recognition_options.code39_use_check_digit = data[0] & 0x80;
  options.oned_recognition_options.code128_narrow_quiet_zones = data[0] & 0x40;
  options.oned_recognition_options.upc_ean_narrow_quiet_zones = data[0] & 0x20;
  options.oned_recognition_options.code39_narrow_quiet_zones = data[0] & 0x10;
  options.oned_recognition_options.codabar_narrow_quiet_zones = data[0] & 0x08;
  options.oned_recognition_options.upc_ean_label_edges = data[0] & 0x04;
  options.oned_recognition_options.itf_label_edges = data[0] & 0x02;
  options.oned_recognition_options.code93_label_edges = data[0] & 0x01;
  data += 1;
  size -= 1;

  // The first run is white and may be empty (a row starting black); every
  // later run is at least one pixel wide, as a built row's runs are.
  std::vector<int> widths;
  std::vector<int> positions;
  int position = 0;
  for (size_t i = 0; i < size && i < 4096; ++i) {
    const int width = i == 0 ? data[i] : 1 + data[i] % 63;
    widths.push_back(width);
    positions.push_back(position);
    position += width;
  }
  pelindor::ImageRow row;
  row.index = 0;
  row.Assign(widths, positions);
  ReadRow(row, options);
  pelindor::ImageRow mirrored;
  row.Reverse(&mirrored);
  ReadRow(mirrored, options);
  return 0;
}
