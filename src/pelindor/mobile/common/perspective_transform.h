// A 3 x 3 projective transform of the image plane.
#ifndef PELINDOR_MOBILE_COMMON_PERSPECTIVE_TRANSFORM_H_
#define PELINDOR_MOBILE_COMMON_PERSPECTIVE_TRANSFORM_H_

#include <array>
#include <vector>

namespace pelindor {

// Maps (x, y) to ((m0·x + m1·y + m2) / w, (m3·x + m4·y + m5) / w) with
// w = m6·x + m7·y + m8; a point with w = 0 has no image.
class PerspectiveTransform {
 public:
  // All coefficients zero.
  PerspectiveTransform() = default;

  void Initialize(float m0, float m1, float m2, float m3, float m4, float m5,
                  float m6, float m7, float m8);

  // The transform that maps corner i of the first quadrilateral onto corner i
  // of the second. False, with `result` untouched, when either quadrilateral
  // is degenerate.
  static bool QuadrilateralToQuadrilateral(
      float x0, float y0, float x1, float y1, float x2, float y2, float x3,
      float y3, float x0p, float y0p, float x1p, float y1p, float x2p,
      float y2p, float x3p, float y3p, PerspectiveTransform* result);

  // result = this × other: `other` is applied first.
  void Multiply(const PerspectiveTransform& other,
                PerspectiveTransform* result) const;
  // The transposed cofactor matrix, an inverse up to scale.
  void BuildAdjugate(PerspectiveTransform* result) const;
  // False, with `result` untouched, when the matrix is singular.
  bool BuildInverse(PerspectiveTransform* result) const;
  // Maps each (x, y) pair in place. A pair with w = 0 stops the walk: it and
  // the later pairs stay unchanged and the result is false.
  bool TransformPoints(std::vector<float>* points) const;

  const std::array<float, 9>& m() const { return m_; }
  float m(int i) const { return m_[i]; }

 private:
  std::array<float, 9> m_{};
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_PERSPECTIVE_TRANSFORM_H_
