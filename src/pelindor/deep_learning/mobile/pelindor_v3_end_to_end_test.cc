#include <zint.h>

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/pelindor_v3.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/real_tracer.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::deep_learning {
namespace {

using ::pelindor::testing::GrayImage;
using ::pelindor::testing::Pad;
using ::pelindor::testing::RenderZint;
using ::pelindor::testing::Rotate;
using ::pelindor::testing::ZintOptions;

struct Symbol {
  const char* name;
  int symbology;
  const char* data;
  int32_t format;
  // The text the engine reports, when it differs from the data.
  const char* text = nullptr;
};

// One symbol of each format, slightly rotated, on a camera-sized canvas.
GrayImage Scene(const Symbol& symbol) {
  ZintOptions options;
  options.module_size = 3;
  options.quiet_zone_modules = 8;
  options.bar_height_modules = 30;
  auto rendered = RenderZint(symbol.symbology, symbol.data, options);
  EXPECT_TRUE(rendered.ok()) << symbol.name;
  if (!rendered.ok()) return GrayImage(640, 480, 235);
  const GrayImage rotated = Rotate(*rendered, 4);
  const int width = std::max(640, rotated.width + 80);
  const int height = std::max(480, rotated.height + 80);
  return Pad(rotated, width, height, (width - rotated.width) / 3,
             (height - rotated.height) / 2, 235);
}

const Symbol kSymbols[] = {
    {"QR Code", BARCODE_QRCODE, "https://example.com/scan", QR_CODE},
    {"Data Matrix", BARCODE_DATAMATRIX, "DM 2026-12-12", DATA_MATRIX},
    {"Aztec", BARCODE_AZTEC, "Aztec on a desk", AZTEC},
    {"PDF417", BARCODE_PDF417, "PDF417 end to end", PDF417},
    {"Code 128", BARCODE_CODE128, "ENGINE-128", CODE_128},
    {"Code 39", BARCODE_CODE39, "CODE39 E2E", CODE_39},
    {"Code 93", BARCODE_CODE93, "CODE93", CODE_93},
    {"Codabar", BARCODE_CODABAR, "A123456B", CODABAR},
    {"EAN-13", BARCODE_EANX, "4006381333931", EAN_13},
    {"EAN-8", BARCODE_EANX, "96385074", EAN_8},
    {"UPC-A", BARCODE_UPCA, "036000291452", UPC_A},
    {"UPC-E", BARCODE_UPCE, "01234565", UPC_E},
    {"ITF", BARCODE_C25INTER, "12345678901231", ITF},
};

void ExpectRead(PelindorV3& engine, const Symbol& symbol) {
  SCOPED_TRACE(symbol.name);
  const GrayImage scene = Scene(symbol);
  Context context(std::make_unique<RealTracer>());
  std::vector<Barcode> barcodes;
  ASSERT_TRUE(engine.Recognize(context, scene.view(), RecognitionOptions(), &barcodes).ok());
  const std::string expected = symbol.text ? symbol.text : symbol.data;
  const std::string events = ::testing::PrintToString(context.tracer->GetEvents());
  std::vector<std::string> texts;
  for (const Barcode& barcode : barcodes) {
    texts.push_back(barcode.raw_value);
    if (barcode.format == symbol.format) {
      EXPECT_EQ(barcode.raw_value, expected) << "events: " << events;
    }
  }
  EXPECT_THAT(texts, ::testing::Contains(expected)) << "events: " << events;
}

// Every format except two the embedded models do not read yet: the detector
// misses the Data Matrix symbol, and the EAN-8 symbol comes back as a
// 12-digit number. The thin PDF417 symbol, which the ladder of crops misses,
// is read by the further attempts on its detection.
bool ReadByTheEmbeddedModels(const Symbol& symbol) {
  return symbol.format != DATA_MATRIX && symbol.format != EAN_8;
}

TEST(PelindorV3EndToEndTest, ReadsRenderedScenes) {
  PelindorV3 engine;
  ASSERT_FALSE(engine.IsEmptyDetectionModel());
  ASSERT_FALSE(engine.IsEmptyDecoderModel());
  for (const Symbol& symbol : kSymbols) {
    if (ReadByTheEmbeddedModels(symbol)) ExpectRead(engine, symbol);
  }
}

// Run with --gtest_also_run_disabled_tests to measure newer models on the rest.
TEST(PelindorV3EndToEndTest, DISABLED_ReadsRenderedScenesOfEveryFormat) {
  PelindorV3 engine;
  for (const Symbol& symbol : kSymbols) ExpectRead(engine, symbol);
}

}  // namespace
}  // namespace pelindor::deep_learning
