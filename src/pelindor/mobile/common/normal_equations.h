// Least-squares fits of a few unknowns, from normal equations accumulated
// by the caller.
#ifndef PELINDOR_MOBILE_COMMON_NORMAL_EQUATIONS_H_
#define PELINDOR_MOBILE_COMMON_NORMAL_EQUATIONS_H_

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace pelindor {

// Solves the `n` normal equations `a` (each row its n coefficients, then
// its right-hand side) in place by elimination with partial pivoting;
// false when they are singular.
template <size_t n>
bool SolveNormalEquations(std::array<std::array<double, n + 1>, n>& a,
                          std::array<double, n>* x) {
  for (size_t col = 0; col < n; ++col) {
    size_t pivot = col;
    for (size_t row = col + 1; row < n; ++row) {
      if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
    }
    if (!(std::fabs(a[pivot][col]) > 1e-9)) return false;
    std::swap(a[col], a[pivot]);
    for (size_t row = 0; row < n; ++row) {
      if (row == col) continue;
      const double f = a[row][col] / a[col][col];
      for (size_t k = col; k <= n; ++k) a[row][k] -= f * a[col][k];
    }
  }
  for (size_t i = 0; i < n; ++i) (*x)[i] = a[i][n] / a[i][i];
  return true;
}

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_NORMAL_EQUATIONS_H_
