// Scans of rendered symbols through the default recognition engine, from
// each kind of image the kit accepts.
#include <zint.h>

#include <memory>
#include <thread>
#include <vector>

#include "api/vrq_barcode_scanner.h"
#include "gtest/gtest.h"
#include "pelindor/testing/zint_render.h"

namespace {

using pelindor::testing::GrayImage;
using pelindor::testing::RenderZint;

// Stops nothing on a failed render beyond recording it with its status, because ASSERT_TRUE needs
// a function that returns void and this one returns the image.
GrayImage Render(int symbology, const std::string& text) {
  auto image = RenderZint(symbology, text);
  EXPECT_TRUE(image.ok()) << image.status();
  return *image;
}

// One byte per pixel and one component, so the gray pixels go in as they are, without a
// conversion.
std::shared_ptr<const VRQObject> AsStill(const GrayImage& gray) {
  return std::make_shared<VRQVisionImage>(std::make_shared<VRQStillImage>(
      gray.width, gray.height, 1, gray.pixels, VRQColorModel::kMonochrome));
}

// Repeats each gray value for blue, green and red and adds an opaque alpha, which makes four bytes
// per pixel: a gray of 40 becomes 40, 40, 40, 255.
std::shared_ptr<const VRQObject> AsBgra(const GrayImage& gray) {
  std::vector<uint8_t> bytes;
  for (uint8_t value : gray.pixels)
    bytes.insert(bytes.end(), {value, value, value, 255});
  return std::make_shared<VRQVisionImage>(VRQPixelBuffer::CreatePacked32(
      kVRQPixelFormat32BGRA, gray.width, gray.height, std::move(bytes)));
}

std::shared_ptr<const VRQObject> AsYCbCrSample(const GrayImage& gray) {
  // Chroma has half the resolution both ways, rounded up so that an odd last row or column is
  // still covered, with two bytes per position. A 21x21 image needs 11 * 11 * 2 = 242 bytes.
  const size_t chroma =
      size_t((gray.width + 1) / 2) * ((gray.height + 1) / 2) * 2;
  // The gray pixels serve as the luma plane, and 128 in each chroma byte is the neutral value that
  // adds no color.
  auto buffer = VRQPixelBuffer::CreateBiPlanar420(
      true, gray.width, gray.height, gray.pixels,
      std::vector<uint8_t>(chroma, 128));
  return std::make_shared<VRQVisionImage>(
      std::make_shared<VRQSampleBuffer>(buffer));
}

// Alpha comes first here, the reverse of the byte order in AsBgra, and the buffer goes into a
// ZQRImage instead of a VRQVisionImage, so the scanner's other accepted image class is covered
// too.
std::shared_ptr<const VRQObject> AsArgbKitImage(const GrayImage& gray) {
  std::vector<uint8_t> bytes;
  for (uint8_t value : gray.pixels)
    bytes.insert(bytes.end(), {255, value, value, value});
  return std::make_shared<ZQRImage>(VRQPixelBuffer::CreatePacked32(
      kVRQPixelFormat32ARGB, gray.width, gray.height, std::move(bytes)));
}

// Runs the synchronous scan on a thread of its own, since resultsInImage raises an exception on
// the main thread. The join comes before the return, so the captured references outlive the scan.
// Nothing catches an exception inside the thread, so one raised there would end the whole test
// program.
std::optional<VRQBarcodes> ScanOffMain(VRQBarcodeScanner& scanner,
                                       std::shared_ptr<const VRQObject> image,
                                       std::optional<VRQError>* error) {
  std::optional<VRQBarcodes> barcodes;
  std::thread([&] { barcodes = scanner.resultsInImage(image, error); }).join();
  return barcodes;
}

TEST(VRQBarcodeScannerEndToEndTest, EveryImageKindFindsTheSymbol) {
  // Scanners are cached for the process, so each test empties the cache at both ends to neither
  // inherit nor leave behind a scanner.
  VRQBarcodeScanner::clearBarcodeScannerInstances();
  auto scanner = VRQBarcodeScanner::barcodeScanner();
  const GrayImage qr = Render(BARCODE_QRCODE, "https://example.com/a");
  using Maker = std::shared_ptr<const VRQObject> (*)(const GrayImage&);
  for (Maker make : {Maker{AsStill}, Maker{AsBgra}, Maker{AsYCbCrSample},
                     Maker{AsArgbKitImage}}) {
    std::optional<VRQError> error;
    auto barcodes = ScanOffMain(*scanner, make(qr), &error);
    // The ASSERT checks end the test before a missing list, an empty list or a null URL would be
    // dereferenced further down.
    ASSERT_TRUE(barcodes.has_value());
    EXPECT_FALSE(error.has_value());
    ASSERT_EQ(barcodes->size(), 1u);
    const auto& barcode = *barcodes->front();
    EXPECT_EQ(barcode.format(), VRQBarcodeFormatQRCode);
    EXPECT_EQ(barcode.valueType(), VRQBarcodeValueTypeURL);
    EXPECT_EQ(barcode.rawValue(), "https://example.com/a");
    ASSERT_NE(barcode.URL(), nullptr);
    EXPECT_EQ(barcode.URL()->url(), "https://example.com/a");
    ASSERT_EQ(barcode.cornerPoints().size(), 4u);
    const VRQRect frame = barcode.frame();
    // The frame is measured in pixels of the input image. It has to lie inside the image and span
    // more than half its width, which rules out an empty frame or one around a single corner of
    // the symbol.
    EXPECT_GE(frame.origin.x, 0);
    EXPECT_GE(frame.origin.y, 0);
    EXPECT_LE(frame.origin.x + frame.size.width, qr.width);
    EXPECT_LE(frame.origin.y + frame.size.height, qr.height);
    EXPECT_GT(frame.size.width, qr.width / 2);
  }
  VRQBarcodeScanner::clearBarcodeScannerInstances();
}

TEST(VRQBarcodeScannerEndToEndTest, TheFormatMaskSelectsReaders) {
  VRQBarcodeScanner::clearBarcodeScannerInstances();
  const GrayImage qr =
      Render(BARCODE_QRCODE, "WIFI:S:HomeNet;T:WPA;P:secret;;");
  // The two masks differ, so the factory returns two separate scanners.
  auto qrOnly = VRQBarcodeScanner::barcodeScannerWithOptions(
      std::make_shared<VRQBarcodeScannerOptions>(VRQBarcodeFormatQRCode));
  auto eanOnly = VRQBarcodeScanner::barcodeScannerWithOptions(
      std::make_shared<VRQBarcodeScannerOptions>(VRQBarcodeFormatEAN13));
  auto found = ScanOffMain(*qrOnly, AsStill(qr), nullptr);
  ASSERT_EQ(found->size(), 1u);
  ASSERT_NE(found->front()->wifi(), nullptr);
  EXPECT_EQ(found->front()->wifi()->ssid(), "HomeNet");
  EXPECT_EQ(found->front()->wifi()->password(), "secret");
  EXPECT_EQ(found->front()->wifi()->type(), VRQBarcodeWiFiEncryptionTypeWPA);
  // A symbol of a format outside the mask is no failure: the call returns a list, and that list is
  // empty.
  EXPECT_TRUE(ScanOffMain(*eanOnly, AsStill(qr), nullptr)->empty());

  // Asynchronously, the completion runs on the main thread.
  bool done = false;
  // The encoder gets 12 digits and adds the check digit. Digits in odd places sum to 20 and those
  // in even places to 23, so 20 + 3 * 23 = 89, and 1 brings it to 90: the scan reads
  // 4006381333931.
  eanOnly->processImage(
      AsStill(Render(BARCODE_EANX, "400638133393")),
      [&](auto barcodes, auto error) {
        EXPECT_TRUE(VRQIsMainThread());
        ASSERT_EQ(barcodes->size(), 1u);
        EXPECT_EQ(barcodes->front()->rawValue(), "4006381333931");
        EXPECT_EQ(barcodes->front()->valueType(), VRQBarcodeValueTypeProduct);
        EXPECT_FALSE(error.has_value());
        done = true;
      });
  // The completion waits in the main queue until this call runs it. The wait also has to come
  // before the end of the test, because the completion writes to the local variable done.
  EXPECT_TRUE(
      VRQRunMainQueueUntil([&] { return done; }, std::chrono::seconds(30)));
  VRQBarcodeScanner::clearBarcodeScannerInstances();
}

// Texts in other encodings than UTF-8 come out as UTF-8 through the
// scanner's own converter, and bytes that no encoding reads keep their own
// text: no failure message ever stands in for the content.
TEST(VRQBarcodeScannerEndToEndTest, TextsComeOutInTheirOwnEncoding) {
  VRQBarcodeScanner::clearBarcodeScannerInstances();
  auto scanner = VRQBarcodeScanner::barcodeScanner();
  // In each row, data goes to the encoder, raw is what rawData must hold and text is what
  // displayValue must show. In the first row the encoder turns the UTF-8 bytes D0 9F into the
  // single byte BF; raw keeps BF, and text is D0 9F again. In the last row the bytes 80 and FF
  // have no reading, so each shows as EF BF BD, the replacement character.
  const struct {
    const char* name;
    int symbology;
    int eci;
    int input_mode;
    // Literals are split where digits follow an escape, as in "\xB3" "1234", because a hex escape
    // takes in every hex digit after it.
    std::string data;
    std::string raw;
    std::string text;
  } cases[] = {
      {"Data Matrix in ECI 7 (ISO 8859-5)", BARCODE_DATAMATRIX, 7, UNICODE_MODE,
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xBF\xE0\xD8\xD2\xD5\xE2",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"QR Code of half-width katakana in Shift_JIS", BARCODE_QRCODE, 0, DATA_MODE,
       "*\xC3\xDE\xBB\xDE\xB2\xDDQR*", "*\xC3\xDE\xBB\xDE\xB2\xDDQR*",
       "*\xEF\xBE\x83\xEF\xBE\x9E\xEF\xBD\xBB\xEF\xBE\x9E\xEF\xBD\xB2\xEF\xBE\x9DQR*"},
      {"Code 128 with FNC4", BARCODE_CODE128, 0, UNICODE_MODE,
       "\xC3\xB3\xC3\xB3\xC3\xB3\xC3\xB3" "1234", "\xC3\xB3\xC3\xB3\xC3\xB3\xC3\xB3" "1234",
       "\xC3\xB3\xC3\xB3\xC3\xB3\xC3\xB3" "1234"},
      {"Aztec in ECI 899 (binary)", BARCODE_AZTEC, 899, DATA_MODE, "data\x80\xFF",
       "data\x80\xFF", "data\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pelindor::testing::ZintOptions options;
    options.eci = c.eci;
    options.input_mode = c.input_mode;
    auto image = RenderZint(c.symbology, c.data, options);
    ASSERT_TRUE(image.ok()) << image.status();
    auto barcodes = ScanOffMain(*scanner, AsStill(*image), nullptr);
    ASSERT_TRUE(barcodes.has_value());
    ASSERT_EQ(barcodes->size(), 1u);
    const VRQBarcode& barcode = *barcodes->front();
    ASSERT_TRUE(barcode.rawData().has_value());
    // Built from iterators, the string takes its length from the data and not from a terminator.
    EXPECT_EQ(std::string(barcode.rawData()->begin(), barcode.rawData()->end()), c.raw);
    EXPECT_EQ(barcode.displayValue(), c.text);
  }
  VRQBarcodeScanner::clearBarcodeScannerInstances();
}

// GS1 Data Matrix and Aztec: the FNC1 that opens the data only marks it as
// GS1 and is no character; the later ones separate the fields. The text is
// plain text that shows as it is read.
TEST(VRQBarcodeScannerEndToEndTest, Gs1SymbolsHaveSeparatorsBetweenFieldsOnly) {
  VRQBarcodeScanner::clearBarcodeScannerInstances();
  auto scanner = VRQBarcodeScanner::barcodeScanner();
  // Fields 21 and 10 vary in length, so a separator (1D) ends each of them. Fields 01 and 17 have
  // a fixed length and need none, and 8200 is last, so nothing follows it. The literal is split
  // after the first \x1D because the digits behind it would otherwise join the escape.
  const std::string expected =
      "01095040000591012112345678p901\x1D" "101234567p\x1D"
      "171411208200http://www.gs1.org";
  const struct {
    const char* name;
    int symbology;
    int size;
    VRQBarcodeFormat format;
  } cases[] = {
      {"Data Matrix 32x32", BARCODE_DATAMATRIX, 10, VRQBarcodeFormatDataMatrix},
      {"Data Matrix 20x44", BARCODE_DATAMATRIX, 41, VRQBarcodeFormatDataMatrix},
      {"Aztec 31x31", BARCODE_AZTEC, 8, VRQBarcodeFormatAztec},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pelindor::testing::ZintOptions options;
    options.input_mode = GS1_MODE;
    // The size number depends on the symbology: 10 gives a 32x32 Data Matrix, while 8 gives a
    // 31x31 Aztec symbol.
    options.option_2 = c.size;
    auto image = RenderZint(c.symbology,
                            "[01]09504000059101[21]12345678p901[10]1234567p"
                            "[17]141120[8200]http://www.gs1.org",
                            options);
    ASSERT_TRUE(image.ok()) << image.status();
    auto barcodes = ScanOffMain(*scanner, AsStill(*image), nullptr);
    ASSERT_TRUE(barcodes.has_value());
    ASSERT_EQ(barcodes->size(), 1u);
    const VRQBarcode& barcode = *barcodes->front();
    EXPECT_EQ(barcode.format(), c.format);
    ASSERT_TRUE(barcode.rawData().has_value());
    EXPECT_EQ(std::string(barcode.rawData()->begin(), barcode.rawData()->end()),
              expected);
    EXPECT_EQ(barcode.rawValue(), expected);
    // The web address in the last field does not make this a URL, as the type is that of the whole
    // text.
    EXPECT_EQ(barcode.valueType(), VRQBarcodeValueTypeText);
    EXPECT_EQ(barcode.displayValue(), expected);
  }
  VRQBarcodeScanner::clearBarcodeScannerInstances();
}

}  // namespace
