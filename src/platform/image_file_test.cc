#include "platform/image_file.h"

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

std::string EncodePng(int width, int height, int format,
                      const std::vector<uint8_t>& pixels) {
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  png.format = format;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

std::string EncodeGrayJpeg(int width, int height, const std::vector<uint8_t>& pixels) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&pixels[info.next_scanline * width]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

std::vector<uint8_t> Gradient(int width, int height) {
  std::vector<uint8_t> pixels(width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels[y * width + x] = (x * 16 + y * 8) & 0xff;
  }
  return pixels;
}

TEST(ImageFileTest, GrayPngDecodesExactly) {
  std::vector<uint8_t> pixels = Gradient(13, 7);
  auto image = DecodeGrayImage(EncodePng(13, 7, PNG_FORMAT_GRAY, pixels));
  ASSERT_TRUE(image.ok()) << image.status();
  EXPECT_EQ(image->width, 13);
  EXPECT_EQ(image->height, 7);
  EXPECT_EQ(image->pixels, pixels);
}

TEST(ImageFileTest, ColourIsReducedToLumaAndTransparencyShowsWhite) {
  // Pure red, green, blue, opaque black, and fully transparent black.
  std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                               0,   0, 0, 255, 0, 0,   0, 0};
  auto image = DecodeGrayImage(EncodePng(5, 1, PNG_FORMAT_RGBA, rgba));
  ASSERT_TRUE(image.ok()) << image.status();
  EXPECT_EQ(image->pixels, (std::vector<uint8_t>{77, 149, 29, 0, 255}));
}

TEST(ImageFileTest, GrayJpegAndLosslessWebpDecode) {
  std::vector<uint8_t> pixels = Gradient(32, 16);
  auto jpeg = DecodeGrayImage(EncodeGrayJpeg(32, 16, pixels));
  ASSERT_TRUE(jpeg.ok()) << jpeg.status();
  ASSERT_EQ(jpeg->pixels.size(), pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    EXPECT_NEAR(jpeg->pixels[i], pixels[i], 8) << i;
  }

  std::vector<uint8_t> rgba;
  for (uint8_t v : pixels) rgba.insert(rgba.end(), {v, v, v, 255});
  uint8_t* webp = nullptr;
  size_t size = WebPEncodeLosslessRGBA(rgba.data(), 32, 16, 32 * 4, &webp);
  ASSERT_GT(size, 0u);
  auto decoded = DecodeGrayImage(std::string(reinterpret_cast<char*>(webp), size));
  WebPFree(webp);
  ASSERT_TRUE(decoded.ok()) << decoded.status();
  EXPECT_EQ(decoded->pixels, pixels);
}

TEST(ImageFileTest, BadInputsGiveClearErrors) {
  std::string png = EncodePng(8, 8, PNG_FORMAT_GRAY, Gradient(8, 8));
  std::string jpeg = EncodeGrayJpeg(16, 16, Gradient(16, 16));
  // A PNG header that claims 40000 columns.
  std::string wide = png;
  wide[16] = 0;
  wide[17] = 0;
  wide[18] = static_cast<char>(40000 >> 8);
  wide[19] = static_cast<char>(40000 & 0xff);
  struct Case {
    std::string bytes;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"", "unsupported image format"},
           {"GIF89a....", "unsupported image format"},
           {png.substr(0, png.size() / 2), "bad PNG"},
           {jpeg.substr(0, 40), "bad JPEG"},
           {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "bad WebP"},
           {wide, "PNG"},
       }) {
    auto image = DecodeGrayImage(c.bytes);
    ASSERT_FALSE(image.ok()) << c.message;
    EXPECT_EQ(image.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_NE(image.status().message().find(c.message), std::string::npos)
        << image.status();
  }
}

TEST(ImageFileTest, MissingFileIsNamed) {
  auto image = ReadGrayImage("/nonexistent/picture.png");
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.status().code(), absl::StatusCode::kNotFound);
  EXPECT_NE(image.status().message().find("/nonexistent/picture.png"), std::string::npos);
}

}  // namespace
}  // namespace platform
