// Decoding of image files (PNG, JPEG, WebP) into 8-bit gray pixels, the way
// the scan tool and the corpus tools read their inputs.
#ifndef PLATFORM_IMAGE_FILE_H_
#define PLATFORM_IMAGE_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace platform {

struct GrayImage {
  int width = 0;
  int height = 0;
  // width * height bytes, row after row (row stride = width).
  std::vector<uint8_t> pixels;
};

// Largest side accepted; larger images are refused before any allocation.
inline constexpr int kMaxImageSide = 32767;
// Largest pixel count accepted (about 256 megapixels).
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 28;
// Largest file read (256 MiB); the encoded bytes are held while decoding.
inline constexpr int64_t kMaxImageFileBytes = int64_t{1} << 28;

// Decodes an encoded image held in memory. The format is recognised by its
// signature. A header that declares more pixels than the limits above, or
// than the encoded bytes could hold, and a truncated image are errors. Colour is reduced to luma (ITU-R BT.601 weights); transparent
// pixels are composited over white, as a viewer would show them.
absl::StatusOr<GrayImage> DecodeGrayImage(absl::string_view bytes);

// Reads and decodes a file; errors name the file. A directory, a file that
// does not start like an image, and one larger than kMaxImageFileBytes are
// refused before the rest of it is read.
absl::StatusOr<GrayImage> ReadGrayImage(const std::string& path);

// Luma of one 8-bit RGB pixel, rounded.
inline uint8_t RgbToGray(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

}  // namespace platform

#endif  // PLATFORM_IMAGE_FILE_H_
