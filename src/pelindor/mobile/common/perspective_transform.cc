/*
 * Builds 3 x 3 projective maps between quadrilaterals and applies them to flat lists of x, y
 * pairs. A map from one quadrilateral to another goes through the unit square: the source's map is
 * turned round, then composed with the target's. Matrices are row-major and act on column vectors
 * (x, y, 1): the rows give x, y and the divisor w. Scaling all nine coefficients leaves the mapped
 * points unchanged, as the scale cancels in the division by w.
 */
#include "pelindor/mobile/common/perspective_transform.h"

#include "base/logging.h"

namespace pelindor {
namespace {

// The transform mapping the unit-square corners (0, 0), (1, 0), (1, 1),
// (0, 1) onto the four corners in that order.
bool SquareToQuadrilateral(float x0, float y0, float x1, float y1, float x2,
                           float y2, float x3, float y3,
                           PerspectiveTransform* result) {
  const float dx3 = x0 - x1 + x2 - x3;
  const float dy3 = y0 - y1 + y2 - y3;
  // Opposite corners with equal sums make a parallelogram, whose map is affine: g and h are 0 and
  // w stays 1.
  if (dx3 == 0 && dy3 == 0) {
    result->Initialize(x1 - x0, x2 - x1, x0, y1 - y0, y2 - y1, y0, 0, 0, 1);
    return true;
  }
  const float dx1 = x1 - x2;
  const float dx2 = x3 - x2;
  const float dy1 = y1 - y2;
  const float dy2 = y3 - y2;
  const float denominator = dx1 * dy2 - dx2 * dy1;
  // Zero when corners 1, 2 and 3 lie on one line, where g and h have no solution.
  if (denominator == 0) return false;
  // For corners (0, 0), (2, 0), (1, 1), (0, 1) the denominator is -1, g = 0 and h = 1; (1, 1) then
  // gives (2, 2) over w = 2, which is corner 2.
  const float g = (dx3 * dy2 - dx2 * dy3) / denominator;
  const float h = (dx1 * dy3 - dx3 * dy1) / denominator;
  result->Initialize(x1 - x0 + g * x1, x3 - x0 + h * x3, x0,
                     y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1);
  return true;
}

}  // namespace

void PerspectiveTransform::Initialize(float m0, float m1, float m2, float m3,
                                      float m4, float m5, float m6, float m7,
                                      float m8) {
  m_ = {m0, m1, m2, m3, m4, m5, m6, m7, m8};
}

bool PerspectiveTransform::QuadrilateralToQuadrilateral(
    float x0, float y0, float x1, float y1, float x2, float y2, float x3,
    float y3, float x0p, float y0p, float x1p, float y1p, float x2p, float y2p,
    float x3p, float y3p, PerspectiveTransform* result) {
  CHECK(result != nullptr);
  PerspectiveTransform square_to_source;
  PerspectiveTransform square_to_target;
  if (!SquareToQuadrilateral(x0, y0, x1, y1, x2, y2, x3, y3, &square_to_source) ||
      !SquareToQuadrilateral(x0p, y0p, x1p, y1p, x2p, y2p, x3p, y3p,
                             &square_to_target)) {
    return false;
  }
  PerspectiveTransform source_to_square;
  // The adjugate is the inverse times the determinant, a scale that drops out, so no division is
  // needed here.
  square_to_source.BuildAdjugate(&source_to_square);
  // The right-hand factor acts first: source to square, then square to target.
  square_to_target.Multiply(source_to_square, result);
  return true;
}

void PerspectiveTransform::Multiply(const PerspectiveTransform& other,
                                    PerspectiveTransform* result) const {
  CHECK(result != nullptr);
  // Gathered apart so that `result` may be either operand.
  std::array<float, 9> product;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      product[row * 3 + column] = m_[row * 3] * other.m_[column] +
                                  m_[row * 3 + 1] * other.m_[3 + column] +
                                  m_[row * 3 + 2] * other.m_[6 + column];
    }
  }
  result->m_ = product;
}

void PerspectiveTransform::BuildAdjugate(PerspectiveTransform* result) const {
  CHECK(result != nullptr);
  const auto& m = m_;
  result->Initialize(m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8],
                     m[1] * m[5] - m[2] * m[4], m[5] * m[6] - m[3] * m[8],
                     m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                     m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7],
                     m[0] * m[4] - m[1] * m[3]);
}

bool PerspectiveTransform::BuildInverse(PerspectiveTransform* result) const {
  CHECK(result != nullptr);
  const auto& m = m_;
  const float determinant = m[0] * (m[4] * m[8] - m[5] * m[7]) -
                            m[1] * (m[3] * m[8] - m[5] * m[6]) +
                            m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (determinant == 0) return false;
  PerspectiveTransform adjugate;
  BuildAdjugate(&adjugate);
  // Unlike the bare adjugate, this gives the identity when multiplied by the original, up to
  // rounding.
  for (float& value : adjugate.m_) value /= determinant;
  *result = adjugate;
  return true;
}

bool PerspectiveTransform::TransformPoints(std::vector<float>* points) const {
  CHECK(points != nullptr);
  CHECK(points->size() % 2 == 0);
  std::vector<float>& p = *points;
  for (size_t i = 0; i < p.size(); i += 2) {
    const float x = p[i];
    const float y = p[i + 1];
    const float w = m_[6] * x + m_[7] * y + m_[8];
    // Points before this one have already been overwritten when this fails.
    if (w == 0) return false;
    p[i] = (m_[0] * x + m_[1] * y + m_[2]) / w;
    p[i + 1] = (m_[3] * x + m_[4] * y + m_[5]) / w;
  }
  return true;
}

}  // namespace pelindor
