// Test-only: colour images in memory with their layouts spelled out
// independently of the buffers' descriptions, so tests can check that a
// buffer reads and writes the bytes the layout says.
#ifndef LUMORA_VISION_IMAGE_BUFFER_TEST_LAYOUTS_H_
#define LUMORA_VISION_IMAGE_BUFFER_TEST_LAYOUTS_H_

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lumora_vision/image/rgb_buffer.h"
#include "lumora_vision/image/yuv_buffer.h"

namespace lumora_vision::image::testing {

inline int Half(int extent) { return (extent + 1) / 2; }

inline void FillRandom(std::vector<uint8_t>& bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(rng());
}

// An interleaved image with `stride` bytes per row, guarded by a filled
// margin after the last row.
struct RgbImage {
  int width;
  int height;
  int stride;
  int channels;
  std::vector<uint8_t> bytes;

  RgbImage(int width, int height, int stride, int channels, uint32_t seed)
      : width(width),
        height(height),
        stride(stride),
        channels(channels),
        bytes(static_cast<size_t>(stride) * height + 16) {
    FillRandom(bytes, seed);
  }
  uint8_t& at(int x, int y, int c) {
    return bytes[static_cast<size_t>(y) * stride + x * channels + c];
  }
  RgbBuffer View() {
    return RgbBuffer(bytes.data(), width, height, stride, channels == 4);
  }
};

// The ways a YUV image may lie in memory.
enum class YuvArrangement {
  kYv12Block,     // one block: luma, V plane, U plane
  kNv21Block,     // one block: luma, interleaved V, U pairs
  kUFirstPlanes,  // separate padded planes, the U plane before the V plane
  kUFirstPairs,   // separate padded luma and interleaved U, V pairs
};

inline std::string ArrangementName(YuvArrangement arrangement) {
  switch (arrangement) {
    case YuvArrangement::kYv12Block:
      return "Yv12Block";
    case YuvArrangement::kNv21Block:
      return "Nv21Block";
    case YuvArrangement::kUFirstPlanes:
      return "UFirstPlanes";
    case YuvArrangement::kUFirstPairs:
      return "UFirstPairs";
  }
  return "?";
}

// A YUV image in one byte block, located by offsets into it.
struct YuvImage {
  int width;
  int height;
  std::vector<uint8_t> bytes;
  size_t y_offset = 0;
  int y_stride;
  size_t v_offset;
  size_t u_offset;
  int uv_row_stride;
  int uv_pixel_stride;

  YuvImage(YuvArrangement arrangement, int width, int height, uint32_t seed)
      : width(width), height(height) {
    const int cw = Half(width);
    const int ch = Half(height);
    switch (arrangement) {
      case YuvArrangement::kYv12Block:
        y_stride = width;
        v_offset = static_cast<size_t>(width) * height;
        u_offset = v_offset + static_cast<size_t>(cw) * ch;
        uv_row_stride = cw;
        uv_pixel_stride = 1;
        bytes.resize(u_offset + static_cast<size_t>(cw) * ch);
        break;
      case YuvArrangement::kNv21Block:
        y_stride = width;
        v_offset = static_cast<size_t>(width) * height;
        u_offset = v_offset + 1;
        uv_row_stride = 2 * cw;
        uv_pixel_stride = 2;
        bytes.resize(v_offset + static_cast<size_t>(2 * cw) * ch);
        break;
      case YuvArrangement::kUFirstPlanes:
        y_stride = width + 3;
        uv_row_stride = cw + 5;
        uv_pixel_stride = 1;
        u_offset = static_cast<size_t>(y_stride) * height + 7;
        v_offset = u_offset + static_cast<size_t>(uv_row_stride) * ch + 9;
        bytes.resize(v_offset + static_cast<size_t>(uv_row_stride) * ch);
        break;
      case YuvArrangement::kUFirstPairs:
        y_stride = width + 6;
        uv_row_stride = 2 * cw + 4;
        uv_pixel_stride = 2;
        u_offset = static_cast<size_t>(y_stride) * height + 2;
        v_offset = u_offset + 1;
        bytes.resize(u_offset + static_cast<size_t>(uv_row_stride) * ch);
        break;
    }
    FillRandom(bytes, seed);
    format_ = arrangement == YuvArrangement::kYv12Block
                  ? YuvBuffer::Format::YV12
                  : YuvBuffer::Format::NV21;
    single_block_ = arrangement == YuvArrangement::kYv12Block ||
                    arrangement == YuvArrangement::kNv21Block;
  }

  uint8_t& Y(int x, int y) {
    return bytes[y_offset + static_cast<size_t>(y) * y_stride + x];
  }
  uint8_t& V(int x, int y) {
    return bytes[v_offset + static_cast<size_t>(y) * uv_row_stride +
                 x * uv_pixel_stride];
  }
  uint8_t& U(int x, int y) {
    return bytes[u_offset + static_cast<size_t>(y) * uv_row_stride +
                 x * uv_pixel_stride];
  }

  // The single-block arrangements go through the format constructor, the
  // others through the separate-plane one.
  YuvBuffer View() {
    uint8_t* base = bytes.data();
    if (single_block_) return YuvBuffer(base, width, height, format_);
    return YuvBuffer(base + y_offset, base + u_offset, base + v_offset, width,
                     height, y_stride, uv_row_stride, uv_pixel_stride);
  }

 private:
  YuvBuffer::Format format_;
  bool single_block_;
};

inline const std::vector<YuvArrangement>& AllArrangements() {
  static const auto* all = new std::vector<YuvArrangement>{
      YuvArrangement::kYv12Block, YuvArrangement::kNv21Block,
      YuvArrangement::kUFirstPlanes, YuvArrangement::kUFirstPairs};
  return *all;
}

}  // namespace lumora_vision::image::testing

#endif  // LUMORA_VISION_IMAGE_BUFFER_TEST_LAYOUTS_H_
