/*
 * Copies images into tightly packed 8-bit debug images and moves them to the context's tracer, so
 * that nothing logged refers to the source pixels afterwards.
 */
#include "pelindor/mobile/debug_helper.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace pelindor::internal {

void RealDebugHelper::LogLuminanceImage(const Context& context, std::string&& name,
                                        const Luminance& image) {
  DebugImage debug;
  debug.name = std::move(name);
  debug.width = image.width;
  debug.height = image.height;
  // Without usable pixels the name and size are still logged, with an empty pixel buffer.
  if (image.data != nullptr && image.width > 0 && image.height > 0) {
    debug.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
      // Rows are copied one at a time because the source stride may differ from the width: with
      // width 100 and stride 128, row 2 is read from offset 256 and written at 200.
      std::memcpy(debug.pixels.data() + static_cast<size_t>(y) * image.width,
                  image.data + static_cast<ptrdiff_t>(y) * image.row_stride, image.width);
    }
  }
  context.tracer->LogDebugImage(std::move(debug));
}

void RealDebugHelper::LogBwImage(const Context& context, std::string&& name,
                                 const BwImage& image) {
  // The packed pixels belong to the normal view.
  const int width = image.rotated() ? image.height() : image.width();
  const int height = image.rotated() ? image.width() : image.height();
  DebugImage debug;
  debug.name = std::move(name);
  debug.width = width;
  debug.height = height;
  debug.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      debug.pixels[static_cast<size_t>(y) * width + x] = image.Get(x, y) ? 0 : 255;
    }
  }
  context.tracer->LogDebugImage(std::move(debug));
}

}  // namespace pelindor::internal
