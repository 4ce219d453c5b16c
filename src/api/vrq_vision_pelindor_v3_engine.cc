/*
 * Turns images of several kinds into packed 8-bit gray pixels, has the recognition engine read
 * them and converts its response into public barcode objects. Each entry point narrows its input
 * down to barcodesInImageBufferData, the one place that checks the pixels and calls the engine.
 * Failures store an error, write a log line and answer nothing, which keeps them apart from a scan
 * that found no barcodes. The options record is shared by the scans of an adapter, so it is
 * written and read under one mutex.
 */
#include "api/vrq_vision_pelindor_v3_engine.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>
#include <utility>

#include "pelindor/mobile/context.h"
#include "pelindor/mobile/tracer.h"
#include "platform/image_file.h"
#include "platform/image_utility.h"
#include "platform/vrq_log.h"

namespace {

constexpr char kNoEngine[] = "Barcode scanner instance is nil.";
// Used for null pixels and also for a failed recognition whose response brings no message of its
// own.
constexpr char kNoData[] =
    "Failed to process image buffer data from barcode scanning.";
constexpr char kInvalidSize[] =
    "Image width and height must be whole numbers from 0 to 2147483647.";
constexpr char kShortData[] =
    "Image buffer data holds fewer bytes than width x height.";
constexpr char kTooLarge[] =
    "Image is too large: each side may have at most 32767 pixels and the "
    "whole image at most 268435456.";
// The limits are spelled out as digits in kTooLarge, so a changed limit stops the build until the
// text is changed with it.
static_assert(platform::kMaxImageSide == 32767 &&
              platform::kMaxImagePixels == 268435456);

constexpr int kColorModelRGB = 1;

// Whether `size` truncates to an int32 of 0 or more.
bool IsValidSize(double size) {
  // Has to hold before the casts to int, since converting a double outside int's range is
  // undefined behaviour. The bounds allow for truncation: -0.5 passes as 0 and -1.0 fails, while
  // 2147483647.5 passes and 2147483648.0 fails. isfinite turns NaN away.
  return std::isfinite(size) && size > -1.0 &&
         size < static_cast<double>(std::numeric_limits<int32_t>::max()) + 1.0;
}

bool IsBiPlanar420(uint32_t format) {
  // Clearing bit 0x10 makes the full range code and the code that differs from it in just this bit
  // compare equal.
  return (format & ~0x10u) == kVRQPixelFormat420FullRange;
}

// The same limits as for image files: the luminance copy and the
// recognition's working buffers grow with the pixel count, so a larger
// image is refused before anything is copied.
bool IsTooLarge(int64_t width, int64_t height) {
  // Both limits are needed: 20000 x 20000 respects the side limit but has 400000000 pixels. The
  // product is formed only once both sides are within theirs, so it cannot overflow.
  return width > platform::kMaxImageSide || height > platform::kMaxImageSide ||
         width * height > platform::kMaxImagePixels;
}

// Whether `text` starts with a source location such as "(src/x.cc:96)";
// answers its length.
size_t SourceLocationLength(std::string_view text) {
  if (text.empty() || text[0] != '(') return 0;
  // For "(src/x.cc:96)" the bracket closes at 12, `inside` is "src/x.cc:96" with its colon at 8,
  // and the answer is 13, brackets included.
  const size_t close = text.find(')');
  if (close == std::string_view::npos) return 0;
  const std::string_view inside = text.substr(1, close - 1);
  const size_t colon = inside.rfind(':');
  // Ordinary brackets in a message must survive. A location has no space, a dot or slash before
  // its last colon and only digits after it, so "(1, 320)" and "(a b:1)" are kept.
  if (colon == std::string_view::npos || colon + 1 == inside.size() ||
      inside.find(' ') != std::string_view::npos ||
      inside.find_first_of("./") > colon ||
      inside.find_first_not_of("0123456789", colon + 1) != std::string_view::npos) {
    return 0;
  }
  return close + 1;
}

// Whether `text` starts a status payload such as "[Name='bytes']".
bool StartsPayload(std::string_view text) {
  if (text.empty() || text[0] != '[') return false;
  // The equals sign must come before the first space or closing bracket, so a shape such as "[1,
  // 320]" is not taken for a payload.
  const size_t equals = text.find('=');
  return equals != std::string_view::npos && equals < text.find_first_of(" ]");
}

// An engine failure as a caller should see it: the engine's message without
// the source locations and the status payloads (binary bytes) that internal
// statuses carry. A payload runs to the end, since its bytes may hold
// anything.
std::string PlainErrorText(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size() && !StartsPayload(text.substr(i));) {
    if (const size_t skip = SourceLocationLength(text.substr(i)); skip > 0) {
      i += skip;
    } else if (text[i] == ' ' && (plain.empty() || plain.back() == ' ')) {
      // Drops leading spaces and all but the first of a run. In "failure (x.cc:9) client" the
      // space before the location is copied, the location skipped and the space after it dropped,
      // which leaves "failure client".
      ++i;
    } else {
      plain += text[i++];
    }
  }
  while (!plain.empty() && plain.back() == ' ') plain.pop_back();
  return plain;
}

std::nullopt_t RefuseTooLarge(std::optional<VRQError>* error) {
  VRQSaveInvalidArgumentMLError(kTooLarge, error);
  VRQLog(3, 6005, "%s", kTooLarge);
  return std::nullopt;
}

}  // namespace

VRQVisionPelindorV3Engine::VRQVisionPelindorV3Engine()
    : VRQVisionPelindorV3Engine(VRQCreateRecognitionEngine()) {}

VRQVisionPelindorV3Engine::VRQVisionPelindorV3Engine(
    std::unique_ptr<VRQRecognitionEngine> engine) {
  // The record points at a member of this same object, so the adapter must stay where it was
  // built; the deleted copy operations also rule out moving it.
  pelindorOptions_.encodings_converter = &converter_;
  pelindorV3_ = std::move(engine);
  // A null engine does not stop construction; the failure comes back with each scan, from the
  // first check in barcodesInImageBufferData.
  if (pelindorV3_ == nullptr) {
    VRQLog(3, 6004, "Failed to initialize a barcode engine instance.");
  }
}

std::optional<VRQVisionPelindorV3Engine::Barcodes>
VRQVisionPelindorV3Engine::barcodesInVisionImage(
    const VRQVisionImage& image, const VRQBarcodeScannerOptions* options,
    std::optional<VRQError>* error) {
  if (image.image() != nullptr)
    return barcodesInImage(image.image().get(), options, error);
  if (image.sampleBuffer() != nullptr) {
    return barcodesInSampleBuffer(image.sampleBuffer().get(), options, error);
  }
  return barcodesInPixelBuffer(image.pixelBuffer().get(), options, error);
}

std::optional<VRQVisionPelindorV3Engine::Barcodes>
VRQVisionPelindorV3Engine::barcodesInSampleBuffer(
    const VRQSampleBuffer* sampleBuffer,
    const VRQBarcodeScannerOptions* options, std::optional<VRQError>* error) {
  const VRQPixelBuffer* pixelBuffer =
      sampleBuffer != nullptr ? sampleBuffer->imageBuffer().get() : nullptr;
  return barcodesInPixelBuffer(pixelBuffer, options, error);
}

std::optional<VRQVisionPelindorV3Engine::Barcodes>
VRQVisionPelindorV3Engine::barcodesInPixelBuffer(
    const VRQPixelBuffer* pixelBuffer, const VRQBarcodeScannerOptions* options,
    std::optional<VRQError>* error) {
  const uint32_t format =
      pixelBuffer != nullptr ? pixelBuffer->pixelFormat() : 0;
  if (pixelBuffer != nullptr &&
      IsTooLarge(pixelBuffer->width(), pixelBuffer->height())) {
    return RefuseTooLarge(error);
  }
  std::optional<VRQImageUtility::GrayData> gray;
  if (format == kVRQPixelFormat32BGRA) {
    gray = VRQImageUtility::grayPixelDataFromBGRA(pixelBuffer);
  } else if (IsBiPlanar420(format)) {
    gray = VRQImageUtility::grayPixelDataFromYCbCr(pixelBuffer);
  }
  if (gray.has_value()) {
    return barcodesInImageBufferData(&*gray, kColorModelRGB,
                                     pixelBuffer->width(),
                                     pixelBuffer->height(), options, error);
  }
  // Reached for the other pixel formats, for a null buffer and also when a luminance conversion
  // above gave nothing.
  const std::shared_ptr<VRQStillImage> rendered =
      VRQImageUtility::pixelBufferTo32RGBA(pixelBuffer);
  return barcodesInImage(rendered.get(), options, error);
}

std::optional<VRQVisionPelindorV3Engine::Barcodes>
VRQVisionPelindorV3Engine::barcodesInImage(
    const VRQStillImage* image, const VRQBarcodeScannerOptions* options,
    std::optional<VRQError>* error) {
  const int colorModel =
      image != nullptr ? static_cast<int>(image->colorModel()) : -1;
  if (image != nullptr && IsTooLarge(image->width(), image->height())) {
    return RefuseTooLarge(error);
  }
  // A gray image is read in place: copying (and first zeroing) a camera
  // frame's bytes costs about a twentieth of its scan.
  if (image != nullptr && image->hasBitmap() && image->bytesPerPixel() == 1) {
    // Passes a pointer to the image's own bytes, so the image has to outlive the scan.
    return barcodesInImageBufferData(&image->pixels(), colorModel, image->width(),
                                     image->height(), options, error);
  }
  double width = 0;
  double height = 0;
  const std::optional<VRQImageUtility::GrayData> gray =
      VRQImageUtility::grayPixelData(image, 1, &width, &height);
  // The pointer leads into the local `gray`, which lives until the call returns. Without pixels it
  // is null, and that is refused before the sizes are looked at.
  return barcodesInImageBufferData(gray.has_value() ? &*gray : nullptr,
                                   colorModel, width, height, options, error);
}

std::optional<VRQVisionPelindorV3Engine::Barcodes>
VRQVisionPelindorV3Engine::barcodesInImageBufferData(
    const std::vector<uint8_t>* data, int /*colorModel*/, double width,
    double height, const VRQBarcodeScannerOptions* options,
    std::optional<VRQError>* error) {
  if (pelindorV3_ == nullptr) {
    VRQSaveMLError(13, kNoEngine, error);
    VRQLog(3, 6004, "%s", kNoEngine);
    return std::nullopt;
  }
  if (data == nullptr) {
    VRQSaveMLError(3, kNoData, error);
    VRQLog(3, 6005, "%s", kNoData);
    return std::nullopt;
  }
  if (!IsValidSize(width) || !IsValidSize(height)) {
    VRQSaveInvalidArgumentMLError(kInvalidSize, error);
    VRQLog(3, 6005, "%s", kInvalidSize);
    return std::nullopt;
  }
  const int pixelWidth = static_cast<int>(width);
  const int pixelHeight = static_cast<int>(height);
  // The product is taken in 64 bits, because 2147483647 x 2147483647 does not fit an int. Spare
  // bytes are allowed, and a 0 x 0 image with empty data passes on to the engine.
  if (data->size() < static_cast<uint64_t>(pixelWidth) * pixelHeight) {
    VRQSaveInvalidArgumentMLError(kShortData, error);
    VRQLog(3, 6005, "%s", kShortData);
    return std::nullopt;
  }
  // Repeated for callers that come here directly. It stands after the length check, so a huge size
  // with too little data is reported as short data.
  if (IsTooLarge(pixelWidth, pixelHeight)) return RefuseTooLarge(error);

  lumora_vision_pelindor::PelindorResponse response;
  const pelindor::Context context(std::make_unique<pelindor::NullTracer>());
  {
    // Covers setting the formats and the recognition that reads them; otherwise another scan could
    // swap the mask in between. The response is local, so it is mapped after the lock is released.
    std::lock_guard<std::mutex> lock(recognitionMutex_);
    // Narrowing keeps the low 32 bits: 0x100000101 reaches the engine as 0x101.
    pelindorOptions_.barcode_formats =
        static_cast<int32_t>(options != nullptr ? options->formats() : 0);
    pelindorV3_->Recognize(context, pixelWidth, pixelHeight, data->data(),
                           pelindorOptions_, &response);
  }

  // A failed recognition is an error, not an empty result.
  if (response.status() != lumora_vision_pelindor::SUCCESS) {
    const bool invalidInput =
        response.status() == lumora_vision_pelindor::INVALID_INPUT;
    const std::string description =
        response.error_message().empty()
            ? std::string(kNoData)
            : PlainErrorText(response.error_message());
    // Barcodes that came with a failed response are dropped. Code 3 is shared with the refusals of
    // bad pixels above, and 13 with the missing engine.
    VRQSaveMLError(invalidInput ? 3 : 13, description, error);
    VRQLog(3, invalidInput ? 6005 : 6004, "%s", description.c_str());
    return std::nullopt;
  }

  Barcodes barcodes;
  barcodes.reserve(response.barcode_size());
  for (const lumora_vision_pelindor::Barcode& barcode : response.barcode()) {
    barcodes.push_back(barcodeFromPelindorBarcode(barcode));
  }
  return barcodes;
}
