#include "platform/image_file.h"

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"

namespace platform {
namespace {

bool StartsWith(absl::string_view bytes, absl::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

absl::Status CheckDimensions(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) {
    return absl::InvalidArgumentError(
        absl::StrCat("image has no pixels (", width, "x", height, ")"));
  }
  if (width > kMaxImageSide || height > kMaxImageSide ||
      width * height > kMaxImagePixels) {
    return absl::InvalidArgumentError(
        absl::StrCat("image is too large (", width, "x", height, ")"));
  }
  return absl::OkStatus();
}

// Blends an RGBA pixel over white and reduces it to luma.
uint8_t RgbaOverWhiteToGray(const uint8_t* rgba) {
  uint8_t gray = RgbToGray(rgba[0], rgba[1], rgba[2]);
  int alpha = rgba[3];
  return static_cast<uint8_t>((gray * alpha + 255 * (255 - alpha) + 127) / 255);
}

GrayImage FromRgba(int width, int height, const uint8_t* rgba) {
  GrayImage image{width, height, {}};
  size_t count = static_cast<size_t>(width) * height;
  image.pixels.resize(count);
  for (size_t i = 0; i < count; ++i) {
    image.pixels[i] = RgbaOverWhiteToGray(rgba + 4 * i);
  }
  return image;
}

absl::StatusOr<GrayImage> DecodePng(absl::string_view bytes) {
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    return absl::InvalidArgumentError(absl::StrCat("bad PNG: ", png.message));
  }
  absl::Status dimensions = CheckDimensions(png.width, png.height);
  if (!dimensions.ok()) {
    png_image_free(&png);
    return dimensions;
  }
  png.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return absl::InvalidArgumentError(absl::StrCat("bad PNG: ", message));
  }
  return FromRgba(static_cast<int>(png.width), static_cast<int>(png.height),
                  rgba.data());
}

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

// Decodes with libjpeg, whose errors unwind by longjmp: nothing with a
// destructor may live between setjmp and the calls that can fail, so the
// buffers are owned by the caller.
absl::Status DecodeJpegInto(absl::string_view bytes, GrayImage* image,
                            std::vector<uint8_t>* cmyk_row) {
  jpeg_decompress_struct info;
  JpegErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JpegErrorExit;
  errors.base.emit_message = JpegSilence;
  errors.message[0] = '\0';
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return absl::InvalidArgumentError(
        absl::StrCat("bad JPEG: ", static_cast<const char*>(errors.message)));
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
  if (absl::Status status = CheckDimensions(info.image_width, info.image_height);
      !status.ok()) {
    jpeg_destroy_decompress(&info);
    return status;
  }
  jpeg_start_decompress(&info);
  image->width = static_cast<int>(info.output_width);
  image->height = static_cast<int>(info.output_height);
  image->pixels.resize(static_cast<size_t>(image->width) * image->height);
  if (cmyk) cmyk_row->resize(static_cast<size_t>(image->width) * 4);
  while (info.output_scanline < info.output_height) {
    uint8_t* out = image->pixels.data() +
                   static_cast<size_t>(info.output_scanline) * image->width;
    JSAMPROW row = cmyk ? cmyk_row->data() : out;
    jpeg_read_scanlines(&info, &row, 1);
    if (cmyk) {
      // Adobe writes CMYK inverted: each stored value is 255 - ink.
      for (int x = 0; x < image->width; ++x) {
        const uint8_t* p = cmyk_row->data() + 4 * x;
        int k = p[3];
        out[x] = RgbToGray(p[0] * k / 255, p[1] * k / 255, p[2] * k / 255);
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return absl::OkStatus();
}

absl::StatusOr<GrayImage> DecodeJpeg(absl::string_view bytes) {
  GrayImage image;
  std::vector<uint8_t> cmyk_row;
  absl::Status status = DecodeJpegInto(bytes, &image, &cmyk_row);
  if (!status.ok()) return status;
  return image;
}

absl::StatusOr<GrayImage> DecodeWebp(absl::string_view bytes) {
  int width = 0;
  int height = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (!WebPGetInfo(data, bytes.size(), &width, &height)) {
    return absl::InvalidArgumentError("bad WebP header");
  }
  if (absl::Status status = CheckDimensions(width, height); !status.ok()) {
    return status;
  }
  uint8_t* rgba = WebPDecodeRGBA(data, bytes.size(), &width, &height);
  if (rgba == nullptr) return absl::InvalidArgumentError("bad WebP data");
  GrayImage image = FromRgba(width, height, rgba);
  WebPFree(rgba);
  return image;
}

}  // namespace

absl::StatusOr<GrayImage> DecodeGrayImage(absl::string_view bytes) {
  if (StartsWith(bytes, "\x89PNG\r\n\x1a\n")) return DecodePng(bytes);
  if (StartsWith(bytes, "\xff\xd8\xff")) return DecodeJpeg(bytes);
  if (bytes.size() >= 12 && StartsWith(bytes, "RIFF") &&
      bytes.substr(8, 4) == "WEBP") {
    return DecodeWebp(bytes);
  }
  return absl::InvalidArgumentError("unsupported image format (PNG, JPEG and WebP are read)");
}

absl::StatusOr<GrayImage> ReadGrayImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return absl::NotFoundError(absl::StrCat(path, ": cannot open file"));
  std::string bytes((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  if (in.bad()) return absl::DataLossError(absl::StrCat(path, ": read error"));
  absl::StatusOr<GrayImage> image = DecodeGrayImage(bytes);
  if (!image.ok()) {
    return absl::Status(image.status().code(),
                        absl::StrCat(path, ": ", image.status().message()));
  }
  return image;
}

}  // namespace platform
