#include "platform/image_file.h"

#include <fcntl.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"

namespace platform {
namespace {

constexpr char kUnsupportedFormat[] =
    "unsupported image format (PNG, JPEG and WebP are read)";

// Enough leading bytes to tell the three formats apart.
constexpr size_t kSignatureBytes = 12;

enum class Format { kUnknown, kPng, kJpeg, kWebp };

bool StartsWith(absl::string_view bytes, absl::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

Format FormatOf(absl::string_view bytes) {
  if (StartsWith(bytes, "\x89PNG\r\n\x1a\n")) return Format::kPng;
  if (StartsWith(bytes, "\xff\xd8\xff")) return Format::kJpeg;
  if (bytes.size() >= 12 && StartsWith(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") {
    return Format::kWebp;
  }
  return Format::kUnknown;
}

// How many pixels one byte of a file can stand for at most. A header is
// read before any pixel, so a tiny file could otherwise claim an image of
// hundreds of megapixels and have its buffers allocated before failing.
// Deflate expands a byte to at most 1032, and a one-bit PNG packs eight
// pixels a byte: no PNG can exceed this. JPEG and WebP have no such hard
// bound (arithmetic coding, run lengths), so a generous one is taken that
// no photograph or scan comes near, and small images always pass.
constexpr int64_t kPngPixelsPerByte = 1032 * 8;
constexpr int64_t kCompressedPixelsPerByte = 4096;
constexpr int64_t kAlwaysPlausiblePixels = int64_t{1} << 22;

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

// CheckDimensions, and whether `file_bytes` can hold that many pixels.
absl::Status CheckDimensions(int64_t width, int64_t height, size_t file_bytes,
                             int64_t pixels_per_byte, int64_t always_plausible) {
  if (absl::Status status = CheckDimensions(width, height); !status.ok()) return status;
  const int64_t most = std::max(always_plausible,
                                static_cast<int64_t>(file_bytes) * pixels_per_byte);
  if (width * height > most) {
    return absl::InvalidArgumentError(
        absl::StrCat("header declares ", width, "x", height, " pixels, more than ",
                     file_bytes, " bytes can hold; the file is damaged"));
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
  absl::Status dimensions =
      CheckDimensions(png.width, png.height, bytes.size(), kPngPixelsPerByte, 0);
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

// libjpeg only warns when the data runs out or the entropy-coded data is
// damaged, and then fills the rest with gray and reports success: such an
// image would be scanned as if whole. Those warnings are errors here; the
// harmless ones (stray bytes between markers, unusual header versions) are
// not.
bool IsDamagedDataWarning(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

void JpegWarning(j_common_ptr info, int level) {
  if (level < 0 && IsDamagedDataWarning(info->err->msg_code)) info->err->error_exit(info);
}

// Decodes with libjpeg, whose errors unwind by longjmp: nothing with a
// destructor may live between setjmp and the calls that can fail, so the
// buffers are owned by the caller.
absl::Status DecodeJpegInto(absl::string_view bytes, GrayImage* image,
                            std::vector<uint8_t>* cmyk_row) {
  jpeg_decompress_struct info;
  JpegErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JpegErrorExit;
  errors.base.emit_message = JpegWarning;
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
  if (absl::Status status = CheckDimensions(info.image_width, info.image_height, bytes.size(),
                                             kCompressedPixelsPerByte, kAlwaysPlausiblePixels);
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
  if (absl::Status status = CheckDimensions(width, height, bytes.size(),
                                             kCompressedPixelsPerByte, kAlwaysPlausiblePixels);
      !status.ok()) {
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
  switch (FormatOf(bytes)) {
    case Format::kPng:
      return DecodePng(bytes);
    case Format::kJpeg:
      return DecodeJpeg(bytes);
    case Format::kWebp:
      return DecodeWebp(bytes);
    case Format::kUnknown:
      break;
  }
  return absl::InvalidArgumentError(kUnsupportedFormat);
}

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Appends up to `limit` bytes (in all) to `bytes`, stopping at the end of the
// file; answers the errno of a failed read, or 0.
int ReadUpTo(int fd, size_t limit, std::string* bytes) {
  char chunk[1 << 16];
  while (bytes->size() < limit) {
    const size_t want = std::min(sizeof(chunk), limit - bytes->size());
    const ssize_t got = read(fd, chunk, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    bytes->append(chunk, static_cast<size_t>(got));
  }
  return 0;
}

absl::Status FileError(const std::string& path, absl::string_view what, int error) {
  const std::string message = absl::StrCat(path, ": ", what, ": ", std::strerror(error));
  if (error == ENOENT || error == ENOTDIR) return absl::NotFoundError(message);
  if (error == EACCES || error == EPERM) return absl::PermissionDeniedError(message);
  if (error == EISDIR) return absl::InvalidArgumentError(message);
  return absl::DataLossError(message);
}

// The whole file, read only once its first bytes show an image format, and
// never more than kMaxImageFileBytes of it (devices and pipes have no size).
absl::StatusOr<std::string> ReadImageBytes(const std::string& path) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return FileError(path, "cannot open file", errno);
  struct stat info;
  if (fstat(fd.get(), &info) != 0) return FileError(path, "cannot read file", errno);
  if (S_ISDIR(info.st_mode)) return FileError(path, "cannot read file", EISDIR);

  std::string bytes;
  if (int error = ReadUpTo(fd.get(), kSignatureBytes, &bytes); error != 0) {
    return FileError(path, "cannot read file", error);
  }
  if (bytes.empty()) return absl::InvalidArgumentError(absl::StrCat(path, ": file is empty"));
  if (FormatOf(bytes) == Format::kUnknown) {
    return absl::InvalidArgumentError(absl::StrCat(path, ": ", kUnsupportedFormat));
  }
  if (S_ISREG(info.st_mode) && info.st_size > kMaxImageFileBytes) {
    return absl::InvalidArgumentError(absl::StrCat(
        path, ": file is too large (", info.st_size, " bytes, at most ", kMaxImageFileBytes,
        " are read)"));
  }
  if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<size_t>(info.st_size));
  if (int error = ReadUpTo(fd.get(), kMaxImageFileBytes + 1, &bytes); error != 0) {
    return FileError(path, "cannot read file", error);
  }
  if (bytes.size() > static_cast<size_t>(kMaxImageFileBytes)) {
    return absl::InvalidArgumentError(absl::StrCat(
        path, ": file is too large (more than ", kMaxImageFileBytes, " bytes)"));
  }
  return bytes;
}

}  // namespace

absl::StatusOr<GrayImage> ReadGrayImage(const std::string& path) {
  absl::StatusOr<std::string> bytes = ReadImageBytes(path);
  if (!bytes.ok()) return bytes.status();
  absl::StatusOr<GrayImage> image = DecodeGrayImage(*bytes);
  if (!image.ok()) {
    return absl::Status(image.status().code(),
                        absl::StrCat(path, ": ", image.status().message()));
  }
  return image;
}

}  // namespace platform
