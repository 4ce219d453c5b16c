#include <zint.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/engine_clients.h"
#include "pelindor/deep_learning/mobile/pelindor_v3.h"
#include "pelindor/deep_learning/mobile/rescue_crops.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/real_tracer.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::deep_learning {
namespace {

using ::pelindor::testing::EncodeZint;
using ::pelindor::testing::GrayImage;
using ::pelindor::testing::ModuleMatrix;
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
  // zint's option_3 (0 keeps its default).
  int option_3 = 0;
};

// A symbol drawn by zint, its bars 30 modules high.
absl::StatusOr<GrayImage> Render(const Symbol& symbol, int module_size, int quiet_zone_modules) {
  ZintOptions options;
  options.module_size = module_size;
  options.quiet_zone_modules = quiet_zone_modules;
  options.bar_height_modules = 30;
  options.option_3 = symbol.option_3;
  return RenderZint(symbol.symbology, symbol.data, options);
}

// One symbol of each format, slightly rotated, on a camera-sized canvas.
GrayImage Scene(const Symbol& symbol) {
  auto rendered = Render(symbol, 3, 8);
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
    // Square: for this text zint would draw an 8 x 32 rectangle, which the
    // embedded detector takes for a one-dimensional code.
    {"Data Matrix", BARCODE_DATAMATRIX, "DM 2026-12-12", DATA_MATRIX, nullptr, DM_SQUARE},
    {"Aztec", BARCODE_AZTEC, "Aztec on a desk", AZTEC},
    {"PDF417", BARCODE_PDF417, "PDF417 end to end", PDF417},
    {"Code 128", BARCODE_CODE128, "ENGINE-128", CODE_128},
    {"Code 39", BARCODE_CODE39, "CODE39 E2E", CODE_39},
    {"Code 93", BARCODE_CODE93, "CODE93", CODE_93},
    {"Codabar", BARCODE_CODABAR, "A123456B", CODABAR},
    {"EAN-13", BARCODE_EANX, "4006381333931", EAN_13},
    // Seven digits: zint adds the check digit. Given all eight it draws a
    // zero-padded EAN-13, which reads as a UPC-A.
    {"EAN-8", BARCODE_EANX, "9638507", EAN_8, "96385074"},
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
  bool format_found = false;
  for (const Barcode& barcode : barcodes) {
    texts.push_back(barcode.raw_value);
    if (barcode.format == symbol.format) {
      format_found = true;
      EXPECT_EQ(barcode.raw_value, expected) << "events: " << events;
    }
  }
  EXPECT_THAT(texts, ::testing::Contains(expected)) << "events: " << events;
  EXPECT_TRUE(format_found) << "events: " << events;
}

// `image` blurred along its rows by a Gaussian of `sigma` pixels, as a lens
// out of focus blurs a symbol across its bars (edge pixels repeated).
GrayImage BlurredAlongRows(const GrayImage& image, float sigma) {
  const int radius = static_cast<int>(std::ceil(3 * sigma));
  std::vector<float> weights;
  float total = 0;
  for (int k = -radius; k <= radius; ++k) {
    weights.push_back(std::exp(-0.5f * static_cast<float>(k * k) / (sigma * sigma)));
    total += weights.back();
  }
  GrayImage out = image;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
    for (int x = 0; x < image.width; ++x) {
      float sum = 0;
      for (int k = -radius; k <= radius; ++k) {
        sum += weights[k + radius] * row[std::clamp(x + k, 0, image.width - 1)];
      }
      out.pixels[static_cast<size_t>(y) * image.width + x] =
          static_cast<uint8_t>(std::lround(sum / total));
    }
  }
  return out;
}

// Expects `scene` to give one barcode, the EAN-13 `text`, with `event`
// among the events the scan logged (which attempt read it).
void ExpectSoleEan13ReadBy(PelindorV3& engine, const GrayImage& scene, const std::string& text,
                           const std::string& event) {
  Context context(std::make_unique<RealTracer>());
  std::vector<Barcode> barcodes;
  ASSERT_TRUE(engine.Recognize(context, scene.view(), RecognitionOptions(), &barcodes).ok());
  const std::string events = ::testing::PrintToString(context.tracer->GetEvents());
  ASSERT_EQ(barcodes.size(), 1u) << "events: " << events;
  EXPECT_EQ(barcodes[0].format, EAN_13);
  EXPECT_EQ(barcodes[0].raw_value, text);
  EXPECT_THAT(events, ::testing::HasSubstr(event));
}

// The EAN-13 of the out-of-focus tests, 24 modules tall at three and a half
// pixels a module, blurred across its bars by `sigma` pixels.
absl::StatusOr<GrayImage> OutOfFocusEan13(int quiet_zone_modules, float sigma) {
  const ZintOptions zint{
      .module_size = 1, .quiet_zone_modules = quiet_zone_modules, .bar_height_modules = 24};
  auto modules = EncodeZint(BARCODE_EANX, "9780804816632", zint);
  if (!modules.ok()) return modules.status();
  return BlurredAlongRows(
      ::pelindor::testing::Scale(::pelindor::testing::RenderModules(*modules, zint), 3.5f),
      sigma);
}

// Reads nothing from any strip, so that every one-dimensional detection
// goes on to the classical readers.
class DecliningDecoder : public EngineOnedDecoder {
 public:
  absl::Status Decode(const uint8_t*, const RecognitionOptions&,
                      OnedDecoderResult* result) override {
    *result = OnedDecoderResult();
    return absl::OkStatus();
  }
  int input_width() const override { return 704; }
  int input_height() const override { return 32; }
};

// An EAN-13 photographed out of focus (blurred over half a module each way)
// at three and a half pixels a module, on a label whose light dims toward
// the symbol's start, set on a darker ground: its guards and narrow spaces
// keep a small part of the contrast of its wide elements, and no threshold
// of a row parts them. The embedded neural decoder reads its strip; with the
// decoder declining, its rows sharpened, its crops read it.
TEST(PelindorV3EndToEndTest, ReadsAnOutOfFocusEan13ByTheDecoderOrItsSharpenedRows) {
  absl::StatusOr<GrayImage> rendered = OutOfFocusEan13(21, 1.75f);
  ASSERT_TRUE(rendered.ok()) << rendered.status();
  GrayImage& symbol = *rendered;
  for (int y = 0; y < symbol.height; ++y) {
    for (int x = 0; x < symbol.width; ++x) {
      uint8_t& p = symbol.pixels[static_cast<size_t>(y) * symbol.width + x];
      const int light = 100 + 70 * x / symbol.width;
      p = static_cast<uint8_t>(20 + (light - 20) * p / 255);
    }
  }
  const GrayImage scene = Pad(symbol, symbol.width + 60, symbol.height + 60, 30, 30, 60);

  BarcodeDetectorClientOptions detector_options;
  LoadEngineDetectorModel(&detector_options);
  auto detector = CreateEngineDetector(std::move(detector_options));
  ASSERT_TRUE(detector.ok()) << detector.status();
  const struct {
    const char* name;
    std::unique_ptr<PelindorV3> engine;
    const char* reader_event;
  } cases[] = {
      {"embedded decoder", std::make_unique<PelindorV3>(), "decoded_with_decoder"},
      {"declining decoder",
       std::make_unique<PelindorV3>(*std::move(detector), std::make_unique<DecliningDecoder>()),
       "sharpened_rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSoleEan13ReadBy(*c.engine, scene, "9780804816632", c.reader_event);
  }
}

// The out-of-focus EAN-13 above, blurred further (two pixels at three and a
// half a module), under a glare that washes out the lower half of its bars
// over its first half. Neither the decoder's strip over the whole height
// nor any classical attempt reads it; a decoder strip of a band of the bars
// beside the glare does.
TEST(PelindorV3EndToEndTest, ReadsAnEan13UnderGlareFromABandOfItsBars) {
  absl::StatusOr<GrayImage> rendered = OutOfFocusEan13(10, 2.0f);
  ASSERT_TRUE(rendered.ok()) << rendered.status();
  GrayImage& symbol = *rendered;
  for (int y = 0; y < symbol.height; ++y) {
    for (int x = 0; x < symbol.width; ++x) {
      uint8_t& p = symbol.pixels[static_cast<size_t>(y) * symbol.width + x];
      const float u = static_cast<float>(x) / symbol.width;
      const float v = static_cast<float>(y) / symbol.height;
      const float light = 100 + 70 * u;
      const float dimmed = 20 + (light - 20) * p / 255;
      const float glare = std::exp(-0.5f * (((u - 0.35f) / 0.25f) * ((u - 0.35f) / 0.25f) +
                                            ((v - 0.7f) / 0.25f) * ((v - 0.7f) / 0.25f)));
      p = static_cast<uint8_t>(std::lround(dimmed + glare * (255 - dimmed)));
    }
  }
  const GrayImage scene = Pad(symbol, symbol.width + 60, symbol.height + 60, 30, 30, 60);

  PelindorV3 engine;
  ExpectSoleEan13ReadBy(engine, scene, "9780804816632", "oned_further_strip");
}

// EAN-13 symbols further out of focus (two and a half to two and three
// quarter pixels at three and a half a module), some under light that
// falls along them: read from either end, the decoder gets the last digits
// of each read wrong on the plain strips, and no classical attempt reads
// them. The further strips sharpened along their rows give the narrow bars'
// contrast back, and the decoder reads one.
TEST(PelindorV3EndToEndTest, ReadsEan13sFurtherOutOfFocusFromSharpenedStrips) {
  const struct {
    const char* text;
    float sigma;
    int light_fall;
  } cases[] = {
      {"9780804816632", 2.5f, 0},
      {"5006985097276", 2.75f, 0},
      {"5006985097276", 2.75f, 70},
      {"4006381333931", 2.5f, 0},
  };
  PelindorV3 engine;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " sigma " + std::to_string(c.sigma) + " light fall " +
                 std::to_string(c.light_fall));
    const ZintOptions zint{.module_size = 1, .quiet_zone_modules = 10, .bar_height_modules = 24};
    absl::StatusOr<ModuleMatrix> modules = EncodeZint(BARCODE_EANX, c.text, zint);
    ASSERT_TRUE(modules.ok()) << modules.status();
    GrayImage symbol = BlurredAlongRows(
        ::pelindor::testing::Scale(::pelindor::testing::RenderModules(*modules, zint), 3.5f),
        c.sigma);
    for (int y = 0; y < symbol.height; ++y) {
      for (int x = 0; x < symbol.width; ++x) {
        uint8_t& p = symbol.pixels[static_cast<size_t>(y) * symbol.width + x];
        const int light = 170 - c.light_fall + c.light_fall * x / symbol.width;
        p = static_cast<uint8_t>(20 + (light - 20) * p / 255);
      }
    }
    const GrayImage scene = Pad(symbol, symbol.width + 60, symbol.height + 60, 30, 30, 60);
    ExpectSoleEan13ReadBy(engine, scene, c.text, "oned_sharpened_strip");
  }
}

TEST(PelindorV3EndToEndTest, ReadsRenderedScenesOfEveryFormat) {
  PelindorV3 engine;
  ASSERT_FALSE(engine.IsEmptyDetectionModel());
  ASSERT_FALSE(engine.IsEmptyDecoderModel());
  for (const Symbol& symbol : kSymbols) ExpectRead(engine, symbol);
}

// A symbol placed on a full-HD camera frame, as a code a few centimetres
// wide held at arm's length.
GrayImage Frame(const Symbol& symbol, int module_size) {
  ZintOptions options;
  options.module_size = module_size;
  options.quiet_zone_modules = 4;
  options.bar_height_modules = 20;
  options.option_3 = symbol.option_3;
  auto rendered = RenderZint(symbol.symbology, symbol.data, options);
  EXPECT_TRUE(rendered.ok()) << symbol.name;
  if (!rendered.ok()) return GrayImage(1920, 1080, 235);
  return Pad(*rendered, 1920, 1080, 1100, 600, 235);
}

struct FrameRun {
  std::vector<std::string> texts;
  std::vector<std::string> events;
  bool further_pass = false;
  bool tiles_pass = false;
};

FrameRun RecognizeFrame(PelindorV3& engine, const GrayImage& frame) {
  Context context(std::make_unique<RealTracer>());
  std::vector<Barcode> barcodes;
  EXPECT_TRUE(engine.Recognize(context, frame.view(), RecognitionOptions(), &barcodes).ok());
  FrameRun run;
  for (const Barcode& barcode : barcodes) run.texts.push_back(barcode.raw_value);
  for (const std::string& event : context.tracer->GetEvents()) run.events.push_back(event);
  for (const LatencyEntry& entry : context.tracer->GetLatencyLogs()) {
    if (entry.name == "FurtherDetection") run.further_pass = true;
    if (entry.name == "TilesDetection") run.tiles_pass = true;
  }
  return run;
}

TEST(PelindorV3EndToEndTest, SmallSymbolsInCameraFramesAreFoundByTheFurtherPass) {
  PelindorV3 engine;
  // About 40 to 90 pixels wide in a 1920 x 1080 frame: a sixth of that at
  // the base scale, too little for the detector. The QR Code at 2 pixels a
  // module (42 pixels, 10 at the further pass's input) is the smallest.
  const struct {
    Symbol symbol;
    int module_size;
  } small[] = {
      {{"QR Code", BARCODE_QRCODE, "FRAME", QR_CODE}, 3},
      {{"QR Code", BARCODE_QRCODE, "FRAME", QR_CODE}, 2},
      {{"Data Matrix", BARCODE_DATAMATRIX, "DM 2026-12-12", DATA_MATRIX, nullptr, DM_SQUARE}, 3},
      {{"Aztec", BARCODE_AZTEC, "Aztec", AZTEC}, 3},
      {{"EAN-13", BARCODE_EANX, "4006381333931", EAN_13}, 2},
  };
  for (const auto& [symbol, module_size] : small) {
    SCOPED_TRACE(symbol.name);
    SCOPED_TRACE(module_size);
    const FrameRun run = RecognizeFrame(engine, Frame(symbol, module_size));
    EXPECT_THAT(run.events, ::testing::Contains("detection:0"));
    EXPECT_TRUE(run.further_pass);
    EXPECT_THAT(run.texts, ::testing::ElementsAre(symbol.data));
  }
}

TEST(PelindorV3EndToEndTest, TinySymbolsInCameraFramesAreFoundInTilesAroundFaintSpots) {
  PelindorV3 engine;
  // About 40 to 60 pixels wide in a 1920 x 1080 frame: too small for the
  // whole frame's passes, read in a tile at twice the further pass's scale
  // around what the base pass saw faintly.
  const Symbol tiny[] = {
      {"Data Matrix", BARCODE_DATAMATRIX, "DM 2026-12-12", DATA_MATRIX, nullptr, DM_SQUARE},
      {"Aztec", BARCODE_AZTEC, "Aztec", AZTEC},
      {"Code 128", BARCODE_CODE128, "ENGINE-128", CODE_128},
  };
  for (const Symbol& symbol : tiny) {
    SCOPED_TRACE(symbol.name);
    const FrameRun run = RecognizeFrame(engine, Frame(symbol, 2));
    EXPECT_THAT(run.events, ::testing::Contains("detection:0"));
    EXPECT_THAT(run.events, ::testing::Contains("further_detection:0"));
    EXPECT_TRUE(run.tiles_pass);
    EXPECT_THAT(run.texts, ::testing::ElementsAre(symbol.data));
  }
}

// A full-HD frame of slabs lit in diagonal bands of dark and light gray,
// their edges softened as out of focus (three box blurs), a little noisy,
// with `symbol` placed at (x, y). A band repeats every `period` pixels
// along the rows.
GrayImage SlabsFrame(const GrayImage& symbol, int period, int x, int y) {
  GrayImage frame(1920, 1080, 0);
  for (int row = 0; row < frame.height; ++row) {
    for (int column = 0; column < frame.width; ++column) {
      const int along = (column * 4 + row * 7) % (5 * period);
      const float t = static_cast<float>(along) / static_cast<float>(5 * period);
      frame.at(column, row) = t < 0.5f ? 70 : t < 0.62f ? 30 : t < 0.8f ? 200 : 120;
    }
  }
  for (int pass = 0; pass < 3; ++pass) frame = ::pelindor::testing::BoxBlur(frame, 3);
  for (int row = 0; row < symbol.height; ++row) {
    for (int column = 0; column < symbol.width; ++column) {
      frame.at(x + column, y + row) = symbol.at(column, row);
    }
  }
  return ::pelindor::testing::AddNoise(frame, 3, 11);
}

// Symbols of a few tens of frame pixels, two pixels a module with a quiet
// zone of one, on slabs whose edges are all the base pass sees: it leaves
// no faint spot on them, and the first round of tiles goes elsewhere. The
// further pass sees them faintly, and a tile around that sighting reads
// them.
TEST(PelindorV3EndToEndTest, TinySymbolsSeenOnlyFaintlyByTheFurtherPassAreReadInTilesThere) {
  PelindorV3 engine;
  const struct {
    Symbol symbol;
    int period;
    int x;
    int y;
  } cases[] = {
      {{"Data Matrix", BARCODE_DATAMATRIX, "DM 2026", DATA_MATRIX, nullptr, DM_SQUARE}, 400, 600,
       300},
      {{"Data Matrix", BARCODE_DATAMATRIX, "12345", DATA_MATRIX, nullptr, DM_SQUARE}, 500, 600,
       300},
      {{"Aztec", BARCODE_AZTEC, "$I", AZTEC}, 500, 1640, 735},
  };
  for (const auto& [symbol, period, x, y] : cases) {
    SCOPED_TRACE(symbol.name);
    SCOPED_TRACE(symbol.data);
    ZintOptions options;
    options.module_size = 2;
    options.quiet_zone_modules = 1;
    options.option_3 = symbol.option_3;
    auto rendered = RenderZint(symbol.symbology, symbol.data, options);
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    const FrameRun run = RecognizeFrame(engine, SlabsFrame(*rendered, period, x, y));
    EXPECT_THAT(run.events, ::testing::Contains("rescued_by:faint_spot_tiles"));
    EXPECT_THAT(run.texts, ::testing::ElementsAre(symbol.data));
  }
}

TEST(PelindorV3EndToEndTest, TheFurtherPassRunsOnlyWhereNothingWasRead) {
  PelindorV3 engine;
  // Read at the base scale: the frame costs one detector pass.
  const Symbol large = {"QR Code", BARCODE_QRCODE, "FRAME", QR_CODE};
  const FrameRun read = RecognizeFrame(engine, Frame(large, 10));
  EXPECT_THAT(read.texts, ::testing::ElementsAre("FRAME"));
  EXPECT_FALSE(read.further_pass);
  EXPECT_FALSE(read.tiles_pass);

  // A barcode-free frame pays for the further pass.
  const FrameRun empty_frame = RecognizeFrame(engine, GrayImage(1920, 1080, 235));
  EXPECT_THAT(empty_frame.texts, ::testing::IsEmpty());
  EXPECT_TRUE(empty_frame.further_pass);
}

// Three product cards side by side before a dark pier under a gray sky, in
// the layout of a photographed shelf: two EAN-13 and a UPC-E, each printed
// at 2.4 pixels a module on a light card turned a little, 30 pixels apart.
// `blur` (a box radius) and `noise` (a deviation) degrade the whole frame;
// `upce_dark` is the UPC-E's ink.
GrayImage ShelfOfProductCards(int blur, float noise, uint8_t upce_dark) {
  GrayImage scene(1633, 751, 185);
  for (int y = 450; y < scene.height; ++y) {
    for (int x = 130; x < 1500; ++x) scene.at(x, y) = y % 24 < 2 ? 25 : 50;
  }
  const struct {
    int symbology;
    const char* data;
    float degrees;
    uint8_t dark;
  } cards[] = {
      {BARCODE_EANX, "4679343712640", -1.5f, 20},
      {BARCODE_EANX, "3851719125419", -1.2f, 20},
      {BARCODE_UPCE, "08903020", -1.8f, upce_dark},
  };
  // Uncovered by a turned card: the ground shows through.
  constexpr uint8_t kUncovered = 1;
  int left = 470;
  for (const auto& card : cards) {
    ZintOptions options{.module_size = 3, .quiet_zone_modules = 8, .bar_height_modules = 50};
    options.dark = card.dark;
    auto rendered = RenderZint(card.symbology, card.data, options);
    EXPECT_TRUE(rendered.ok()) << card.data;
    if (!rendered.ok()) return scene;
    const GrayImage turned = Rotate(
        ::pelindor::testing::Scale(
            Pad(*rendered, rendered->width + 30, rendered->height + 30, 15, 15, 235), 0.8f),
        card.degrees, kUncovered);
    const int top = 515 - turned.height / 2;
    for (int y = 0; y < turned.height; ++y) {
      for (int x = 0; x < turned.width; ++x) {
        if (turned.at(x, y) != kUncovered) scene.at(left + x, top + y) = turned.at(x, y);
      }
    }
    left += turned.width + 30;
  }
  if (blur > 0) scene = ::pelindor::testing::BoxBlur(scene, blur);
  if (noise > 0) scene = ::pelindor::testing::AddNoise(scene, noise, 7);
  return scene;
}

// The base pass takes the two EAN-13 for one linear symbol, read, and sees
// the UPC-E only faintly. Its faint sighting must survive those of the
// other family over the read neighbours, which a step in the model's logits
// can rank above it, so that the reads beside the others reach it.
TEST(PelindorV3EndToEndTest, ReadsAFaintlySeenUpcEBesideTwoEan13) {
  PelindorV3 engine;
  const struct {
    const char* name;
    int blur;
    float noise;
    uint8_t upce_dark;
  } shelves[] = {
      {"sharp", 0, 0, 20},
      {"faded UPC-E", 0, 0, 100},
      {"noisy", 0, 8, 20},
      {"out of focus and noisy", 1, 8, 20},
  };
  for (const auto& shelf : shelves) {
    SCOPED_TRACE(shelf.name);
    Context context(std::make_unique<RealTracer>());
    std::vector<Barcode> barcodes;
    ASSERT_TRUE(engine
                    .Recognize(context,
                               ShelfOfProductCards(shelf.blur, shelf.noise, shelf.upce_dark).view(),
                               RecognitionOptions(), &barcodes)
                    .ok());
    const std::vector<std::string> events(context.tracer->GetEvents().begin(),
                                          context.tracer->GetEvents().end());
    std::vector<std::pair<int32_t, std::string>> read;
    for (const Barcode& barcode : barcodes) read.emplace_back(barcode.format, barcode.raw_value);
    EXPECT_THAT(read, ::testing::UnorderedElementsAre(
                          std::pair<int32_t, std::string>(EAN_13, "4679343712640"),
                          std::pair<int32_t, std::string>(EAN_13, "3851719125419"),
                          std::pair<int32_t, std::string>(UPC_E, "08903020")))
        << ::testing::PrintToString(events);
    EXPECT_THAT(events, ::testing::Contains("faint_beside_reads:1"));
  }
}

// A 200 x 200 image of a symbol seen at a slant, its right edge further
// away (`tilt` of its height lost there), two light modules around it, on a
// ground of `ground` (0: dark and light squares 14 pixels wide, as a tiled
// surface; otherwise that gray). Drawn with 4 x 4 samples a pixel.
// `outline`, when given, receives the symbol's corners (without the light
// modules) in image pixels, clockwise from the top left.
GrayImage Tilted(const ModuleMatrix& symbol, float module_size, float tilt, int ground,
                 std::array<pelindor::Point, 4>* outline = nullptr) {
  constexpr int kSide = 200;
  constexpr int kQuiet = 2;
  const float columns = static_cast<float>(symbol.columns + 2 * kQuiet);
  const float rows = static_cast<float>(symbol.rows + 2 * kQuiet);
  const float half_w = columns * module_size / 2;
  const float half_h = rows * module_size / 2;
  const float c = kSide / 2.0f;
  const float near_x = c + half_w * (1 - 0.3f * tilt);
  PerspectiveTransform image_to_modules;
  PerspectiveTransform::QuadrilateralToQuadrilateral(
      c - half_w, c - half_h, near_x, c - half_h * (1 - tilt), near_x, c + half_h * (1 - tilt),
      c - half_w, c + half_h, 0, 0, columns, 0, columns, rows, 0, rows, &image_to_modules);
  if (outline != nullptr) {
    PerspectiveTransform modules_to_image;
    image_to_modules.BuildInverse(&modules_to_image);
    const float q = static_cast<float>(kQuiet);
    std::vector<float> corners = {q, q, columns - q, q, columns - q, rows - q, q, rows - q};
    modules_to_image.TransformPoints(&corners);
    for (int i = 0; i < 4; ++i) (*outline)[i] = {corners[2 * i], corners[2 * i + 1]};
  }
  GrayImage image(kSide, kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int back = ground != 0 ? ground : ((x / 14 + y / 14) % 2 == 0 ? 60 : 170);
      int sum = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          std::vector<float> p = {x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4};
          image_to_modules.TransformPoints(&p);
          const int u = static_cast<int>(std::floor(p[0])) - kQuiet;
          const int v = static_cast<int>(std::floor(p[1])) - kQuiet;
          if (p[0] < 0 || p[1] < 0 || p[0] >= columns || p[1] >= rows) {
            sum += back;
          } else {
            const bool inside = u >= 0 && v >= 0 && u < symbol.columns && v < symbol.rows;
            sum += inside && symbol.Get(u, v) ? 20 : 235;
          }
        }
      }
      image.at(x, y) = static_cast<uint8_t>(sum / 16);
    }
  }
  return image;
}

TEST(PelindorV3EndToEndTest, SmallImagesAreReadAtTheirOwnScaleAndLargerOnesByTheBasePass) {
  PelindorV3 engine;
  const Symbol symbols[] = {
      {"QR Code", BARCODE_QRCODE, "OWN SIZE", QR_CODE},
      {"Data Matrix", BARCODE_DATAMATRIX, "DM 2026-12-16", DATA_MATRIX, nullptr, DM_SQUARE},
      {"EAN-8", BARCODE_EANX, "9638507", EAN_8, "96385074"},
  };
  // A 180-pixel image is enlarged to the detector's input by its base
  // pass; its look at its own scale reads the symbol, and the base pass
  // never runs. So does a 260-pixel one's quicker look, without the
  // rescues. A 400-pixel one is larger than the detector's input.
  for (const int side : {180, 260, 400}) {
    for (const Symbol& symbol : symbols) {
      SCOPED_TRACE(symbol.name);
      SCOPED_TRACE(side);
      auto rendered = Render(symbol, 2, 4);
      ASSERT_TRUE(rendered.ok()) << rendered.status();
      const int height = side * 3 / 4;
      const GrayImage image = Pad(*rendered, side, height, (side - rendered->width) / 2,
                                  (height - rendered->height) / 2, 235);
      const FrameRun run = RecognizeFrame(engine, image);
      EXPECT_THAT(run.texts,
                  ::testing::ElementsAre(symbol.text != nullptr ? symbol.text : symbol.data));
      const bool own_size = side <= 320;
      EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "read_at_own_size:1"),
                own_size ? 1 : 0)
          << ::testing::PrintToString(run.events);
      EXPECT_EQ(std::count_if(run.events.begin(), run.events.end(),
                              [](const std::string& e) { return e.starts_with("detection:"); }),
                own_size ? 0 : 1);
    }
  }
}

// A small image that no attempt reads as it is, and whose whole-image read
// at the midway threshold reads nothing either: a Data Matrix symbol of two
// pixels a module seen at a slant on a gray ground. Thresholded
// halfway, the detector finds the symbol, and the ladder's rectified crops
// of it read.
TEST(PelindorV3EndToEndTest, SmallSlantedSymbolsAreReadFromTheDetectionsOfTheThresholdedImage) {
  PelindorV3 engine;
  const struct {
    Symbol symbol;
    float module_size;
    float tilt;
    int ground;
  } slanted[] = {
      {{"Data Matrix on light gray", BARCODE_DATAMATRIX, "DM 2026-12-12", DATA_MATRIX, nullptr,
        DM_SQUARE},
       2, 0.45f, 180},
      {{"Data Matrix on gray", BARCODE_DATAMATRIX, "DM 2026-12-12", DATA_MATRIX, nullptr,
        DM_SQUARE},
       2, 0.35f, 120},
  };
  for (const auto& [symbol, module_size, tilt, ground] : slanted) {
    SCOPED_TRACE(symbol.name);
    auto modules = EncodeZint(symbol.symbology, symbol.data, {.option_3 = symbol.option_3});
    ASSERT_TRUE(modules.ok()) << modules.status();
    const GrayImage image = Tilted(*modules, module_size, tilt, ground);
    Context context(std::make_unique<RealTracer>());
    std::vector<Barcode> barcodes;
    ASSERT_TRUE(engine.Recognize(context, image.view(), RecognitionOptions(), &barcodes).ok());
    const std::vector<std::string> events(context.tracer->GetEvents().begin(),
                                          context.tracer->GetEvents().end());
    ASSERT_EQ(barcodes.size(), 1u) << ::testing::PrintToString(events);
    EXPECT_EQ(barcodes[0].format, symbol.format);
    EXPECT_EQ(barcodes[0].raw_value, symbol.data);
    EXPECT_THAT(events, ::testing::Contains("rescued_by:thresholded_image"));
    // In the image's pixels, on the symbol.
    for (const pelindor::Point& corner : barcodes[0].corner_point) {
      EXPECT_GT(corner.x, 20);
      EXPECT_LT(corner.x, 180);
      EXPECT_GT(corner.y, 20);
      EXPECT_LT(corner.y, 180);
    }
  }
  // The tiles alone read nothing.
  const GrayImage tiles = Tilted(ModuleMatrix{}, 1, 0, 0);
  Context context(std::make_unique<RealTracer>());
  std::vector<Barcode> barcodes;
  ASSERT_TRUE(engine.Recognize(context, tiles.view(), RecognitionOptions(), &barcodes).ok());
  EXPECT_THAT(barcodes, ::testing::IsEmpty());
  std::vector<std::string> scopes;
  for (const LatencyEntry& entry : context.tracer->GetLatencyLogs()) scopes.push_back(entry.name);
  EXPECT_THAT(scopes, ::testing::Contains("ReadThresholdedImage"));
}

// A small EAN-13 (a pixel and a half a module, 25 modules tall, a quiet
// zone of three modules) on a grey ground of a camera frame, upright and
// turned by four degrees. Neither the ladder nor the last attempts on the
// whole frame's detections read it (two crops must agree); the tile around
// it finds it again, with corners a pixel or two from theirs, and its
// ladder misses too: a read this close to the edge hangs on where the box
// lies, and so on where the tile lies. The tile's detection read at the
// last attempts' wider and tighter margins reads it. The decoder declines,
// so that the classical readers are what is tried.
TEST(PelindorV3EndToEndTest, ReadsASmallEan13FoundInATileAtOtherMargins) {
  const ZintOptions zint{.module_size = 1, .quiet_zone_modules = 3, .bar_height_modules = 25};
  auto modules = EncodeZint(BARCODE_EANX, "9780441014989", zint);
  ASSERT_TRUE(modules.ok()) << modules.status();
  // Rendered at four times the frame's scale, blurred along its rows and
  // scaled down, as a lens and a sensor do.
  const GrayImage rendered = ::pelindor::testing::Scale(
      BlurredAlongRows(::pelindor::testing::Scale(
                           ::pelindor::testing::RenderModules(*modules, zint), 6.0f),
                       2.0f),
      0.25f);
  constexpr uint8_t kGround = 130;

  BarcodeDetectorClientOptions detector_options;
  LoadEngineDetectorModel(&detector_options);
  auto detector = CreateEngineDetector(std::move(detector_options));
  ASSERT_TRUE(detector.ok()) << detector.status();
  PelindorV3 engine(*std::move(detector), std::make_unique<DecliningDecoder>());
  for (const float degrees : {0.0f, 4.0f}) {
    SCOPED_TRACE(degrees);
    const GrayImage symbol = degrees == 0 ? rendered : Rotate(rendered, degrees, kGround);
    const FrameRun run = RecognizeFrame(engine, Pad(symbol, 1920, 1080, 800, 400, kGround));
    EXPECT_TRUE(run.tiles_pass);
    EXPECT_THAT(run.events, ::testing::Contains("rescued_by:other_margins"));
    EXPECT_THAT(run.texts, ::testing::ElementsAre("9780441014989"));
  }
}

// Where OutlineDetector puts its detection: on the image itself (the base
// pass), or on the copy of it thresholded halfway (an image of another
// size) and nowhere else.
enum class OutlineOn { kImage, kThresholdedCopy };

// The detector of a small image that finds one two-dimensional detection
// with the corners `outline` has in the input image, each moved by `move`
// input pixels, on the image `on` names (mapped into it), and nothing on any
// other image.
class OutlineDetector : public EngineDetector {
 public:
  OutlineDetector(const GrayImage& image, const std::array<pelindor::Point, 4>& outline,
                  const std::array<pelindor::Point, 4>& move, OutlineOn on)
      : width_(image.width), height_(image.height), on_(on) {
    std::vector<float> corners;
    for (int i = 0; i < 4; ++i) {
      corners.push_back(outline[i].x + move[i].x);
      corners.push_back(outline[i].y + move[i].y);
    }
    float border = 0;
    if (on == OutlineOn::kThresholdedCopy) {
      CropBarcodeOutput thresholded;
      EXPECT_TRUE(WholeImageAtMidwayThreshold(image.view(), &thresholded));
      PerspectiveTransform image_to_thresholded;
      EXPECT_TRUE(thresholded.crop_to_image.BuildInverse(&image_to_thresholded));
      image_to_thresholded.TransformPoints(&corners);
      border = static_cast<float>(LightBorderWidth(thresholded.width, thresholded.height));
    }
    for (int i = 0; i < 4; ++i) {
      detection_.keypoints[i] = {corners[2 * i] + border, corners[2 * i + 1] + border};
    }
    detection_.barcode_type = Detection::TWO_D;
    detection_.score = 0.9f;
    detection_.UpdateBoundingBox();
  }
  absl::Status Detect(const uint8_t*, int width, int height, int, const RecognitionOptions&,
                      DetectorResult* result) override {
    result->detections.clear();
    const bool input = width == width_ && height == height_;
    if (input == (on_ == OutlineOn::kImage)) result->detections.push_back(detection_);
    return absl::OkStatus();
  }
  absl::Status DetectFurther(const uint8_t*, int, int, int, float, const RecognitionOptions&,
                             DetectorResult* result) override {
    result->detections.clear();
    return absl::OkStatus();
  }
  int num_keypoints() const override { return 4; }

 private:
  int width_;
  int height_;
  OutlineOn on_;
  Detection detection_;
};

constexpr char kSmallAztecText[] = "Aztec 2026-12-15";

// Scans `image`, whose Aztec symbol (kSmallAztecText) has the corners
// `outline`, found on the image `on` names in a box on its outline and in
// every box with one corner moved by a pixel along either axis, as two
// detector models leave it: each box must read it, with `event` traced
// where one is given. Returns how many boxes the further reads beyond the
// ladder (the nearby boxes, the module levels) read.
int ReadAtEveryBoxAPixelOff(const GrayImage& image, const std::array<pelindor::Point, 4>& outline,
                            OutlineOn on, const std::optional<std::string>& event) {
  std::vector<std::array<pelindor::Point, 4>> moves(1);
  for (int corner = 0; corner < 4; ++corner) {
    for (const pelindor::Point step : {pelindor::Point{-1, 0}, pelindor::Point{1, 0},
                                       pelindor::Point{0, -1}, pelindor::Point{0, 1}}) {
      moves.emplace_back()[corner] = step;
    }
  }
  int by_further_reads = 0;
  for (size_t i = 0; i < moves.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "box " << i);
    PelindorV3 engine(std::make_unique<OutlineDetector>(image, outline, moves[i], on),
                      std::make_unique<DecliningDecoder>());
    const FrameRun run = RecognizeFrame(engine, image);
    EXPECT_THAT(run.texts, ::testing::ElementsAre(kSmallAztecText))
        << ::testing::PrintToString(run.events);
    if (event.has_value()) {
      EXPECT_THAT(run.events, ::testing::Contains(*event));
    }
    for (const char* further : {"rescued_by:nearby_box", "rescued_by:aztec_module_levels"}) {
      by_further_reads +=
          static_cast<int>(std::count(run.events.begin(), run.events.end(), further));
    }
  }
  return by_further_reads;
}

// An Aztec symbol of a pixel and a half a module, seen a little slanted on
// a light gray ground, that the detector finds only on the image
// thresholded halfway. The ladder's crops read some of the boxes a pixel
// off and not the others; the nearby boxes or the module levels (the grid
// laid through the box) the rest.
TEST(PelindorV3EndToEndTest, ReadsASmallAztecOnTheThresholdedImageWhereverItsCornersLie) {
  auto modules = EncodeZint(BARCODE_AZTEC, kSmallAztecText, {});
  ASSERT_TRUE(modules.ok()) << modules.status();
  std::array<pelindor::Point, 4> outline;
  const GrayImage image = Tilted(*modules, 1.5f, 0.2f, 200, &outline);
  EXPECT_GT(ReadAtEveryBoxAPixelOff(image, outline, OutlineOn::kThresholdedCopy,
                                    "rescued_by:thresholded_image"),
            0);
}

// The same small slanted Aztec symbol, blurred, found by the base pass on
// the image itself: some boxes a pixel off read only through the nearby
// boxes or the module levels.
TEST(PelindorV3EndToEndTest, ReadsASmallAztecWhereverItsCornersLie) {
  auto modules = EncodeZint(BARCODE_AZTEC, kSmallAztecText, {});
  ASSERT_TRUE(modules.ok()) << modules.status();
  std::array<pelindor::Point, 4> outline;
  const GrayImage image = BlurredAlongRows(Tilted(*modules, 1.5f, 0.2f, 200, &outline), 0.3f);
  EXPECT_GT(ReadAtEveryBoxAPixelOff(image, outline, OutlineOn::kImage, std::nullopt), 0);
}

// A full-HD frame of horizontal bands of gray, as a wall or a shelf behind
// a code, with `symbol` placed at (x, y).
GrayImage BandedFrame(const GrayImage& symbol, int x, int y) {
  GrayImage frame(1920, 1080, 150);
  for (int row = 0; row < frame.height; ++row) {
    if (row % 40 >= 20) continue;
    const auto gray = static_cast<uint8_t>(120 + (row - row % 40) * 7 % 60);
    for (int column = 0; column < frame.width; ++column) frame.at(column, row) = gray;
  }
  for (int row = 0; row < symbol.height; ++row) {
    for (int column = 0; column < symbol.width; ++column) {
      frame.at(x + column, y + row) = symbol.at(column, row);
    }
  }
  return frame;
}

// Small two-dimensional symbols of a pixel and a half a module, turned a
// little, in a camera frame: the frame's passes find them at a few input
// pixels a side, their corners several frame pixels off, and no crop cut
// from those corners reads. Read as an image of its own, the region around
// such a detection is seen at its own scale. Turned 20 degrees, the Data
// Matrix symbol's modules blur into one another in the further pass's
// crop, and its module levels read it there before the region is cut; so
// do the Aztec symbol's, its grid laid through the box.
TEST(PelindorV3EndToEndTest, SymbolsFoundCoarselyInAFrameAreReadInTheRegionAroundThem) {
  PelindorV3 engine;
  const struct {
    Symbol symbol;
    float degrees;
    const char* read_by;
  } cases[] = {
      {{"Data Matrix", BARCODE_DATAMATRIX, "DM 2026-12-12 REGION", DATA_MATRIX}, 7,
       "rescued_by:unread_region"},
      {{"Data Matrix", BARCODE_DATAMATRIX, "DM 2026-12-12 REGION", DATA_MATRIX}, 20,
       "rescued_by:module_levels"},
      {{"Aztec", BARCODE_AZTEC, "Aztec region", AZTEC}, 7, "rescued_by:aztec_module_levels"},
  };
  for (const auto& [symbol, degrees, read_by] : cases) {
    SCOPED_TRACE(symbol.name);
    SCOPED_TRACE(degrees);
    // Rendered at a pixel a module and scaled up bilinearly: the edges of
    // its modules blur as a camera's resampling blurs them.
    auto rendered = RenderZint(symbol.symbology, symbol.data,
                               {.module_size = 1, .quiet_zone_modules = 6});
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    const GrayImage turned = Rotate(::pelindor::testing::Scale(*rendered, 1.6f), degrees, 235);
    const FrameRun run = RecognizeFrame(engine, BandedFrame(turned, 700, 500));
    EXPECT_THAT(run.events, ::testing::Contains(read_by));
    EXPECT_THAT(run.texts, ::testing::ElementsAre(symbol.data));
  }
}

// A small PDF417 of a pixel and a half a module, turned a little, on a
// gray frame: the base pass's box, scored highest, stops short of its
// stop pattern; the tiles' finer pass spans it, and the region around
// that box, as large as the detector's input, holds it whole with light
// around it.
TEST(PelindorV3EndToEndTest, APdf417FoundShortOfItsEdgesIsReadInTheRegionAroundIt) {
  PelindorV3 engine;
  auto rendered = RenderZint(BARCODE_PDF417, "PDF REGION 2026",
                             {.module_size = 1, .quiet_zone_modules = 2});
  ASSERT_TRUE(rendered.ok()) << rendered.status();
  const GrayImage turned = Rotate(::pelindor::testing::Scale(*rendered, 1.5f), 3, 235);
  const FrameRun run = RecognizeFrame(engine, Pad(turned, 1920, 1080, 600, 500, 150));
  EXPECT_THAT(run.events, ::testing::Contains("rescued_by:unread_region"));
  EXPECT_THAT(run.texts, ::testing::ElementsAre("PDF REGION 2026"));
}

// A long Data Matrix rectangle of eight rows: the base pass outlines part
// of it as a two-dimensional symbol, whose crop reads nothing, and sees it
// whole only as a linear one, which that partial detection suppresses. The
// linear sighting, read where nothing else was, holds the whole symbol,
// and the other class's readers on its crops read it. Bare on a light
// margin, and turned in a noisy camera frame.
TEST(PelindorV3EndToEndTest, ReadsALongRectangleFromTheWiderSightingOfTheOtherFamily) {
  PelindorV3 engine;
  const struct {
    const char* name;
    int version;  // zint's size: 33 is 8 x 80, 35 is 8 x 120
    float module_size;
    float degrees;
    bool in_frame;
  } cases[] = {
      {"8 x 80 at 4 pixels, bare", 33, 4, 0, false},
      {"8 x 120 at 14 pixels, turned in a frame", 35, 14, -20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rendered =
        RenderZint(BARCODE_DATAMATRIX, "12",
                   {.module_size = c.module_size, .quiet_zone_modules = 2, .option_2 = c.version,
                    .option_3 = DM_DMRE, .dark = 0, .light = 255});
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    GrayImage image = Rotate(*rendered, c.degrees, 255);
    if (c.in_frame) {
      image = ::pelindor::testing::AddNoise(
          Pad(image, 1920, 1080, 80, 213, 120), 12, 7);
    } else {
      const int margin = 36;
      image = Pad(image, image.width + 2 * margin, image.height + 2 * margin, margin, margin, 235);
    }
    const FrameRun run = RecognizeFrame(engine, image);
    EXPECT_THAT(run.events, ::testing::Contains("rescued_by:wider_sighting"));
    EXPECT_THAT(run.texts, ::testing::ElementsAre("12"));
  }
}


// Linear symbols on a label seen steeply by a camera close to it: their
// modules shrink five times and more from the near end to the far one
// (under a pixel there), and the bars' ends converge, so that no crop of
// the ladder or the rescues has modules of one width, nor do the decoder's
// strips. Rendered large, drawn through the projection and scaled down as
// a camera's resampling blurs it. Their crop evened out along the bars'
// positions reads as an image of its own (the EAN-13 with its far end on
// the left).
TEST(PelindorV3EndToEndTest, ReadsLinearSymbolsSeenSteeplyFromTheirEvenedCrop) {
  PelindorV3 engine;
  const struct {
    Symbol symbol;
    float scale;
    float ratio;
  } cases[] = {
      {{"Code 39", BARCODE_CODE39, "STEEP39", CODE_39}, 10, 5},
      {{"EAN-13", BARCODE_EANX, "4006381333931", EAN_13}, 11, 1 / 5.5f},
  };
  for (const auto& [symbol, scale, ratio] : cases) {
    SCOPED_TRACE(symbol.name);
    auto rendered = RenderZint(symbol.symbology, symbol.data,
                               {.module_size = 1, .quiet_zone_modules = 10,
                                .bar_height_modules = 30});
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    const GrayImage seen = ::pelindor::testing::AddNoise(
        ::pelindor::testing::Scale(
            ::pelindor::testing::Foreshortened(*rendered, scale, ratio, /*fill=*/90), 0.4f),
        3, 7);
    const FrameRun run = RecognizeFrame(engine, Pad(seen, 640, 480, 80, 100, 90));
    EXPECT_THAT(run.events, ::testing::Contains("rescued_by:evened_foreshortening"));
    EXPECT_THAT(run.texts, ::testing::ElementsAre(symbol.data));
  }
}

// A Code 39 symbol seen so steeply that its far end has modules under a
// pixel, which only the last attempts' finely magnified crops read: one cut
// made under the base pass's detection and again under the finer pass's
// has nearly the same pixels, and misjudges a far-end element alike (a '9'
// read as a '2'). With no check character to catch that, its text counts
// only from two different cuts. Nearby views, steeper and nearer, and
// another noise, read the symbol's own text.
TEST(PelindorV3EndToEndTest, ReadsCode39SeenSteeplyFromTwoDifferentCutsOnly) {
  PelindorV3 engine;
  const struct {
    float scale;
    float ratio;
    uint32_t noise_seed;
  } cases[] = {{12, 6, 7}, {12, 5, 7}, {14, 6, 7}, {12, 6, 11}};
  auto rendered = RenderZint(BARCODE_CODE39, "STEEP39",
                             {.module_size = 1, .quiet_zone_modules = 10,
                              .bar_height_modules = 30});
  ASSERT_TRUE(rendered.ok()) << rendered.status();
  for (const auto& [scale, ratio, noise_seed] : cases) {
    SCOPED_TRACE(::testing::Message() << scale << " pixels a module, " << ratio
                                      << " times narrower far, noise " << noise_seed);
    const GrayImage seen = ::pelindor::testing::AddNoise(
        ::pelindor::testing::Scale(
            ::pelindor::testing::Foreshortened(*rendered, scale, ratio, /*fill=*/90), 0.4f),
        3, noise_seed);
    const FrameRun run = RecognizeFrame(engine, Pad(seen, 640, 480, 80, 100, 90));
    EXPECT_THAT(run.texts, ::testing::ElementsAre("STEEP39"));
  }
}

// A Code 39 symbol seen steeply with its far end on the left, its modules
// there under a pixel: its evened views, both evened from the same pixels,
// agreed on a far-end character read for its neighbour ("CODE99"), whose
// wide and narrow elements came out within a pixel of each other. An
// evened view's Code 39 or Codabar character counts only with its wide
// elements apart from its narrow ones; the symbols of
// ReadsLinearSymbolsSeenSteeplyFromTheirEvenedCrop still read there.
TEST(PelindorV3EndToEndTest, ReadsNoOtherTextOfCode39FromEvenedViewsOfAFarEndUnderAPixel) {
  PelindorV3 engine;
  auto rendered = RenderZint(BARCODE_CODE39, "CODE39",
                             {.module_size = 1, .quiet_zone_modules = 10,
                              .bar_height_modules = 30});
  ASSERT_TRUE(rendered.ok()) << rendered.status();
  const GrayImage seen = ::pelindor::testing::AddNoise(
      ::pelindor::testing::Scale(
          ::pelindor::testing::Foreshortened(*rendered, 8, 0.25f, /*fill=*/90), 0.4f),
      3, 11);
  const FrameRun run = RecognizeFrame(engine, Pad(seen, 640, 480, 80, 100, 90));
  EXPECT_THAT(run.texts, ::testing::Each(::testing::Eq("CODE39")));
}

}  // namespace
}  // namespace pelindor::deep_learning
