// Crops of a detection out of the input image: its axis-aligned box, a
// rotated crop that lays the code's long edge horizontal, or a perspective
// crop that maps its four keypoints onto a rectangle. Each crop carries the
// transform from crop pixels back to input pixels.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_CROP_BARCODE_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_CROP_BARCODE_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pelindor/deep_learning/mobile/affine_warp.h"
#include "pelindor/deep_learning/mobile/detector/detection.h"
#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/common/uninitialized_allocator.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor::deep_learning {

enum TransformType : int32_t {
  BBOX = 1,
  AFFINE = 2,
  PERSPECTIVE = 3,
};

// "BBox", "Affine", "Perspective", or "Unknown".
std::string GetTransformTypeString(TransformType type);

struct CropBarcodeInput {
  Luminance luminance;
  // Keypoints sorted clockwise starting at the leftmost one.
  Detection detection;
  TransformType transform_type = BBOX;
  // Margins along the crop's axes, as fractions of the code's sides.
  float margin_x = 0;
  float margin_y = 0;
  // How a perspective crop places the code: by default its edges lie at
  // the margins' shares of the crop's own sides, so the code shrinks as the
  // margins grow (to 0.36 of its size at 0.4) and turns over beyond a half.
  // When set, the margins are shares of the code's size in the crop on each
  // side, as an affine crop's are, and the code keeps its size at any
  // margin.
  bool margins_of_code = false;
  // When not 0, the most pixels a rectified crop may hold: a larger one
  // keeps only its part that samples the image, and is made at the coarser
  // scale that brings that part within, its quad and transform following.
  // Box crops copy the image and take no bound.
  double max_pixels = 0;
  // A two-dimensional detection's perspective crop is square by default,
  // which undoes the foreshortening of a square symbol seen at a slant.
  // When set, it keeps the detection's proportions as a linear code's does:
  // a long one may be a rectangular Data Matrix symbol, whose few rows a
  // square crop stretches many times over its columns.
  bool keep_proportions = false;
};

struct CropBarcodeOutput {
  // The crop, row stride = width. Every way of making a crop writes all of
  // its pixels, so growing the buffer does not fill it first.
  std::vector<uint8_t, UninitializedAllocator<uint8_t>> pixels;
  int width = 0;
  int height = 0;
  // Maps a crop pixel to the input point it was sampled from.
  PerspectiveTransform crop_to_image;
  // The code's corners in crop pixels, (x, y) pairs; rectified crops only.
  std::array<float, 8> quad{};
};

class CropBarcode {
 public:
  // Makes the crop of the input's transform type. False when the crop
  // would not be larger than `min_dimension` (a box crop) or would be
  // smaller than it (the rectified crops), when the keypoints cannot be
  // mapped, or when the transform type or `min_dimension` is invalid; the
  // output must then not be used.
  static bool Crop(const RecognitionOptions& options, const CropBarcodeInput& input,
                   int min_dimension, CropBarcodeOutput* output);
};

// Fills `output`'s pixels (its width and height set, its buffer sized to
// them) from `image` through `output->crop_to_image`.
void WarpIntoCrop(const Luminance& image, CropBarcodeOutput* output);

// The input-to-crop matrix of a rotated crop whose top edge runs from
// keypoint `index` to keypoint `index + 1` (index 0 or 1).
AffineMatrix CalculateAffineTransform(const Detection& detection, int index,
                                      float margin_x, float margin_y);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_CROP_BARCODE_H_
