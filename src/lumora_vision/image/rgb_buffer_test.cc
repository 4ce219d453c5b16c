/*
 * Exercises RgbBuffer against expected pixels worked out apart from it: fixed-point colour
 * functions for conversions, coordinate mappings for turns and flips, whole-number steps for
 * resizes. These tests build a source image, run one operation on a view of it and compare the
 * output with the source pixel by pixel. Refusal tests fill the destination with one byte value
 * and check that it is unchanged afterwards. The closing tests cover ownership and an end-to-end
 * barcode read, in which a converted colour page has to give the same codes as its gray original.
 */
#include "lumora_vision/image/rgb_buffer.h"

#include <zint.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "image_kernels/fixed_point_color.h"
#include "lumora_vision/image/buffer_test_layouts.h"
#include "lumora_vision/image/gray_buffer.h"
#include "lumora_vision/image/yuv_buffer.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/pelindor.h"
#include "pelindor/testing/zint_render.h"

namespace lumora_vision::image {
namespace {

using ::image_kernels::FixedPointLuma;
using ::image_kernels::FixedPointU;
using ::image_kernels::FixedPointV;
using testing::RgbImage;
using testing::YuvArrangement;
using testing::YuvImage;

TEST(RgbBufferTest, DescribesViewsAndOwnedPixels) {
  std::vector<uint8_t> pixels(1000 * 200);
  struct Case {
    const char* name;
    RgbBuffer buffer;
    int width, height, stride, channels;
  };
  // Dense strides are 7 x 3 = 21 and 7 x 4 = 28. The wide rows hold 900 pixel bytes in 1000 and 12
  // in 13, the latter showing that a stride need not be a multiple of the channel count.
  Case cases[] = {
      {"dense", RgbBuffer(pixels.data(), 7, 5, false), 7, 5, 21, 3},
      {"dense alpha", RgbBuffer(pixels.data(), 7, 5, true), 7, 5, 28, 4},
      {"wide rows", RgbBuffer(pixels.data(), 300, 2, 1000, false), 300, 2, 1000,
       3},
      {"wide rows alpha", RgbBuffer(pixels.data(), 3, 2, 13, true), 3, 2, 13,
       4},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const halide_buffer_t* raw = c.buffer.raw_buffer();
    EXPECT_EQ(c.buffer.data(), pixels.data());
    EXPECT_EQ(raw->dimensions, 3);
    EXPECT_EQ(raw->type, halide_type_t(halide_type_uint, 8, 1));
    EXPECT_EQ(raw->device, 0u);
    EXPECT_EQ(raw->flags, 0u);
    // Extent and stride for x, y and channel, in that order. The x stride is the channel count
    // because pixels are interleaved.
    const int expected[3][2] = {
        {c.width, c.channels}, {c.height, c.stride}, {c.channels, 1}};
    for (int d = 0; d < 3; ++d) {
      EXPECT_EQ(raw->dim[d].min, 0) << d;
      EXPECT_EQ(raw->dim[d].extent, expected[d][0]) << d;
      EXPECT_EQ(raw->dim[d].stride, expected[d][1]) << d;
    }
  }

  RgbBuffer owned(5, 3, true);
  EXPECT_EQ(owned.stride(), 20);
  EXPECT_EQ(owned.channels(), 4);
  owned.data()[5 * 3 * 4 - 1] = 1;  // the whole block is usable
  RgbBuffer reused(6, 2, false);
  // The buffer now describes caller memory, while its own 6 x 2 x 3 = 36 bytes stay allocated
  // until it is destroyed.
  reused.Initialize(pixels.data(), 4, 4, true);
  EXPECT_EQ(reused.data(), pixels.data());
  EXPECT_EQ(reused.stride(), 16);
}

TEST(RgbBufferTest, SizesBeyondAnIntAreRefused) {
  // The byte count is formed in 64 bits: sizes that are negative or
  // overflow are refused as an impossible allocation instead of wrapping
  // to a small block that the description would overrun.
  EXPECT_THROW(RgbBuffer(-1, 5, false), std::bad_array_new_length);
  // INT_MAX squared still fits in 64 bits, just under 2^62; the factor of 4 for the channels is
  // what overflows and turns the byte count into -1.
  EXPECT_THROW(RgbBuffer(INT_MAX, INT_MAX, true), std::bad_array_new_length);

  // A dense row longer than an int saturates its stride, and the kernels
  // refuse the image without touching it.
  std::vector<uint8_t> pixels(64, 0x21);
  // 2^30 pixels of 4 bytes make a row of 2^32 bytes, which would wrap to stride 0 in 32 bits. Only
  // 64 bytes back this view, so a kernel that ran on it could read far outside them.
  RgbBuffer huge(pixels.data(), 0x40000000, 2, true);
  EXPECT_EQ(huge.stride(), INT_MAX);
  std::vector<uint8_t> out(4, 0x22);
  GrayBuffer gray(out.data(), 2, 2);
  EXPECT_FALSE(huge.Convert(&gray));
  EXPECT_EQ(out, std::vector<uint8_t>(4, 0x22));
}

TEST(RgbBufferTest, CropCases) {
  RgbImage image(300, 200, 1000, 3, 1);
  struct Case {
    int x0, y0, x1, y1;
    bool ok;
    int x, y, width, height;  // the window left afterwards
  };
  // Corners are inclusive: 10 to 109 is 100 columns, and equal corners leave one pixel. Refused
  // crops expect the full 300 x 200 image.
  const Case cases[] = {
      {0, 0, 299, 199, true, 0, 0, 300, 200},
      {10, 20, 109, 69, true, 10, 20, 100, 50},
      {299, 199, 299, 199, true, 299, 199, 1, 1},
      {2, 3, 300, 5, false, 0, 0, 300, 200},  // x1 equals the width
      {2, 3, 5, 200, false, 0, 0, 300, 200},
      {-1, 3, 5, 5, false, 0, 0, 300, 200},
      {1, -3, 5, 5, false, 0, 0, 300, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
    RgbBuffer buffer = image.View();
    EXPECT_EQ(buffer.Crop(c.x0, c.y0, c.x1, c.y1), c.ok);
    // The new start is the address of the window's first channel; for (10, 20) that is 20 x 1000 +
    // 10 x 3 = 20030 bytes in.
    EXPECT_EQ(buffer.data(), &image.at(c.x, c.y, 0));
    EXPECT_EQ(buffer.width(), c.width);
    EXPECT_EQ(buffer.height(), c.height);
    EXPECT_EQ(buffer.stride(), 1000);
    EXPECT_EQ(buffer.raw_buffer()->dim[0].stride, 3);
    EXPECT_EQ(buffer.raw_buffer()->dim[2].stride, 1);
  }

  // The crop is what the kernels then see, and a second crop is relative
  // to the first.
  RgbBuffer window = image.View();
  ASSERT_TRUE(window.Crop(10, 20, 109, 69));
  ASSERT_TRUE(window.Crop(1, 2, 8, 6));
  RgbBuffer copy(8, 5, false);
  // Angle 0 copies, which makes visible what a kernel reads through the window: 8 x 5 pixels
  // starting at (10 + 1, 20 + 2) = (11, 22). `copy` is dense, hence the 24 bytes per row below.
  ASSERT_TRUE(window.Rotate(0, &copy));
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 8; ++x) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(copy.data()[y * 24 + x * 3 + c], image.at(11 + x, 22 + y, c));
      }
    }
  }
}

// Source shapes for the conversions: odd sizes, rows wider than the
// pixels, three and four channels, and widths that reach the kernels'
// vector steps.
struct SourceShape {
  int width, height, row_padding, channels;
};
// Padding is in bytes: the third shape has rows of 7 x 4 + 5 = 33. The 1 x 1 image is a chroma
// block cut down to a single pixel.
const SourceShape kSources[] = {
    {1, 1, 0, 3}, {5, 3, 0, 3}, {7, 5, 5, 4}, {37, 6, 4, 3}, {70, 9, 1, 4},
};

RgbImage SourceImage(const SourceShape& shape) {
  return RgbImage(shape.width, shape.height,
                  shape.width * shape.channels + shape.row_padding,
                  shape.channels, shape.width * 31 + shape.channels);
}

TEST(RgbBufferTest, ConvertsToGray) {
  for (const SourceShape& shape : kSources) {
    SCOPED_TRACE(::testing::Message() << shape.width << "x" << shape.height
                                      << "x" << shape.channels);
    RgbImage src = SourceImage(shape);
    // A destination with wider rows, and a smaller one: the kernel needs
    // the source to cover the destination only.
    for (const int shrink : {0, 1}) {
      // std::max keeps the 1 x 1 source from shrinking to an empty destination.
      const int width = std::max(shape.width - shrink, 1);
      const int height = std::max(shape.height - shrink, 1);
      const int stride = width + 3;
      std::vector<uint8_t> out(static_cast<size_t>(stride) * height, 0x5a);
      GrayBuffer gray(out.data(), width, height, stride);
      ASSERT_TRUE(src.View().Convert(&gray));
      for (int y = 0; y < height; ++y) {
        // Runs over the full stride rather than the width, so the 3 padding bytes of each row are
        // checked as well.
        for (int x = 0; x < stride; ++x) {
          const uint8_t expected =
              x < width ? FixedPointLuma(src.at(x, y, 0), src.at(x, y, 1),
                                         src.at(x, y, 2))
                        : 0x5a;  // row padding stays
          ASSERT_EQ(out[y * stride + x], expected) << x << "," << y;
        }
      }
    }
  }
}

TEST(RgbBufferTest, ConvertsBetweenThreeAndFourChannels) {
  for (const SourceShape& shape : kSources) {
    RgbImage src = SourceImage(shape);
    for (const int channels : {3, 4}) {
      SCOPED_TRACE(::testing::Message()
                   << shape.width << "x" << shape.height << "x"
                   << shape.channels << " to " << channels);
      RgbImage dst(shape.width, shape.height, shape.width * channels + 2,
                   channels, 9);
      const std::vector<uint8_t> before = dst.bytes;
      RgbBuffer dst_buffer = dst.View();
      ASSERT_TRUE(src.View().Convert(&dst_buffer));
      for (int y = 0; y < shape.height; ++y) {
        for (int x = 0; x < shape.width; ++x) {
          for (int c = 0; c < channels; ++c) {
            // Colour is copied but alpha is not: a four-channel source converted to four channels
            // also expects 255, whatever alpha it had.
            const uint8_t expected = c == 3 ? 255 : src.at(x, y, c);
            ASSERT_EQ(dst.at(x, y, c), expected) << x << "," << y << "," << c;
          }
        }
        // The 2 bytes after the last pixel of each row must survive; a kernel that wrote whole
        // vectors past the width would change them.
        for (int b = shape.width * channels; b < dst.stride; ++b) {
          ASSERT_EQ(dst.bytes[y * dst.stride + b], before[y * dst.stride + b]);
        }
      }
    }
  }
}

TEST(RgbBufferTest, ConvertsToYuvInEveryArrangement) {
  for (const SourceShape& shape : kSources) {
    RgbImage src = SourceImage(shape);
    for (const YuvArrangement arrangement : testing::AllArrangements()) {
      SCOPED_TRACE(::testing::Message()
                   << shape.width << "x" << shape.height << "x"
                   << shape.channels << " to "
                   << testing::ArrangementName(arrangement));
      YuvImage dst(arrangement, shape.width, shape.height, 3);
      YuvBuffer yuv = dst.View();
      ASSERT_TRUE(src.View().Convert(&yuv));
      for (int y = 0; y < shape.height; ++y) {
        for (int x = 0; x < shape.width; ++x) {
          ASSERT_EQ(dst.Y(x, y),
                    FixedPointLuma(src.at(x, y, 0), src.at(x, y, 1),
                                   src.at(x, y, 2)));
        }
      }
      // Each chroma sample comes from the top-left pixel of its block;
      // with odd sizes the last block is cut short.
      for (int cy = 0; cy < testing::Half(shape.height); ++cy) {
        for (int cx = 0; cx < testing::Half(shape.width); ++cx) {
          // The block is not averaged, so its other pixels do not count. With width 5 the last
          // block starts at column 4 and has only that column, which is still inside the source.
          const int r = src.at(2 * cx, 2 * cy, 0);
          const int g = src.at(2 * cx, 2 * cy, 1);
          const int b = src.at(2 * cx, 2 * cy, 2);
          ASSERT_EQ(dst.V(cx, cy), FixedPointV(r, g, b)) << cx << "," << cy;
          ASSERT_EQ(dst.U(cx, cy), FixedPointU(r, g, b)) << cx << "," << cy;
        }
      }
    }
  }
}

// The source has to cover its destination. ConvertsToGray shows that a smaller destination is
// fine; here the first three are each too large in one direction.
TEST(RgbBufferTest, RefusedConversionsWriteNothing) {
  RgbImage src(6, 4, 18, 3, 5);
  std::vector<uint8_t> out(256, 0x33);
  const std::vector<uint8_t> untouched = out;

  GrayBuffer larger_gray(out.data(), 7, 4);
  EXPECT_FALSE(src.View().Convert(&larger_gray));
  RgbBuffer larger_rgb(out.data(), 6, 5, false);
  EXPECT_FALSE(src.View().Convert(&larger_rgb));
  YuvBuffer larger_yuv(out.data(), 8, 4, YuvBuffer::Format::NV21);
  EXPECT_FALSE(src.View().Convert(&larger_yuv));
  // An unknown single-block format leaves no chroma to write.
  YuvBuffer no_chroma(out.data(), 6, 4, static_cast<YuvBuffer::Format>(0));
  EXPECT_FALSE(src.View().Convert(&no_chroma));
  EXPECT_EQ(out, untouched);

  // Images without pixels, and missing destinations.
  GrayBuffer no_gray(nullptr, 6, 4);
  // This destination matches the source's 6 x 4, so the missing pixels alone cause the refusal.
  EXPECT_FALSE(src.View().Convert(&no_gray));
  RgbBuffer no_rgb(nullptr, 6, 4, false);
  EXPECT_FALSE(src.View().Convert(&no_rgb));
  EXPECT_FALSE(src.View().Rotate(0, &no_rgb));
  EXPECT_FALSE(no_rgb.Convert(&larger_gray));
  YuvBuffer no_yuv(nullptr, 6, 4, YuvBuffer::Format::YV12);
  EXPECT_FALSE(src.View().Convert(&no_yuv));
  // The casts choose among the three Convert overloads; a bare nullptr would be ambiguous.
  EXPECT_FALSE(src.View().Convert(static_cast<GrayBuffer*>(nullptr)));
  EXPECT_FALSE(src.View().Convert(static_cast<RgbBuffer*>(nullptr)));
  EXPECT_FALSE(src.View().Convert(static_cast<YuvBuffer*>(nullptr)));
  EXPECT_EQ(out, untouched);
}

TEST(RgbBufferTest, ResizeCases) {
  struct Case {
    int src_width, src_height, src_channels;
    int dst_width, dst_height, dst_channels;
  };
  // Whole-number scales, so every output pixel is one source pixel.
  const Case cases[] = {
      {20, 12, 3, 10, 6, 3}, {20, 12, 4, 10, 6, 4}, {9, 7, 3, 3, 7, 3},
      {9, 7, 4, 9, 7, 3},    {66, 18, 3, 22, 9, 3}, {66, 18, 4, 33, 9, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.src_width << "x" << c.src_height << "x" << c.src_channels
                 << " to " << c.dst_width << "x" << c.dst_height << "x"
                 << c.dst_channels);
    RgbImage src(c.src_width, c.src_height, c.src_width * c.src_channels + 3,
                 c.src_channels, 11);
    RgbImage dst(c.dst_width, c.dst_height, c.dst_width * c.dst_channels + 1,
                 c.dst_channels, 12);
    RgbBuffer dst_buffer = dst.View();
    ASSERT_TRUE(src.View().Resize(&dst_buffer));
    // The divisions are exact for each case. With 66 / 22 = 3 and 18 / 9 = 2, output (5, 4) is
    // source (15, 8).
    const int step_x = c.src_width / c.dst_width;
    const int step_y = c.src_height / c.dst_height;
    for (int y = 0; y < c.dst_height; ++y) {
      for (int x = 0; x < c.dst_width; ++x) {
        // Loops over the destination's channels, so where four channels become three the source
        // alpha is left out of the comparison.
        for (int ch = 0; ch < c.dst_channels; ++ch) {
          ASSERT_EQ(dst.at(x, y, ch), src.at(x * step_x, y * step_y, ch))
              << x << "," << y << "," << ch;
        }
      }
    }
  }
}

TEST(RgbBufferTest, RefusedResizesWriteNothing) {
  RgbImage src(8, 8, 24, 3, 13);
  // 256 bytes are more than the destinations below describe, so a stray write has room to show up
  // instead of running off the end.
  std::vector<uint8_t> out(8 * 8 * 4, 0x77);
  const std::vector<uint8_t> untouched = out;
  // More channels out than in: refused before any kernel runs.
  RgbBuffer with_alpha(out.data(), 4, 4, true);
  EXPECT_FALSE(src.View().Resize(&with_alpha));
  // Width 0: an infinite horizontal scale.
  RgbBuffer empty(out.data(), 0, 4, false);
  EXPECT_FALSE(src.View().Resize(&empty));
  EXPECT_FALSE(src.View().Resize(nullptr));
  EXPECT_EQ(out, untouched);
}

// Where output pixel (x, y) comes from in a W x H source.
struct SourcePixel {
  int x, y;
};
using Mapping = SourcePixel (*)(int x, int y, int width, int height);

// `swaps` is set where the destination has width and height exchanged; the mapping is still given
// the source's extents.
struct TurnCase {
  const char* name;
  int angle;  // for rotations
  bool swaps;
  Mapping mapping;
};

// The last two entries pin down other angles: 45 is not an error and -90 is not folded into 270,
// so both expect a plain copy in the source's own shape.
const TurnCase kTurns[] = {
    {"rotate 0", 0, false,
     [](int x, int y, int, int) {
       return SourcePixel{x, y};
     }},
    {"rotate 90", 90, true,
     [](int x, int y, int w, int) {
       // For a 5 x 3 source, output (0, 0) reads (4, 0), the top right corner, and output (2, 4)
       // reads (0, 2), the bottom left: a counter-clockwise quarter turn.
       return SourcePixel{w - 1 - y, x};
     }},
    {"rotate 180", 180, false,
     [](int x, int y, int w, int h) {
       return SourcePixel{w - 1 - x, h - 1 - y};
     }},
    {"rotate 270", 270, true,
     [](int x, int y, int, int h) {
       // The opposite quarter turn: for a 5 x 3 source, output (0, 0) reads (0, 2), the bottom
       // left corner.
       return SourcePixel{y, h - 1 - x};
     }},
    {"rotate 45 copies", 45, false,
     [](int x, int y, int, int) {
       return SourcePixel{x, y};
     }},
    {"rotate -90 copies", -90, false,
     [](int x, int y, int, int) {
       return SourcePixel{x, y};
     }},
};

TEST(RgbBufferTest, RotateAndFlip) {
  struct Op {
    const char* name;
    // A member function pointer, so that the flips can go through the same checking routine as the
    // rotations.
    bool (RgbBuffer::*flip)(RgbBuffer*) const;
    Mapping mapping;
  };
  const Op flips[] = {
      {"flip horizontally", &RgbBuffer::FlipHorizontally,
       [](int x, int y, int w, int) {
         return SourcePixel{w - 1 - x, y};
       }},
      {"flip vertically", &RgbBuffer::FlipVertically,
       [](int x, int y, int, int h) {
         return SourcePixel{x, h - 1 - y};
       }},
  };
  for (const int channels : {3, 4}) {
    for (const std::pair<int, int>& size :
         {std::pair{5, 3}, std::pair{35, 17}}) {
      const int width = size.first;
      const int height = size.second;
      RgbImage src(width, height, width * channels + 7, channels, 21);
      // Runs one operation into a new destination and compares each pixel with its mapped source.
      // An ASSERT in here returns from the lambda only, so the cases after a failed one still run.
      const auto check = [&](const char* name, bool swaps, Mapping mapping,
                             auto run) {
        SCOPED_TRACE(::testing::Message() << name << " " << width << "x"
                                          << height << "x" << channels);
        // A 5 x 3 source needs a 3 x 5 destination for a quarter turn; MisshapenTurnsWriteNothing
        // shows that its own shape is refused.
        const int dst_width = swaps ? height : width;
        const int dst_height = swaps ? width : height;
        RgbImage dst(dst_width, dst_height, dst_width * channels + 2, channels,
                     22);
        RgbBuffer dst_buffer = dst.View();
        ASSERT_TRUE(run(&dst_buffer));
        for (int y = 0; y < dst_height; ++y) {
          for (int x = 0; x < dst_width; ++x) {
            const SourcePixel from = mapping(x, y, width, height);
            for (int c = 0; c < channels; ++c) {
              ASSERT_EQ(dst.at(x, y, c), src.at(from.x, from.y, c))
                  << x << "," << y << "," << c;
            }
          }
        }
      };
      for (const TurnCase& turn : kTurns) {
        check(turn.name, turn.swaps, turn.mapping, [&](RgbBuffer* dst) {
          return src.View().Rotate(turn.angle, dst);
        });
      }
      for (const Op& op : flips) {
        check(op.name, false, op.mapping,
              [&](RgbBuffer* dst) { return (src.View().*op.flip)(dst); });
      }
    }
  }
}

TEST(RgbBufferTest, MisshapenTurnsWriteNothing) {
  RgbImage src(5, 3, 15, 3, 31);
  std::vector<uint8_t> out(5 * 5 * 4, 0x11);
  const std::vector<uint8_t> untouched = out;
  RgbBuffer same_shape(out.data(), 5, 3, false);
  EXPECT_FALSE(src.View().Rotate(90, &same_shape));  // needs 3 x 5
  RgbBuffer square(out.data(), 5, 5, false);
  EXPECT_FALSE(src.View().FlipVertically(&square));
  RgbBuffer other_channels(out.data(), 5, 3, true);
  // The extents match, but the destination has 4 channels against the source's 3: a flip does not
  // add alpha, Convert does.
  EXPECT_FALSE(src.View().FlipHorizontally(&other_channels));
  EXPECT_FALSE(src.View().Rotate(180, nullptr));
  EXPECT_FALSE(src.View().FlipHorizontally(nullptr));
  EXPECT_EQ(out, untouched);
}

// Ownership is checked by the address sanitizer: a copy that freed the
// pixels, or a move that left them with both objects, fails here.
TEST(RgbBufferTest, CopiesShareAndMovesTransferThePixels) {
  RgbBuffer owner(4, 2, false);
  std::fill(owner.data(), owner.data() + 24, 0);
  {
    // The inner scope ends the copy's life before `owner` is read again; that read would hit freed
    // memory had the copy owned the pixels.
    RgbBuffer copy(owner);
    EXPECT_EQ(copy.data(), owner.data());
    copy.data()[5] = 99;
  }
  EXPECT_EQ(owner.data()[5], 99);

  RgbBuffer target(2, 2, true);
  target = owner;  // keeps its own block, describes the other's pixels
  EXPECT_EQ(target.data(), owner.data());
  // The whole description is taken over, so a buffer made with alpha now reports three channels.
  EXPECT_EQ(target.channels(), 3);

  uint8_t* pixels = owner.data();
  RgbBuffer moved(std::move(owner));
  EXPECT_EQ(moved.data(), pixels);
  RgbBuffer assigned(1, 1, false);
  assigned = std::move(moved);  // frees its own 1 x 1 block
  RgbBuffer& self = assigned;
  // Self-move and the self-copy after it must both leave the block owned and described, ready for
  // the final move into `last`.
  assigned = std::move(self);
  assigned = self;
  EXPECT_EQ(assigned.data(), pixels);
  EXPECT_EQ(assigned.width(), 4);
  { RgbBuffer last(std::move(assigned)); }
  // `target` still describes the freed pixels and may not be used; its own
  // block is freed with it.
}

// A colour picture of printed symbols, made gray through the buffer, reads
// exactly as the gray picture it was painted from.
TEST(RgbBufferTest, ColourSymbolsReadLikeTheirGraySource) {
  using ::pelindor::testing::GrayImage;
  struct Symbol {
    int zint_symbology;
    std::string data;
    int x, y;
    float module_size;
  };
  const Symbol symbols[] = {
      {BARCODE_QRCODE, "https://example.com/colour", 10, 10, 3},
      {BARCODE_DATAMATRIX, "colour matrix", 150, 10, 6},
      {BARCODE_CODE128, "RGB-128", 10, 180, 3},
  };
  GrayImage page(420, 290, 235);
  for (const Symbol& symbol : symbols) {
    pelindor::testing::ZintOptions options;
    options.module_size = symbol.module_size;
    options.quiet_zone_modules = 4;
    options.bar_height_modules = 25;
    // Keeps zint to square Data Matrix symbols.
    if (symbol.zint_symbology == BARCODE_DATAMATRIX)
      options.option_3 = DM_SQUARE;
    auto rendered = pelindor::testing::RenderZint(symbol.zint_symbology,
                                                  symbol.data, options);
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    // Guards the copy below, which would write outside the page if a rendering did not fit from
    // its corner.
    ASSERT_LE(symbol.x + rendered->width, page.width) << symbol.data;
    ASSERT_LE(symbol.y + rendered->height, page.height) << symbol.data;
    for (int r = 0; r < rendered->height; ++r) {
      for (int c = 0; c < rendered->width; ++c) {
        page.at(symbol.x + c, symbol.y + r) = rendered->at(c, r);
      }
    }
  }

  // Ink on tinted paper: dark blue on cream, with alpha and padded rows.
  const int stride = page.width * 4 + 12;
  // A row is 420 x 4 + 12 = 1692 bytes, so the conversion has to follow the stride to find the
  // second row.
  std::vector<uint8_t> colour(static_cast<size_t>(stride) * page.height);
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      const int v = page.at(x, y);
      uint8_t* pixel = &colour[static_cast<size_t>(y) * stride + x * 4];
      // Black, v = 0, becomes (0, 0, 60) and v = 235 becomes (235, 220, 216). No channel falls as
      // v rises, so dark and light keep their order, and v = 255 still fits in a byte. Multiplying
      // before dividing matters, since 15 / 16 alone is 0 in integers.
      pixel[0] = static_cast<uint8_t>(v);
      pixel[1] = static_cast<uint8_t>(v * 15 / 16);
      pixel[2] = static_cast<uint8_t>(60 + v * 2 / 3);
      pixel[3] = 255;
    }
  }
  // Recognize is given no stride, so the gray image has to be dense, which an owned buffer is.
  GrayBuffer converted(page.width, page.height);
  ASSERT_TRUE(RgbBuffer(colour.data(), page.width, page.height, stride, true)
                  .Convert(&converted));

  // Reduces a reading to a set of format and text, so the order of the results and repeated finds
  // of one symbol do not matter.
  const auto read = [](const uint8_t* pixels, int width, int height) {
    std::vector<pelindor::Barcode> barcodes;
    pelindor::Pelindor::Recognize(width, height, pixels,
                                  pelindor::RecognitionOptions(), &barcodes);
    std::set<std::pair<int, std::string>> codes;
    for (const pelindor::Barcode& barcode : barcodes) {
      codes.emplace(barcode.format, barcode.raw_value);
    }
    return codes;
  };
  const std::set<std::pair<int, std::string>> expected = {
      {pelindor::QR_CODE, "https://example.com/colour"},
      {pelindor::CODE_128, "RGB-128"},
      {pelindor::DATA_MATRIX, "colour matrix"},
  };
  // The gray page is read first: a failure here points to the page or the reader, not to the
  // colour conversion.
  EXPECT_EQ(read(page.pixels.data(), page.width, page.height), expected);
  EXPECT_EQ(read(converted.data(), page.width, page.height), expected);
}

}  // namespace
}  // namespace lumora_vision::image
