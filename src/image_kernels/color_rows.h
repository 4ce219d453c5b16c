// Pixel loops of the colour-conversion pipelines, built once per
// instruction set; every build computes the same bytes and only the
// instructions the compiler selects differ.
#ifndef IMAGE_KERNELS_COLOR_ROWS_H_
#define IMAGE_KERNELS_COLOR_ROWS_H_

#include <cstdint>

#include "image_kernels/pipeline_frame.h"

namespace image_kernels {

// Rows of 8 form one task of the RGB-to-gray pipeline's worker pool.
inline constexpr int kGrayStripRows = 8;

// Read-only record shared by the strip tasks of one RGB-to-gray call; it
// lives in the calling frame for the duration of the call.
struct GrayStripRecord {
  uint8_t* output;
  const uint8_t* input;
  int width;
  int height;
  int64_t output_row_stride;
  int channels;
  int64_t input_row_stride;
};

struct ColorRows {
  // out[x] = luma of the pixel at in + x * channels, for x < width.
  void (*rgb_to_gray)(const uint8_t* in, int channels, uint8_t* out,
                      int width);
  // Moves `count` pixels of `channels` bytes:
  // out[i * out_step + c * out_channel] = in[i * in_step + c * in_channel].
  void (*move_pixels)(const uint8_t* in, int64_t in_step, int64_t in_channel,
                      uint8_t* out, int64_t out_step, int64_t out_channel,
                      int count, int channels);
  // One output channel of a row: out[x * out_step] = in[x * in_step], or
  // `fill` everywhere when in is null.
  void (*channel_row)(const uint8_t* in, int64_t in_step, uint8_t fill,
                      uint8_t* out, int64_t out_step, int count);
  // Chroma of every second pixel from x = 0: V to out[i * out_step], U to
  // out[i * out_step + out_channel], for i < count.
  void (*rgb_to_chroma)(const uint8_t* in, int channels, uint8_t* out,
                        int64_t out_step, int64_t out_channel, int count);
  // One output row of YUV-to-RGB: pixel x takes luma y_row[(x << halve)]
  // and the chroma sample at uv_row + cx * uv_step (V) and + uv_channel (U),
  // cx being x with halve and x / 2 without.
  void (*yuv_to_rgb)(const uint8_t* y_row, const uint8_t* uv_row,
                     int64_t uv_step, int64_t uv_channel, bool halve,
                     uint8_t* out, int channels, int width);
  // Task of halide_do_par_for: converts the rows of strip `strip`.
  int (*gray_strip)(void* user_context, int strip, uint8_t* record);
};

const ColorRows& ColorRowsFor(Variant variant);

}  // namespace image_kernels

#endif  // IMAGE_KERNELS_COLOR_ROWS_H_
