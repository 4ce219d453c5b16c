/*
 * Encodes small images in memory with libpng, libjpeg and libwebp, then checks what the decoder
 * returns for them whole, cut short, damaged or with altered headers. The helpers that alter
 * headers patch the size fields of a valid file, so that decoding gets as far as the size checks.
 * The file tests go through ReadGrayImage instead and also look for the path in the message.
 * Refusals are matched by a piece of their text, so rewording an error in the decoder can break
 * these tests.
 */
#include "platform/image_file.h"

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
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
  // With a null buffer libpng just reports the size needed; the second call fills the buffer. A
  // row stride of 0 means tightly packed rows.
  EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr));
  // The second call sets size to the bytes really written, which may be fewer than were reserved.
  out.resize(size);
  return out;
}

std::string EncodeGrayJpeg(int width, int height, const std::vector<uint8_t>& pixels,
                           bool progressive = false) {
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
  // Quality 100 keeps the loss small enough for the pixel comparison in the tests.
  jpeg_set_quality(&info, 100, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&pixels[info.next_scanline * width]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // The library may replace the buffer as the output grows, and its pointer and size are final
  // only after jpeg_finish_compress. The buffer comes from malloc and belongs to the caller, hence
  // the copy and the free.
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

// Values wrap at 256, which puts sharp edges into larger images: in row 0, x = 15 gives 240 and x
// = 16 gives 0.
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
  // Gray survives the trip through RGBA unchanged because the luma weights 77, 150 and 29 add up
  // to 256: (256 * v + 128) >> 8 is v again.
  EXPECT_EQ(image->pixels, pixels);
}

TEST(ImageFileTest, ColourIsReducedToLumaAndTransparencyShowsWhite) {
  // Pure red, green, blue, opaque black, and fully transparent black.
  std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                               0,   0, 0, 255, 0, 0,   0, 0};
  auto image = DecodeGrayImage(EncodePng(5, 1, PNG_FORMAT_RGBA, rgba));
  ASSERT_TRUE(image.ok()) << image.status();
  // Green gives (150 * 255 + 128) >> 8 = 149, as the shift cuts off the fraction. The last pixel
  // has alpha 0, so its own colour drops out and (255 * 255 + 127) / 255 leaves white.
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
  // The width is big-endian at bytes 16 to 19, and 40000 is 0x9c40. The chunk's CRC is left stale,
  // so libpng rejects the header before the decoder's own size check; PngDeclaring renews the CRC
  // to reach that check.
  wide[16] = 0;
  wide[17] = 0;
  wide[18] = static_cast<char>(40000 >> 8);
  wide[19] = static_cast<char>(40000 & 0xff);
  struct Case {
    std::string bytes;
    std::string message;
  };
  // The first two inputs match no signature. The others pass the signature test and fail in their
  // own decoder; the RIFF text needs its explicit length of 16 because it contains zero bytes.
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

// A file that cannot be opened gives an empty string, so callers must check for that.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Overwrites four existing bytes, highest first: 16384 becomes 00 00 40 00.
void PutBigEndian32(std::string* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// The CRC-32 that PNG uses, one bit at a time. The term 0 - (crc & 1) is all ones when the low bit
// is set and zero otherwise, so the polynomial is mixed in just for set bits.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xffffffff;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// Valid files of a small image whose headers claim width x height pixels.
std::string PngDeclaring(uint32_t width, uint32_t height) {
  std::string png = EncodePng(1, 1, PNG_FORMAT_GRAY, {0});
  // IHDR: length and type at 8, width at 16, height at 20, CRC at 29.
  PutBigEndian32(&png, 16, width);
  PutBigEndian32(&png, 20, height);
  // The CRC covers the 4 type bytes and 13 data bytes from offset 12, not the length before them.
  // It must be computed after both sizes are in place.
  PutBigEndian32(&png, 29, Crc32(png.substr(12, 17)));
  return png;
}

std::string JpegDeclaring(uint16_t width, uint16_t height) {
  std::string jpeg = EncodeGrayJpeg(64, 64, Gradient(64, 64));
  // Finds the baseline frame header. After the two marker bytes come a two-byte length and one
  // precision byte, so height starts at offset 5 and width at 7.
  const size_t sof = jpeg.find("\xff\xc0");
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xff);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xff);
  return jpeg;
}

std::string WebpDeclaring(uint16_t width, uint16_t height) {
  std::vector<uint8_t> rgb(16 * 16 * 3, 200);
  uint8_t* encoded = nullptr;
  const size_t size = WebPEncodeRGB(rgb.data(), 16, 16, 16 * 3, 90, &encoded);
  std::string webp(reinterpret_cast<char*>(encoded), size);
  WebPFree(encoded);
  // RIFF header, "VP8 " chunk header, frame tag and start code, then the
  // 14-bit sizes, little-endian.
  EXPECT_EQ(webp.substr(12, 4), "VP8 ");
  // Sizes must stay at or below 16383, since the two bits above them in each field hold a scaling
  // code.
  webp[26] = static_cast<char>(width & 0xff);
  webp[27] = static_cast<char>(width >> 8);
  webp[28] = static_cast<char>(height & 0xff);
  webp[29] = static_cast<char>(height >> 8);
  return webp;
}

TEST(ImageFileTest, HeadersClaimingMorePixelsThanTheFileHoldsAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  // 16384x16384 is exactly kMaxImagePixels and so passes the fixed limits; what refuses it is the
  // file size, as 67 bytes allow 67 * 8256 = 553152 pixels. The 32768x1 case is small in area but
  // one column over kMaxImageSide.
  const std::vector<Case> cases = {
      {"PNG of 16384x16384 in 67 bytes", PngDeclaring(16384, 16384), "bytes can hold"},
      {"PNG of 100000x100000", PngDeclaring(100000, 100000), "too large"},
      {"PNG of 32768x1", PngDeclaring(32768, 1), "too large"},
      {"JPEG of 30000x8000", JpegDeclaring(30000, 8000), "bytes can hold"},
      {"JPEG of 60000x60000", JpegDeclaring(60000, 60000), "too large"},
      {"WebP of 16383x16383", WebpDeclaring(16383, 16383), "bytes can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = DecodeGrayImage(c.bytes);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_NE(image.status().message().find(c.message), std::string::npos) << image.status();
  }
  // Thin images within the limits still decode.
  for (auto [width, height] : {std::pair{1, 1}, {1, 300}, {300, 1}, {32767, 1}}) {
    auto image = DecodeGrayImage(
        EncodePng(width, height, PNG_FORMAT_GRAY, std::vector<uint8_t>(width * height, 9)));
    ASSERT_TRUE(image.ok()) << width << "x" << height << ": " << image.status();
    EXPECT_EQ(image->pixels.size(), static_cast<size_t>(width) * height);
  }
}

TEST(ImageFileTest, TruncatedOrDamagedJpegIsAnError) {
  const std::string scene = ReadFile("testdata/sample_scene.jpg");
  ASSERT_FALSE(scene.empty());
  // The intact files must decode first, or the failures below would prove nothing about the
  // damage.
  ASSERT_TRUE(DecodeGrayImage(scene).ok());
  const std::string progressive = EncodeGrayJpeg(64, 64, Gradient(64, 64), true);
  ASSERT_TRUE(DecodeGrayImage(progressive).ok());
  for (const std::string* whole : {&scene, &progressive}) {
    for (int percent : {25, 50, 75, 90, 99}) {
      SCOPED_TRACE(percent);
      // libjpeg itself would fill the lost part and report success; the decoder turns that warning
      // into the error expected here.
      auto image = DecodeGrayImage(whole->substr(0, whole->size() * percent / 100));
      ASSERT_FALSE(image.ok());
      EXPECT_NE(image.status().message().find("bad JPEG"), std::string::npos)
          << image.status();
    }
  }
  // Noise over a stretch of the entropy-coded data.
  std::string damaged = scene;
  // A fixed seed makes the noise the same in each run. It must not be zero, because this
  // xor-and-shift generator would then yield zeros forever.
  uint32_t noise = 12345;
  for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 2000; ++i) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    damaged[i] = static_cast<char>(noise);
  }
  auto image = DecodeGrayImage(damaged);
  ASSERT_FALSE(image.ok());
  // This text comes from libjpeg's data warnings, so it shows that a warning was raised to an
  // error.
  EXPECT_NE(image.status().message().find("Corrupt JPEG data"), std::string::npos)
      << image.status();
}

class ImageFileReadTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = ::testing::TempDir() + "image_file_test_" + name;
    // The temporary stream closes at the end of this statement, so the file is complete when its
    // path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(ImageFileReadTest, FilesThatAreNoImagesAreRefusedBeforeBeingRead) {
  const std::string png = EncodePng(8, 8, PNG_FORMAT_GRAY, Gradient(8, 8));
  // A sparse file larger than any image read, starting like a PNG.
  const std::string huge = Write("huge.png", png);
  // Extends the file with zeros to one byte over the limit. Its PNG signature still passes, which
  // leaves the size check to refuse it.
  ASSERT_EQ(truncate(huge.c_str(), kMaxImageFileBytes + 1), 0);
  struct Case {
    std::string path;
    absl::StatusCode code;
    std::string message;
  };
  // The directory opens but is caught by its file type. /dev/zero has no end, so the test finishes
  // only because the first 12 bytes already rule it out. The half PNG is read in full and fails in
  // the decoder, whose message must still gain the path.
  const std::vector<Case> cases = {
      {::testing::TempDir(), absl::StatusCode::kInvalidArgument, "Is a directory"},
      {"/dev/zero", absl::StatusCode::kInvalidArgument, "unsupported image format"},
      {Write("empty.png", ""), absl::StatusCode::kInvalidArgument, "file is empty"},
      {Write("text.png", "not an image at all"), absl::StatusCode::kInvalidArgument,
       "unsupported image format"},
      {huge, absl::StatusCode::kInvalidArgument, "file is too large"},
      {Write("half.png", png.substr(0, png.size() / 2)), absl::StatusCode::kInvalidArgument,
       "bad PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto image = ReadGrayImage(c.path);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.status().code(), c.code) << image.status();
    EXPECT_NE(image.status().message().find(c.message), std::string::npos) << image.status();
    EXPECT_NE(image.status().message().find(c.path), std::string::npos) << image.status();
  }
  auto whole = ReadGrayImage(Write("whole.png", png));
  ASSERT_TRUE(whole.ok()) << whole.status();
  EXPECT_EQ(whole->pixels, Gradient(8, 8));
}

TEST(ImageFileTest, MissingFileIsNamed) {
  auto image = ReadGrayImage("/nonexistent/picture.png");
  ASSERT_FALSE(image.ok());
  // The failed open reports ENOENT, which maps to NotFound rather than the InvalidArgument used
  // for bad content.
  EXPECT_EQ(image.status().code(), absl::StatusCode::kNotFound);
  EXPECT_NE(image.status().message().find("/nonexistent/picture.png"), std::string::npos);
}

}  // namespace
}  // namespace platform
