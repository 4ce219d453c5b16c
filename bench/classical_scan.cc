// Runs the classical whole-image driver over image files and prints one JSON
// object a line: {"file", "text", "format"} per barcode, then {"file",
// "done", "ms"} per image (scan time without image decoding), the protocol
// of the corpus scorer. Text in legacy encodings is converted through iconv,
// as the scanning interface converts it through the platform's encodings.
//
//   classical_scan IMAGE...

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "iconv_encodings_converter.h"
#include "pelindor/mobile/barcode.h"
#include "pelindor/mobile/pelindor.h"
#include "pelindor/mobile/recognition_options.h"
#include "platform/image_file.h"

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
size_t Utf8SequenceLength(std::string_view s) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  size_t length;
  uint32_t code;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < minimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// A JSON string literal; bytes that are not UTF-8 are written as the
// characters of the same value.
std::string JsonString(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const size_t length = Utf8SequenceLength(s);
    const unsigned char c = static_cast<unsigned char>(s[0]);
    if (length == 0 || c < 0x20 || c == '"' || c == '\\' || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", c);
      out += escape;
      s.remove_prefix(1);
    } else {
      out.append(s.substr(0, length));
      s.remove_prefix(length);
    }
  }
  out += '"';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  IconvEncodingsConverter converter;
  pelindor::RecognitionOptions options;
  options.encodings_converter = &converter;
  for (int i = 1; i < argc; ++i) {
    const std::string file = argv[i];
    const std::string file_json = JsonString(file);
    auto image = platform::ReadGrayImage(file);
    if (!image.ok()) {
      std::printf("{\"file\": %s, \"error\": %s, \"done\": true, \"ms\": 0}\n", file_json.c_str(),
                  JsonString(image.status().ToString()).c_str());
      std::fflush(stdout);
      continue;
    }
    std::vector<pelindor::Barcode> barcodes;
    const auto start = std::chrono::steady_clock::now();
    pelindor::Pelindor::Recognize(image->width, image->height, image->pixels.data(), options,
                                  &barcodes);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    for (const pelindor::Barcode& barcode : barcodes) {
      std::printf("{\"file\": %s, \"text\": %s, \"format\": %d}\n", file_json.c_str(),
                  JsonString(barcode.raw_value).c_str(), barcode.format);
    }
    std::printf("{\"file\": %s, \"done\": true, \"ms\": %.3f}\n", file_json.c_str(), ms);
    std::fflush(stdout);
  }
  return 0;
}
