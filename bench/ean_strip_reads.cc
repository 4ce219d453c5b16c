// Right, wrong and missing reads of EAN-13 symbols on strips of 3 pixel rows,
// as a camera sees a worn or badly printed label: random numbers encoded by
// libzint, drawn at 0.9 to 2.5 pixels a module with ink spread (bars grown or
// shrunk by up to 0.15 module each side), perspective (module width changing
// by up to 25 % across the symbol), Gaussian blur and noise, then binarized
// row by row and read by the 1-D driver. A strip counts as wrong when any
// EAN-13 or UPC-A text but the symbol's own comes out.
//
//   ean_strip_reads [STRIPS] [SEED]     (default 40000 strips, seed 12345)
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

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

// One degraded strip of the symbol.
GrayImage Strip(const pelindor::testing::ModuleMatrix& modules, std::mt19937& rng) {
  std::uniform_real_distribution<float> uniform(0, 1);
  const float module = 0.9f + 1.6f * uniform(rng);
  const float spread = (uniform(rng) - 0.5f) * 0.6f;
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
  const float sigma = 0.3f + 1.2f * uniform(rng);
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
  GrayImage strip(width, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < width; ++x) {
      strip.at(x, y) = static_cast<uint8_t>(std::clamp(blurred[x] + noise(rng), 0.0f, 255.0f));
    }
  }
  return strip;
}

}  // namespace

int main(int argc, char** argv) {
  const int strips = argc > 1 ? std::atoi(argv[1]) : 40000;
  std::mt19937 rng(argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 12345u);
  int right = 0;
  int wrong = 0;
  int none = 0;
  for (int n = 0; n < strips; ++n) {
    std::string digits;
    for (int i = 0; i < 12; ++i) digits.push_back(static_cast<char>('0' + rng() % 10));
    const auto modules = pelindor::testing::EncodeZint(BARCODE_EANX, digits);
    if (!modules.ok()) return 1;
    const GrayImage strip = Strip(*modules, rng);
    pelindor::BwImage image;
    pelindor::Candidates found;
    if (pelindor::OnedBinarizer::Binarize(strip.view(), &image)) {
      image.BuildRleImage();
      pelindor::OnedReader::Decode(image, pelindor::RecognitionOptions(), &found);
    }
    const std::string expected = WithCheckDigit(digits);
    bool read_right = false;
    bool read_wrong = false;
    for (const pelindor::Candidate& candidate : found.candidates) {
      if (candidate.format != pelindor::EAN_13 && candidate.format != pelindor::UPC_A) continue;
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
