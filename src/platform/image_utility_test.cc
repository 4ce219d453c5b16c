/*
 * Exercises the gray and RGBA conversions on tiny images whose results can be worked out by hand,
 * then the wrapping of images in VRQVisionImage. Buffers come from the CreatePacked32 and
 * CreateBiPlanar420 factories, which fill in the strides that the converters later check. Inputs
 * whose sizes, stride, format or byte count disagree must give an empty result or null.
 */
#include "platform/image_utility.h"

#include <climits>
#include <vector>

#include "gtest/gtest.h"

namespace {

// A converter that ignored the stride would read the four zero bytes after green as the third
// pixel and return 0 instead of 77.
TEST(ImageUtilityTest, GrayFromBgraHonoursRowPadding) {
  // Two rows of two pixels, 12 bytes per row: blue, green, red, white.
  std::vector<uint8_t> bytes = {255, 0,   0,   255, 0, 255, 0,   255,
                                0,   0,   0,   0,   0, 0,   255, 255,
                                255, 255, 255, 255, 0, 0,   0,   0};
  auto buffer =
      VRQPixelBuffer::CreatePacked32(kVRQPixelFormat32BGRA, 2, 2, bytes, 12);
  auto gray = VRQImageUtility::grayPixelDataFromBGRA(buffer.get());
  ASSERT_TRUE(gray.has_value());
  // Each value is a weight times 255, rounded: blue (29 * 255 + 128) >> 8 = 29, green 149, red 77,
  // and white, with all the weights, 255.
  EXPECT_EQ(*gray, (std::vector<uint8_t>{29, 149, 77, 255}));
  // The BGRA code is not a bi-planar one, so the other converter refuses the same buffer.
  EXPECT_FALSE(VRQImageUtility::grayPixelDataFromYCbCr(buffer.get()));
}

// The buffer is video range, yet values below 16 come through unchanged, which shows that no
// stretching takes place. Its width of 3 also covers an odd size.
TEST(ImageUtilityTest, GrayFromYCbCrIsTheLumaPlane) {
  auto buffer = VRQPixelBuffer::CreateBiPlanar420(
      false, 3, 2, {1, 2, 3, 4, 5, 6}, std::vector<uint8_t>(8, 128));
  auto gray = VRQImageUtility::grayPixelDataFromYCbCr(buffer.get());
  ASSERT_TRUE(gray.has_value());
  EXPECT_EQ(*gray, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(VRQImageUtility::grayPixelDataFromBGRA(buffer.get()));
}

TEST(ImageUtilityTest, RgbaRenderingOfEveryReadFormat) {
  // In ARGB order alpha comes first, so red, green and blue are read from offsets 1, 2 and 3 and
  // alpha moves to the end.
  auto argb = VRQPixelBuffer::CreatePacked32(kVRQPixelFormat32ARGB, 1, 1,
                                             {255, 10, 20, 30});
  auto rgba = VRQImageUtility::pixelBufferTo32RGBA(argb.get());
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba->pixels(), (std::vector<uint8_t>{10, 20, 30, 255}));
  EXPECT_EQ(rgba->colorModel(), VRQColorModel::kRGB);

  // Full-range gray: no chroma, luma unchanged.
  auto full = VRQPixelBuffer::CreateBiPlanar420(true, 2, 2, {0, 100, 200, 255},
                                                std::vector<uint8_t>(2, 128));
  auto rendered = VRQImageUtility::pixelBufferTo32RGBA(full.get());
  ASSERT_NE(rendered, nullptr);
  double width = 0, height = 0;
  // Reading the rendering back as gray checks both steps at once: with neutral chroma the three
  // channels are equal, and the luma weights return equal channels unchanged.
  auto gray =
      VRQImageUtility::grayPixelData(rendered.get(), 1, &width, &height);
  ASSERT_TRUE(gray.has_value());
  EXPECT_EQ(*gray, (std::vector<uint8_t>{0, 100, 200, 255}));
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 2);

  // Video range stretches 16 .. 235 to 0 .. 255.
  auto video = VRQPixelBuffer::CreateBiPlanar420(false, 2, 1, {16, 235},
                                                 std::vector<uint8_t>(2, 128));
  auto stretched = VRQImageUtility::pixelBufferTo32RGBA(video.get());
  ASSERT_NE(stretched, nullptr);
  EXPECT_EQ(stretched->pixels()[0], 0);
  // Index 4 is the red byte of the second pixel, whose luma is 235.
  EXPECT_EQ(stretched->pixels()[4], 255);
}

// Each buffer breaks one or more of the rules: one byte short of 64, a negative width, a stride of
// 8 under rows of 16, an unknown format, 7 chroma bytes where 2 x 2 pairs need 8, and empty sizes.
// The later entries add a negative stride and sizes near the int range, where 32-bit arithmetic
// could wrap and let 64 bytes pass as enough.
TEST(ImageUtilityTest, InconsistentImagesGiveNothing) {
  const std::vector<std::shared_ptr<VRQPixelBuffer>> buffers = {
      VRQPixelBuffer::CreatePacked32(kVRQPixelFormat32BGRA, 4, 4,
                                     std::vector<uint8_t>(63)),
      VRQPixelBuffer::CreatePacked32(kVRQPixelFormat32BGRA, -1, 4,
                                     std::vector<uint8_t>(64)),
      VRQPixelBuffer::CreatePacked32(kVRQPixelFormat32BGRA, 4, 4,
                                     std::vector<uint8_t>(64), 8),
      VRQPixelBuffer::CreatePacked32(0x79757679, 2, 2,
                                     std::vector<uint8_t>(16)),
      VRQPixelBuffer::CreateBiPlanar420(true, 4, 4, std::vector<uint8_t>(16),
                                        std::vector<uint8_t>(7)),
      VRQPixelBuffer::CreateBiPlanar420(true, 0, 0, {}, {}),
      // A negative stride is not a request for packed rows.
      VRQPixelBuffer::CreatePacked32(kVRQPixelFormat32BGRA, 4, 4,
                                     std::vector<uint8_t>(64), -16),
      // Rows whose length does not fit an int.
      VRQPixelBuffer::CreatePacked32(kVRQPixelFormat32BGRA, 1 << 30, 1,
                                     std::vector<uint8_t>(64)),
      VRQPixelBuffer::CreatePacked32(kVRQPixelFormat32BGRA, INT_MAX, 1,
                                     std::vector<uint8_t>(64)),
      VRQPixelBuffer::CreateBiPlanar420(true, INT_MAX, 2, std::vector<uint8_t>(64),
                                        std::vector<uint8_t>(64)),
      VRQPixelBuffer::CreateBiPlanar420(false, 1 << 30, INT_MAX,
                                        std::vector<uint8_t>(64),
                                        std::vector<uint8_t>(64)),
  };
  for (const auto& buffer : buffers) {
    // The bi-planar buffers are already refused here for their format; their sizes are put to the
    // test by the RGBA conversion on the next line.
    EXPECT_FALSE(VRQImageUtility::grayPixelDataFromBGRA(buffer.get()));
    EXPECT_EQ(VRQImageUtility::pixelBufferTo32RGBA(buffer.get()), nullptr);
  }
  // Only the last two entries are tried, since their luma plane itself is too short. The 4 x 4
  // buffer with 7 chroma bytes has all 16 luma bytes, so this converter would accept it.
  for (const auto& buffer : {buffers[buffers.size() - 2], buffers.back()}) {
    EXPECT_FALSE(VRQImageUtility::grayPixelDataFromYCbCr(buffer.get()));
  }
  EXPECT_FALSE(VRQImageUtility::grayPixelDataFromYCbCr(nullptr));
  EXPECT_EQ(VRQImageUtility::pixelBufferTo32RGBA(nullptr), nullptr);
  // 4 x 4 pixels of 4 bytes need 64 bytes, and only 10 are given.
  VRQStillImage short_image(4, 4, 4, std::vector<uint8_t>(10),
                            VRQColorModel::kRGB);
  EXPECT_FALSE(
      VRQImageUtility::grayPixelData(&short_image, 1, nullptr, nullptr));
  VRQStillImage fine(1, 1, 1, {7}, VRQColorModel::kMonochrome);
  // The bitmap itself is valid, so the orientation alone causes the refusal. The null size
  // pointers are allowed and simply skipped.
  EXPECT_FALSE(VRQImageUtility::grayPixelData(&fine, 3, nullptr, nullptr));
  EXPECT_EQ(*VRQImageUtility::grayPixelData(&fine, 1, nullptr, nullptr),
            std::vector<uint8_t>{7});
}

TEST(ImageUtilityTest, VisionImageWrapsTheKitImageAndDescribesItself) {
  auto still = std::make_shared<VRQStillImage>(3, 2, 1, std::vector<uint8_t>(6),
                                               VRQColorModel::kMonochrome);
  auto fromStill = VRQVisionImage::initWithMLImage(ZQRImage(still));
  // Compares the pointers: the wrapper shares the still image rather than copying it.
  EXPECT_EQ(fromStill->image(), still);
  EXPECT_EQ(fromStill->imageInfoProto()->width, 3);

  auto buffer = VRQPixelBuffer::CreatePacked32(kVRQPixelFormat32BGRA, 5, 4,
                                               std::vector<uint8_t>(80));
  auto fromBuffer = VRQVisionImage::initWithMLImage(ZQRImage(buffer));
  EXPECT_EQ(fromBuffer->image(), nullptr);
  EXPECT_EQ(fromBuffer->pixelBuffer(), buffer);
  // The sample buffer has no sizes of its own, so the width, height and format must come from the
  // pixel buffer it carries. The info is a separate shared object and outlives the temporary
  // wrapper.
  const auto info = VRQVisionImage(std::make_shared<VRQSampleBuffer>(buffer))
                        .imageInfoProto();
  EXPECT_EQ(info->source, VRQImageInfo::Source::kSampleBuffer);
  EXPECT_EQ(info->width, 5);
  EXPECT_EQ(info->height, 4);
  EXPECT_EQ(info->pixelFormat, kVRQPixelFormat32BGRA);
}

}  // namespace
