#include "pelindor/mobile/qrcode/qrcode_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/mobile/qrcode/decoder/qr_test_symbols.h"
#include "pelindor/mobile/qrcode/qr_test_images.h"

namespace pelindor {
namespace {

using qrcode::testing::DrawMatrix;
using qrcode::testing::EncodeQrencode;
using qrcode::testing::GrayImage;
using qrcode::testing::ModuleMatrix;
using qrcode::testing::Quad;
using qrcode::testing::QrencodeRequest;
using qrcode::testing::RotatedSquare;
using qrcode::testing::Threshold;

class RecordingTracer : public Tracer {
 public:
  void LogLatency(std::string name, absl::Duration duration) override {}
  absl::Span<const LatencyEntry> GetLatencyLogs() const override { return {}; }
  void LogEvent(std::string&& event) override { events.push_back(event); }
  absl::Span<const std::string> GetEvents() const override { return events; }
  void LogDebugImage(DebugImage&& image) override {}
  absl::Span<const DebugImage> GetDebugImages() const override { return {}; }
  bool enabled() override { return true; }
  void Clear() override { events.clear(); }

  std::vector<std::string> events;
};

ModuleMatrix Symbol(const std::string& text, int version, int level = 1) {
  QrencodeRequest request;
  request.data = text;
  request.version = version;
  request.level = level;
  auto modules = EncodeQrencode(request);
  EXPECT_TRUE(modules.has_value());
  return *modules;
}

std::vector<Candidate> Read(const GrayImage& image,
                            const RecognitionOptions& options = {},
                            std::array<float, 8>* box = nullptr,
                            Context* context = nullptr) {
  const BwImage bw = Threshold(image);
  Candidates candidates;
  Context local;
  QrcodeReader::Decode(context != nullptr ? *context : local, bw, options,
                       candidates, box);
  return candidates.candidates;
}

// The decoded corners (bottom-left, top-left, top-right, bottom-right) lie
// within `tolerance` pixels of the drawn quad's.
void ExpectCorners(const Candidate& candidate, const Quad& quad,
                   float tolerance) {
  ASSERT_EQ(candidate.points.size(), 4u);
  const Point expected[4] = {quad[3], quad[0], quad[1], quad[2]};
  for (int i = 0; i < 4; ++i) {
    EXPECT_LT(Point::Distance(candidate.points[i], expected[i]), tolerance)
        << "corner " << i << " at (" << candidate.points[i].x << ", "
        << candidate.points[i].y << ") expected (" << expected[i].x << ", "
        << expected[i].y << ")";
  }
}

TEST(QrcodeReaderTest, ModuleSizesAndVersions) {
  for (int version : {1, 2, 4, 7, 10, 15}) {
    for (float module_size : {2.0f, 3.0f, 5.0f, 8.0f}) {
      if (version >= 10 && module_size > 5) continue;
      SCOPED_TRACE("version " + std::to_string(version) + " at " +
                   std::to_string(module_size) + " px");
      const std::string text = "V" + std::to_string(version) + " sample";
      const ModuleMatrix modules = Symbol(text, version);
      const float side = modules.columns * module_size;
      const int canvas = static_cast<int>(side + 16 * module_size) + 8;
      GrayImage image(canvas, canvas, 225);
      const Quad quad =
          RotatedSquare(modules.columns, module_size, 0,
                        Point(canvas / 2.0f, canvas / 2.0f));
      DrawMatrix(image, modules, quad);
      const std::vector<Candidate> found = Read(image);
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].text, text);
      EXPECT_EQ(found[0].format, QR_CODE);
      EXPECT_EQ(found[0].votes, 5);
      ExpectCorners(found[0], quad, module_size);
    }
  }
}

TEST(QrcodeReaderTest, ZintRenderedWithBlurNoiseAndRotation) {
  for (int degrees : {0, 23, 131, 250}) {
    SCOPED_TRACE(degrees);
    pelindor::testing::ZintOptions options;
    options.module_size = 4;
    options.quiet_zone_modules = 4;
    options.option_1 = 2;
    const auto rendered = pelindor::testing::RenderZint(
        58 /* BARCODE_QRCODE */, "https://example.com/zint?id=42", options);
    ASSERT_TRUE(rendered.ok());
    GrayImage image = pelindor::testing::Rotate(*rendered, degrees);
    image = pelindor::testing::BoxBlur(image, 1);
    image = pelindor::testing::AddNoise(image, 12, degrees);
    const std::vector<Candidate> found = Read(image);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "https://example.com/zint?id=42");
  }
}

TEST(QrcodeReaderTest, RotationsOverTheFullTurn) {
  for (int version : {3, 8}) {
    const ModuleMatrix modules = Symbol("rotate me " + std::to_string(version),
                                        version);
    for (int degrees = 0; degrees < 360; degrees += 15) {
      SCOPED_TRACE("version " + std::to_string(version) + " at " +
                   std::to_string(degrees) + " degrees");
      const float module_size = 4;
      const int canvas = static_cast<int>(modules.columns * module_size * 1.5f) + 40;
      GrayImage image(canvas, canvas, 225);
      const Quad quad = RotatedSquare(modules.columns, module_size, degrees,
                                      Point(canvas / 2.0f, canvas / 2.0f));
      DrawMatrix(image, modules, quad);
      const std::vector<Candidate> found = Read(image);
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].text, "rotate me " + std::to_string(version));
      ExpectCorners(found[0], quad, module_size);
    }
  }
}

TEST(QrcodeReaderTest, LargeVersionsWithAndWithoutTheAlignmentGrid) {
  const std::string text(300, 'g');
  const ModuleMatrix modules = Symbol(text, 20, 0);
  GrayImage image(420, 420, 225);
  const Quad quad = {{{40, 30}, {385, 50}, {395, 395}, {25, 380}}};
  DrawMatrix(image, modules, quad);
  for (bool grid : {true, false}) {
    SCOPED_TRACE(grid);
    RecognitionOptions options;
    options.enable_qr_alignment_grid = grid;
    const std::vector<Candidate> found = Read(image, options);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, text);
    ExpectCorners(found[0], quad, 4);
  }
}

TEST(QrcodeReaderTest, MirroredImage) {
  ModuleMatrix modules = Symbol("seen from behind", 4);
  const int d = modules.columns;
  ModuleMatrix mirrored = modules;
  for (int y = 0; y < d; ++y) {
    for (int x = 0; x < d; ++x) mirrored.dark[y * d + x] = modules.dark[x * d + y];
  }
  GrayImage image(240, 240, 225);
  DrawMatrix(image, mirrored, RotatedSquare(d, 4, 70, Point(120, 120)));
  const std::vector<Candidate> found = Read(image);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "seen from behind");
}

TEST(QrcodeReaderTest, PerspectiveWarps) {
  const ModuleMatrix small = Symbol("perspective", 2);
  const ModuleMatrix large = Symbol(std::string(120, 'w') + "arp", 12);
  struct Case {
    const ModuleMatrix* modules;
    Quad quad;
  };
  const std::vector<Case> cases = {
      {&small, {{{60, 50}, {230, 70}, {220, 240}, {50, 220}}}},
      {&small, {{{40, 40}, {260, 60}, {240, 200}, {70, 250}}}},
      {&small, {{{80, 50}, {220, 50}, {250, 250}, {50, 250}}}},
      {&large, {{{40, 30}, {440, 60}, {460, 450}, {30, 420}}}},
      {&large, {{{60, 60}, {430, 30}, {470, 470}, {40, 440}}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    GrayImage image(c.modules == &small ? 300 : 500,
                    c.modules == &small ? 300 : 500, 225);
    DrawMatrix(image, *c.modules, c.quad);
    const std::vector<Candidate> found = Read(image);
    ASSERT_EQ(found.size(), 1u);
    const float module_size =
        Point::Distance(c.quad[0], c.quad[1]) / c.modules->columns;
    ExpectCorners(found[0], c.quad, module_size);
  }
}

TEST(QrcodeReaderTest, InvertedColours) {
  const ModuleMatrix modules = Symbol("light on dark", 3);
  for (int degrees : {0, 33, 90, 200}) {
    SCOPED_TRACE(degrees);
    GrayImage image(220, 220, 30);
    const Quad quad = RotatedSquare(modules.columns, 4, degrees, Point(110, 110));
    DrawMatrix(image, modules, quad, /*inverted=*/true);
    const std::vector<Candidate> found = Read(image);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "light on dark");
    ExpectCorners(found[0], quad, 4);
  }
}

TEST(QrcodeReaderTest, TwoSymbolsInOneImage) {
  const ModuleMatrix first = Symbol("first symbol", 2);
  const ModuleMatrix second = Symbol("second symbol", 2);
  GrayImage image(420, 220, 225);
  DrawMatrix(image, first, RotatedSquare(first.columns, 4, 10, Point(100, 110)));
  DrawMatrix(image, second,
             RotatedSquare(second.columns, 4, -20, Point(310, 110)));
  Context context(std::make_unique<RecordingTracer>());
  const std::vector<Candidate> found = Read(image, {}, nullptr, &context);
  ASSERT_EQ(found.size(), 2u);
  std::vector<std::string> texts = {found[0].text, found[1].text};
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"first symbol", "second symbol"}));
  const auto& events = static_cast<RecordingTracer*>(context.tracer.get())->events;
  int successes = 0;
  for (const std::string& event : events) {
    successes += event.rfind("qr_decoding_success_with_angle:", 0) == 0;
  }
  EXPECT_EQ(successes, 2);
}

TEST(QrcodeReaderTest, HiddenFinderFoundThroughTheBoxCorner) {
  const ModuleMatrix clean = Symbol("corner hint", 2, 3);
  // The bottom-left finder loses its inner square (glare or a logo).
  ModuleMatrix modules = clean;
  const int d = modules.columns;
  for (int y = d - 5; y < d - 2; ++y) {
    for (int x = 2; x < 5; ++x) modules.dark[y * d + x] = 0;
  }
  const float module_size = 5;
  GrayImage image(260, 260, 225);
  const Quad quad = RotatedSquare(d, module_size, 0, Point(130, 130));
  DrawMatrix(image, modules, quad);

  EXPECT_TRUE(Read(image).empty());

  std::array<float, 8> box = {quad[0].x, quad[0].y, quad[1].x, quad[1].y,
                              quad[2].x, quad[2].y, quad[3].x, quad[3].y};
  const std::vector<Candidate> found = Read(image, {}, &box);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "corner hint");

  RecognitionOptions no_keypoints;
  no_keypoints.enable_use_keypoint_as_finder_pattern = false;
  EXPECT_TRUE(Read(image, no_keypoints, &box).empty());

  // Corners that are not numbers are ignored.
  std::array<float, 8> broken = box;
  broken[6] = std::nanf("");
  EXPECT_TRUE(Read(image, {}, &broken).empty());
}

int CountEvents(const Context& context) {
  return static_cast<int>(
      static_cast<RecordingTracer*>(context.tracer.get())->events.size());
}

TEST(QrcodeReaderTest, AngleFilter) {
  const ModuleMatrix modules = Symbol("right angle", 2);
  GrayImage image(200, 200, 225);
  DrawMatrix(image, modules, RotatedSquare(modules.columns, 4, 20, Point(100, 100)));
  RecognitionOptions filtered;
  filtered.qr_filter_finder_patterns_on_angle = true;
  EXPECT_EQ(Read(image, filtered).size(), 1u);

  // Three lone finder patterns whose corner angle is about 130 degrees: the
  // triple is tried (and logged) only without the filter.
  const ModuleMatrix finder = Symbol("x", 1);
  ModuleMatrix lone;
  lone.columns = lone.rows = 7;
  lone.row_heights.assign(7, 1.0f);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) lone.dark.push_back(finder.Get(x, y));
  }
  GrayImage obtuse(400, 200, 225);
  const Point centres[3] = {{200, 60}, {60, 125}, {340, 125}};
  for (const Point& centre : centres) {
    DrawMatrix(obtuse, lone, RotatedSquare(7, 4, 0, centre));
  }
  Context unfiltered_context(std::make_unique<RecordingTracer>());
  Read(obtuse, {}, nullptr, &unfiltered_context);
  EXPECT_EQ(CountEvents(unfiltered_context), 2);
  Context filtered_context(std::make_unique<RecordingTracer>());
  Read(obtuse, filtered, nullptr, &filtered_context);
  EXPECT_EQ(CountEvents(filtered_context), 0);
}

TEST(QrcodeReaderTest, FourthCornerExtrapolationUnderPerspective) {
  // Version 1 has no alignment pattern: the fourth corner alone fixes the
  // perspective. The extrapolation finds it; without it the search around
  // the parallelogram's corner does.
  const ModuleMatrix modules = Symbol("keystone", 1, 0);
  const Quad quad = {{{70, 40}, {190, 55}, {215, 230}, {40, 200}}};
  GrayImage image(260, 260, 225);
  DrawMatrix(image, modules, quad);
  RecognitionOptions extrapolate;
  extrapolate.qr_enable_fourth_corner_approximation = true;
  for (const RecognitionOptions& options : {RecognitionOptions(), extrapolate}) {
    SCOPED_TRACE(options.qr_enable_fourth_corner_approximation);
    const std::vector<Candidate> found = Read(image, options);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "keystone");
    ExpectCorners(found[0], quad, 12);
  }
}

// Strongly tilted small symbols without an alignment pattern: neither the
// parallelogram nor the extrapolated corner reads them, the search around
// the parallelogram's corner does.
TEST(QrcodeReaderTest, FourthCornerSearchUnderStrongPerspective) {
  const ModuleMatrix v1 = Symbol("VERSION 1 6CM", 1, 1);
  const std::vector<Quad> quads = {
      {{{70, 40}, {230, 60}, {240, 240}, {40, 200}}},
      {{{50, 50}, {240, 30}, {220, 200}, {70, 250}}},
  };
  RecognitionOptions extrapolate;
  extrapolate.qr_enable_fourth_corner_approximation = true;
  for (size_t i = 0; i < quads.size(); ++i) {
    SCOPED_TRACE(i);
    GrayImage image(280, 280, 225);
    DrawMatrix(image, v1, quads[i]);
    const std::vector<Candidate> found = Read(image, extrapolate);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "VERSION 1 6CM");
    ExpectCorners(found[0], quads[i], 2 * Point::Distance(quads[i][0], quads[i][1]) / v1.columns);
  }
}

// A QR Code encoded by zint, version and error correction level fixed.
ModuleMatrix ZintSymbol(const std::string& text, int version) {
  pelindor::testing::ZintOptions options;
  options.option_1 = 2;  // level M
  options.option_2 = version;
  auto modules = pelindor::testing::EncodeZint(58 /* BARCODE_QRCODE */, text,
                                               options);
  EXPECT_TRUE(modules.ok()) << modules.status();
  return *modules;
}

// A 7 x 7 finder-like square at (x, y), `module` pixels a module: dark rings
// on light ground, or light rings on a dark 9 x 9 square when `inverted`.
void DrawDecoy(GrayImage& image, int x, int y, int module, bool inverted) {
  for (int my = -1; my < 8; ++my) {
    for (int mx = -1; mx < 8; ++mx) {
      const int ring = std::max(std::abs(mx - 3), std::abs(my - 3));
      const bool pattern_dark = ring <= 1 || ring == 3;
      const uint8_t level = pattern_dark != inverted ? 30 : 225;
      for (int py = 0; py < module; ++py) {
        for (int px = 0; px < module; ++px) {
          const int ix = x + mx * module + px;
          const int iy = y + my * module + py;
          if (ix >= 0 && ix < image.width && iy >= 0 && iy < image.height) {
            image.at(ix, iy) = level;
          }
        }
      }
    }
  }
}

// Textured ground: finder-like squares of both polarities and 2 to 4 pixels
// a module scattered outside `keep_out` (x0, y0, x1, y1), and dark specks.
void DrawClutter(GrayImage& image, const std::array<int, 4>& keep_out,
                 int normal, int inverted, uint32_t seed) {
  std::mt19937 random(seed);
  auto in = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  for (int i = 0; i < 400; ++i) {
    const int x = in(0, image.width - 3);
    const int y = in(0, image.height - 3);
    for (int dy = 0; dy < 2; ++dy) {
      for (int dx = 0; dx < 2; ++dx) image.at(x + dx, y + dy) = 40;
    }
  }
  int placed = 0;
  while (placed < normal + inverted) {
    const int module = in(2, 4);
    const int x = in(module, image.width - 8 * module);
    const int y = in(module, image.height - 8 * module);
    if (x + 8 * module > keep_out[0] && x - module < keep_out[2] &&
        y + 8 * module > keep_out[1] && y - module < keep_out[3]) {
      continue;
    }
    DrawDecoy(image, x, y, module, placed >= normal);
    ++placed;
  }
}

// Under perspective this strong the finders' run centres are not the images
// of their module centres, and no transform through them reads these
// symbols (their far side is half as long as the near one or less); the
// outlines of the finders' outer squares do. Three finder-like squares in
// the same layout with nothing between them read nothing.
TEST(QrcodeReaderTest, FinderOutlinesUnderStrongPerspective) {
  struct Case {
    std::string text;
    int version;
    Quad quad;
    int blur;
  };
  const std::vector<Case> cases = {
      {"OUTLINE V1", 1, {{{40, 60}, {300, 20}, {290, 150}, {60, 280}}}, 0},
      {"explore 60", 1, {{{63, 39}, {316, 122}, {315, 266}, {47, 328}}}, 0},
      {"explore 48", 1, {{{328, 112}, {239, 274}, {116, 253}, {71, 69}}}, 0},
      {"explore 103", 2, {{{295, 345}, {53, 242}, {62, 100}, {328, 58}}}, 1},
      {"explore 115", 2, {{{324, 44}, {272, 306}, {119, 321}, {32, 86}}}, 1},
      {"explore 32", 3, {{{336, 57}, {268, 291}, {117, 310}, {15, 83}}}, 1},
      {"explore 62", 3, {{{278, 79}, {263, 246}, {148, 274}, {53, 144}}}, 1},
      {"outline version 5, one side twice the other", 5,
       {{{30, 20}, {330, 70}, {330, 270}, {30, 350}}}, 1},
  };

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    GrayImage image(370, 370, 225);
    DrawMatrix(image, Symbol(c.text, c.version), c.quad);
    if (c.blur > 0) image = pelindor::testing::BoxBlur(image, c.blur);
    const std::vector<Candidate> found = Read(image);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, c.text);
  }
  GrayImage decoys(370, 370, 225);
  DrawDecoy(decoys, 40, 40, 8, false);
  DrawDecoy(decoys, 260, 60, 5, false);
  DrawDecoy(decoys, 50, 250, 6, false);
  EXPECT_TRUE(Read(decoys).empty());
}

// Small symbols seen steeply, a few pixels a module and a ring of one or two
// pixels on the far side, on a dark ground one module beyond the symbol:
// the finders' outer squares run into neighbouring modules and into the
// ground, so neither their centres nor their outlines give the view (they
// read a few of these views, mostly of version 1). The centre squares,
// which the rings keep apart from all that, do; the alignment pattern of
// versions 2 and 3 is found by its modules.
TEST(QrcodeReaderTest, FinderCentreSquaresUnderStrongTiltOnADarkGround) {
  struct Case {
    std::string text;
    int version;
    Quad quad;
    int blur;
    bool mirrored;
  };
  // The first as one such photograph shows it; the others the same view
  // of the symbol turned about the image's centre, mirrored, nearer, and
  // seen from the other sides.
  const Quad steep = {{{128, 110}, {291, 64}, {207, 207}, {52, 297}}};
  auto turned = [&](int quarters, bool mirrored, float scale) {
    Quad quad;
    for (int k = 0; k < 4; ++k) {
      Point p((steep[k].x - 175) * scale, (steep[k].y - 175) * scale);
      if (mirrored) p = Point(-p.x, p.y);
      for (int q = 0; q < quarters; ++q) p = Point(-p.y, p.x);
      quad[k] = Point(p.x + 175, p.y + 175);
    }
    return quad;
  };
  std::vector<Case> cases;
  int n = 0;
  for (int quarters = 0; quarters < 4; ++quarters) {
    for (const bool mirrored : {false, true}) {
      for (const float scale : {1.0f, 0.8f}) {
        // Version 3 at the smaller scale has modules of under two pixels
        // on its far side.
        for (const int version : {1, 2, 3}) {
          if (version == 3 && scale < 1) continue;
          cases.push_back({"steep " + std::to_string(n), version,
                           turned(quarters, mirrored, scale), n % 2, mirrored});
          ++n;
        }
      }
    }
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    GrayImage image(350, 350, 60);
    DrawMatrix(image, Symbol(c.text, c.version), c.quad, false, 1);
    if (c.blur > 0) image = pelindor::testing::BoxBlur(image, c.blur);
    const std::vector<Candidate> found = Read(image);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, c.text);
    // A mirrored symbol is read transposed: its top-right and bottom-left
    // corners trade places.
    Quad expected = c.quad;
    if (c.mirrored) std::swap(expected[1], expected[3]);
    ExpectCorners(found[0], expected,
                  2 * Point::Distance(c.quad[0], c.quad[1]) / (17 + 4 * c.version));
  }
}

// Dozens of tried false triples from finder-like clutter around a real symbol:
// large implied versions whose version blocks read as noise, small ones under
// strong enough tilt for the fourth-corner search. The real symbol, blurred,
// noisy and in perspective, is still read, whatever the clutter's layout.
TEST(QrcodeReaderTest, SymbolAmongFinderLikeClutter) {
  struct Case {
    int version;
    Quad quad;
  };
  const std::vector<Case> cases = {
      {2, {{{230, 210}, {350, 220}, {345, 345}, {225, 335}}}},
      {2, {{{220, 220}, {360, 205}, {350, 350}, {235, 340}}}},
      {8, {{{170, 160}, {410, 175}, {420, 420}, {160, 405}}}},
      {8, {{{180, 170}, {425, 160}, {410, 430}, {165, 415}}}},
      {15, {{{150, 150}, {450, 150}, {450, 450}, {150, 450}}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string text = "clutter " + std::to_string(i) + " v" +
                             std::to_string(c.version);
    const ModuleMatrix modules = ZintSymbol(text, c.version);
    for (uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE("case " + std::to_string(i) + " seed " + std::to_string(seed));
      GrayImage image(600, 600, 225);
      const float quiet = 4 * Point::Distance(c.quad[0], c.quad[1]) /
                          modules.columns;
      const std::array<int, 4> keep_out = {
          static_cast<int>(std::min(c.quad[0].x, c.quad[3].x) - quiet),
          static_cast<int>(std::min(c.quad[0].y, c.quad[1].y) - quiet),
          static_cast<int>(std::max(c.quad[1].x, c.quad[2].x) + quiet),
          static_cast<int>(std::max(c.quad[2].y, c.quad[3].y) + quiet)};
      DrawClutter(image, keep_out, 6, 9, seed);
      DrawMatrix(image, modules, c.quad);
      image = pelindor::testing::BoxBlur(image, 1);
      image = pelindor::testing::AddNoise(image, 8, seed);
      Context context(std::make_unique<RecordingTracer>());
      const std::vector<Candidate> found = Read(image, {}, nullptr, &context);
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].text, text);
      // Two events a tried triple: the clutter must make the real symbol one
      // among many.
      EXPECT_GT(CountEvents(context), 2 * 20);
    }
  }
}

// The version blocks are checked before the alignment patterns are sought:
// a symbol is still read whenever one block lies within the decoder's 3 bits,
// in perspective and through the alignment grid, and not beyond.
TEST(QrcodeReaderTest, DamagedVersionBlocksWithinTheDecoderTolerance) {
  struct Case {
    int right_flips;   // modules flipped in the block beside the top-right finder
    int below_flips;   // and beside the bottom-left one
    bool read;
  };
  const std::vector<Case> cases = {
      {0, 0, true}, {3, 3, true}, {0, 18, true}, {18, 0, true},
      {2, 9, true}, {9, 3, true}, {4, 4, false}, {6, 18, false},
  };
  for (int version : {7, 12}) {
    const std::string text = "version blocks " + std::to_string(version);
    const ModuleMatrix clean = ZintSymbol(text, version);
    const int d = clean.columns;
    for (const Case& c : cases) {
      SCOPED_TRACE("version " + std::to_string(version) + ", flips " +
                   std::to_string(c.right_flips) + " and " +
                   std::to_string(c.below_flips));
      ModuleMatrix modules = clean;
      // Block modules in an order that spreads the flips over both axes.
      for (int k = 0; k < 18; ++k) {
        const int a = (5 * k) % 18;
        const int across = a / 3;          // 0..5
        const int along = d - 11 + a % 3;  // d - 11 .. d - 9
        if (k < c.right_flips) modules.dark[across * d + along] ^= 1;
        if (k < c.below_flips) modules.dark[along * d + across] ^= 1;
      }
      GrayImage image(360, 360, 225);
      DrawMatrix(image, modules, {{{40, 30}, {320, 45}, {330, 330}, {30, 315}}});
      const std::vector<Candidate> found = Read(image);
      if (c.read) {
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].text, text);
      } else {
        EXPECT_TRUE(found.empty());
      }
    }
  }
}

TEST(QrcodeReaderTest, NothingToTryLogsNothing) {
  GrayImage image(100, 100, 225);
  for (int y = 30; y < 60; ++y) {
    for (int x = 30; x < 60; ++x) image.at(x, y) = 20;
  }
  Context context(std::make_unique<RecordingTracer>());
  EXPECT_TRUE(Read(image, {}, nullptr, &context).empty());
  EXPECT_TRUE(
      static_cast<RecordingTracer*>(context.tracer.get())->events.empty());
}

// A symbol printed on a cylinder whose axis runs along its columns, seen
// from a point off the axis's height: the columns crowd towards the sides
// and the rows bow. `arc_degrees` is the angle the symbol (quiet zone
// included) wraps; `bow` scales how far the rows bend, in modules.
GrayImage OnCylinder(const ModuleMatrix& modules, float module_px, float arc_degrees,
                     float bow, int quiet = 4) {
  const int d = modules.columns;
  const float span = static_cast<float>(d + 2 * quiet);
  const float arc = arc_degrees * 3.14159265f / 180;
  const float radius = span / arc;
  const float half_width = radius * std::sin(arc / 2);
  const float sag = radius * (1 - std::cos(arc / 2));
  const int margin = 20;
  const int width = static_cast<int>(2 * half_width * module_px) + 2 * margin;
  const int height = static_cast<int>((span + bow * sag) * module_px) + 2 * margin;
  GrayImage image(width, height, 225);
  const Quad quad = {{{static_cast<float>(margin), static_cast<float>(margin)},
                      {static_cast<float>(width - margin), static_cast<float>(margin)},
                      {static_cast<float>(width - margin), static_cast<float>(height - margin)},
                      {static_cast<float>(margin), static_cast<float>(height - margin)}}};
  const float rows = span + bow * sag;
  qrcode::testing::DrawModules(
      image, 1000, 1000, quad, [&](float mx, float my) {
        const float across = (mx / 1000 - 0.5f) * 2 * half_width;
        const float angle = std::asin(std::clamp(across / radius, -1.0f, 1.0f));
        const float u = span / 2 + angle * radius - quiet;
        // The nearer middle of the sheet stands lower in the view.
        const float v = my / 1000 * rows - bow * (radius * std::cos(angle) - (radius - sag)) - quiet;
        if (u < 0 || v < 0 || u >= d || v >= d) return false;
        return modules.dark[static_cast<int>(v) * d + static_cast<int>(u)] != 0;
      });
  return image;
}

// Large symbols wrapped round a cylinder: between alignment patterns 20 or
// more modules apart the modules crowd towards the sides and the rows bow,
// which no perspective transform between four of them follows. Each read
// must be the symbol's text; the wraps of a third of a turn, whose crowded
// finders are not found, must read nothing rather than something wrong.
TEST(QrcodeReaderTest, LargeVersionsOnACylinder) {
  struct Case {
    int version;
    float module_px;
    float arc_degrees;
    float bow;
    bool read;
  };
  const std::vector<Case> cases = {
      {15, 3, 90, 0, true},      {15, 4, 70, 0.3f, true},  {15, 5, 90, 0.3f, true},
      {20, 3, 90, 0, true},      {20, 4, 70, 0.3f, true},  {25, 3, 90, 0.3f, true},
      {25, 4, 70, 0, true},      {30, 4, 90, 0.3f, true},  {30, 5, 70, 0, true},
      {35, 3, 50, 0.3f, true},   {35, 4, 90, 0, true},     {20, 4, 110, 0.3f, false},
      {35, 5, 110, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "version " << c.version << ", " << c.module_px
                                    << " px, " << c.arc_degrees << " degrees, bow " << c.bow);
    const std::string text = "cylinder " + std::to_string(c.version);
    const ModuleMatrix modules = Symbol(text, c.version, 1);
    const std::vector<Candidate> found =
        Read(OnCylinder(modules, c.module_px, c.arc_degrees, c.bow));
    ASSERT_EQ(found.size(), c.read ? 1u : 0u);
    if (c.read) {
      EXPECT_EQ(found[0].text, text);
    }
  }
}

// A flat patch (a sticker, a finger, a glare) over part of a symbol reads
// as one colour over its modules, half of them wrong; taking them as
// erasures doubles what the check codewords correct there. `level` is
// zint's error-correction level (1 = L ... 4 = H), `area` the patch's share
// of the symbol, `gray` its level (light or dark against the midpoint the
// test thresholds at). A patch beyond the erasures' reach reads nothing.
TEST(QrcodeReaderTest, PatchOverTheSymbolCorrectedAsErasures) {
  struct Case {
    int level;
    float area;
    uint8_t gray;
    float centre_x, centre_y;  // the patch's centre, as fractions of the symbol
    bool read;
  };
  const std::vector<Case> cases = {
      {1, 0.04f, 190, 0.5f, 0.55f, true},  {2, 0.1f, 70, 0.5f, 0.55f, true},
      {2, 0.1f, 190, 0.5f, 0.55f, true},   {3, 0.17f, 70, 0.5f, 0.55f, true},
      {4, 0.3f, 190, 0.5f, 0.55f, true},   {1, 0.35f, 190, 0.5f, 0.55f, false},
      {2, 0.45f, 70, 0.5f, 0.55f, false},
  };
  const std::string text = "https://example.com/patch?item=314159&lot=2718";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level << ", area " << c.area
                                    << ", gray " << static_cast<int>(c.gray));
    pelindor::testing::ZintOptions options;
    options.module_size = 4;
    options.quiet_zone_modules = 4;
    options.option_1 = c.level;
    auto rendered = pelindor::testing::RenderZint(58 /* BARCODE_QRCODE */, text, options);
    ASSERT_TRUE(rendered.ok());
    GrayImage image = *rendered;
    const float quiet = options.quiet_zone_modules * options.module_size;
    const float side = image.width - 2 * quiet;
    const float cx = quiet + c.centre_x * side;
    const float cy = quiet + c.centre_y * side;
    const float radius = std::sqrt(c.area * side * side / 3.14159265f);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        if (std::hypot(x + 0.5f - cx, y + 0.5f - cy) < radius) image.at(x, y) = c.gray;
      }
    }
    image = pelindor::testing::AddNoise(pelindor::testing::BoxBlur(image, 1), 6, c.level);
    Context context(std::make_unique<RecordingTracer>());
    const std::vector<Candidate> found = Read(image, {}, nullptr, &context);
    ASSERT_EQ(found.size(), c.read ? 1u : 0u);
    if (!c.read) continue;
    EXPECT_EQ(found[0].text, text);
    const std::vector<std::string>& events =
        static_cast<RecordingTracer*>(context.tracer.get())->events;
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& event) {
      return event.rfind("qr_read_with_covered_modules", 0) == 0;
    }));
  }
}

TEST(QrcodeReaderTest, TinyAndEmptyImages) {
  for (int size : {0, 1, 2, 7}) {
    BwImage bw(size, size);
    bw.BuildRleImage();
    Candidates candidates;
    QrcodeReader::Decode(Context(), bw, {}, candidates, nullptr);
    EXPECT_TRUE(candidates.candidates.empty());
  }
}

}  // namespace
}  // namespace pelindor
