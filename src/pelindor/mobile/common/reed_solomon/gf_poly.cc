/*
 * Adds, multiplies, divides and evaluates polynomials over one field, and runs the extended
 * Euclidean algorithm that turns a syndrome into an error locator and evaluator. Computed
 * coefficient vectors pass through the constructor, which trims them, so a degree can be read from
 * the vector's length. Arithmetic goes through the field's virtual methods, except in the binary
 * evaluation paths, which read the log and exp tables directly. A polynomial keeps only a pointer
 * to its field, so the field must outlive it.
 */
#include "pelindor/mobile/common/reed_solomon/gf_poly.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "pelindor/mobile/common/reed_solomon/gf.h"

namespace pelindor {

GFPoly::GFPoly(const GF* field, std::vector<int> coefficients)
    : field_(field), coefficients_(std::move(coefficients)) {
  CHECK(coefficients_.size() > 0u);
  size_t first_non_zero = 0;
  // Stopping before the last entry keeps one coefficient even for zero: [0, 0, 5] becomes [5] and
  // [0, 0] becomes [0]. GetDegree and IsZero rely on the vector never being empty.
  while (first_non_zero + 1 < coefficients_.size() &&
         coefficients_[first_non_zero] == 0) {
    ++first_non_zero;
  }
  coefficients_.erase(coefficients_.begin(),
                      coefficients_.begin() + first_non_zero);
}

GFPoly GFPoly::Add(const GFPoly& other) const {
  if (IsZero()) return other;
  if (other.IsZero()) return *this;
  const std::vector<int>& longer =
      coefficients_.size() >= other.coefficients_.size() ? coefficients_
                                                         : other.coefficients_;
  const std::vector<int>& shorter =
      coefficients_.size() >= other.coefficients_.size() ? other.coefficients_
                                                         : coefficients_;
  std::vector<int> sum = longer;
  // Constant terms sit at the end, so the shorter vector is lined up from the right: lengths 4 and
  // 2 give offset 2. Leading terms may cancel in the sum, and the constructor then lowers the
  // degree.
  const size_t offset = longer.size() - shorter.size();
  for (size_t i = 0; i < shorter.size(); ++i) {
    sum[offset + i] = field_->Add(sum[offset + i], shorter[i]);
  }
  return GFPoly(field_, std::move(sum));
}

GFPoly GFPoly::Subtract(const GFPoly& other) const {
  if (other.IsZero()) return *this;
  // In GF(2^w) adding and subtracting are the same XOR, so only prime fields, whose w is -1, need
  // the negation.
  if (field_->w() <= 0) return Add(other.Negate());
  return Add(other);
}

GFPoly GFPoly::Negate() const {
  std::vector<int> negated(coefficients_.size());
  for (size_t i = 0; i < coefficients_.size(); ++i) {
    negated[i] = field_->Subtract(0, coefficients_[i]);
  }
  return GFPoly(field_, std::move(negated));
}

GFPoly GFPoly::Multiply(int scalar) const {
  if (scalar == 1) return *this;
  if (scalar == 0) return field_->GetZero();
  std::vector<int> product(coefficients_.size());
  for (size_t i = 0; i < coefficients_.size(); ++i) {
    product[i] = field_->Multiply(coefficients_[i], scalar);
  }
  return GFPoly(field_, std::move(product));
}

GFPoly GFPoly::Multiply(const GFPoly& other) const {
  CHECK(field_ == other.field_);
  if (IsZero() || other.IsZero()) return field_->GetZero();
  const std::vector<int>& a = coefficients_;
  const std::vector<int>& b = other.coefficients_;
  std::vector<int> product(a.size() + b.size() - 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < b.size(); ++j) {
      product[i + j] =
          field_->Add(product[i + j], field_->Multiply(a[i], b[j]));
    }
  }
  return GFPoly(field_, std::move(product));
}

GFPoly GFPoly::MultiplyByMonomial(int degree, int coefficient) const {
  CHECK(degree >= 0);
  if (coefficient == 0) return field_->GetZero();
  // The extra zeros at the end raise each term's degree: [3, 1] times x^2 becomes [3, 1, 0, 0].
  std::vector<int> product(coefficients_.size() + degree, 0);
  for (size_t i = 0; i < coefficients_.size(); ++i) {
    product[i] = field_->Multiply(coefficients_[i], coefficient);
  }
  return GFPoly(field_, std::move(product));
}

GFPoly GFPoly::ModuloByMonomial(int degree) const {
  if (degree >= static_cast<int>(coefficients_.size())) return *this;
  if (degree <= 0) return field_->GetZero();
  return GFPoly(field_, std::vector<int>(coefficients_.end() - degree,
                                         coefficients_.end()));
}

GFPoly GFPoly::Divide(const GFPoly& divisor, GFPoly* remainder) const {
  CHECK(!divisor.IsZero());
  if (GetDegree() < divisor.GetDegree()) {
    if (remainder != nullptr) *remainder = *this;
    return field_->GetZero();
  }
  const int inverse = field_->Inverse(divisor.coefficients_[0]);
  // Long division in place: the front of r turns into the quotient while the tail becomes the
  // remainder. Dividing degree 5 by degree 2 takes four steps, leaving the quotient in r[0..3] and
  // the remainder in r[4..5].
  std::vector<int> r = coefficients_;
  const int divisor_degree = divisor.GetDegree();
  const int steps = GetDegree() - divisor_degree;
  for (int i = 0; i <= steps; ++i) {
    if (r[i] == 0) continue;
    r[i] = field_->Multiply(r[i], inverse);
    // The leading term, j = 0, cancels by the choice of r[i], so that slot is free to keep the
    // quotient coefficient.
    for (int j = 1; j <= divisor_degree; ++j) {
      const int d = divisor.coefficients_[j];
      if (d != 0) r[i + j] = field_->Subtract(r[i + j], field_->Multiply(d, r[i]));
    }
  }
  // A constant divisor leaves no tail, and an empty vector would fail the constructor's CHECK.
  if (remainder != nullptr) {
    *remainder = divisor_degree == 0
                     ? field_->GetZero()
                     : GFPoly(field_, std::vector<int>(r.end() - divisor_degree,
                                                       r.end()));
  }
  return GFPoly(field_, std::vector<int>(r.begin(), r.end() - divisor_degree));
}

int GFPoly::EvaluateAt(int x) const {
  if (x == 0) return GetCoefficient(0);
  if (x == 1) {
    int sum = 0;
    for (int c : coefficients_) sum = field_->Add(sum, c);
    return sum;
  }
  // The range test keeps x a valid index into the log table; other values take the general Horner
  // loop below.
  if (field_->w() > 0 && x > 0 && x < field_->size()) return EvaluateInBinaryField(x);
  int result = coefficients_[0];
  for (size_t i = 1; i < coefficients_.size(); ++i) {
    result = field_->Add(field_->Multiply(x, result), coefficients_[i]);
  }
  return result;
}

// Horner's rule with the field's multiplication written out: the error
// locator is evaluated at every element of the field for each word that
// fails its check, and the product of `x` by the running value needs the
// logarithm of `x` only once. GF::Multiply's reduction is kept, so the
// values are the same.
int GFPoly::EvaluateInBinaryField(int x) const {
  const int w = field_->w();
  const int mask = field_->size() - 1;
  const int log_x = field_->Log(x);
  int result = coefficients_[0];
  for (size_t i = 1; i < coefficients_.size(); ++i) {
    // Zero has no logarithm, and x times zero is zero, so the running value can stay as it is.
    if (result != 0) {
      const int s = log_x + field_->Log(result);
      result = field_->Exp((s & mask) + (s >> w));
    }
    result ^= coefficients_[i];
  }
  return result;
}

void GFPoly::EvaluateAtEach(absl::Span<const int> xs, absl::Span<int> values) const {
  CHECK_EQ(xs.size(), values.size());
  constexpr size_t kLanes = 8;
  const int w = field_->w();
  const int size = field_->size();
  // A single point that is 0 or outside the field sends the whole call down the one-by-one path,
  // since the lanes look up logarithms without testing x.
  const bool binary = w > 0 && std::all_of(xs.begin(), xs.end(), [size](int x) {
    return x > 0 && x < size;
  });
  if (!binary || coefficients_.size() < 2) {
    for (size_t i = 0; i < xs.size(); ++i) values[i] = EvaluateAt(xs[i]);
    return;
  }
  // EvaluateInBinaryField's steps, lane by lane; lanes past the last point
  // repeat it.
  const int mask = size - 1;
  for (size_t first = 0; first < xs.size(); first += kLanes) {
    int log_x[kLanes];
    int result[kLanes];
    for (size_t k = 0; k < kLanes; ++k) {
      log_x[k] = field_->Log(xs[std::min(first + k, xs.size() - 1)]);
      result[k] = coefficients_[0];
    }
    for (size_t i = 1; i < coefficients_.size(); ++i) {
      const int coefficient = coefficients_[i];
      for (size_t k = 0; k < kLanes; ++k) {
        if (result[k] != 0) {
          const int s = log_x[k] + field_->Log(result[k]);
          result[k] = field_->Exp((s & mask) + (s >> w));
        }
        result[k] ^= coefficient;
      }
    }
    // Padding lanes are not written back: with 10 points, the second block stores two values and
    // drops six.
    for (size_t k = 0; k < kLanes && first + k < xs.size(); ++k) values[first + k] = result[k];
  }
}

// Each pass divides the previous remainder by the current one and applies the same quotient to t.
// When b is t_start times a syndrome modulo a, as the decoder passes it, r stays congruent to t
// times that syndrome modulo a. On false, sigma and omega are left untouched.
bool GFPoly::RunEuclideanAlgorithm(const GF& field, GFPoly a, GFPoly b,
                                   GFPoly t_start, int stop_degree,
                                   GFPoly* sigma, GFPoly* omega) {
  CHECK(sigma != nullptr);
  CHECK(omega != nullptr);
  CHECK(a.GetDegree() > b.GetDegree());
  GFPoly r_last = std::move(a);
  GFPoly r = std::move(b);
  GFPoly t_last = field.GetZero();
  GFPoly t = std::move(t_start);
  while (r.GetDegree() >= stop_degree) {
    // The zero polynomial has degree 0, so a stop_degree of 0 would not end the loop, and the next
    // Divide would fail its CHECK on a zero divisor.
    if (r.IsZero()) return false;
    // The older pair must be moved out first, because r_last and t_last are overwritten next.
    GFPoly r_last_last = std::move(r_last);
    GFPoly t_last_last = std::move(t_last);
    r_last = std::move(r);
    t_last = std::move(t);
    GFPoly remainder = field.GetZero();
    const GFPoly q = r_last_last.Divide(r_last, &remainder);
    r = std::move(remainder);
    t = t_last_last.Subtract(q.Multiply(t_last));
  }
  const int sigma_at_zero = t.GetCoefficient(0);
  // Zero has no inverse, so such a locator cannot be scaled to sigma(0) = 1. Otherwise both
  // results are scaled by the same factor, which leaves the locator's roots and the ratio of omega
  // to sigma unchanged.
  if (sigma_at_zero == 0) return false;
  const int inverse = field.Inverse(sigma_at_zero);
  *sigma = t.Multiply(inverse);
  *omega = r.Multiply(inverse);
  return true;
}

}  // namespace pelindor
