/*
 * Builds quoted JSON string literals from bytes that may not be valid UTF-8. Both public functions
 * run Quote, which walks the input one sequence at a time, with Utf8SequenceLength deciding what
 * is valid; they differ only in the escape that stands for an invalid byte.
 */
#include "cli/json_text.h"

#include <cstdint>
#include <cstdio>

namespace scan_tool {
namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = byte(i);
  size_t length;
  uint32_t code;
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms, which is why
  // the later check covers lengths 3 and 4 alone.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return length;
}

void AppendEscape(std::string* out, unsigned code) {
  char buffer[8];
  std::snprintf(buffer, sizeof(buffer), "\\u%04x", code);
  *out += buffer;
}

std::string Quote(std::string_view bytes, bool restorable) {
  std::string out = "\"";
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t c = static_cast<uint8_t>(bytes[i]);
    const size_t length = Utf8SequenceLength(bytes, i);
    if (length == 0) {
      AppendEscape(&out, restorable ? 0xDC00u + c : 0xFFFDu);
      // Advancing by one byte lets a valid character right after a broken lead byte survive.
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(bytes.substr(i, length));
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      AppendEscape(&out, c);
    } else {
      out += static_cast<char>(c);
    }
    i += length;
  }
  out += '"';
  return out;
}

}  // namespace

std::string JsonString(std::string_view bytes) { return Quote(bytes, /*restorable=*/true); }

std::string JsonText(std::string_view text) { return Quote(text, /*restorable=*/false); }

}  // namespace scan_tool
