// One lambda value of the first solver minimizes, over b0 and the usable b_j,
//
//   (1/n) Σ_i ρ_τ(y_i − b0 − Σ_j x_ij b_j) + λ Σ_j pfl1_j |b_j| + (lam2/2) Σ_j pfl2_j b_j²,
//
// by ADMM on the split r = z (r the model residual, z the copy that carries the loss, θ its
// multiplier, σ the penalty): z ← prox of the check loss, then (b0, b) minimized exactly by
// cyclic coordinate descent until the largest squared change is below epscd, then
// θ ← θ − σ (z − r), until the primal ‖z − r‖ and dual σ‖Xᵀ(z − z_old)‖ residuals meet
// their tolerances.
#include "solvers/coordinate_admm/path.h"

#include <cfloat>
#include <cmath>

#include "core/codes.h"
#include "linalg/kernels.h"

namespace kestav {
namespace {

// What one pass of coordinate descent changed: the largest squared change (dlx), whether
// every change was finite, and whether some change went beyond rounding, i.e. moved its
// coefficient by more than 64 ulps of the coefficient and the residual by more than 64 ulps
// of its largest entry (rmax, taken before the pass).
struct Changes {
  double dlx = 0.0;
  double rmax = 0.0;
  bool finite = true;
  bool significant = false;

  // A change d of a coefficient from `before` to `after`, whose column has Euclidean norm
  // `scale` (1 for the intercept, whose column is all ones and changes every r_i by d).
  void note(double d, double before, double after, double scale) {
    if (!std::isfinite(d)) finite = false;
    const double d2 = d * d;
    if (d2 > dlx) dlx = d2;
    const double ad = std::fabs(d);
    const double fb = std::fabs(before), fa = std::fabs(after);
    const double coef = fb > fa ? fb : fa;
    if (ad > 64.0 * DBL_EPSILON * coef && ad * scale > 64.0 * DBL_EPSILON * rmax) {
      significant = true;
    }
  }
};

class CoordinateAdmm {
 public:
  CoordinateAdmm(const PathArgs& a, PathState& st, const double* sigma, const double* maj,
                 double epscd)
      : a_(a), st_(st), sigma_(sigma), maj_(maj), epscd_(epscd) {}

  Solve operator()(int m, double lambda) {
    const double sigma = sigma_[m - 1];
    for (int count = 1;; ++count) {
      double* oldz = st_.oldz.data();
      const double* z = st_.z.data();
      for (std::int64_t i = 0; i < st_.n; ++i) oldz[i] = z[i];
      ++*a_.niter;
      update_z(sigma);
      descend(lambda, sigma);
      update_theta(sigma);
      if (count > a_.maxiter) return Solve::iteration_limit;
      if (converged(sigma)) return Solve::converged;
    }
  }

 private:
  // z ← proximal map of the scaled check loss at u = r + θ/σ: u clipped to [lo, hi] is
  // absorbed, the rest remains.
  void update_z(double sigma) {
    const double n = static_cast<double>(a_.nobs);
    const double lo = (a_.tau - 1.0) / (n * sigma);
    const double hi = a_.tau / (n * sigma);
    prox_check(st_.r.data(), st_.theta.data(), sigma, lo, hi, st_.z.data(), st_.n);
  }

  // Coordinate descent on (b0, b) at fixed z and θ. Ends when the largest squared change of
  // a pass is below epscd; at once when more than maxvars predictors have entered; when a
  // change is not finite (non-finite data: the outer stopping rule or maxiter then ends the
  // lambda value); and when every change of a pass is at the rounding level of its
  // coefficient or of the residual it updates. The last happens only when epscd is below
  // what rounding resolves at the scale of the data, where the loop could otherwise go on
  // for ever (an intercept change of a few ulps of r leaves r unchanged and recurs).
  // Finally, after kMaxPasses passes: a backstop for loops that can never settle, such as
  // the limit cycles that a maj which is not the columns' mean square causes in a direct
  // call of the path engine, or coefficients that drift for ever in designs at the edge of
  // the double range. The outer iteration, and its maxiter, go on from where it stopped.
  void descend(double lambda, double sigma) {
    for (long passes = 1;; ++passes) {
      Changes pass;
      pass.rmax = largest_residual();
      if (!sweep(lambda, sigma, pass)) return;
      if (st_.entered > a_.maxvars) return;
      if (a_.intflag == 1) {
        // Σ_i (θ_i + σ (r_i − z_i)), the gradient with respect to the intercept.
        const double d0 =
            sum_augmented(st_.theta.data(), st_.r.data(), st_.z.data(), sigma, st_.n) /
            (static_cast<double>(a_.nobs) * sigma);
        if (d0 != 0.0) {
          const double before = st_.b[0];
          st_.b[0] += d0;
          pass.note(d0, before, st_.b[0], 1.0);
          subtract_scalar(d0, st_.r.data(), st_.n);  // keep the residual current
        }
      }
      if (!pass.finite || pass.dlx < epscd_ || !pass.significant) return;
      if (passes >= kMaxPasses) return;
    }
  }

  // Well-posed problems settle in far fewer passes: tens usually, some 20000 for nearly
  // collinear predictors (correlation 0.9999) or 200 predictors on 50 observations with
  // epscd = 1e-12.
  static constexpr long kMaxPasses = 100000;

  // max_i |r_i|, the scale at which a change of the residual is lost to rounding.
  double largest_residual() const { return max_abs(st_.r.data(), st_.n); }

  // One sweep over the usable predictors; false when it stopped because one more predictor
  // entered than maxvars allows.
  bool sweep(double lambda, double sigma, Changes& pass) {
    for (int j = 0; j < a_.nvars; ++j) {
      if (a_.usable[j] == 0) continue;
      const double* x = a_.x + static_cast<std::int64_t>(j) * st_.n;
      double& bj = st_.b[j + 1];
      const double curvature = sigma * maj_[j];
      // Σ_i x_ij (θ_i + σ (r_i − z_i)) + σ maj_j b_j: minus the derivative at b_j = 0.
      const double g =
          dot_augmented(x, st_.theta.data(), st_.r.data(), st_.z.data(), sigma, st_.n) +
          curvature * bj;
      const double t = std::fabs(g) - lambda * a_.pfl1[j];
      const double bnew =
          t <= 0.0 ? 0.0 : std::copysign(1.0, g) * t / (curvature + a_.lam2 * a_.pfl2[j]);
      const double d = bnew - bj;
      if (d == 0.0) continue;
      pass.note(d, bj, bnew, std::sqrt(maj_[j]));
      bj = bnew;
      axpy(-d, x, st_.r.data(), st_.n);  // keep the residual current
      if (st_.mm[j] != 0) continue;
      if (++st_.entered > a_.maxvars) return false;
      st_.mm[j] = st_.entered;
      a_.betaidx[st_.entered - 1] = j + 1;
    }
    return true;
  }

  void update_theta(double sigma) {
    dual_step(sigma, st_.z.data(), st_.r.data(), st_.theta.data(), st_.n);
  }

  bool converged(double sigma) const {
    const std::int64_t n = st_.n;
    const double* z = st_.z.data();
    const double* r = st_.r.data();
    const double rnorm = norm2_diff(z, r, n);
    // Xᵀ(z − z_old) and Xᵀθ over the usable columns, with the intercept's row of ones.
    const ProductNorms xtv = column_product_norms(a_.x, n, a_.nvars, a_.usable, a_.intflag == 1,
                                                 z, st_.oldz.data(), st_.theta.data());
    const double snorm = sigma * xtv.diff;
    const double fitted = norm2_diff(a_.y, r, n);  // ‖y − r‖, the fitted values
    double scale = st_.ynorm;
    const double znorm = norm2(z, n);
    if (znorm > scale) scale = znorm;
    if (fitted > scale) scale = fitted;
    const double eps_pri = std::sqrt(static_cast<double>(a_.nobs)) * a_.eps[0] + a_.eps[1] * scale;
    const double eps_dual = std::sqrt(static_cast<double>(st_.p)) * a_.eps[0] + a_.eps[1] * xtv.w;
    return snorm <= eps_dual && rnorm <= eps_pri;
  }

  const PathArgs& a_;
  PathState& st_;
  const double* sigma_;
  const double* maj_;
  double epscd_;
};

bool valid_settings(const PathArgs& a, const double* sigma, double epscd) {
  if (!(epscd >= kMinEpscd)) return false;
  for (int m = 0; m < a.nlambda; ++m) {
    if (!(sigma[m] > 0.0)) return false;
  }
  // A negative L1 weight λ·pfl1(j) leaves the coordinate-descent objective without a lower
  // bound wherever its quadratic part is flat (more predictors than observations, no
  // quadratic factor): the coefficient grows by the same step in every pass and the loop
  // never meets epscd. A computed lambda is never negative.
  for (int j = 0; j < a.nvars; ++j) {
    if (a.usable[j] != 0 && a.pfl1[j] < 0.0) return false;
  }
  if (!(*a.lminratio < 1.0)) {
    for (int m = 0; m < a.nlambda; ++m) {
      if (a.lambdas[m] < 0.0) return false;
    }
  }
  return true;
}

}  // namespace

int qraenetpath(const PathArgs& a, const double* sigma, double* maj, double epscd,
                Context& ctx) {
  Workspace ws(ctx.alloc, *a.errflag);
  PathState st(a, /*with_oldbeta=*/false, ws);
  if (ws.failed()) return 0;
  if (!valid_settings(a, sigma, epscd)) {
    *a.errflag = kInvalidArgument;
    return 0;
  }
  st.start(a);
  // From here on maj(j) is the sum of squares of prepared column j.
  for (int j = 0; j < a.nvars; ++j) maj[j] *= static_cast<double>(a.nobs);

  CoordinateAdmm solve(a, st, sigma, maj, epscd);
  return walk_path(a, st, ctx, solve, [](int) {});
}

}  // namespace kestav
