#include "path/admm.h"

#include <cmath>

#include "linalg/kernels.h"
#include "path/design.h"
#include "path/sparse_columns.h"

namespace kestav {
namespace {

// The proximal map of the loss with a box per observation: observation i's subgradients
// span [v_i (τ − 1), v_i τ] / S, so its thresholds are the box's ends over S c (a zero
// weight gives the threshold {0} and z_i = r_i + θ_i/c, which costs nothing in the loss).
void update_z_per_observation(const CheckLoss& loss, PathState& state, double penalty) {
  const double scaled = loss.scale() * penalty;
  const double* r = state.r.data();
  const double* theta = state.theta.data();
  double* z = state.z.data();
  for (std::int64_t i = 0; i < state.n; ++i) {
    const double lo = loss.lower(i) / scaled, hi = loss.upper(i) / scaled;
    const double u = r[i] + theta[i] / penalty;
    double t = u < hi ? u : hi;
    t = t > lo ? t : lo;
    z[i] = u - t;
  }
}

}  // namespace

void update_z(const Problem& problem, PathState& state, double penalty) {
  const CheckLoss loss = problem.loss();
  if (loss.weighted()) {
    update_z_per_observation(loss, state, penalty);
    return;
  }
  // One box for every observation: the thresholds of the vector kernel.
  const double scaled = loss.scale() * penalty;
  prox_check(state.r.data(), state.theta.data(), penalty, loss.lower(0) / scaled,
             loss.upper(0) / scaled, state.z.data(), state.n);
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
  // A design whose columns are not in memory (a working set over a sparse design) forms
  // the products over its stored entries.
  const Design& design = problem.matrix();
  const DenseLayout x = design.dense_layout();
  const ProductNorms xtv =
      x.x != nullptr || x.columns != nullptr
          ? column_product_norms(x.x, n, problem.nvars, problem.usable, problem.intercept, z,
                                 state.oldz.data(), state.theta.data(), x.columns)
          : design_product_norms(design, problem.usable, problem.intercept, z,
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
