#include "pelindor/deep_learning/mobile/crop_barcode.h"

#include <algorithm>
#include <array>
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

// Whether a crop of `width` x `height` holds more than `max_pixels` (when
// not 0).
bool OverBound(float width, float height, double max_pixels) {
  return max_pixels > 0 && static_cast<double>(width) * height > max_pixels;
}

// The part of a rectified crop that is cut when the crop is over its bound:
// its top-left corner in the whole crop's pixels, its size once scaled, and
// the scale.
struct Window {
  float x0 = 0;
  float y0 = 0;
  float width = 0;
  float height = 0;
  float scale = 1;
};

// A crop of `width` x `height` over `max_pixels` keeps first only the part
// that samples the image, the bounding box of `image_corners` (the image's
// corners in crop pixels, when they map): beyond the image's edges a crop
// repeats the edge pixels, which tell a reader nothing more, and around a
// detection that fills the image that is most of a wide margin. What
// remains over the bound is cut at the coarser scale that brings it within.
Window BoundedWindow(float width, float height, double max_pixels,
                     const std::array<Point, 4>* image_corners) {
  Window window{0, 0, width, height, 1};
  if (image_corners != nullptr) {
    float min_x = std::numeric_limits<float>::max();
    float min_y = min_x;
    float max_x = -min_x;
    float max_y = -min_x;
    for (const Point& corner : *image_corners) {
      min_x = std::min(min_x, corner.x);
      max_x = std::max(max_x, corner.x);
      min_y = std::min(min_y, corner.y);
      max_y = std::max(max_y, corner.y);
    }
    const float x0 = std::max(0.0f, std::floor(min_x));
    const float y0 = std::max(0.0f, std::floor(min_y));
    const float x1 = std::min(width, std::ceil(max_x));
    const float y1 = std::min(height, std::ceil(max_y));
    if (x1 > x0 && y1 > y0) window = {x0, y0, x1 - x0, y1 - y0, 1};
  }
  const double pixels = static_cast<double>(window.width) * window.height;
  if (pixels > max_pixels) window.scale = static_cast<float>(std::sqrt(max_pixels / pixels));
  window.width *= window.scale;
  window.height *= window.scale;
  return window;
}

// The image's corners in the pixels of a crop sampled through
// `crop_to_image`, where `inside` (an image point the crop shows) maps from;
// false when a corner lies beyond the crop's horizon, where the crop's plane
// never reaches it.
bool ImageCornersInCrop(const Luminance& image, const PerspectiveTransform& crop_to_image,
                        const Point& inside, std::array<Point, 4>* corners) {
  PerspectiveTransform image_to_crop;
  if (!crop_to_image.BuildInverse(&image_to_crop)) return false;
  const auto& m = image_to_crop;
  const auto depth = [&](const Point& p) { return m.m(6) * p.x + m.m(7) * p.y + m.m(8); };
  const float reference = depth(inside);
  const float w = static_cast<float>(image.width);
  const float h = static_cast<float>(image.height);
  *corners = {Point{0, 0}, Point{w, 0}, Point{w, h}, Point{0, h}};
  for (Point& corner : *corners) {
    const float d = depth(corner);
    if (!(d * reference > 0)) return false;
    corner = {(m.m(0) * corner.x + m.m(1) * corner.y + m.m(2)) / d,
              (m.m(3) * corner.x + m.m(4) * corner.y + m.m(5)) / d};
  }
  return true;
}

void Resize(float width, float height, CropBarcodeOutput* output) {
  output->pixels.resize(static_cast<size_t>(width * height));
  output->width = static_cast<int>(width);
  output->height = static_cast<int>(height);
  // The pixel count comes from the float product, the sides from their
  // truncations; keep room for the full rectangle of the two sides.
  const size_t needed = static_cast<size_t>(output->width) * output->height;
  if (output->pixels.size() < needed) output->pixels.resize(needed);
  // The bytes past the rectangle, which no warp writes, stay defined.
  std::fill(output->pixels.begin() + static_cast<std::ptrdiff_t>(needed), output->pixels.end(),
            uint8_t{0});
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
  float out_w = (2 * input.margin_x + 1) * along;
  float out_h = (2 * input.margin_y + 1) * across;
  if (!IsUsableSize(out_w, out_h)) return false;
  // Image to crop, a turn and a shift; a crop over its bound is sampled
  // `scale` times as densely.
  AffineMatrix m = CalculateAffineTransform(detection, index, input.margin_x, input.margin_y);
  float scale = 1;
  if (OverBound(out_w, out_h, input.max_pixels)) {
    const float image_w = static_cast<float>(input.luminance.width);
    const float image_h = static_cast<float>(input.luminance.height);
    std::array<Point, 4> corners = {Point{0, 0}, Point{image_w, 0}, Point{image_w, image_h},
                                    Point{0, image_h}};
    for (Point& corner : corners) {
      corner = {m[0] * corner.x + m[1] * corner.y + m[2],
                m[3] * corner.x + m[4] * corner.y + m[5]};
    }
    const Window window = BoundedWindow(out_w, out_h, input.max_pixels, &corners);
    m[2] -= window.x0;
    m[5] -= window.y0;
    scale = window.scale;
    out_w = window.width;
    out_h = window.height;
  }
  if (static_cast<float>(min_dimension) > out_w || static_cast<float>(min_dimension) > out_h) {
    return false;
  }
  Resize(out_w, out_h, output);
  Luminance destination;
  destination.data = output->pixels.data();
  destination.width = output->width;
  destination.height = output->height;
  destination.row_stride = output->width;
  AffineMatrix minv = InverseAffineTransform(m);
  for (const int i : {0, 1, 3, 4}) minv[i] /= scale;
  if (!Warp(input.luminance, minv, options.use_halide_affine_crop, &destination)) return false;
  output->crop_to_image.Initialize(minv[0], minv[1], minv[2], minv[3], minv[4], minv[5], 0, 0, 1);
  for (int i = 0; i < 4; ++i) {
    const Point& p = detection.keypoints[(index + i) % 4];
    output->quad[2 * i] = (m[0] * p.x + m[1] * p.y + m[2]) * scale;
    output->quad[2 * i + 1] = (m[3] * p.x + m[4] * p.y + m[5]) * scale;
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
  // The share of the crop's side that a margin takes.
  const auto margin_share = [&](float margin) {
    return input.margins_of_code ? margin / (2 * margin + 1) : margin;
  };
  float left;
  float top;
  if (detection.barcode_type != Detection::TWO_D || input.keep_proportions) {
    left = margin_share(input.margin_x) * out_w;
    top = margin_share(input.margin_y) * out_h;
  } else {
    const float side = out_h > out_w ? out_h : out_w;
    out_w = out_h = side;
    left = top = margin_share(input.margin_y) * side;
  }
  if (!IsUsableSize(out_w, out_h)) return false;
  float right = out_w - left;
  float bottom = out_h - top;
  const auto& k = detection.keypoints;
  const Point& k0 = k[first];
  const Point& k1 = k[(first + 1) % 4];
  const Point& k2 = k[(first + 2) % 4];
  const Point& k3 = k[(first + 3) % 4];
  const auto fit = [&] {
    return PerspectiveTransform::QuadrilateralToQuadrilateral(
        left, top, right, top, right, bottom, left, bottom, k0.x, k0.y, k1.x, k1.y, k2.x, k2.y,
        k3.x, k3.y, &output->crop_to_image);
  };
  if (!fit()) return false;
  if (OverBound(out_w, out_h, input.max_pixels)) {
    std::array<Point, 4> corners;
    const bool mapped = ImageCornersInCrop(input.luminance, output->crop_to_image, k0, &corners);
    const Window window =
        BoundedWindow(out_w, out_h, input.max_pixels, mapped ? &corners : nullptr);
    left = (left - window.x0) * window.scale;
    top = (top - window.y0) * window.scale;
    right = (right - window.x0) * window.scale;
    bottom = (bottom - window.y0) * window.scale;
    out_w = window.width;
    out_h = window.height;
    if (!fit()) return false;
  }
  if (static_cast<float>(min_dimension) > out_w || static_cast<float>(min_dimension) > out_h) {
    return false;
  }
  output->quad = {left, top, right, top, right, bottom, left, bottom};
  Resize(out_w, out_h, output);
  WarpIntoCrop(input.luminance, output);
  return true;
}

}  // namespace

void WarpIntoCrop(const Luminance& image, CropBarcodeOutput* output) {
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
}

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
