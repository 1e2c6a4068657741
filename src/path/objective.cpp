#include "path/objective.h"

#include <cmath>
#include <cstdint>

namespace kestav {

double objective(const Problem& problem, const double* b, const double* r, double lambda) {
  const std::int64_t n = problem.nobs > 0 ? problem.nobs : 0;
  const double tau = problem.tau;
  double loss = 0.0;
  if (problem.weights != nullptr) {
    // Zero weights leave their observations out, whatever their residual.
    for (std::int64_t i = 0; i < n; ++i) {
      const double w = problem.weights[i];
      if (w != 0.0) loss += w * (r[i] * (r[i] < 0.0 ? tau - 1.0 : tau));
    }
  } else {
    for (std::int64_t i = 0; i < n; ++i) loss += r[i] * (r[i] < 0.0 ? tau - 1.0 : tau);
  }
  // Each term weighted as it is formed, (λ pfl1_j) |β_j| and ((lam2/2) pfl2_j |β_j|) |β_j|:
  // pfl1_j |β_j| or pfl2_j β_j² alone can overflow (factors of 1e300, coefficients of 1e160)
  // where the weighted term is of ordinary size. A zero weight leaves its terms out: λ = 0
  // (λ_max = 0 on a computed path) or lam2 = 0 times an infinite factor would be NaN.
  double penalty = 0.0, quadratic = 0.0;
  const double half_lam2 = 0.5 * problem.lam2;
  for (int j = 0; j < problem.nvars; ++j) {
    const double bj = std::fabs(b[j + 1]);
    if (problem.usable[j] == 0 || bj == 0.0) continue;
    if (lambda != 0.0) penalty += lambda * problem.pfl1[j] * bj;
    if (half_lam2 != 0.0) quadratic += half_lam2 * problem.pfl2[j] * bj * bj;
  }
  return (n > 0 ? loss / problem.loss_scale() : 0.0) + penalty + quadratic;
}

}  // namespace kestav
