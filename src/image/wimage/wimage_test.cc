/*
 * Checks the image containers, the gradient and the PSNR measures on images small enough to work
 * out by hand. Views are laid over local arrays, while buffers are filled by the code under test.
 * The death tests match part of the message that ends the process, in places the text of the CHECK
 * expression itself, so rewording either can break them.
 */
#include "image/wimage/wimage.h"

#include <cstdint>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "image/wimage/gray_scale_gradient.h"
#include "image/wimage/wimage_util.h"

namespace {

using ::testing::ElementsAre;

// Collects channel c row by row from left to right, the order in which the ElementsAre lists below
// are written.
std::vector<float> Channel(const WImageBufferC<float, 2>& image, int c) {
  std::vector<float> values;
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) values.push_back(*image.At(x, y, c));
  }
  return values;
}

TEST(WImageTest, ViewStride) {
  uint8_t pixels[40] = {};
  WImageViewC<uint8_t, 1> packed(pixels, 5, 4, 0);
  EXPECT_EQ(packed.RowStride(), 5);
  WImageViewC<uint8_t, 1> padded(pixels, 5, 4, 10);
  EXPECT_EQ(padded.RowStride(), 10);
  EXPECT_EQ(padded.Row(2), pixels + 20);
}

TEST(WImageDeathTest, BadViewsEndTheProcess) {
  uint8_t pixel = 0;
  using View = WImageViewC<uint8_t, 1>;
  EXPECT_DEATH(View(&pixel, -1, 1, 0), "Negative size");
  // One row of 2147483647 bytes equals kMaxRowSize, the smallest row size refused as too large.
  EXPECT_DEATH(View(&pixel, 2147483647, 1, 0), "overflow");
  WImageData header;
  header.depth = 32;
  header.nChannels = 1;
  WImageC<uint8_t, 1> image;
  // Channels are compared before depth, so nChannels is 1 here to let the call reach the depth
  // check.
  EXPECT_DEATH(image.SetData(&header), "Depth");
  header.depth = 8;
  header.nChannels = 3;
  EXPECT_DEATH(image.SetData(&header), "nChannels == C");
}

TEST(WImageTest, TryAllocateGrowsButNeverShrinks) {
  WImageAllocatedData* image = nullptr;
  // 10 pixels of 2 channels at 4 bytes make 80-byte rows, and 10 rows make 800 bytes.
  ASSERT_TRUE(WImageDataUtil::TryAllocate<WImageStdAllocator>(10, 10, 2, 32, &image));
  EXPECT_EQ(image->rowStride, 80);
  EXPECT_EQ(image->allocatedSize, 800);
  uint8_t* rows = image->imageData;
  ASSERT_TRUE(WImageDataUtil::TryAllocate<WImageStdAllocator>(5, 5, 2, 32, &image));
  EXPECT_EQ(image->imageData, rows);
  EXPECT_EQ(image->allocatedSize, 800);
  EXPECT_EQ(image->rowStride, 40);
  ASSERT_TRUE(WImageDataUtil::TryAllocate<WImageStdAllocator>(20, 20, 2, 32, &image));
  EXPECT_EQ(image->allocatedSize, 3200);
  // Refused sizes leave an existing header as it was.
  EXPECT_FALSE(WImageDataUtil::TryAllocate<WImageStdAllocator>(-1, 5, 2, 32, &image));
  // 2^29 pixels of 8 bytes make a row of 2^32 bytes, more than the int32_t rowStride can hold.
  EXPECT_FALSE(WImageDataUtil::TryAllocate<WImageStdAllocator>(1 << 29, 1, 2, 32, &image));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 20);
  WImageDataUtil::Release<WImageStdAllocator>(&image);
  EXPECT_EQ(image, nullptr);
  // A refused new header is not kept.
  EXPECT_FALSE(WImageDataUtil::TryAllocate<WImageStdAllocator>(5, -5, 1, 8, &image));
  EXPECT_EQ(image, nullptr);
}

TEST(WImageTest, SetZeroClearsOnlyTheSamplesOfPaddedRows) {
  std::vector<float> pixels(3 * 8, 7.0f);
  // Rows are 8 floats apart but 2 wide, so one memset over the whole block would be wrong; the 7
  // in third place shows that the padding survived.
  WImageViewC<float, 1> view(pixels.data(), 2, 3, 8 * sizeof(float));
  view.SetZero();
  for (int y = 0; y < 3; ++y) {
    EXPECT_THAT(std::vector<float>(pixels.begin() + 8 * y, pixels.begin() + 8 * y + 3),
                ElementsAre(0, 0, 7));
  }
}

TEST(GrayScaleGradientTest, SmallInputsAreAllZero) {
  // Five bytes cover each shape, and their unequal values would give nonzero slopes if the long
  // side were still differentiated.
  const uint8_t pixels[5] = {1, 50, 3, 200, 5};
  for (const auto& [w, h] : {std::pair{1, 5}, std::pair{5, 1}, std::pair{0, 0}}) {
    WImageViewC<uint8_t, 1> input(const_cast<uint8_t*>(pixels), w, h, 0);
    WImageBufferC<float, 2> gradient;
    vision::image::ComputeGrayScaleGradient(input, &gradient);
    EXPECT_EQ(gradient.Width(), w);
    EXPECT_EQ(gradient.Height(), h);
    for (float v : Channel(gradient, 0)) EXPECT_EQ(v, 0);
    for (float v : Channel(gradient, 1)) EXPECT_EQ(v, 0);
  }
}

TEST(GrayScaleGradientTest, Derivatives) {
  uint8_t two[4] = {10, 20, 30, 70};
  WImageViewC<uint8_t, 1> small(two, 2, 2, 0);
  WImageBufferC<float, 2> gradient;
  vision::image::ComputeGrayScaleGradient(small, &gradient);
  // The rows are 10 20 and 30 70. Across, that is 20 - 10 and 70 - 30; down, 30 - 10 and 70 - 20.
  EXPECT_THAT(Channel(gradient, 0), ElementsAre(10, 10, 40, 40));
  EXPECT_THAT(Channel(gradient, 1), ElementsAre(20, 50, 20, 50));

  // Read at the input's own stride.
  uint8_t three[3 * 4] = {0, 0, 0, 99, 0, 10, 40, 99, 0, 0, 0, 99};
  // The 99 that ends each row is padding. The middle row 0 10 40 gives 10, (40 - 0) / 2 = 20 and
  // 30.
  WImageViewC<uint8_t, 1> padded(three, 3, 3, 4);
  vision::image::ComputeGrayScaleGradient(padded, &gradient);
  EXPECT_EQ(*gradient.At(0, 1, 0), 10);
  EXPECT_EQ(*gradient.At(1, 1, 0), 20);
  EXPECT_EQ(*gradient.At(2, 1, 0), 30);
  EXPECT_EQ(gradient.RowStride(), 3 * 8);
}

TEST(WImageUtilTest, Psnr) {
  uint8_t a[4] = {1, 2, 3, 4};
  uint8_t b[4] = {1, 2, 3, 4};
  WImageViewC<uint8_t, 1> va(a, 2, 2, 0);
  WImageViewC<uint8_t, 1> vb(b, 2, 2, 0);
  EXPECT_DOUBLE_EQ(WImageUtil::PSNR(va, vb), 108.13080360867912);
  b[0] = 3;  // squared error 4 over 4 samples: MSE 1
  EXPECT_NEAR(WImageUtil::PSNR(va, vb), 10 * std::log10(65025.0), 1e-9);
  float fa[2] = {0.5f, 0.5f};
  float fb[2] = {0.4f, 0.6f};
  WImageViewC<float, 1> vfa(fa, 2, 1, 0);
  WImageViewC<float, 1> vfb(fb, 2, 1, 0);
  // Both differences are 0.1, so the mean square is 0.01 and -10 log10(0.01) is 20.
  EXPECT_NEAR(WImageUtil::PSNR(vfa, vfb), 20, 1e-4);
}

TEST(WImageUtilTest, AlphaWeightedPsnr) {
  uint8_t a[2] = {100, 255};  // gray, alpha
  uint8_t b[2] = {200, 0};
  WImageViewC<uint8_t, 2> va(a, 1, 1, 0);
  WImageViewC<uint8_t, 2> vb(b, 1, 1, 0);
  // (1 * 100 - 0 * 200)^2 + 255^2 over 2 samples.
  const double mse = (100.0 * 100 + 255.0 * 255) / 2;
  EXPECT_NEAR(WImageUtil::AlphaWeightedPSNR(va, vb, 1), 10 * std::log10(65025 / mse), 1e-9);
  EXPECT_DOUBLE_EQ(WImageUtil::AlphaWeightedPSNR(va, va, 0), 108.13080360867912);
}

TEST(WImageUtilDeathTest, IncompatibleImagesEndTheProcess) {
  uint8_t a[4] = {};
  WImageViewC<uint8_t, 1> va(a, 2, 2, 0);
  WImageViewC<uint8_t, 1> vb(a, 1, 2, 0);
  EXPECT_DEATH(WImageUtil::PSNR(va, vb), "Incompatible images for PSNR computation");
  // A one-channel image has only channel 0, so 1 is the first index past the range.
  EXPECT_DEATH(WImageUtil::AlphaWeightedPSNR(va, va, 1), "Invalid alpha_channel parameter: 1");
}

}  // namespace
