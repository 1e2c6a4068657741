// One lambda value of the second solver minimizes the same objective as the first,
//
//   (1/n) Σ_i ρ_τ(y_i − b0 − Σ_j x_ij b_j) + λ Σ_j pfl1_j |b_j| + (lam2/2) Σ_j pfl2_j b_j²,
//
// by linearized ADMM on the split r = z (path/admm.h) with penalty c = s / eigmax: each
// iteration takes one proximal-gradient step for all coefficients with weight s (eigmax
// bounds the curvature of the augmented term, so the step majorizes it), moves the
// intercept, applies the proximal map of the check loss to z and the dual step
// θ ← θ − γ c (z − r), until the residual stopping rule holds.
#include "solvers/solvers.h"

#include <cmath>

#include "linalg/kernels.h"
#include "path/entry.h"
#include "path/walk.h"
#include "prepare/prepare.h"

namespace kestav {
namespace {

class LinearizedAdmm {
 public:
  // The coefficients at the start of an iteration (for the residual update) and the
  // gradient of the augmented term.
  struct Arrays {
    Arrays(const Problem& problem, Workspace& ws)
        : oldbeta(ws.get<double>((problem.nvars > 0 ? problem.nvars : 0) + 1)),
          w(ws.get<double>(problem.nobs > 0 ? problem.nobs : 0)) {}
    WorkArray<double> oldbeta, w;
  };

  // normalize centres and scales the design (weighted when the call has weights) and
  // yields eigmax, that of the unweighted Gram matrix the split's quadratic term has.
  struct Preparation {
    Preparation(Workspace&, int) {}
    bool prepare(const RawProblem& raw, EntryArrays& e, SolverSettings& solver,
                 PathInfo& info, int& errflag, Context& ctx) {
      double eigmax = 0.0;
      normalize(raw.nobs, raw.nvars, raw.x, e.usable.data(), raw.standardize ? 1 : 0,
                raw.intercept ? 1 : 0, e.xmean.data(), e.xnorm.data(), &eigmax, &errflag, ctx,
                e.weights());
      if (errflag > 0) return false;
      info.eigmax_known = true;
      info.eigmax = eigmax;
      solver.eigmax = eigmax;
      return true;
    }
    // The step weight needs eigmax of the whole prepared design, which a read-only design
    // never forms: refused.
    bool prepare_read_only(const RawProblem&, EntryArrays&, SolverSettings&, PathInfo&,
                           int& errflag, Context&) {
      errflag = kInvalidArgument;
      return false;
    }
  };

  // Larger designs have larger residual norms; the tolerances grow with √eigmax from 10000.
  static Tolerance tolerances(const PathSettings& path, const SolverSettings& solver) {
    Tolerance tol{path.eps_abs, path.eps_rel};
    if (solver.eigmax > 10000.0) {
      const double f = std::sqrt(solver.eigmax * 1e-4);
      tol.abs *= f;
      tol.rel *= f;
    }
    return tol;
  }

  LinearizedAdmm(const Problem& problem, const PathSettings& path, const SolverSettings& solver,
                 const Tolerance& tol, PathState& state, Arrays& arrays, PathInfo&,
                 PathOutput& out)
      : pb_(problem), x_(problem.matrix().dense_layout()), path_(path), solver_(solver), tol_(tol), st_(state),
        oldbeta_(arrays.oldbeta.data()), w_(arrays.w.data()), out_(out) {}

  // Iterates on lambda value l from the current state: at most `budget` iterations of this
  // call, the count of the lambda value's iterations carried in `count`.
  Outcome solve(int l, double lambda, int& count, int budget) {
    const double s = solver_.sigma[l - 1];
    c_ = s / solver_.eigmax;
    for (int k = 0; k < budget; ++k) {
      ++count;
      refresh_copies();
      ++*out_.niter;
      scaled_dual_residual();
      if (!step_coefficients(lambda, s)) return Outcome::maxvars_exceeded;
      if (st_.entered > path_.maxvars) return Outcome::maxvars_exceeded;
      step_intercept();
      // r ← r − A δ over the entered columns: the coefficient step's change of the fit.
      subtract_column_changes(x_.x, st_.n, out_.betaidx, st_.entered, st_.b.data(), oldbeta_,
                              st_.r.data(), x_.columns);
      update_z(pb_, st_, c_);
      update_theta(st_, solver_.gamma * c_);
      if (count > path_.maxiter) return Outcome::iteration_limit;
      // ‖y − z‖ scales the primal tolerance.
      if (meets_tolerance(residuals(pb_, st_, c_, st_.z.data()), pb_, st_, tol_.abs,
                          tol_.rel)) {
        return Outcome::converged;
      }
    }
    return Outcome::budget_spent;
  }

  // The ADMM penalty of lambda value l: c = s / eigmax.
  double penalty(int l) const { return solver_.sigma[l - 1] / solver_.eigmax; }

 private:
  void refresh_copies() {
    for (int k = 0; k < st_.entered; ++k) {
      const int j = out_.betaidx[k];
      oldbeta_[j] = st_.b[j];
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
    const ElasticNet penalty = pb_.penalty();
    for (int j = 0; j < pb_.nvars; ++j) {
      if (pb_.usable[j] == 0) continue;
      const double g = dot(w_, pb_.matrix().column_data(j), st_.n);
      double& bj = st_.b[j + 1];
      const double u = s * bj + g;
      const double v = std::fabs(u) - penalty.l1_weight(j, lambda);
      const double bnew = v > 0.0 ? (u < 0.0 ? -v : v) / (penalty.curvature(j) + s) : 0.0;
      const double bold = bj;
      bj = bnew;
      if (!(std::fabs(bnew - bold) > 0.0)) continue;
      if (!st_.enter(j, path_.maxvars, out_.betaidx)) return false;
    }
    return true;
  }

  void step_intercept() {
    if (!pb_.intercept) return;
    const double d = sum(w_, st_.n) / (solver_.eigmax * c_);
    if (!(std::fabs(d) > 0.0)) return;
    st_.b[0] += d;
    subtract_scalar(d, st_.r.data(), st_.n);  // keep the residual current
  }

  const Problem& pb_;
  const DenseLayout x_;  // the design's columns in memory, for the fused kernels
  const PathSettings& path_;
  const SolverSettings& solver_;
  Tolerance tol_;
  PathState& st_;
  double* oldbeta_;
  double* w_;
  PathOutput& out_;
  double c_ = 0.0;
};

}  // namespace

void linearized_admm_path(const Problem& problem, const PathSettings& path,
                          const SolverSettings& solver, PathOutput& out, PathInfo& info,
                          int& errflag, Context& ctx) {
  run_path<LinearizedAdmm>(problem, path, solver, out, info, errflag, ctx, /*direct=*/true);
}

void linearized_admm_entry(const RawProblem& raw, const PathSettings& path,
                           const SolverSettings& solver, PathOutput& out, PathInfo& info,
                           int& errflag, Context& ctx) {
  run_entry<LinearizedAdmm>(raw, path, solver, out, info, errflag, ctx);
}

}  // namespace kestav
