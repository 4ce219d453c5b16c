// A polynomial over a shared finite field, coefficients highest degree first.
#ifndef PELINDOR_MOBILE_COMMON_REED_SOLOMON_GF_POLY_H_
#define PELINDOR_MOBILE_COMMON_REED_SOLOMON_GF_POLY_H_

#include <vector>

#include "absl/types/span.h"

namespace pelindor {

class GF;

class GFPoly {
 public:
  // Leading zeros are dropped; the zero polynomial is [0].
  GFPoly(const GF* field, std::vector<int> coefficients);

  const GF* field() const { return field_; }
  const std::vector<int>& coefficients() const { return coefficients_; }
  int GetDegree() const { return static_cast<int>(coefficients_.size()) - 1; }
  bool IsZero() const { return coefficients_[0] == 0; }
  // The coefficient of x^degree.
  int GetCoefficient(int degree) const {
    return coefficients_[coefficients_.size() - 1 - degree];
  }

  GFPoly Add(const GFPoly& other) const;
  GFPoly Subtract(const GFPoly& other) const;
  GFPoly Negate() const;
  GFPoly Multiply(int scalar) const;
  GFPoly Multiply(const GFPoly& other) const;
  GFPoly MultiplyByMonomial(int degree, int coefficient) const;
  // The terms below x^degree.
  GFPoly ModuloByMonomial(int degree) const;
  // Returns the quotient; `remainder` may be null.
  GFPoly Divide(const GFPoly& divisor, GFPoly* remainder) const;
  int EvaluateAt(int x) const;
  // EvaluateAt at each of `xs`, into as many `values`. The decoder
  // evaluates the received word at every check point and the error locator
  // at every element of the field; in a field GF(2^w) eight points advance
  // through the coefficients together, as eight independent chains.
  void EvaluateAtEach(absl::Span<const int> xs, absl::Span<int> values) const;

  // Extended Euclid on (a, b) until the remainder's degree drops below
  // `stop_degree`; sigma and omega come out normalised so that sigma(0) = 1.
  static bool RunEuclideanAlgorithm(const GF& field, GFPoly a, GFPoly b,
                                    GFPoly t_start, int stop_degree,
                                    GFPoly* sigma, GFPoly* omega);

 private:
  // EvaluateAt for an element other than 0 of a field GF(2^w).
  int EvaluateInBinaryField(int x) const;

  const GF* field_;
  std::vector<int> coefficients_;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_REED_SOLOMON_GF_POLY_H_
