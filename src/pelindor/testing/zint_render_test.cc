/*
 * Checks the zint renderer against sizes and pixel positions worked out by hand, and the image
 * degradations on tiny images whose result is known. Encoding failures must come back as an error
 * status, not as an image.
 */
#include "pelindor/testing/zint_render.h"

#include <zint.h>

#include "gtest/gtest.h"

namespace pelindor::testing {
namespace {

TEST(ZintRenderTest, RendersCode128WithQuietZone) {
  ZintOptions options;
  options.module_size = 2;
  options.quiet_zone_modules = 5;
  options.bar_height_modules = 10;
  absl::StatusOr<GrayImage> image = RenderZint(BARCODE_CODE128, "AB12", options);
  ASSERT_TRUE(image.ok()) << image.status();
  // Code 128 "AB12": start B, A, B, 1, 2 (code set B), check, stop = 79 modules.
  EXPECT_EQ(image->width, (79 + 10) * 2);
  EXPECT_EQ(image->height, (10 + 10) * 2);
  // Row 20 crosses the bars: the margin of 5 modules at 2 pixels puts them in rows 10 to 29.
  EXPECT_EQ(image->at(0, 20), options.light);
  // Start pattern 2 1 1 2 3 2 begins with two dark modules.
  EXPECT_EQ(image->at(10, 20), options.dark);
  // The bars start at pixel 5 * 2 = 10, so two dark modules fill pixels 10 to 13.
  EXPECT_EQ(image->at(13, 20), options.dark);
  EXPECT_EQ(image->at(14, 20), options.light);
}

TEST(ZintRenderTest, QrCodeIsSquareOfModules) {
  absl::StatusOr<ModuleMatrix> modules = EncodeZint(BARCODE_QRCODE, "hello");
  ASSERT_TRUE(modules.ok()) << modules.status();
  EXPECT_EQ(modules->rows, 21);
  EXPECT_EQ(modules->columns, 21);
  EXPECT_TRUE(modules->Get(0, 0));
}

TEST(ZintRenderTest, BadDataIsAnError) {
  EXPECT_FALSE(RenderZint(BARCODE_EANX, "not digits").ok());
}

TEST(ZintRenderTest, Degradations) {
  GrayImage image(4, 2, 100);
  image.at(3, 0) = 0;
  const GrayImage rotated = Rotate90(image);
  EXPECT_EQ(rotated.width, 2);
  EXPECT_EQ(rotated.height, 4);
  // A clockwise turn takes (x, y) to (height - 1 - y, x), here (3, 0) to (1, 3).
  EXPECT_EQ(rotated.at(1, 3), 0);
  const GrayImage noisy = AddNoise(image, 0, 1);
  EXPECT_EQ(noisy.pixels, image.pixels);
  const GrayImage blurred = BoxBlur(GrayImage(5, 5, 80), 2);
  EXPECT_EQ(blurred.at(2, 2), 80);
  const GrayImage turned = Rotate(GrayImage(10, 10, 50), 30);
  EXPECT_GT(turned.width, 10);
  EXPECT_EQ(turned.at(turned.width / 2, turned.height / 2), 50);
  const GrayImage padded = Pad(image, 6, 4, 1, 1);
  EXPECT_EQ(padded.at(4, 1), 0);
  EXPECT_EQ(padded.at(0, 0), 235);
}

}  // namespace
}  // namespace pelindor::testing
