// Where a symbol the engine did not read was lost. For each image, given the
// format it holds, the stages of the detection-guided road are replayed one
// by one and probed:
//
//   detection  a detection of the right class (two-dimensional for QR Code,
//              Data Matrix and Aztec, one-dimensional otherwise), or one of
//              the other class only, or none;
//   read       the format's reader on the engine's own affine and perspective
//              crops of the detection, restricted to that format;
//   finder     the format's finder/detector step on those crops (QR Code
//              finder patterns, the Data Matrix L, the Aztec bullseye, PDF417
//              start/stop areas); one-dimensional formats have none;
//   wide       the reader on a crop with twice the margins and a light border
//              added around it (the crop cut the symbol or left no quiet
//              zone);
//   inverted   the reader on the inverted crop (light-on-dark symbols).
//
// One line of JSON per image. bench/read_diagnosis.py runs it on the images a
// peer reads and the scanner does not, and turns the lines into causes.
//
//   read_diagnosis FORMAT IMAGE [FORMAT IMAGE ...]
//   (FORMAT: a corpus category prefix such as qrcode, datamatrix, ean13)
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "pelindor/deep_learning/mobile/barcode_recognizer.h"
#include "pelindor/deep_learning/mobile/crop_barcode.h"
#include "pelindor/deep_learning/mobile/detector/barcode_detector_client.h"
#include "pelindor/deep_learning/mobile/detector/detector_model.h"
#include "pelindor/deep_learning/mobile/rescue_crops.h"
#include "pelindor/mobile/aztec/detector/detector.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/datamatrix/detector/detector.h"
#include "pelindor/mobile/image/local_block_binarizer.h"
#include "pelindor/mobile/image/oned_binarizer.h"
#include "pelindor/mobile/pdf417/detector/detector.h"
#include "pelindor/mobile/qrcode/detector/finder_pattern_detector.h"
#include "pelindor/mobile/reader_chain.h"
#include "platform/image_file.h"

namespace {

using pelindor::BwImage;
using pelindor::Luminance;
using pelindor::deep_learning::BarcodeRecognizer;
using pelindor::deep_learning::CropBarcodeOutput;
using pelindor::deep_learning::CropForRecognizer;
using pelindor::deep_learning::Detection;

struct FormatName {
  const char* prefix;
  int format;
};

constexpr FormatName kFormats[] = {
    {"aztec", pelindor::AZTEC},      {"codabar", pelindor::CODABAR},
    {"code128", pelindor::CODE_128}, {"code39", pelindor::CODE_39},
    {"code93", pelindor::CODE_93},   {"datamatrix", pelindor::DATA_MATRIX},
    {"ean13", pelindor::EAN_13},     {"ean8", pelindor::EAN_8},
    {"itf", pelindor::ITF},          {"pdf417", pelindor::PDF417},
    {"qrcode", pelindor::QR_CODE},   {"upca", pelindor::UPC_A},
    {"upce", pelindor::UPC_E},
};

int FormatOf(const std::string& name) {
  for (const FormatName& entry : kFormats) {
    if (name.rfind(entry.prefix, 0) == 0) return entry.format;
  }
  return 0;
}

Detection::BarcodeType ClassOf(int format) {
  return (format & (pelindor::QR_CODE | pelindor::DATA_MATRIX | pelindor::AZTEC)) != 0
             ? Detection::TWO_D
             : Detection::ONE_D;
}

// Whether the format's finder step finds anything in either binarization.
bool FinderFinds(int format, const Luminance& crop) {
  if (pelindor::IsOnedFormat(format)) return false;
  for (int pass = 0; pass < 2; ++pass) {
    BwImage image;
    const bool binarized = pass == 0 ? pelindor::LocalBlockBinarizer::Binarize(crop, &image)
                                     : pelindor::OnedBinarizer::Binarize(crop, &image);
    if (!binarized) continue;
    image.BuildRleImage();
    image.BuildRotatedRleImage(true);
    switch (format) {
      case pelindor::QR_CODE: {
        std::vector<pelindor::qrcode::FinderPattern> normal;
        std::vector<pelindor::qrcode::FinderPattern> inverted;
        pelindor::qrcode::FinderPatternDetector::Detect(image, &normal, &inverted);
        if (normal.size() >= 3 || inverted.size() >= 3) return true;
        break;
      }
      case pelindor::DATA_MATRIX: {
        pelindor::datamatrix::DetectorResult result;
        if (pelindor::datamatrix::Detector::Detect(image, &result)) return true;
        break;
      }
      case pelindor::AZTEC: {
        std::vector<pelindor::aztec::DetectorResult> results;
        if (pelindor::aztec::Detector::Detect(image, &results) && !results.empty()) return true;
        break;
      }
      case pelindor::PDF417: {
        pelindor::pdf417::DetectorResult result;
        pelindor::pdf417::Detector::Detect(image, crop, true, &result);
        pelindor::WithTransposedView(
            image, [&] { pelindor::pdf417::Detector::Detect(image, crop, true, &result); });
        if (!result.areas.empty()) return true;
        break;
      }
      default:
        break;
    }
  }
  return false;
}

bool Reads(const BarcodeRecognizer& recognizer, const Luminance& crop, int format,
           std::array<float, 8>* quad) {
  pelindor::Context context;
  pelindor::RecognitionOptions options;
  options.barcode_formats = format;
  std::vector<pelindor::Barcode> list;
  recognizer.Recognize(context, crop, options, quad, &list);
  return std::any_of(list.begin(), list.end(),
                     [&](const pelindor::Barcode& b) { return b.format == format; });
}

struct Probe {
  bool read = false;
  bool finder = false;
  bool wide = false;
  bool inverted = false;
};

Probe ProbeDetection(const BarcodeRecognizer& recognizer, const Luminance& image,
                     const Detection& detection, int format) {
  Probe probe;
  for (auto type : {pelindor::deep_learning::AFFINE, pelindor::deep_learning::PERSPECTIVE}) {
    for (const float margin : {0.2f, 0.4f}) {
      CropBarcodeOutput output;
      if (!CropForRecognizer(image, detection, type, margin, pelindor::RecognitionOptions(),
                             &output)) {
        continue;
      }
      Luminance crop(output.pixels.data(), output.width, output.height);
      if (margin < 0.3f) {
        probe.read |= Reads(recognizer, crop, format, &output.quad);
        probe.finder |= FinderFinds(format, crop);
        std::vector<uint8_t> inverted(output.pixels.begin(), output.pixels.end());
        for (uint8_t& p : inverted) p = static_cast<uint8_t>(255 - p);
        probe.inverted |= Reads(recognizer, Luminance(inverted.data(), output.width,
                                                      output.height),
                                format, nullptr);
      } else {
        const int border = std::max(8, std::min(output.width, output.height) / 8);
        const CropBarcodeOutput bordered =
            pelindor::deep_learning::AddLightBorder(output, border);
        probe.wide |= Reads(recognizer,
                            Luminance(bordered.pixels.data(), bordered.width, bordered.height),
                            format, nullptr);
        if (!probe.finder) probe.finder = FinderFinds(format, crop);
      }
    }
  }
  return probe;
}

// `text` as a JSON string body: quotes, backslashes and control bytes escaped.
std::string JsonEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s FORMAT IMAGE [FORMAT IMAGE ...]\n", argv[0]);
    return 2;
  }
  pelindor::deep_learning::BarcodeDetectorClientOptions client_options;
  pelindor::deep_learning::LoadDetectorModel(&client_options);
  auto client = pelindor::deep_learning::BarcodeDetectorClient::CreateFromOptions(
      std::move(client_options));
  if (!client.ok()) {
    std::fprintf(stderr, "%s\n", client.status().ToString().c_str());
    return 1;
  }
  const BarcodeRecognizer recognizer;
  const pelindor::RecognitionOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string path = argv[i + 1];
    const int format = FormatOf(argv[i]);
    auto image = platform::ReadGrayImage(path);
    if (format == 0 || !image.ok()) {
      std::fprintf(stderr, "%s: unknown format or unreadable image\n", path.c_str());
      continue;
    }
    pelindor::deep_learning::DetectorResult result;
    if (!(*client)
             ->Detect(image->pixels.data(), image->width, image->height, options, &result)
             .ok()) {
      std::fprintf(stderr, "%s: detection failed\n", path.c_str());
      continue;
    }
    const Luminance luminance(image->pixels.data(), image->width, image->height);
    int right_class = 0;
    int other_class = 0;
    Probe right;
    Probe other;
    for (const Detection& detection : result.detections) {
      const bool is_right = detection.barcode_type == ClassOf(format);
      (is_right ? right_class : other_class) += 1;
      const Probe probe = ProbeDetection(recognizer, luminance, detection, format);
      Probe& into = is_right ? right : other;
      into.read |= probe.read;
      into.finder |= probe.finder;
      into.wide |= probe.wide;
      into.inverted |= probe.inverted;
    }
    std::printf(
        "{\"file\": \"%s\", \"right_class\": %d, \"other_class\": %d, \"read\": %d, "
        "\"finder\": %d, \"wide\": %d, \"inverted\": %d, \"other_read\": %d, "
        "\"other_finder\": %d}\n",
        JsonEscaped(path).c_str(), right_class, other_class, right.read, right.finder,
        right.wide, right.inverted, other.read || other.wide || other.inverted,
        other.finder);
    std::fflush(stdout);
  }
  return 0;
}
