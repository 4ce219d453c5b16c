/*
 * Checks YuvBuffer in three ways: the descriptions it builds, the pixels its kernels write, and
 * who owns the memory. The layout tests compare host pointers, extents and strides with
 * hand-computed values. The pixel tests fill a source in each arrangement, run one operation, and
 * compare every output sample with the source sample or colour that a plain scalar formula
 * predicts. Refusal tests compare the destination bytes before and after, so a call that returns
 * false after a partial write also fails.
 */
#include "lumora_vision/image/yuv_buffer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "image_kernels/fixed_point_color.h"
#include "lumora_vision/image/buffer_test_layouts.h"
#include "lumora_vision/image/rgb_buffer.h"

namespace lumora_vision::image {
namespace {

using testing::AllArrangements;
using testing::ArrangementName;
using testing::Half;
using testing::RgbImage;
using testing::YuvArrangement;
using testing::YuvImage;

struct Dim {
  int extent, stride;
};

// The dimension count is asserted first because the loop indexes `dims` by the buffer's own count.
// A failed assertion leaves only this helper, and the calling test goes on. Every minimum must be
// 0, also after a crop, so a crop has to move the host pointer instead of the minimum.
void ExpectDims(const halide_buffer_t* raw, std::vector<Dim> dims) {
  ASSERT_EQ(raw->dimensions, static_cast<int>(dims.size()));
  EXPECT_EQ(raw->type, halide_type_t(halide_type_uint, 8, 1));
  for (int d = 0; d < raw->dimensions; ++d) {
    EXPECT_EQ(raw->dim[d].min, 0) << d;
    EXPECT_EQ(raw->dim[d].extent, dims[d].extent) << d;
    EXPECT_EQ(raw->dim[d].stride, dims[d].stride) << d;
  }
}

TEST(YuvBufferTest, DescribesSingleBlocks) {
  // Large enough for the biggest layout described in it, 6 x 6 NV21 with 36 luma and 18 chroma
  // bytes.
  std::vector<uint8_t> block(64);
  uint8_t* data = block.data();
  {
    SCOPED_TRACE("YV12 5 x 3");
    YuvBuffer yuv(data, 5, 3, YuvBuffer::Format::YV12);
    EXPECT_EQ(yuv.luma_buffer()->host, data);
    ExpectDims(yuv.luma_buffer(), {{5, 1}, {3, 5}});
    // V plane 3 x 2 at +15, U plane at +21.
    EXPECT_EQ(yuv.chroma_buffer()->host, data + 15);
    ExpectDims(yuv.chroma_buffer(), {{3, 1}, {2, 3}, {2, 6}});
  }
  {
    SCOPED_TRACE("NV21 4 x 4");
    YuvBuffer yuv(data, 4, 4, YuvBuffer::Format::NV21);
    ExpectDims(yuv.luma_buffer(), {{4, 1}, {4, 4}});
    EXPECT_EQ(yuv.chroma_buffer()->host, data + 16);
    // The 2 x 2 chroma samples are V, U pairs: the next pair is 2 bytes on, the next row 4 bytes
    // on, and U sits 1 byte after its V.
    ExpectDims(yuv.chroma_buffer(), {{2, 2}, {2, 4}, {2, 1}});
  }
  {
    SCOPED_TRACE("unknown format");
    YuvBuffer yuv(data, 4, 4, static_cast<YuvBuffer::Format>(0x30323449));
    ExpectDims(yuv.luma_buffer(), {{4, 1}, {4, 4}});
    EXPECT_EQ(yuv.chroma_buffer()->dimensions, 0);
    // Describing again without a known layout drops the old chroma rather
    // than pairing it with the new luma.
    YuvBuffer reused(data, 6, 6, YuvBuffer::Format::NV21);
    reused.Initialize(data + 8, 4, 2, static_cast<YuvBuffer::Format>(1));
    EXPECT_EQ(reused.luma_buffer()->host, data + 8);
    EXPECT_EQ(reused.chroma_buffer()->dimensions, 0);
  }
  for (const YuvBuffer::Format format :
       {YuvBuffer::Format::YV12, YuvBuffer::Format::NV21}) {
    SCOPED_TRACE(static_cast<uint32_t>(format));
    // 15 luma bytes and 2 x 3 x 2 chroma bytes: the last U sample is the
    // block's 27th byte in either layout.
    YuvBuffer owned(5, 3, format);
    const halide_buffer_t* chroma = owned.chroma_buffer();
    EXPECT_EQ(chroma->host, owned.luma_buffer()->host + 15);
    // Addresses chroma column 2, row 1, channel 1. The strides differ but the offset agrees: YV12
    // gives 2 x 1 + 3 + 6 = 11 and NV21 gives 2 x 2 + 6 + 1 = 11, which on top of the 15 luma
    // bytes is byte 26.
    uint8_t* last_u = chroma->host + 2 * chroma->dim[0].stride +
                      chroma->dim[1].stride + chroma->dim[2].stride;
    EXPECT_EQ(last_u, owned.luma_buffer()->host + 26);
    *last_u = 1;  // inside the block: the address sanitizer checks it
  }
}

TEST(YuvBufferTest, DescribesSeparatePlanes) {
  for (const YuvArrangement arrangement :
       {YuvArrangement::kUFirstPlanes, YuvArrangement::kUFirstPairs}) {
    SCOPED_TRACE(ArrangementName(arrangement));
    // The odd size 7 x 5 shows the rounding up: the chroma must be 4 x 3.
    YuvImage image(arrangement, 7, 5, 1);
    YuvBuffer yuv = image.View();
    EXPECT_EQ(yuv.luma_buffer()->host, &image.Y(0, 0));
    ExpectDims(yuv.luma_buffer(), {{7, 1}, {5, image.y_stride}});
    // Channel 0 is V; U lies before it here, so the channel stride is
    // negative.
    EXPECT_EQ(yuv.chroma_buffer()->host, &image.V(0, 0));
    ExpectDims(yuv.chroma_buffer(),
               {{4, image.uv_pixel_stride},
                {3, image.uv_row_stride},
                {2, static_cast<int>(&image.U(0, 0) - &image.V(0, 0))}});
  }
}

TEST(YuvBufferTest, LayoutsBeyondAnIntAreRefused) {
  // The exception comes from the allocation in the member initialiser list, so Initialize never
  // sees these sizes.
  EXPECT_THROW(YuvBuffer(-4, 4, YuvBuffer::Format::NV21),
               std::bad_array_new_length);
  EXPECT_THROW(YuvBuffer(5, -3, YuvBuffer::Format::YV12),
               std::bad_array_new_length);

  // Chroma planes further apart than an int can say: the channel stride
  // saturates and the kernels refuse the image without reading it.
  YuvImage image(YuvArrangement::kUFirstPlanes, 40, 4, 1);
  uint8_t* v = &image.V(0, 0);
  // The address is built on integers because pointer arithmetic this far outside the array is
  // undefined. The shift needs a 64-bit uintptr_t, and nothing may read through the result.
  uint8_t* far_u = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(v) +
                                              (uintptr_t{1} << 32));
  YuvBuffer far(&image.Y(0, 0), far_u, v, 40, 4, image.y_stride,
                image.uv_row_stride, 1);
  // The distance 2^32 does not fit an int. Plain truncation would make the stride 0, and U would
  // silently read the V samples.
  EXPECT_EQ(far.chroma_buffer()->dim[2].stride, INT_MAX);
  RgbImage dst(40, 4, 120, 3, 2);
  // The whole byte vector is kept, so the later comparison covers row padding as well as pixels.
  const std::vector<uint8_t> before = dst.bytes;
  RgbBuffer rgb = dst.View();
  EXPECT_FALSE(far.Convert(false, &rgb));
  EXPECT_EQ(dst.bytes, before);
}

TEST(YuvBufferTest, CropCases) {
  // One crop and the state expected after it. For a refused crop the last six values describe the
  // uncut image, so the same checks prove that nothing changed.
  struct Case {
    YuvArrangement arrangement;
    int width, height;
    int x0, y0, x1, y1;
    bool ok;
    int x, y, luma_width, luma_height;  // the luma window left afterwards
    int chroma_width, chroma_height;
  };
  // In the accepted crop of (2, 2)-(4, 4) the luma keeps 3 x 3 pixels and the chroma columns and
  // rows 1 to 2, thus 2 x 2. In the refused 7 x 5 crop with y1 = 5 the chroma corner 5 / 2 = 2 is
  // still valid and only the luma fails, so that row catches a chroma crop applied too early.
  const YuvArrangement kYv12 = YuvArrangement::kYv12Block;
  const YuvArrangement kNv21 = YuvArrangement::kNv21Block;
  const YuvArrangement kPlanes = YuvArrangement::kUFirstPlanes;
  const Case cases[] = {
      {kYv12, 6, 6, 0, 0, 5, 5, true, 0, 0, 6, 6, 3, 3},
      {kYv12, 6, 6, 2, 2, 5, 5, true, 2, 2, 4, 4, 2, 2},
      {kYv12, 6, 6, 2, 2, 4, 4, true, 2, 2, 3, 3, 2, 2},
      {kNv21, 6, 6, 4, 2, 4, 3, true, 4, 2, 1, 2, 1, 1},
      {kNv21, 5, 3, 4, 2, 4, 2, true, 4, 2, 1, 1, 1, 1},
      {kPlanes, 7, 5, 2, 0, 6, 4, true, 2, 0, 5, 5, 3, 3},
      // Odd left or top coordinates split a chroma block.
      {kYv12, 6, 6, 1, 0, 3, 3, false, 0, 0, 6, 6, 3, 3},
      {kNv21, 6, 6, 0, 3, 3, 5, false, 0, 0, 6, 6, 3, 3},
      // Corners outside the image.
      {kYv12, 6, 6, 2, 2, 6, 5, false, 0, 0, 6, 6, 3, 3},
      {kPlanes, 7, 5, 0, 0, 6, 5, false, 0, 0, 7, 5, 4, 3},
      {kPlanes, 7, 5, -2, 0, 6, 4, false, 0, 0, 7, 5, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << ArrangementName(c.arrangement) << " " << c.width << "x"
                 << c.height << " " << c.x0 << "," << c.y0 << " " << c.x1 << ","
                 << c.y1);
    YuvImage image(c.arrangement, c.width, c.height, 2);
    YuvBuffer yuv = image.View();
    EXPECT_EQ(yuv.Crop(c.x0, c.y0, c.x1, c.y1), c.ok);
    EXPECT_EQ(yuv.luma_buffer()->host, &image.Y(c.x, c.y));
    ExpectDims(yuv.luma_buffer(),
               {{c.luma_width, 1}, {c.luma_height, image.y_stride}});
    // Halving the expected luma origin is exact, since accepted crops start on even coordinates
    // and refused ones are expected at 0, 0.
    EXPECT_EQ(yuv.chroma_buffer()->host, &image.V(c.x / 2, c.y / 2));
    EXPECT_EQ(yuv.chroma_buffer()->dim[0].extent, c.chroma_width);
    EXPECT_EQ(yuv.chroma_buffer()->dim[1].extent, c.chroma_height);
  }

  // Without chroma the crop fails as a whole: the luma stays uncut too.
  std::vector<uint8_t> block(64);
  YuvBuffer luma_only(block.data(), 6, 6, static_cast<YuvBuffer::Format>(0));
  // The rectangle is valid for the 6 x 6 luma, so the missing chroma alone must cause the refusal.
  EXPECT_FALSE(luma_only.Crop(2, 2, 3, 3));
  EXPECT_EQ(luma_only.luma_buffer()->host, block.data());
  EXPECT_EQ(luma_only.width(), 6);
}

TEST(YuvBufferTest, ConvertsToRgb) {
  // Odd luma sizes leave the last chroma sample half used; outputs narrower
  // than the kernel's vector steps convert on every processor.
  struct Case {
    // Size of the source luma; the output size follows from it and from `halve`.
    int width, height;
    bool halve;
  };
  const Case cases[] = {{33, 3, false}, {38, 6, false}, {67, 9, false},
                        {64, 5, true},  {65, 3, true},  {67, 9, true},
                        {1, 1, false},  {8, 2, false},  {15, 4, false},
                        {17, 3, true},  {31, 5, true}};
  for (const YuvArrangement arrangement : AllArrangements()) {
    for (const Case& c : cases) {
      const int width = c.width;
      const int height = c.height;
      const bool halve = c.halve;
      YuvImage src(arrangement, width, height, width + height);
      for (const int channels : {3, 4}) {
        SCOPED_TRACE(::testing::Message()
                     << ArrangementName(arrangement) << " " << width << "x"
                     << height << (halve ? " halved" : "") << " to " << channels
                     << " channels");
        const int out_width = halve ? Half(width) : width;
        const int out_height = halve ? Half(height) : height;
        // The stride leaves 5 spare bytes after each row, which the kernel must not touch.
        RgbImage dst(out_width, out_height, out_width * channels + 5, channels,
                     3);
        const std::vector<uint8_t> before = dst.bytes;
        RgbBuffer rgb = dst.View();
        ASSERT_TRUE(src.View().Convert(halve, &rgb));
        for (int y = 0; y < out_height; ++y) {
          for (int x = 0; x < out_width; ++x) {
            // At half size, output pixel (x, y) takes luma (2x, 2y) and the chroma sample at (x,
            // y), because that sample already covers two luma columns and rows. At full size,
            // pixel (5, 3) takes luma (5, 3) and chroma (2, 1).
            const int luma = halve ? src.Y(2 * x, 2 * y) : src.Y(x, y);
            const int cx = halve ? x : x / 2;
            const int cy = halve ? y : y / 2;
            // V is passed before U here, the same order as the chroma channels. The results are
            // compared for equality with no tolerance, so the kernel has to match this scalar
            // conversion to the last bit.
            const image_kernels::RgbPixel expected =
                image_kernels::FixedPointRgb(luma, src.V(cx, cy),
                                             src.U(cx, cy));
            ASSERT_EQ(dst.at(x, y, 0), expected.r) << x << "," << y;
            ASSERT_EQ(dst.at(x, y, 1), expected.g) << x << "," << y;
            ASSERT_EQ(dst.at(x, y, 2), expected.b) << x << "," << y;
            if (channels == 4) { ASSERT_EQ(dst.at(x, y, 3), 255); }
          }
          // Starts at the first byte after the row's last pixel and compares the padding with the
          // snapshot taken before the conversion.
          for (int b = out_width * channels; b < dst.stride; ++b) {
            ASSERT_EQ(dst.bytes[y * dst.stride + b],
                      before[y * dst.stride + b]);
          }
        }
      }
    }
  }
}

// The arrangement a test writes into for a given source arrangement, so
// that every pairing of layouts is crossed at least once.
YuvArrangement NextArrangement(YuvArrangement arrangement) {
  const std::vector<YuvArrangement>& all = AllArrangements();
  const auto it = std::find(all.begin(), all.end(), arrangement);
  // The modulo sends the last arrangement back to the first.
  return all[(it - all.begin() + 1) % all.size()];
}

TEST(YuvBufferTest, ResizeCases) {
  struct Case {
    int src_width, src_height, dst_width, dst_height;
  };
  // Whole-number scales, so every output sample is one source sample; the
  // chroma is stepped by the luma's scales.
  const Case cases[] = {
      {20, 12, 10, 6}, {9, 7, 3, 7}, {66, 18, 22, 9}, {5, 3, 5, 3}};
  for (const YuvArrangement arrangement : AllArrangements()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << ArrangementName(arrangement) << " " << c.src_width << "x"
                   << c.src_height << " to " << c.dst_width << "x"
                   << c.dst_height);
      YuvImage src(arrangement, c.src_width, c.src_height, 4);
      YuvImage dst(NextArrangement(arrangement), c.dst_width, c.dst_height, 5);
      YuvBuffer dst_buffer = dst.View();
      ASSERT_TRUE(src.View().Resize(&dst_buffer));
      // These divisions must be exact for the comparison below to hold, so new cases need source
      // sizes that are multiples of the destination sizes. Other scales would blend neighbouring
      // samples.
      const int step_x = c.src_width / c.dst_width;
      const int step_y = c.src_height / c.dst_height;
      for (int y = 0; y < c.dst_height; ++y) {
        for (int x = 0; x < c.dst_width; ++x) {
          ASSERT_EQ(dst.Y(x, y), src.Y(x * step_x, y * step_y))
              << x << "," << y;
        }
      }
      for (int y = 0; y < Half(c.dst_height); ++y) {
        for (int x = 0; x < Half(c.dst_width); ++x) {
          // The step is the luma's, not the ratio of the chroma sizes. From 9 x 7 to 3 x 7 the two
          // output chroma columns read source columns 0 and 3, although the chroma shrinks from 5
          // columns to 2.
          ASSERT_EQ(dst.V(x, y), src.V(x * step_x, y * step_y))
              << x << "," << y;
          ASSERT_EQ(dst.U(x, y), src.U(x * step_x, y * step_y))
              << x << "," << y;
        }
      }
    }
  }
}

TEST(YuvBufferTest, RefusedCallsWriteNothing) {
  YuvImage src(YuvArrangement::kNv21Block, 8, 6, 6);
  // All destinations with pixels below are views of this one vector, so a single comparison at the
  // end covers every refused call.
  std::vector<uint8_t> out(256, 0x44);
  const std::vector<uint8_t> untouched = out;
  // Width 0: an infinite horizontal scale.
  YuvBuffer empty(out.data(), 0, 6, YuvBuffer::Format::NV21);
  EXPECT_FALSE(src.View().Resize(&empty));
  // No chroma, or no pixels at all.
  YuvBuffer luma_only(out.data(), 4, 4, static_cast<YuvBuffer::Format>(0));
  EXPECT_FALSE(src.View().Resize(&luma_only));
  // The luma is complete here; an empty chroma must be enough for a refusal, whether the image is
  // source, destination or both.
  EXPECT_FALSE(luma_only.Resize(&luma_only));
  EXPECT_FALSE(luma_only.FlipVertically(&luma_only));
  RgbBuffer rgb(out.data(), 4, 4, false);
  EXPECT_FALSE(luma_only.Convert(false, &rgb));
  // Initialize still records the 8 x 6 luma size for a null block, so the shape would suit a
  // rotation by 0 and the refusal has to come from the absent pixels.
  YuvBuffer no_pixels(nullptr, 8, 6, YuvBuffer::Format::YV12);
  EXPECT_FALSE(src.View().Rotate(0, &no_pixels));
  EXPECT_FALSE(no_pixels.Convert(true, &rgb));
  // Misshapen destinations.
  YuvBuffer same_shape(out.data(), 8, 6, YuvBuffer::Format::YV12);
  EXPECT_FALSE(src.View().Rotate(90, &same_shape));  // needs 6 x 8
  YuvBuffer square(out.data(), 8, 8, YuvBuffer::Format::YV12);
  EXPECT_FALSE(src.View().FlipHorizontally(&square));
  // Halving the 8 x 6 source gives 4 x 3, so both dimensions of this 5 x 4 image are wrong.
  RgbBuffer too_large(out.data(), 5, 4, false);
  EXPECT_FALSE(src.View().Convert(true, &too_large));
  // Missing destinations.
  EXPECT_FALSE(src.View().Resize(nullptr));
  EXPECT_FALSE(src.View().Rotate(180, nullptr));
  EXPECT_FALSE(src.View().FlipHorizontally(nullptr));
  EXPECT_FALSE(src.View().FlipVertically(nullptr));
  EXPECT_FALSE(src.View().Convert(false, nullptr));
  // Fails if any of the calls above wrote before it returned false.
  EXPECT_EQ(out, untouched);
}

// Where output sample (x, y) comes from in a W x H source.
struct SourcePixel {
  int x, y;
};
using Mapping = SourcePixel (*)(int x, int y, int width, int height);

TEST(YuvBufferTest, RotateAndFlip) {
  // One operation with its expected geometry. `swaps` tells that width and height trade places in
  // the destination, and `mapping` receives the source size. The lambdas must stay without
  // captures, or they no longer convert to these function pointers.
  struct Op {
    const char* name;
    bool swaps;
    Mapping mapping;
    bool (*run)(const YuvBuffer& src, YuvBuffer* dst);
  };
  const Op ops[] = {
      {"rotate 0", false,
       [](int x, int y, int, int) {
         return SourcePixel{x, y};
       },
       [](const YuvBuffer& s, YuvBuffer* d) { return s.Rotate(0, d); }},
      {"rotate 90", true,
       [](int x, int y, int w, int) {
         // The top output row is the source's last column, a counterclockwise quarter turn. From a
         // 5 x 3 source, output (0, 0) reads (4, 0) and output (2, 4) reads (0, 2).
         return SourcePixel{w - 1 - y, x};
       },
       [](const YuvBuffer& s, YuvBuffer* d) { return s.Rotate(90, d); }},
      {"rotate 180", false,
       [](int x, int y, int w, int h) {
         return SourcePixel{w - 1 - x, h - 1 - y};
       },
       [](const YuvBuffer& s, YuvBuffer* d) { return s.Rotate(180, d); }},
      {"rotate 270", true,
       [](int x, int y, int, int h) {
         // The opposite quarter turn: from a 5 x 3 source, output (0, 0) reads (0, 2), the bottom
         // left corner, and output (2, 4) reads (4, 0).
         return SourcePixel{y, h - 1 - x};
       },
       [](const YuvBuffer& s, YuvBuffer* d) { return s.Rotate(270, d); }},
      {"rotate 30 copies", false,
       [](int x, int y, int, int) {
         return SourcePixel{x, y};
       },
       [](const YuvBuffer& s, YuvBuffer* d) { return s.Rotate(30, d); }},
      {"flip horizontally", false,
       [](int x, int y, int w, int) {
         return SourcePixel{w - 1 - x, y};
       },
       [](const YuvBuffer& s, YuvBuffer* d) { return s.FlipHorizontally(d); }},
      {"flip vertically", false,
       [](int x, int y, int, int h) {
         return SourcePixel{x, h - 1 - y};
       },
       [](const YuvBuffer& s, YuvBuffer* d) { return s.FlipVertically(d); }},
  };
  for (const YuvArrangement arrangement : AllArrangements()) {
    for (const auto& size :
         {std::pair{5, 3}, std::pair{6, 4}, std::pair{35, 17}}) {
      // The sizes mix odd and even extents, because with odd ones the last chroma column or row
      // covers only one luma pixel.
      const int width = size.first;
      const int height = size.second;
      YuvImage src(arrangement, width, height, 7);
      for (const Op& op : ops) {
        SCOPED_TRACE(::testing::Message()
                     << op.name << " " << ArrangementName(arrangement) << " "
                     << width << "x" << height);
        const int dst_width = op.swaps ? height : width;
        const int dst_height = op.swaps ? width : height;
        // Source and destination use different strides and chroma layouts where the arrangements
        // differ, so a kernel that applied the source's strides to the output would be caught.
        YuvImage dst(NextArrangement(arrangement), dst_width, dst_height, 8);
        YuvBuffer dst_buffer = dst.View();
        ASSERT_TRUE(op.run(src.View(), &dst_buffer));
        for (int y = 0; y < dst_height; ++y) {
          for (int x = 0; x < dst_width; ++x) {
            const SourcePixel from = op.mapping(x, y, width, height);
            ASSERT_EQ(dst.Y(x, y), src.Y(from.x, from.y)) << x << "," << y;
          }
        }
        // The chroma turns as an image of its own size.
        for (int y = 0; y < Half(dst_height); ++y) {
          for (int x = 0; x < Half(dst_width); ++x) {
            // The mapping runs on the chroma's own extents instead of halving luma positions. With
            // a 5 pixel wide source mirrored horizontally, output chroma column 0 is source column
            // 2, while output luma columns 0 and 1 come from 4 and 3.
            const SourcePixel from =
                op.mapping(x, y, Half(width), Half(height));
            ASSERT_EQ(dst.V(x, y), src.V(from.x, from.y)) << x << "," << y;
            ASSERT_EQ(dst.U(x, y), src.U(from.x, from.y)) << x << "," << y;
          }
        }
      }
    }
  }
}

// Ownership is checked by the address sanitizer: a copy that freed the
// pixels, or a move that left them with both objects, fails here.
TEST(YuvBufferTest, CopiesShareAndMovesTransferThePixels) {
  YuvBuffer owner(4, 2, YuvBuffer::Format::NV21);
  uint8_t* luma = owner.luma_buffer()->host;
  uint8_t* chroma = owner.chroma_buffer()->host;
  // Clears the whole block, 8 luma and 4 chroma bytes, which the owning constructor leaves
  // uninitialised.
  std::fill(luma, luma + 12, 0);
  {
    // The copy writes through its own descriptions and then goes out of scope. Reading the values
    // back through the owner's pointers shows both that the pixels are shared and that the copy
    // did not free them.
    YuvBuffer copy(owner);
    EXPECT_EQ(copy.luma_buffer()->host, luma);
    EXPECT_EQ(copy.chroma_buffer()->host, chroma);
    copy.luma_buffer()->host[5] = 99;
    // Byte 3 is the U sample of the second pair, the last byte of the block.
    copy.chroma_buffer()->host[3] = 98;
  }
  EXPECT_EQ(luma[5], 99);
  EXPECT_EQ(chroma[3], 98);

  YuvBuffer target(2, 2, YuvBuffer::Format::YV12);
  target = owner;  // keeps its own block, describes the other's pixels
  EXPECT_EQ(target.chroma_buffer()->host, chroma);
  // A pixel stride of 2 proves that the layout came along with the pointer, as the target's own
  // YV12 block had a stride of 1.
  EXPECT_EQ(target.chroma_buffer()->dim[0].stride, 2);

  // From here `owner` owns nothing, while `target` still describes the block, which now lives as
  // long as its new owner.
  YuvBuffer moved(std::move(owner));
  EXPECT_EQ(moved.luma_buffer()->host, luma);
  YuvBuffer assigned(1, 1, YuvBuffer::Format::YV12);
  assigned = std::move(moved);  // frees its own 1 x 1 block
  // Going through a reference makes the next two statements self-assignments, first by move and
  // then by copy. Both must leave the object owning and describing the same block.
  YuvBuffer& self = assigned;
  assigned = std::move(self);
  assigned = self;
  // Reaches the original 4 x 2 block after two moves, so neither the address nor the size may have
  // changed on the way.
  EXPECT_EQ(assigned.luma_buffer()->host, luma);
  EXPECT_EQ(assigned.chroma_buffer()->host, chroma);
  EXPECT_EQ(assigned.width(), 4);
  EXPECT_EQ(assigned.height(), 2);
  { YuvBuffer last(std::move(assigned)); }
  // `target` still describes the freed pixels and may not be used; its own
  // block is freed with it.
}

}  // namespace
}  // namespace lumora_vision::image
