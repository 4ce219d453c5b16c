#include "pelindor/deep_learning/mobile/crop_barcode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "pelindor/mobile/common/matrix2.h"
#include "pelindor/mobile/common/perspective_warp.h"

namespace pelindor::deep_learning {
namespace {

// Crops larger than this many pixels are refused rather than allocated.
constexpr double kMaxCropPixels = double{1 << 28};
constexpr float kMinPerspectiveSide = 200;

// A float crop size that can be allocated: finite, non-negative and within
// the pixel budget.
bool IsUsableSize(float width, float height) {
  if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0) return false;
  if (width >= static_cast<float>(std::numeric_limits<int>::max()) ||
      height >= static_cast<float>(std::numeric_limits<int>::max())) {
    return false;
  }
  return static_cast<double>(width) * height <= kMaxCropPixels;
}

void Resize(float width, float height, CropBarcodeOutput* output) {
  output->pixels.resize(static_cast<size_t>(width * height));
  output->width = static_cast<int>(width);
  output->height = static_cast<int>(height);
  // The pixel count comes from the float product, the sides from their
  // truncations; keep room for the full rectangle of the two sides.
  const size_t needed = static_cast<size_t>(output->width) * output->height;
  if (output->pixels.size() < needed) output->pixels.resize(needed);
}

bool CropBox(const CropBarcodeInput& input, int min_dimension, CropBarcodeOutput* output) {
  const Luminance& image = input.luminance;
  const BoundingBox& box = input.detection.bounding_box;
  const auto truncate = [](float value) {
    if (!(value == value)) return 0;
    const float limit = static_cast<float>(std::numeric_limits<int>::max() / 2);
    return static_cast<int>(std::clamp(value, -limit, limit));
  };
  const int x0 = std::max(truncate(box.xmin), 0);
  const int y0 = std::max(truncate(box.ymin), 0);
  const int x1 = std::min(truncate(box.xmax), image.width - 1);
  const int y1 = std::min(truncate(box.ymax), image.height - 1);
  if (x1 - x0 <= 0 || y1 - y0 <= 0) return false;
  const int gx = truncate(input.margin_x * static_cast<float>(x1 - x0));
  const int gy = truncate(input.margin_y * static_cast<float>(y1 - y0));
  const int nx0 = std::max(x0 - gx, 0);
  const int ny0 = std::max(y0 - gy, 0);
  const int nx1 = std::min(x1 + gx, image.width - 1);
  const int ny1 = std::min(y1 + gy, image.height - 1);
  const int width = nx1 - nx0;
  const int height = ny1 - ny0;
  if (width <= min_dimension || height <= min_dimension) return false;
  output->width = width;
  output->height = height;
  output->pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    std::memcpy(output->pixels.data() + static_cast<size_t>(y) * width,
                image.data + static_cast<ptrdiff_t>(ny0 + y) * image.row_stride + nx0, width);
  }
  output->crop_to_image.Initialize(1, 0, static_cast<float>(nx0), 0, 1,
                                   static_cast<float>(ny0), 0, 0, 1);
  return true;
}

bool CropAffine(const RecognitionOptions& options, const CropBarcodeInput& input,
                int min_dimension, CropBarcodeOutput* output) {
  const Detection& detection = input.detection;
  const float w = detection.Width();
  const float h = detection.Height();
  const int index = h > w ? 1 : 0;
  const float along = std::max(w, h);
  const float across = index == 1 ? w : h;
  const float out_w = (2 * input.margin_x + 1) * along;
  const float out_h = (2 * input.margin_y + 1) * across;
  if (!IsUsableSize(out_w, out_h)) return false;
  if (static_cast<float>(min_dimension) > out_w || static_cast<float>(min_dimension) > out_h) {
    return false;
  }
  const AffineMatrix m = CalculateAffineTransform(detection, index, input.margin_x, input.margin_y);
  Resize(out_w, out_h, output);
  Luminance destination;
  destination.data = output->pixels.data();
  destination.width = output->width;
  destination.height = output->height;
  destination.row_stride = output->width;
  const AffineMatrix minv = InverseAffineTransform(m);
  if (!Warp(input.luminance, minv, options.use_halide_affine_crop, &destination)) return false;
  output->crop_to_image.Initialize(minv[0], minv[1], minv[2], minv[3], minv[4], minv[5], 0, 0, 1);
  for (int i = 0; i < 4; ++i) {
    const Point& p = detection.keypoints[(index + i) % 4];
    output->quad[2 * i] = m[0] * p.x + m[1] * p.y + m[2];
    output->quad[2 * i + 1] = m[3] * p.x + m[4] * p.y + m[5];
  }
  return true;
}

bool CropPerspective(const CropBarcodeInput& input, int min_dimension,
                     CropBarcodeOutput* output) {
  const Detection& detection = input.detection;
  const float w = detection.Width();
  const float h = detection.Height();
  const int first = w >= h ? 0 : 1;
  const float long_side = std::max(w, h);
  const float short_side = w >= h ? h : w;
  const float ratio = long_side / short_side;
  float out_w = (2 * input.margin_x + 1) * long_side;
  float out_h;
  if (out_w < kMinPerspectiveSide) {
    out_w = kMinPerspectiveSide;
    out_h = kMinPerspectiveSide / ratio;
  } else {
    out_h = (2 * input.margin_y + 1) * short_side;
    if (out_h < kMinPerspectiveSide) {
      out_h = kMinPerspectiveSide;
      out_w = ratio * kMinPerspectiveSide;
    }
  }
  float left;
  float top;
  if (detection.barcode_type != Detection::TWO_D) {
    left = input.margin_x * out_w;
    top = input.margin_y * out_h;
  } else {
    const float side = out_h > out_w ? out_h : out_w;
    out_w = out_h = side;
    left = top = input.margin_y * side;
  }
  const float right = out_w - left;
  const float bottom = out_h - top;
  if (!IsUsableSize(out_w, out_h)) return false;
  if (static_cast<float>(min_dimension) > out_w || static_cast<float>(min_dimension) > out_h) {
    return false;
  }
  output->quad = {left, top, right, top, right, bottom, left, bottom};
  const auto& k = detection.keypoints;
  const Point& k0 = k[first];
  const Point& k1 = k[(first + 1) % 4];
  const Point& k2 = k[(first + 2) % 4];
  const Point& k3 = k[(first + 3) % 4];
  if (!PerspectiveTransform::QuadrilateralToQuadrilateral(
          left, top, right, top, right, bottom, left, bottom, k0.x, k0.y, k1.x, k1.y, k2.x,
          k2.y, k3.x, k3.y, &output->crop_to_image)) {
    return false;
  }
  Resize(out_w, out_h, output);
  const Luminance& image = input.luminance;
  // The warp reads rows of exactly the image's width: a padded image is
  // packed first.
  std::vector<uint8_t> packed;
  const uint8_t* source_data = image.data;
  if (image.row_stride != image.width) {
    packed.resize(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
      std::memcpy(packed.data() + static_cast<size_t>(y) * image.width,
                  image.data + static_cast<ptrdiff_t>(y) * image.row_stride, image.width);
    }
    source_data = packed.data();
  }
  const Matrix2<uint8_t> source(image.width, image.height, const_cast<uint8_t*>(source_data));
  Matrix2<uint8_t> target(output->width, output->height, output->pixels.data());
  WarpPerspective(source, output->crop_to_image, &target);
  return true;
}

}  // namespace

std::string GetTransformTypeString(TransformType type) {
  switch (type) {
    case BBOX:
      return "BBox";
    case AFFINE:
      return "Affine";
    case PERSPECTIVE:
      return "Perspective";
  }
  return "Unknown";
}

AffineMatrix CalculateAffineTransform(const Detection& detection, int index,
                                      float margin_x, float margin_y) {
  const Point& p = detection.keypoints[index];
  const Point& q = detection.keypoints[(index + 1) % 4];
  AffineMatrix m = CalculateRotationMatrix(-Angle(p, q), p.x, p.y);
  const float along = index == 1 ? detection.Height() : detection.Width();
  const float across = index == 1 ? detection.Width() : detection.Height();
  const float tx = std::max(p.x - along * margin_x, 0.0f);
  const float ty = std::max(p.y - across * margin_y, 0.0f);
  m[2] -= tx;
  m[5] -= ty;
  return m;
}

bool CropBarcode::Crop(const RecognitionOptions& options, const CropBarcodeInput& input,
                       int min_dimension, CropBarcodeOutput* output) {
  if (min_dimension < 0) return false;
  if (input.luminance.data == nullptr || input.luminance.width <= 0 ||
      input.luminance.height <= 0) {
    return false;
  }
  switch (input.transform_type) {
    case BBOX:
      return CropBox(input, min_dimension, output);
    case AFFINE:
      return CropAffine(options, input, min_dimension, output);
    case PERSPECTIVE:
      return CropPerspective(input, min_dimension, output);
  }
  return false;
}

}  // namespace pelindor::deep_learning
