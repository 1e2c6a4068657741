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
  double l1 = 0.0, l2 = 0.0;
  for (int j = 0; j < problem.nvars; ++j) {
    const double bj = b[j + 1];
    if (problem.usable[j] == 0 || bj == 0.0) continue;
    l1 += problem.pfl1[j] * std::fabs(bj);
    l2 += problem.pfl2[j] * bj * bj;
  }
  // A zero weight leaves its sum out of the objective: the sum of pfl1 |β| or pfl2 β² can
  // overflow (large factors or coefficients) where λ or lam2 is 0 (λ_max = 0 on a computed
  // path, no quadratic penalty), and 0 · ∞ would make the objective NaN.
  const double penalty = l1 == 0.0 || lambda == 0.0 ? 0.0 : lambda * l1;
  const double quadratic = problem.lam2 == 0.0 ? 0.0 : 0.5 * problem.lam2 * l2;
  return (n > 0 ? loss / problem.loss_scale() : 0.0) + penalty + quadratic;
}

}  // namespace kestav
