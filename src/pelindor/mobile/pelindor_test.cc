/*
 * Draws pages of barcodes in memory, runs the whole-image recognizer over them and compares
 * formats, values and corners with what was drawn. Zint encodes the symbols, RenderScene pastes
 * them onto a light canvas, and the local Recognize wraps the call with a format mask. The page of
 * six symbol families is built once and shared by the tests that need it, so a change to its
 * symbols or layout affects all of them. The remaining tests build their own images for a rotated
 * layout, an upright line code and very small inputs.
 */
#include "pelindor/mobile/pelindor.h"

#include <zint.h>

#include <set>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/dovracode/dovracode_test_encoder.h"
#include "pelindor/mobile/qrcode/qr_test_images.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor {
namespace {

using ::pelindor::testing::GrayImage;
using ::pelindor::testing::EncodeZint;
using ::pelindor::testing::RenderModules;
using ::pelindor::testing::RenderZint;
using ::pelindor::testing::ZintOptions;

// One symbol to draw and the result expected from it. `x` and `y` place the top-left corner of the
// rendered image, quiet zone included, and `module_size` is in pixels per module.
struct Symbol {
  int zint_symbology;
  std::string data;
  int format;
  int x;
  int y;
  float module_size = 3;
};

// Copies the symbol with its light background, so it overwrites whatever was there. Only the right
// and bottom edges are clipped; `x` and `y` must not be negative.
void Paste(const GrayImage& symbol, int x, int y, GrayImage* canvas) {
  for (int r = 0; r < symbol.height && y + r < canvas->height; ++r) {
    for (int c = 0; c < symbol.width && x + c < canvas->width; ++c) {
      canvas->at(x + c, y + r) = symbol.at(c, r);
    }
  }
}

// Symbols are drawn in list order, so a later one would cover an earlier one where they overlap;
// the caller has to choose positions that keep them apart.
GrayImage RenderScene(const std::vector<Symbol>& symbols, int width, int height) {
  GrayImage canvas(width, height, 235);
  for (const Symbol& symbol : symbols) {
    ZintOptions options;
    options.module_size = symbol.module_size;
    options.quiet_zone_modules = 4;
    // DM_SQUARE keeps Zint's automatic size choice to square Data Matrix symbols; otherwise it
    // could pick a rectangular one.
    options.option_3 = symbol.zint_symbology == BARCODE_DATAMATRIX ? DM_SQUARE : 0;
    options.bar_height_modules = 25;
    auto modules = EncodeZint(symbol.zint_symbology, symbol.data, options);
    EXPECT_TRUE(modules.ok()) << symbol.data;
    // EXPECT_TRUE records the failure but does not stop the function, so the loop has to move on
    // before the missing modules are dereferenced.
    if (!modules.ok()) continue;
    // Stacked rows three modules tall, as printed symbols have them.
    if (symbol.zint_symbology == BARCODE_PDF417) {
      for (float& height : modules->row_heights) height = 3;
    }
    Paste(RenderModules(*modules, options), symbol.x, symbol.y, &canvas);
  }
  return canvas;
}

// Several symbols of different families on one gray page.
const std::vector<Symbol>& SceneSymbols() {
  // Built on the first call and never deleted, so references to it stay valid until the process
  // ends. Each format occurs once, which the page test relies on when it matches results to
  // symbols by format alone.
  static const auto* symbols = new std::vector<Symbol>{
      {BARCODE_QRCODE, "https://example.com/a", QR_CODE, 20, 20},
      {BARCODE_CODE128, "ROAD-128", CODE_128, 330, 30},
      {BARCODE_EANX, "400638133393", EAN_13, 470, 500},
      {BARCODE_DATAMATRIX, "matrix text", DATA_MATRIX, 340, 320, 6},
      {BARCODE_AZTEC, "aztec text", AZTEC, 60, 330, 6},
      {BARCODE_PDF417, "pdf417 text", PDF417, 20, 560, 2},
  };
  return *symbols;
}

// Rendered once and shared as a const image, since the format mask test scans it again for every
// case.
const GrayImage& Scene() {
  static const auto* scene = new GrayImage(RenderScene(SceneSymbols(), 800, 760));
  return *scene;
}

// A mask of 0 names no format. The tests expect it to find all the families on the shared page but
// not DOVRA_CODE.
std::vector<Barcode> Recognize(const GrayImage& image, int mask) {
  RecognitionOptions options;
  options.barcode_formats = mask;
  std::vector<Barcode> barcodes;
  Pelindor::Recognize(image.view(), options, &barcodes);
  return barcodes;
}

// Collapses repeated formats, so a comparison of sets shows which readers reported something but
// not how many barcodes each returned.
std::set<int> Formats(const std::vector<Barcode>& barcodes) {
  std::set<int> formats;
  for (const Barcode& barcode : barcodes) formats.insert(barcode.format);
  return formats;
}

// The equal counts, together with every one of the six distinct formats being found, leave no room
// for a duplicate or a stray result.
TEST(PelindorTest, ReadsEverySymbolOfAPageWithQrCodesFirst) {
  const std::vector<Barcode> barcodes = Recognize(Scene(), 0);
  ASSERT_EQ(barcodes.size(), SceneSymbols().size());
  EXPECT_EQ(barcodes[0].format, QR_CODE);
  for (const Symbol& symbol : SceneSymbols()) {
    // Zint gets 12 digits and adds the thirteenth, which the reader reports. The digits of
    // 400638133393, weighted 1 and 3 in turn, sum to 89, so the check digit is 1.
    const std::string expected =
        symbol.format == EAN_13 ? symbol.data + "1" : symbol.data;  // check digit
    bool found = false;
    for (const Barcode& barcode : barcodes) {
      if (barcode.format != symbol.format) continue;
      found = true;
      EXPECT_EQ(barcode.raw_value, expected);
      EXPECT_TRUE(barcode.decoded);
      // Must be an ASSERT, because the lines below index four corners.
      ASSERT_EQ(barcode.corner_point.size(), 4u);
      const auto& c = barcode.corner_point;
      // Top-left, top-right, bottom-right, bottom-left in image pixels,
      // within the pasted symbol.
      EXPECT_LT(c[0].x, c[1].x);
      EXPECT_LT(c[3].x, c[2].x);
      EXPECT_LT(c[0].y, c[3].y);
      EXPECT_LT(c[1].y, c[2].y);
      // The bound is the edge of the pasted image, quiet zone included, with 4 pixels of slack:
      // for the QR Code placed at x = 20, a corner at 16 still passes.
      EXPECT_GE(c[0].x, symbol.x - 4);
      EXPECT_GE(c[0].y, symbol.y - 4);
    }
    EXPECT_TRUE(found) << symbol.data;
  }
  for (const Barcode& barcode : barcodes) {
    if (barcode.format == QR_CODE) {
      EXPECT_EQ(barcode.value_format, kUrlValue);
    }
    if (barcode.format == EAN_13) {
      EXPECT_EQ(barcode.value_format, kProductValue);
    }
    if (barcode.format == AZTEC) {
      EXPECT_EQ(barcode.value_format, kTextValue);
    }
  }
}

// Which readers run for a format mask: only the requested symbols come out.
TEST(PelindorTest, FormatMaskSelectsTheReaders) {
  struct Case {
    int mask;
    std::set<int> formats;
  };
  // The last two masks ask for formats that are not on the page and expect nothing, which shows
  // that other readers do not run or that their results do not leak out.
  const std::vector<Case> cases = {
      {0, {QR_CODE, CODE_128, EAN_13, DATA_MATRIX, AZTEC, PDF417}},
      {QR_CODE, {QR_CODE}},
      {CODE_128, {CODE_128}},
      {EAN_13, {EAN_13}},
      {CODE_128 | EAN_13, {CODE_128, EAN_13}},
      {DATA_MATRIX, {DATA_MATRIX}},
      {AZTEC, {AZTEC}},
      {DATA_MATRIX | AZTEC | QR_CODE, {DATA_MATRIX, AZTEC, QR_CODE}},
      {PDF417, {PDF417}},
      {CODE_39 | UPC_E, {}},
      {DOVRA_CODE, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Formats(Recognize(Scene(), c.mask)), c.formats) << std::hex << c.mask;
  }
}

// A DOVRA_CODE symbol is read only when its own bit asks for it.
TEST(PelindorTest, DovraCodeOnlyOnItsOwnBit) {
  constexpr int kLayoutSize = 1500;
  // The QR Code goes to the upper right, which leaves the rest of the page for the rotated layout
  // drawn next.
  GrayImage page = RenderScene({{BARCODE_QRCODE, "beside", QR_CODE, 560, 40}}, 760, 560);
  const std::vector<bool> raster =
      dovracode::testing::RenderLayout(dovracode::testing::Encode64(123456789, 7));
  qrcode::testing::DrawModules(
      page, kLayoutSize, kLayoutSize,
      qrcode::testing::RotatedSquare(kLayoutSize, 0.3f, 20, Point(280, 280)),
      [&](float x, float y) {
        // The raster is row-major with kLayoutSize cells to a row; truncation picks the cell that
        // holds the sampled point.
        return raster[static_cast<int>(y) * kLayoutSize + static_cast<int>(x)];
      });
  const std::string expected =
      R"({"typeNumber": "7", "entityId": "123456789", "shortToken": ""})";

  const std::vector<Barcode> dovra = Recognize(page, DOVRA_CODE);
  ASSERT_EQ(dovra.size(), 1u);
  EXPECT_EQ(dovra[0].format, DOVRA_CODE);
  EXPECT_EQ(dovra[0].raw_value, expected);
  ASSERT_EQ(dovra[0].corner_point.size(), 4u);
  EXPECT_LT(dovra[0].corner_point[0].x, dovra[0].corner_point[1].x);
  EXPECT_LT(dovra[0].corner_point[1].y, dovra[0].corner_point[2].y);

  // The same page under the default mask: the DOVRA_CODE symbol is still there but must not be
  // reported.
  EXPECT_EQ(Formats(Recognize(page, 0)), std::set<int>{QR_CODE});
  const std::vector<Barcode> both = Recognize(page, DOVRA_CODE | QR_CODE);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].format, QR_CODE);  // QR Codes first, though farther out
  EXPECT_EQ(both[1].format, DOVRA_CODE);
}

// A line code turned by 90 degrees has to be found in a transposed view, so its corners must be
// mapped back before they are returned. The bounds allow 4 pixels beyond the image on each side.
TEST(PelindorTest, VerticalLineCodeGetsImageCoordinates) {
  ZintOptions options;
  options.quiet_zone_modules = 6;
  auto code = RenderZint(BARCODE_CODE128, "UPRIGHT", options);
  ASSERT_TRUE(code.ok());
  const GrayImage upright = ::pelindor::testing::Rotate90(*code);
  const std::vector<Barcode> barcodes = Recognize(upright, CODE_128);
  ASSERT_EQ(barcodes.size(), 1u);
  EXPECT_EQ(barcodes[0].raw_value, "UPRIGHT");
  for (const Point& corner : barcodes[0].corner_point) {
    EXPECT_GE(corner.x, -4);
    EXPECT_LE(corner.x, upright.width + 4);
    EXPECT_GE(corner.y, -4);
    EXPECT_LE(corner.y, upright.height + 4);
  }
  // Standing upright, the code is taller than wide.
  const auto& c = barcodes[0].corner_point;
  // Compares the left side (corner 0 to 3) with the top side (corner 0 to 1). Corners left in the
  // transposed view's axes would give the opposite result.
  EXPECT_GT(c[3].y - c[0].y, c[1].x - c[0].x);
}

TEST(PelindorTest, SmallImagesSkipPassesWithoutFailing) {
  ZintOptions options;
  options.module_size = 1;
  options.quiet_zone_modules = 2;
  options.bar_height_modules = 10;
  auto code = RenderZint(BARCODE_CODE128, "NARROW", options);
  ASSERT_TRUE(code.ok());
  // Keeps the test meaningful: if the renderer produced a taller image, this would no longer be a
  // small one.
  ASSERT_LT(code->height, 40);
  RecognitionOptions recognition;
  // With so few rows to scan, a single line has to be enough for a result.
  recognition.oned_recognition_options.code128_min_consistent_lines = 1;
  std::vector<Barcode> barcodes(1);  // appended to, not cleared
  Pelindor::Recognize(code->view(), recognition, &barcodes);
  // The placeholder put in beforehand plus the one code found, which is why the result is at index
  // 1.
  ASSERT_EQ(barcodes.size(), 2u);
  EXPECT_EQ(barcodes[1].raw_value, "NARROW");

  // Two pixels wide is below the minimum of three, so the count must stay at 2.
  const GrayImage tiny(2, 50, 0);
  Pelindor::Recognize(tiny.view(), recognition, &barcodes);
  EXPECT_EQ(barcodes.size(), 2u);
}

}  // namespace
}  // namespace pelindor
