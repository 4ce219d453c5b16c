/*
 * Wraps the caller's pixels without copying, so they must outlive the view.
 */
#include "pelindor/mobile/luminance.h"

#include "base/logging.h"

namespace pelindor {

Luminance::Luminance(const uint8_t* data, int width, int height)
    : data(data), width(width), height(height), row_stride(width) {
  CHECK(data != nullptr);
}

}  // namespace pelindor
