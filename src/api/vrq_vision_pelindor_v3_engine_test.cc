/*
 * Checks the adapter mostly against a fake engine that records its calls and fills in a prepared
 * response. The tests follow a scan from the choice of image source, through the refusals made
 * before recognition, to the size, mask and pixels the engine receives and the barcodes or error
 * the caller gets back. A log sink that lives as long as a test case lets the failure tests
 * compare log lines as well as errors. The last test takes its engine from the default constructor
 * instead.
 */
#include "api/vrq_vision_pelindor_v3_engine.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "api/scanner_test_support.h"
#include "gtest/gtest.h"
#include "platform/image_utility.h"

namespace {

using vrq_testing::AddResult;
using vrq_testing::FakeRecognitionEngine;
using vrq_testing::LogLine;
using vrq_testing::RecordingLogSink;

// An adapter together with a view of the fake engine inside it. The adapter owns the engine, so
// `engine` is valid only as long as `adapter` is.
struct Adapter {
  explicit Adapter(FakeRecognitionEngine::Respond respond = nullptr) {
    auto owned = std::make_unique<FakeRecognitionEngine>(std::move(respond));
    // Has to be read before the move in the next line, which leaves `owned` null.
    engine = owned.get();
    adapter = std::make_unique<VRQVisionPelindorV3Engine>(std::move(owned));
  }
  FakeRecognitionEngine* engine;
  std::unique_ptr<VRQVisionPelindorV3Engine> adapter;
};

std::shared_ptr<VRQStillImage> GrayImage(
    int width, int height, uint8_t value,
    VRQColorModel model = VRQColorModel::kMonochrome) {
  // One byte per pixel whatever the colour model says, so barcodesInImage reads these images in
  // place without converting them.
  return std::make_shared<VRQStillImage>(
      width, height, 1, std::vector<uint8_t>(size_t(width) * height, value),
      model);
}

// Each row breaks one precondition, apart from the first, which lacks both engine and data and so
// shows that the engine is checked first.
TEST(VRQVisionPelindorV3EngineTest, ImageBufferDataFailures) {
  const std::vector<uint8_t> sixteen(16, 7);
  const double nan = std::nan("");
  struct Row {
    const char* name;
    bool withEngine;
    const std::vector<uint8_t>* data;
    double width, height;
    int code;
    std::string description;
    LogLine log;
  };
  const std::string noEngine = "Barcode scanner instance is nil.";
  const std::string noData =
      "Failed to process image buffer data from barcode scanning.";
  const std::string badSize =
      "Image width and height must be whole numbers from 0 to 2147483647.";
  const std::string shortData =
      "Image buffer data holds fewer bytes than width x height.";
  // Sixteen bytes fit 4 x 4 exactly, so the other rows fail through the value they change: 5 x 4
  // needs 20 bytes. In "huge product" both sides are valid ints and the 64-bit product exceeds the
  // data; the row also shows that short data is reported ahead of the size limit.
  const std::vector<Row> rows = {
      {"no engine before no data",
       false,
       nullptr,
       4,
       4,
       13,
       noEngine,
       {3, 6004, noEngine}},
      {"no engine", false, &sixteen, 4, 4, 13, noEngine, {3, 6004, noEngine}},
      {"no data", true, nullptr, 4, 4, 3, noData, {3, 6005, noData}},
      {"short data", true, &sixteen, 5, 4, 3, shortData, {3, 6005, shortData}},
      {"NaN width", true, &sixteen, nan, 4, 3, badSize, {3, 6005, badSize}},
      {"negative height",
       true,
       &sixteen,
       4,
       -2,
       3,
       badSize,
       {3, 6005, badSize}},
      {"huge width", true, &sixteen, 3e9, 1, 3, badSize, {3, 6005, badSize}},
      {"infinite",
       true,
       &sixteen,
       std::numeric_limits<double>::infinity(),
       1,
       3,
       badSize,
       {3, 6005, badSize}},
      {"huge product",
       true,
       &sixteen,
       2147483647.0,
       2147483647.0,
       3,
       shortData,
       {3, 6005, shortData}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Stands before the adapter so that the sink is already in place while the adapter is built.
    RecordingLogSink logs;
    VRQVisionPelindorV3Engine adapter(
        row.withEngine ? std::make_unique<FakeRecognitionEngine>() : nullptr);
    // Building an adapter without an engine logs a line of its own. It is dropped here, so that
    // the comparison below sees only what the scan logged.
    logs.clear();
    std::optional<VRQError> error;
    const VRQBarcodeScannerOptions options;
    EXPECT_FALSE(adapter.barcodesInImageBufferData(
        row.data, 1, row.width, row.height, &options, &error));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain(), kVRQErrorDomain);
    EXPECT_EQ(error->code(), row.code);
    EXPECT_EQ(error->localizedDescription(), row.description);
    // Compared before the second call, which would add the same line again. The whole list is
    // compared, so a failure reported twice would be noticed.
    EXPECT_EQ(logs.lines(), std::vector<LogLine>{row.log});
    // A null out-parameter is allowed.
    EXPECT_FALSE(adapter.barcodesInImageBufferData(
        row.data, 1, row.width, row.height, &options, nullptr));
  }
}

TEST(VRQVisionPelindorV3EngineTest, MissingEngineIsLoggedAtCreation) {
  RecordingLogSink logs;
  VRQVisionPelindorV3Engine adapter(nullptr);
  EXPECT_EQ(logs.lines(),
            (std::vector<LogLine>{
                {3, 6004, "Failed to initialize a barcode engine instance."}}));
}

// Drives the branch after recognition: INVALID_INPUT becomes code 3 with log number 6005,
// ENGINE_ERROR becomes code 13 with 6004, and the message loses its internal parts.
TEST(VRQVisionPelindorV3EngineTest, FailedRecognitionIsAnError) {
  struct Row {
    lumora_vision_pelindor::Status status;
    std::string text;
    int code;
    LogLine log;  // its text is also the error's description
  };
  // What a detector whose model failed to load reports: the caller gets the
  // message without the source location and the status payload's bytes.
  static constexpr char kFailedDetector[] =
      "Barcode detector could not be created: INTERNAL: RET_CHECK failure "
      "(src/pelindor/deep_learning/mobile/detector/barcode_detector_client.cc:96) "
      "client->InitializeTfliteRuntime(std::move(options)) is OK "
      "[UtilStatusSourceLocationPayload='\n\x2b\x00\xffsrc/a.cc:96] x']";
  // The literal contains a zero byte, at which construction from a plain char pointer would stop.
  // The length is therefore given, less 1 for the terminator, so that the payload's later bytes
  // reach the filter too.
  const std::string failedDetector(kFailedDetector, sizeof(kFailedDetector) - 1);
  const std::string plainFailedDetector =
      "Barcode detector could not be created: INTERNAL: RET_CHECK failure "
      "client->InitializeTfliteRuntime(std::move(options)) is OK";
  // The last row has to come through unchanged: "(1, 320)" has no colon, "(x.cc:notaline)" has no
  // digits after its colon and "(a b:1)" contains a space, so none of them counts as a source
  // location.
  const std::vector<Row> rows = {
      {lumora_vision_pelindor::INVALID_INPUT,
       "Input luminance pixels are null.",
       3,
       {3, 6005, "Input luminance pixels are null."}},
      {lumora_vision_pelindor::ENGINE_ERROR,
       "Barcode detection model is empty.",
       13,
       {3, 6004, "Barcode detection model is empty."}},
      {lumora_vision_pelindor::ENGINE_ERROR,
       failedDetector,
       13,
       {3, 6004, plainFailedDetector}},
      {lumora_vision_pelindor::ENGINE_ERROR,
       "Tensor shape (1, 320) does not match (x.cc:notaline) or (a b:1).",
       13,
       {3, 6004, "Tensor shape (1, 320) does not match (x.cc:notaline) or (a b:1)."}},
  };
  for (const Row& row : rows) {
    Adapter fake([&row](lumora_vision_pelindor::PelindorResponse* response) {
      // The failed response carries a barcode on purpose: the scan must still answer nothing, so
      // the status outweighs the results.
      AddResult(response, lumora_vision_pelindor::QR_CODE,
                lumora_vision_pelindor::TEXT, "x");
      response->set_status(row.status);
      response->set_error_message(row.text);
    });
    RecordingLogSink logs;
    std::optional<VRQError> error;
    const std::vector<uint8_t> data(4, 0);
    EXPECT_FALSE(fake.adapter->barcodesInImageBufferData(&data, 1, 2, 2,
                                                         nullptr, &error));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), row.code);
    EXPECT_EQ(error->localizedDescription(), row.log.text);
    EXPECT_EQ(logs.lines(), std::vector<LogLine>{row.log});
  }
  // Empty pixel data reaches the engine as null pixels.
  Adapter fake;
  std::optional<VRQError> error;
  const std::vector<uint8_t> empty;
  // 0 x 0 needs no bytes, so the adapter's own checks pass and code 3 can only come from the
  // status that the engine reports.
  EXPECT_FALSE(fake.adapter->barcodesInImageBufferData(&empty, 1, 0, 0, nullptr,
                                                       &error));
  EXPECT_EQ(error->code(), 3);
}

TEST(VRQVisionPelindorV3EngineTest, ResultsInResponseOrderAndSizesTruncated) {
  Adapter fake([](lumora_vision_pelindor::PelindorResponse* response) {
    AddResult(response, lumora_vision_pelindor::QR_CODE,
              lumora_vision_pelindor::URL, "https://a.b");
    AddResult(response, lumora_vision_pelindor::EAN_13,
              lumora_vision_pelindor::PRODUCT, "4006381333931");
    AddResult(response, lumora_vision_pelindor::DOVRA_CODE,
              lumora_vision_pelindor::TEXT, "d");
  });
  std::optional<VRQError> error;
  // 640.9 x 2.99 truncates to 640 x 2, which needs 1280 bytes. The 1282 given here are enough, and
  // the surplus does no harm.
  const std::vector<uint8_t> data(641 * 2, 9);
  auto barcodes = fake.adapter->barcodesInImageBufferData(&data, 0, 640.9, 2.99,
                                                          nullptr, &error);
  ASSERT_TRUE(barcodes.has_value());
  EXPECT_FALSE(error.has_value());
  ASSERT_EQ(barcodes->size(), 3u);
  EXPECT_EQ((*barcodes)[0]->format(), VRQBarcodeFormatQRCode);
  EXPECT_EQ((*barcodes)[0]->URL()->url(), "https://a.b");
  EXPECT_EQ((*barcodes)[1]->rawValue(), "4006381333931");
  // A symbology without a public format is still delivered, as Unknown, and keeps its place in the
  // order.
  EXPECT_EQ((*barcodes)[2]->format(), VRQBarcodeFormatUnknown);
  ASSERT_EQ(fake.engine->calls().size(), 1u);
  EXPECT_EQ(fake.engine->calls()[0].width, 640);
  EXPECT_EQ(fake.engine->calls()[0].height, 2);
  EXPECT_TRUE(fake.engine->calls()[0].hasConverter);
}

TEST(VRQVisionPelindorV3EngineTest, FormatMaskReachesTheEngineUnchanged) {
  struct Row {
    std::optional<int64_t> formats;  // empty: no options
    int32_t mask;
  };
  // The fourth mask has bit 32 set, which is lost in the narrowing to int32 and leaves 0x101. The
  // row without options comes last for a reason: the adapter is shared, so a mask left over from
  // the row before would show up as 0x101 instead of 0.
  const std::vector<Row> rows = {{0xFFFF, 0xFFFF},
                                 {0, 0},
                                 {0x8100, 0x8100},
                                 {0x100000101, 0x101},
                                 {std::nullopt, 0}};
  Adapter fake;
  const std::vector<uint8_t> data(4, 0);
  for (const Row& row : rows) {
    std::optional<VRQBarcodeScannerOptions> options;
    if (row.formats.has_value()) options.emplace(*row.formats);
    EXPECT_TRUE(fake.adapter->barcodesInImageBufferData(
        &data, 1, 2, 2, options.has_value() ? &*options : nullptr, nullptr));
    // The calls pile up over the rows, so the last one belongs to this row.
    EXPECT_EQ(fake.engine->calls().back().formats, row.mask);
  }
}

TEST(VRQVisionPelindorV3EngineTest, ImageSourceRoads) {
  Adapter fake;
  const VRQBarcodeScannerOptions options;
  // The sources differ in gray value or width, so the recorded call tells which of them was read.
  auto still = GrayImage(3, 2, 10);
  // BGRA pixel of gray 200, and a 420f luma of 50.
  auto bgra = VRQPixelBuffer::CreatePacked32(
      kVRQPixelFormat32BGRA, 4, 2, std::vector<uint8_t>(4 * 4 * 2, 200));
  auto ycbcr = VRQPixelBuffer::CreateBiPlanar420(
      true, 4, 2, std::vector<uint8_t>(8, 50), std::vector<uint8_t>(4, 128));
  // Luma 60 is expected back as 60, so video range samples are handed on without being stretched
  // to full range.
  auto video = VRQPixelBuffer::CreateBiPlanar420(
      false, 4, 2, std::vector<uint8_t>(8, 60), std::vector<uint8_t>(4, 128));
  // Five opaque pixels of pure red: alpha comes first in each group of four bytes, and green and
  // blue keep the 0 from the vector's construction.
  std::vector<uint8_t> argb(5 * 1 * 4);
  for (int i = 0; i < 5; ++i) {
    argb[4 * i] = 255;
    argb[4 * i + 1] = 255;  // red
  }
  auto argbBuffer =
      VRQPixelBuffer::CreatePacked32(kVRQPixelFormat32ARGB, 5, 1, argb);
  struct Row {
    const char* name;
    VRQVisionImage image;
    int width;
    uint8_t gray;
  };
  // The first row offers all three sources and expects the still image's 10. The second offers
  // gray 50 in the sample buffer against 200 in the pixel buffer and expects 50. The remaining
  // rows hold one pixel buffer each and test the conversion for its format.
  const std::vector<Row> rows = {
      {"still image first",
       VRQVisionImage(still, std::make_shared<VRQSampleBuffer>(bgra), bgra), 3,
       10},
      {"sample buffer before pixel buffer",
       VRQVisionImage(nullptr, std::make_shared<VRQSampleBuffer>(ycbcr), bgra),
       4, 50},
      {"BGRA", VRQVisionImage(bgra), 4, 200},
      {"420f", VRQVisionImage(ycbcr), 4, 50},
      {"420v", VRQVisionImage(video), 4, 60},
      {"ARGB through RGBA", VRQVisionImage(argbBuffer), 5, 77},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<VRQError> error;
    EXPECT_TRUE(
        fake.adapter->barcodesInVisionImage(row.image, &options, &error));
    EXPECT_FALSE(error.has_value());
    const auto call = fake.engine->calls().back();
    EXPECT_EQ(call.width, row.width);
    // Ends the test here, since reading element 0 of an empty row would be undefined.
    ASSERT_FALSE(call.firstRow.empty());
    EXPECT_EQ(call.firstRow[0], row.gray);
  }
}

TEST(VRQVisionPelindorV3EngineTest, ImagesWithoutPixelsFailWithNoData) {
  Adapter fake;
  const VRQBarcodeScannerOptions options;
  // In order: a null pixel buffer, a sample buffer without an image, a 4 x 4 still image with 3 of
  // its 64 bytes, a pixel buffer with enough bytes but a format that cannot be converted, and a
  // BGRA buffer with 10 of its 64 bytes.
  const std::vector<VRQVisionImage> images = {
      VRQVisionImage(std::shared_ptr<VRQPixelBuffer>()),
      VRQVisionImage(std::make_shared<VRQSampleBuffer>(nullptr)),
      VRQVisionImage(std::make_shared<VRQStillImage>(
          4, 4, 4, std::vector<uint8_t>(3), VRQColorModel::kRGB)),
      VRQVisionImage(VRQPixelBuffer::CreatePacked32(0x79757679, 2, 2,
                                                    std::vector<uint8_t>(16))),
      VRQVisionImage(VRQPixelBuffer::CreatePacked32(kVRQPixelFormat32BGRA, 4, 4,
                                                    std::vector<uint8_t>(10))),
  };
  for (const VRQVisionImage& image : images) {
    std::optional<VRQError> error;
    EXPECT_FALSE(fake.adapter->barcodesInVisionImage(image, &options, &error));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), 3);
  }
  // Shows that the adapter itself refused the images; code 3 alone could also have come from an
  // engine reporting invalid input.
  EXPECT_TRUE(fake.engine->calls().empty());
}

TEST(VRQVisionPelindorV3EngineTest, ColourSpaceDoesNotChangeResults) {
  Adapter fake;
  auto gray = GrayImage(4, 4, 90, VRQColorModel::kMonochrome);
  auto rgb = GrayImage(4, 4, 90, VRQColorModel::kRGB);
  EXPECT_TRUE(fake.adapter->barcodesInImage(gray.get(), nullptr, nullptr));
  EXPECT_TRUE(fake.adapter->barcodesInImage(rgb.get(), nullptr, nullptr));
  const auto calls = fake.engine->calls();
  ASSERT_EQ(calls.size(), 2u);
  // The images differ only in their colour model, so equal bytes show that it has no influence on
  // what the engine gets.
  EXPECT_EQ(calls[0].firstRow, calls[1].firstRow);
}

TEST(VRQVisionPelindorV3EngineTest, DefaultEngineReadsARealImage) {
  // A blank image through the learned-detector engine: no barcodes, no error.
  VRQVisionPelindorV3Engine adapter;
  std::optional<VRQError> error;
  auto blank = GrayImage(64, 48, 255);
  auto barcodes = adapter.barcodesInImage(blank.get(), nullptr, &error);
  // An assertion rather than an expectation, because the next line dereferences the result. A
  // present but empty list is the answer for an image without barcodes, while a failure would give
  // no list at all.
  ASSERT_TRUE(barcodes.has_value());
  EXPECT_TRUE(barcodes->empty());
  EXPECT_FALSE(error.has_value());
}

}  // namespace
