// Bad images through the public scanner and the default engine: each gives an
// error object or an empty answer, never a crash, and the scanner keeps
// working afterwards.
#include <zint.h>

#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/vrq_barcode_scanner.h"
#include "api/vrq_vision_pelindor_v3_engine.h"
#include "gtest/gtest.h"
#include "pelindor/testing/zint_render.h"

namespace {

// The byte count is given apart from the size, so a case can declare more pixels than it supplies.
// In these monochrome images 255 is white and 0 is black.
std::shared_ptr<const VRQObject> Still(int width, int height, size_t bytes, uint8_t value = 255) {
  return std::make_shared<VRQVisionImage>(std::make_shared<VRQStillImage>(
      width, height, 1, std::vector<uint8_t>(bytes, value), VRQColorModel::kMonochrome));
}

std::shared_ptr<const VRQObject> Bgra(int width, int height, size_t bytes, int bytesPerRow) {
  return std::make_shared<VRQVisionImage>(VRQPixelBuffer::CreatePacked32(
      kVRQPixelFormat32BGRA, width, height, std::vector<uint8_t>(bytes, 255), bytesPerRow));
}

std::shared_ptr<const VRQObject> YCbCr(int width, int height, size_t luma, size_t chroma) {
  return std::make_shared<VRQVisionImage>(VRQPixelBuffer::CreateBiPlanar420(
      true, width, height, std::vector<uint8_t>(luma, 255), std::vector<uint8_t>(chroma, 128)));
}

struct Answer {
  std::optional<VRQBarcodes> barcodes;
  std::optional<VRQError> error;
};

Answer Scan(VRQBarcodeScanner& scanner, std::shared_ptr<const VRQObject> image) {
  Answer answer;
  // The synchronous road throws on the main thread, so the scan runs on a helper thread. The join
  // makes it valid to capture locals by reference and to read the answer afterwards.
  std::thread([&] { answer.barcodes = scanner.resultsInImage(image, &answer.error); }).join();
  return answer;
}

TEST(VRQBarcodeScannerBadInputTest, EveryBadImageGivesAnErrorOrNothing) {
  // One scanner serves the whole table and the final QR scan, so any lasting effect of a bad image
  // would show up in a later case.
  auto scanner = VRQBarcodeScanner::initWithOptions(
      std::make_shared<VRQBarcodeScannerOptions>(), nullptr);
  struct Case {
    const char* name;
    std::shared_ptr<const VRQObject> image;
    int code;  // 0: no error, an empty answer
  };
  // Most cases break one rule at a time. A stride of 64 * 4 - 4 = 252 is below the 256-byte row
  // although the buffer has 1024 bytes to spare; (1 << 30) columns of 4 bytes make a row of 2^32
  // bytes, beyond a 32-bit int; 32768 columns come with enough bytes, so only the side limit
  // refuses them, while 32767 x 1 is just accepted.
  const Case cases[] = {
      {"no image", nullptr, 3},
      {"still image without pixels", Still(64, 64, 0), 3},
      {"still image shorter than width x height", Still(64, 64, 64 * 63), 3},
      {"still image of negative size", Still(-4, 4, 16), 3},
      {"pixel buffer with a stride below its row", Bgra(64, 4, 64 * 4 * 4, 64 * 4 - 4), 3},
      {"pixel buffer with a negative stride", Bgra(8, 8, 8 * 8 * 4, -32), 3},
      {"pixel buffer shorter than its rows", Bgra(64, 64, 100, 0), 3},
      {"pixel buffer with rows too long for an int", Bgra(1 << 30, 1, 64, 0), 3},
      {"bi-planar buffer with INT_MAX columns", YCbCr(INT_MAX, 2, 64, 64), 3},
      {"32768 columns", Still(32768, 1, 32768), 3},
      {"32767 x 32767 declared, few bytes", Bgra(32767, 32767, 64, 0), 3},
      {"1 x 1", Still(1, 1, 1), 0},
      {"1 x 500", Still(1, 500, 500), 0},
      {"500 x 1", Still(500, 1, 500), 0},
      {"32767 x 1", Still(32767, 1, 32767, 0), 0},
      {"3 x 3 black", Still(3, 3, 9, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = Scan(*scanner, c.image);
    if (c.code == 0) {
      // The streamed message is evaluated only when the expectation fails, so an absent error is
      // not dereferenced.
      EXPECT_FALSE(answer.error.has_value()) << answer.error->localizedDescription();
      ASSERT_TRUE(answer.barcodes.has_value());
      EXPECT_TRUE(answer.barcodes->empty());
    } else {
      ASSERT_TRUE(answer.error.has_value());
      EXPECT_EQ(answer.error->code(), c.code);
      EXPECT_FALSE(answer.error->localizedDescription().empty());
      // Both shapes are valid: a null image gives no array, while an image refused by the engine
      // gives an empty one.
      EXPECT_TRUE(!answer.barcodes.has_value() || answer.barcodes->empty());
    }
  }
  // Still usable.
  auto qr = pelindor::testing::RenderZint(BARCODE_QRCODE, "still working");
  ASSERT_TRUE(qr.ok());
  const Answer answer = Scan(*scanner, std::make_shared<VRQVisionImage>(std::make_shared<VRQStillImage>(
                                           qr->width, qr->height, 1, qr->pixels,
                                           VRQColorModel::kMonochrome)));
  ASSERT_TRUE(answer.barcodes.has_value());
  ASSERT_EQ(answer.barcodes->size(), 1u);
  EXPECT_EQ(answer.barcodes->front()->rawValue(), "still working");
}

// Covers NaN, negative, infinite and very large sizes. Converting such doubles to int is undefined
// in C++, so they have to be refused before any conversion.
TEST(VRQBarcodeScannerBadInputTest, SizesThatAreNoWholeNumbersAreRefused) {
  // Calls the engine directly because the image helpers above take int sizes and could not express
  // these values.
  VRQVisionPelindorV3Engine engine;
  const std::vector<uint8_t> pixels(64, 0);
  for (auto [width, height] : {std::pair{std::nan(""), 8.0}, {8.0, -8.0}, {-0.5e10, 8.0},
                               {INFINITY, 1.0}, {8.0, 1e12}}) {
    std::optional<VRQError> error;
    EXPECT_FALSE(engine.barcodesInImageBufferData(&pixels, 0, width, height, nullptr, &error));
    ASSERT_TRUE(error.has_value()) << width << " x " << height;
    EXPECT_EQ(error->code(), 3);
  }
}

}  // namespace
