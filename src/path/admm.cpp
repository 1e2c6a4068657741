#include "path/admm.h"

#include <cmath>

#include "linalg/kernels.h"

namespace kestav {

void update_z(const Problem& problem, PathState& state, double penalty) {
  const double n = static_cast<double>(problem.nobs);
  const double lo = (problem.tau - 1.0) / (n * penalty);
  const double hi = problem.tau / (n * penalty);
  prox_check(state.r.data(), state.theta.data(), penalty, lo, hi, state.z.data(), state.n);
}

void update_theta(PathState& state, double step) {
  dual_step(step, state.z.data(), state.r.data(), state.theta.data(), state.n);
}

Residuals residuals(const Problem& problem, const PathState& state, double penalty,
                    const double* v) {
  const std::int64_t n = state.n;
  const double* z = state.z.data();
  Residuals res;
  res.primal = norm2_diff(z, state.r.data(), n);
  // Xᵀ(z − z_old) and Xᵀθ over the usable columns, with the intercept's row of ones.
  const ProductNorms xtv =
      column_product_norms(problem.x, n, problem.nvars, problem.usable, problem.intercept, z,
                           state.oldz.data(), state.theta.data());
  res.dual = penalty * xtv.diff;
  res.dual_scale = xtv.w;
  double scale = state.ynorm;
  const double znorm = norm2(z, n);
  const double third = norm2_diff(problem.y, v, n);
  if (znorm > scale) scale = znorm;
  if (third > scale) scale = third;
  res.primal_scale = scale;
  return res;
}

bool meets_tolerance(const Residuals& res, const Problem& problem, const PathState& state,
                     double eps_abs, double eps_rel) {
  const double eps_pri =
      std::sqrt(static_cast<double>(problem.nobs)) * eps_abs + eps_rel * res.primal_scale;
  const double eps_dual =
      std::sqrt(static_cast<double>(state.p)) * eps_abs + eps_rel * res.dual_scale;
  return res.dual <= eps_dual && res.primal <= eps_pri;
}

}  // namespace kestav
