// Affine resampling of gray images: rotation matrices, their inverse and a
// bilinear warp. A matrix is 2 x 3, row by row: (m0, m1, m2, m3, m4, m5)
// maps (x, y) to (m0 x + m1 y + m2, m3 x + m4 y + m5).
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_AFFINE_WARP_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_AFFINE_WARP_H_

#include <array>

#include "pelindor/mobile/luminance.h"

namespace pelindor {

using AffineMatrix = std::array<float, 6>;

// Rotation by `angle` radians about (cx, cy); a positive angle turns points
// counter-clockwise as seen on the image.
AffineMatrix CalculateRotationMatrix(float angle, float cx, float cy);

// The inverse of a rotation plus translation (exact only for those).
AffineMatrix InverseAffineTransform(const AffineMatrix& m);

// Fills every destination pixel (x, y) (width x height at its row stride)
// with the source sampled bilinearly at m (x, y); m maps destination to
// source. Points beyond the source take its border values. `fast` selects
// the generated warp kernel (8-bit weights, clamped to the whole source)
// and returns whether it succeeded. On the scalar path a source smaller
// than 2 x 2 or a non-finite matrix fills the destination with 0.
bool Warp(const Luminance& source, const AffineMatrix& m, bool fast,
          Luminance* destination);

// As Warp, with m mapping source to destination (a rotation plus
// translation).
bool WarpAffine(const Luminance& source, const AffineMatrix& m, bool fast,
                Luminance* destination);

// As WarpAffine, but destination pixel (x, y) samples the rotated frame at
// (scale_x x, scale_y y).
bool WarpAffine(const Luminance& source, const AffineMatrix& m, float scale_x,
                float scale_y, bool fast, Luminance* destination);

}  // namespace pelindor

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_AFFINE_WARP_H_
