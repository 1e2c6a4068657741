// One lambda value of the second solver minimizes the same objective as the first,
//
//   (1/n) Σ_i ρ_τ(y_i − b0 − Σ_j x_ij b_j) + λ Σ_j pfl1_j |b_j| + (lam2/2) Σ_j pfl2_j b_j²,
//
// by linearized ADMM on the split r = z with penalty c = s / eigmax: each iteration takes
// one proximal-gradient step for all coefficients with weight s (eigmax bounds the
// curvature of the augmented term), moves the intercept, applies the proximal map of the
// check loss to z and the dual step θ ← θ − γ c (z − r), until the primal ‖z − r‖ and dual
// c‖Xᵀ(z − z_old)‖ residuals meet their tolerances.
#include "solvers/linearized_admm/path.h"

#include <cmath>

#include "core/codes.h"
#include "linalg/kernels.h"

namespace kestav {
namespace {

class LinearizedAdmm {
 public:
  LinearizedAdmm(const PathArgs& a, PathState& st, double eigmax, const double* sigma,
                 double gamma, double* w)
      : a_(a), st_(st), eigmax_(eigmax), sigma_(sigma), gamma_(gamma), w_(w) {}

  Solve operator()(int l, double lambda) {
    const double s = sigma_[l - 1];
    c_ = s / eigmax_;
    for (int count = 1;; ++count) {
      refresh_copies();
      ++*a_.niter;
      scaled_dual_residual();
      if (!step_coefficients(lambda, s)) return Solve::maxvars_exceeded;
      if (st_.entered > a_.maxvars) return Solve::maxvars_exceeded;
      step_intercept();
      subtract_column_changes(a_.x, st_.n, a_.betaidx, st_.entered, st_.b.data(),
                              st_.oldbeta.data(), st_.r.data());
      update_z();
      update_theta();
      if (count > a_.maxiter) return Solve::iteration_limit;
      if (converged()) return Solve::converged;
    }
  }

  double penalty() const { return c_; }

 private:
  void refresh_copies() {
    for (int k = 0; k < st_.entered; ++k) {
      const int j = a_.betaidx[k];
      st_.oldbeta[j] = st_.b[j];
    }
    for (std::int64_t i = 0; i < st_.n; ++i) st_.oldz[i] = st_.z[i];
  }

  // w_i = (r_i − z_i) c + θ_i, the gradient of the augmented term with respect to the fit,
  // shared by every coefficient of the step and by the intercept.
  void scaled_dual_residual() {
    augmented_residual(st_.r.data(), st_.z.data(), st_.theta.data(), c_, w_, st_.n);
  }

  // b_j ← soft-threshold(s b_j + x_jᵀw, λ pfl1_j) / (pfl2_j lam2 + s) for every usable j.
  // False when one more predictor entered than maxvars allows (the step stops there).
  bool step_coefficients(double lambda, double s) {
    for (int j = 0; j < a_.nvars; ++j) {
      if (a_.usable[j] == 0) continue;
      const double g = dot(w_, a_.x + static_cast<std::int64_t>(j) * st_.n, st_.n);
      double& bj = st_.b[j + 1];
      const double u = s * bj + g;
      const double v = std::fabs(u) - a_.pfl1[j] * lambda;
      const double bnew = v > 0.0 ? (u < 0.0 ? -v : v) / (a_.pfl2[j] * a_.lam2 + s) : 0.0;
      const double bold = bj;
      bj = bnew;
      if (!(std::fabs(bnew - bold) > 0.0) || st_.mm[j] != 0) continue;
      if (++st_.entered > a_.maxvars) return false;
      st_.mm[j] = st_.entered;
      a_.betaidx[st_.entered - 1] = j + 1;
    }
    return true;
  }

  void step_intercept() {
    if (a_.intflag != 1) return;
    const double d = sum(w_, st_.n) / (eigmax_ * c_);
    if (!(std::fabs(d) > 0.0)) return;
    st_.b[0] += d;
    subtract_scalar(d, st_.r.data(), st_.n);  // keep the residual current
  }

  // z ← v − clip(v, lo, hi) with v = θ/c + r: the proximal map of the scaled check loss.
  void update_z() {
    const double n = static_cast<double>(a_.nobs);
    const double lo = (a_.tau - 1.0) / (n * c_);
    const double hi = a_.tau / (n * c_);
    prox_check(st_.r.data(), st_.theta.data(), c_, lo, hi, st_.z.data(), st_.n);
  }

  void update_theta() {
    dual_step(gamma_ * c_, st_.z.data(), st_.r.data(), st_.theta.data(), st_.n);
  }

  // A norm or tolerance that is not a number counts as converged.
  bool converged() const {
    const std::int64_t n = st_.n;
    const double* z = st_.z.data();
    const double rnorm = norm2_diff(z, st_.r.data(), n);
    // Xᵀ(z − z_old) and Xᵀθ over the usable columns, with the intercept's row of ones.
    const ProductNorms xtv = column_product_norms(a_.x, n, a_.nvars, a_.usable, a_.intflag == 1,
                                                 z, st_.oldz.data(), st_.theta.data());
    const double snorm = c_ * xtv.diff;
    double scale = st_.ynorm;
    const double znorm = norm2(z, n);
    const double resid = norm2_diff(a_.y, z, n);  // ‖y − z‖
    if (znorm > scale) scale = znorm;
    if (resid > scale) scale = resid;
    const double eps_pri = std::sqrt(static_cast<double>(a_.nobs)) * a_.eps[0] + a_.eps[1] * scale;
    const double eps_dual = std::sqrt(static_cast<double>(st_.p)) * a_.eps[0] + a_.eps[1] * xtv.w;
    return !(snorm > eps_dual || rnorm > eps_pri);
  }

  const PathArgs& a_;
  PathState& st_;
  double eigmax_;
  const double* sigma_;
  double gamma_;
  double* w_;
  double c_ = 0.0;
};

bool valid_settings(const PathArgs& a, double eigmax, const double* sigma) {
  if (!(eigmax > 0.0)) return false;
  for (int l = 0; l < a.nlambda; ++l) {
    if (!(sigma[l] > 0.0)) return false;
  }
  return true;
}

// Larger designs have larger residual norms; the tolerances grow with √eigmax from 10000.
void scale_tolerances(double* eps, double eigmax) {
  if (!(eigmax > 10000.0)) return;
  const double f = std::sqrt(eigmax * 1e-4);
  eps[0] *= f;
  eps[1] *= f;
}

}  // namespace

int qraenetvpath(const PathArgs& a, double eigmax, double* sigma, double gamma, Context& ctx) {
  Workspace ws(ctx.alloc, *a.errflag);
  PathState st(a, /*with_oldbeta=*/true, ws);
  WorkArray<double> w = ws.get<double>(st.n);
  if (ws.failed()) return 0;
  if (!valid_settings(a, eigmax, sigma)) {
    *a.errflag = kInvalidArgument;
    return 0;
  }
  st.start(a);
  scale_tolerances(a.eps, eigmax);

  LinearizedAdmm solve(a, st, eigmax, sigma, gamma, w.data());
  return walk_path(a, st, ctx, solve, [&](int l) { sigma[l - 1] = solve.penalty(); });
}

}  // namespace kestav
