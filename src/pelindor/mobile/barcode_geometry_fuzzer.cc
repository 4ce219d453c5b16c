// Corner points come from a learned detector and a crop transform that any
// image can drive to NaN, infinities or huge values: mapping, ordering,
// de-duplicating and converting the records must stay defined for any
// floats, and every record that survives the mapping has finite corners.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pelindor/deep_learning/mobile/convert_to_proto.h"
#include "pelindor/mobile/barcode.h"
#include "pelindor/mobile/common/perspective_transform.h"

namespace {

float TakeFloat(const uint8_t** data, size_t* size) {
  float value = 0;
  std::memcpy(&value, *data, sizeof(value));
  *data += sizeof(value);
  *size -= sizeof(value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kTransformBytes = 9 * sizeof(float);
  constexpr size_t kRecordBytes = 1 + 8 * sizeof(float);
  if (size < kTransformBytes) return 0;
  float m[9];
  for (float& value : m) value = TakeFloat(&data, &size);
  pelindor::PerspectiveTransform transform;
  transform.Initialize(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);

  std::vector<pelindor::Barcode> barcodes;
  while (size >= kRecordBytes && barcodes.size() < 16) {
    pelindor::Barcode barcode;
    // Few distinct texts, so that records meet as duplicates.
    barcode.raw_value = std::string(1, static_cast<char>('a' + data[0] % 3));
    barcode.format = 1 << (data[0] % 16);
    ++data;
    --size;
    for (int i = 0; i < 4; ++i) {
      const float x = TakeFloat(&data, &size);
      const float y = TakeFloat(&data, &size);
      barcode.corner_point.emplace_back(x, y);
    }
    // Records kept as they came and records mapped through the transform.
    barcodes.push_back(barcode);
    if (pelindor::TransformBarcode(transform, &barcode)) {
      for (const pelindor::Point& corner : barcode.corner_point) {
        if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) std::abort();
      }
      barcodes.push_back(barcode);
    }
  }
  const size_t before = barcodes.size();
  pelindor::RemoveDuplicateBarcodes(&barcodes);
  if (barcodes.size() > before || (before > 0 && barcodes.empty())) std::abort();
  for (const pelindor::Barcode& barcode : barcodes) {
    (void)pelindor::ToProto(barcode).SerializeAsString();
  }
  return 0;
}
