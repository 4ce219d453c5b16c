// Right, wrong and missing reads of EAN-13 (or EAN-8, UPC-E) symbols on
// strips of 3 pixel rows,
// as a camera sees a worn or badly printed label: random numbers encoded by
// libzint, drawn at 0.9 to 2.5 pixels a module with ink spread (bars grown or
// shrunk by up to 0.15 module each side), perspective (module width changing
// by up to 25 % across the symbol), Gaussian blur and noise, then binarized
// row by row and read by the 1-D driver. A strip counts as wrong when any
// text of the symbology (EAN-13 and UPC-A counting as one) but the symbol's own
// comes out. The driver gets the
// gray strip too, to weigh a single row's read against its ink.
//
// With `thin`, the strips are labels printed with thin bars seen at 1.8 to
// 2.5 pixels a module: bars narrowed by 0.05 to 0.3 module each side,
// blurred by 0.5 to 1.3 pixels, on 12 rows.
//
//   ean_strip_reads [STRIPS] [SEED] [thin|plain] [ean13|ean8|upce]
//   (default 40000 EAN-13 strips, seed 12345, plain)
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "pelindor/mobile/image/oned_binarizer.h"
#include "pelindor/mobile/oned_readers/oned_reader.h"
#include "pelindor/testing/zint_render.h"

namespace {

using pelindor::testing::GrayImage;

// The 13 digits of an EAN-13 number from its first 12.
std::string WithCheckDigit(const std::string& digits) {
  int total = 0;
  for (size_t i = 0; i < digits.size(); ++i) total += (digits[i] - '0') * (i % 2 ? 3 : 1);
  return digits + static_cast<char>('0' + (10 - total % 10) % 10);
}

// The 8 digits of an EAN-8 number from its first 7.
std::string WithEan8CheckDigit(const std::string& digits) {
  int total = 0;
  for (size_t i = 0; i < digits.size(); ++i) total += (digits[i] - '0') * (i % 2 ? 1 : 3);
  return digits + static_cast<char>('0' + (10 - total % 10) % 10);
}

// The 8 digits of a UPC-E number (number system 0) from its 6 encoded ones:
// the check digit is that of the UPC-A number it stands for.
std::string WithUpceCheckDigit(const std::string& d) {
  std::string upca;
  switch (d[5]) {
    case '0':
    case '1':
    case '2':
      upca = d.substr(0, 2) + d[5] + "0000" + d.substr(2, 3);
      break;
    case '3':
      upca = d.substr(0, 3) + "00000" + d.substr(3, 2);
      break;
    case '4':
      upca = d.substr(0, 4) + "00000" + d[4];
      break;
    default:
      upca = d.substr(0, 5) + "0000" + d[5];
      break;
  }
  return "0" + d + WithCheckDigit("00" + upca).back();
}

// A symbology the strips are drawn in: how many digits are drawn, how
// libzint encodes them and the text a right read gives.
struct Symbology {
  int digits;
  int zint_symbology;
  std::string (*zint_data)(const std::string& digits);
  std::string (*expected)(const std::string& digits);
  bool (*counts)(pelindor::BarcodeFormat format);
};

Symbology SymbologyNamed(const std::string& name) {
  if (name == "ean8") {
    return {7, BARCODE_EANX, [](const std::string& d) { return d; }, WithEan8CheckDigit,
            [](pelindor::BarcodeFormat f) { return f == pelindor::EAN_8; }};
  }
  if (name == "upce") {
    return {6, BARCODE_UPCE, [](const std::string& d) { return "0" + d; }, WithUpceCheckDigit,
            [](pelindor::BarcodeFormat f) { return f == pelindor::UPC_E; }};
  }
  return {12, BARCODE_EANX, [](const std::string& d) { return d; }, WithCheckDigit,
          [](pelindor::BarcodeFormat f) { return f == pelindor::EAN_13 || f == pelindor::UPC_A; }};
}

// The symbol's bars, in modules from its left edge.
std::vector<std::pair<float, float>> Bars(const pelindor::testing::ModuleMatrix& modules) {
  std::vector<std::pair<float, float>> bars;
  for (int c = 0; c < modules.columns;) {
    if (!modules.Get(c, 0)) {
      ++c;
      continue;
    }
    int end = c;
    while (end < modules.columns && modules.Get(end, 0)) ++end;
    bars.emplace_back(static_cast<float>(c), static_cast<float>(end));
    c = end;
  }
  return bars;
}

// The ranges the strips' degradations are drawn from.
struct Degradations {
  // Pixels a module.
  float module_min = 0.9f;
  float module_max = 2.5f;
  // Modules each bar grows by in all (shrinks by, below 0).
  float spread_min = -0.3f;
  float spread_max = 0.3f;
  // Deviation of the Gaussian blur, in pixels.
  float sigma_min = 0.3f;
  float sigma_max = 1.5f;
  // Pixel rows of a strip, each with noise of its own.
  int rows = 3;
};

// One degraded strip of the symbol.
GrayImage Strip(const pelindor::testing::ModuleMatrix& modules, const Degradations& ranges,
                std::mt19937& rng) {
  std::uniform_real_distribution<float> uniform(0, 1);
  const float module = ranges.module_min + (ranges.module_max - ranges.module_min) * uniform(rng);
  const float spread =
      ranges.spread_min + (ranges.spread_max - ranges.spread_min) * uniform(rng);
  const float perspective = (uniform(rng) - 0.5f) * 0.5f;
  const float quiet = 4 + 8 * uniform(rng);
  const float columns = static_cast<float>(modules.columns);
  const auto to_pixels = [&](float m) {
    return quiet * module + module * m * (1 + perspective * m / columns);
  };
  const int width = static_cast<int>(to_pixels(columns) + quiet * module) + 1;
  const float dark = 20 + 80 * uniform(rng);
  const float light = 150 + 100 * uniform(rng);
  std::vector<float> line(width, light);
  for (const auto& [start, end] : Bars(modules)) {
    const float x0 = to_pixels(start - spread / 2);
    const float x1 = to_pixels(end + spread / 2);
    for (int x = std::max(0, static_cast<int>(x0)); x <= std::min(width - 1, static_cast<int>(x1));
         ++x) {
      const float cover = std::min(x + 1.0f, x1) - std::max(static_cast<float>(x), x0);
      if (cover > 0) line[x] -= (light - dark) * std::min(cover, 1.0f);
    }
  }
  const float sigma = ranges.sigma_min + (ranges.sigma_max - ranges.sigma_min) * uniform(rng);
  std::vector<float> blurred(width);
  for (int x = 0; x < width; ++x) {
    float sum = 0;
    float weight = 0;
    for (int d = -4; d <= 4; ++d) {
      const float k = std::exp(-static_cast<float>(d * d) / (2 * sigma * sigma));
      sum += k * std::max(line[std::clamp(x + d, 0, width - 1)], dark);
      weight += k;
    }
    blurred[x] = sum / weight;
  }
  std::normal_distribution<float> noise(0, 1 + 14 * uniform(rng));
  GrayImage strip(width, ranges.rows);
  for (int y = 0; y < ranges.rows; ++y) {
    for (int x = 0; x < width; ++x) {
      strip.at(x, y) = static_cast<uint8_t>(std::clamp(blurred[x] + noise(rng), 0.0f, 255.0f));
    }
  }
  return strip;
}

// Thin bars at about two pixels a module, blurred by up to about half a
// module, on strips of as many rows as a crop of a photographed symbol
// gives: every line thresholds the same narrowed bars alike, and a line
// whose two-module bars came out one module wide reads their twins.
constexpr Degradations kThinBars{.module_min = 1.8f,
                                 .module_max = 2.5f,
                                 .spread_min = -0.6f,
                                 .spread_max = -0.1f,
                                 .sigma_min = 0.5f,
                                 .sigma_max = 1.3f,
                                 .rows = 12};

}  // namespace

int main(int argc, char** argv) {
  const int strips = argc > 1 ? std::atoi(argv[1]) : 40000;
  std::mt19937 rng(argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 12345u);
  Degradations ranges;
  if (argc > 3 && std::string(argv[3]) == "thin") ranges = kThinBars;
  const Symbology symbology = SymbologyNamed(argc > 4 ? argv[4] : "ean13");
  int right = 0;
  int wrong = 0;
  int none = 0;
  for (int n = 0; n < strips; ++n) {
    // libzint refuses UPC-E digits that are not how their UPC-A number
    // compresses (a 3 last after a third digit of 0-2, say): those are drawn
    // again.
    std::string digits;
    absl::StatusOr<pelindor::testing::ModuleMatrix> modules;
    for (int tries = 0; tries < 100 && !modules.ok(); ++tries) {
      digits.clear();
      for (int i = 0; i < symbology.digits; ++i) {
        digits.push_back(static_cast<char>('0' + rng() % 10));
      }
      modules = pelindor::testing::EncodeZint(symbology.zint_symbology, symbology.zint_data(digits));
    }
    if (!modules.ok()) return 1;
    const GrayImage strip = Strip(*modules, ranges, rng);
    pelindor::BwImage image;
    pelindor::Candidates found;
    const pelindor::Luminance gray = strip.view();
    if (pelindor::OnedBinarizer::Binarize(gray, &image)) {
      image.BuildRleImage();
      pelindor::OnedReader::Decode(image, pelindor::RecognitionOptions(), &found, &gray);
    }
    const std::string expected = symbology.expected(digits);
    bool read_right = false;
    bool read_wrong = false;
    for (const pelindor::Candidate& candidate : found.candidates) {
      if (!symbology.counts(candidate.format)) continue;
      const std::string text =
          candidate.format == pelindor::UPC_A ? "0" + candidate.text : candidate.text;
      if (text == expected) {
        read_right = true;
      } else {
        read_wrong = true;
        std::printf("wrong: %s read as %s (%d lines)\n", expected.c_str(), text.c_str(),
                    candidate.votes);
      }
    }
    wrong += read_wrong;
    right += read_right && !read_wrong;
    none += !read_right && !read_wrong;
  }
  std::printf("%d strips: %d right, %d wrong, %d nothing read\n", strips, right, wrong, none);
  return 0;
}
