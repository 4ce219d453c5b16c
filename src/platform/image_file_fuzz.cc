/*
 * Decodes arbitrary bytes and traps if a successful result does not hold exactly width times
 * height pixels; errors are acceptable.
 */
#include <cstddef>
#include <cstdint>

#include "platform/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto image = platform::DecodeGrayImage(
      absl::string_view(reinterpret_cast<const char*>(data), size));
  if (image.ok() && image->pixels.size() !=
                        static_cast<size_t>(image->width) * image->height) {
    __builtin_trap();
  }
  return 0;
}
