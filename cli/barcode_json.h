// One barcode as a line of JSON for the scan tool's --json output:
// {"file", "format", "value_type", "text", "raw_hex", "display", "corners"}.
// "text" is the decoded text, always valid UTF-8 (null when the barcode has
// none); "raw_hex" carries the raw bytes, whatever they are.
#ifndef CLI_BARCODE_JSON_H_
#define CLI_BARCODE_JSON_H_

#include <optional>
#include <span>
#include <string>

#include "api/vrq_barcode.h"

namespace scan_tool {

struct FormatName {
  const char* name;
  VRQBarcodeFormat format;
};

// Every format the tool names, in the order it lists them.
std::span<const FormatName> FormatNames();

// The names the tool prints for formats and value types.
std::string FormatText(VRQBarcodeFormat format);
std::string ValueTypeText(VRQBarcodeValueType type);

// What a person reads: the raw bytes when they are UTF-8 text; otherwise the
// display value, which holds the text after the reader's conversion from the
// symbol's own encoding; nothing when there is none. Binary data has no text
// but its bytes: a text result whose display is missing (empty, or cut at a
// leading zero byte) or holds control characters that text does not use
// shows its raw bytes as UTF-8, each part that is not UTF-8 as U+FFFD.
std::optional<std::string> DecodedText(const VRQBarcode& barcode);

// The raw bytes as lower-case hexadecimal, two digits a byte.
std::string RawHex(const VRQBarcode& barcode);

std::string BarcodeJson(const std::string& file, const VRQBarcode& barcode);

}  // namespace scan_tool

#endif  // CLI_BARCODE_JSON_H_
