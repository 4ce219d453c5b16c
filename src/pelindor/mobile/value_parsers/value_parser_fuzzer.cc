// Classifies arbitrary bytes as the text of every symbology the dispatcher
// distinguishes, then converts the result into its message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pelindor/deep_learning/mobile/convert_to_proto.h"
#include "pelindor/mobile/barcode.h"
#include "pelindor/mobile/value_parsers/value_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the format; the rest is the decoded text.
  constexpr int32_t kFormats[] = {0x1,   0x2,   0x4,   0x8,   0x10,
                                  0x20,  0x40,  0x80,  0x100, 0x200,
                                  0x400, 0x800, 0x1000, 0x8000};
  if (size == 0) return 0;
  pelindor::Barcode barcode;
  barcode.format = kFormats[data[0] % (sizeof(kFormats) / sizeof(kFormats[0]))];
  barcode.raw_value.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  barcode.raw_bytes = barcode.raw_value;
  pelindor::ValueParser::Parse(&barcode);
  if (barcode.value_format < 1 || barcode.value_format > 13) __builtin_trap();
  barcode.corner_point = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  pelindor::ToProto(barcode).SerializeAsString();
  return 0;
}
