// One lambda value of the first solver minimizes, over b0 and the usable b_j,
//
//   (1/n) Σ_i ρ_τ(y_i − b0 − Σ_j x_ij b_j) + λ Σ_j pfl1_j |b_j| + (lam2/2) Σ_j pfl2_j b_j²,
//
// by ADMM on the split r = z (path/admm.h) with penalty σ: z ← prox of the check loss, then
// (b0, b) minimized exactly by cyclic coordinate descent on
//
//   (σ/2) ‖z − r(b) − θ/σ‖² + λ Σ pfl1_j |b_j| + (lam2/2) Σ pfl2_j b_j²
//
// until the largest squared change of a pass is below epscd, then θ ← θ − σ (z − r), until
// the residual stopping rule holds.
#include "solvers/solvers.h"

#include <cfloat>
#include <cmath>

#include "linalg/kernels.h"
#include "path/entry.h"
#include "path/sparse_columns.h"
#include "path/walk.h"
#include "prepare/prepare.h"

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
  // Over a design that does not hold its columns: the augmented residual of the sweep.
  struct Arrays {
    Arrays(const Problem& problem, Workspace& ws)
        : augmented(problem.matrix().holds_columns()
                        ? WorkArray<double>()
                        : ws.get<double>(problem.nobs > 0 ? problem.nobs : 0)) {}
    WorkArray<double> augmented;
  };

  // Standardization (weighted when the call has weights), with the mean squares of the
  // prepared columns as the fourth array.
  struct Preparation {
    Preparation(Workspace& ws, int nvars) : mean_squares(ws.get<double>(nvars)) {}
    bool prepare(const RawProblem& raw, EntryArrays& e, SolverSettings& solver,
                 PathInfo&, int&, Context&) {
      standardize(raw.nobs, raw.nvars, raw.x, e.usable.data(), raw.standardize ? 1 : 0,
                  raw.intercept ? 1 : 0, e.xmean.data(), e.xnorm.data(), mean_squares.data(),
                  e.weights());
      solver.mean_squares = mean_squares.data();
      return true;
    }
    // The same values from a read-only design, column by column in the entry's scratch.
    bool prepare_read_only(const RawProblem& raw, EntryArrays& e, SolverSettings& solver,
                           PathInfo&, int&, Context&) {
      standardize(*raw.design, e.usable.data(), raw.standardize ? 1 : 0, raw.intercept ? 1 : 0,
                  e.xmean.data(), e.xnorm.data(), mean_squares.data(), e.weights(),
                  e.fitted_weights(), e.abs_sum.data(), e.scratch.data());
      solver.mean_squares = mean_squares.data();
      return true;
    }
    WorkArray<double> mean_squares;
  };

  static Tolerance tolerances(const PathSettings& path, const SolverSettings&) {
    return {path.eps_abs, path.eps_rel};
  }

  CoordinateAdmm(const Problem& problem, const PathSettings& path, const SolverSettings& solver,
                 const Tolerance& tol, PathState& state, Arrays& arrays, PathInfo& info,
                 PathOutput& out)
      : pb_(problem), path_(path), solver_(solver), tol_(tol), st_(state), info_(info),
        out_(out), nobs_(static_cast<double>(problem.nobs)),
        augmented_(arrays.augmented.data()) {}

  // Iterates on lambda value m from the current state: at most `budget` iterations of this
  // call, the count of the lambda value's iterations carried in `count`. Finishes the
  // lambda value also when more than maxvars predictors have entered, and reports that
  // only then.
  Outcome solve(int m, double lambda, int& count, int budget) {
    const double sigma = solver_.sigma[m - 1];
    for (int k = 0; k < budget; ++k) {
      ++count;
      double* oldz = st_.oldz.data();
      const double* z = st_.z.data();
      for (std::int64_t i = 0; i < st_.n; ++i) oldz[i] = z[i];
      ++*out_.niter;
      update_z(pb_, st_, sigma);
      descend(lambda, sigma);
      update_theta(st_, sigma);
      if (count > path_.maxiter) return Outcome::iteration_limit;
      // ‖y − r‖, the norm of the fitted values, scales the primal tolerance.
      if (meets_tolerance(residuals(pb_, st_, sigma, st_.r.data()), pb_, st_, tol_.abs,
                          tol_.rel)) {
        return st_.entered > path_.maxvars ? Outcome::maxvars_exceeded : Outcome::converged;
      }
    }
    return Outcome::budget_spent;
  }

  // The ADMM penalty of lambda value m.
  double penalty(int m) const { return solver_.sigma[m - 1]; }

 private:
  // The sum of squares of prepared column j, the curvature of its coordinate.
  double column_sum_of_squares(int j) const { return solver_.mean_squares[j] * nobs_; }

  // Coordinate descent on (b0, b) at fixed z and θ. Ends when the largest squared change of
  // a pass is below epscd; at once when more than maxvars predictors have entered; when a
  // change is not finite (non-finite data: the outer stopping rule or maxiter then ends the
  // lambda value); and when every change of a pass is at the rounding level of its
  // coefficient or of the residual it updates. The last happens only when epscd is below
  // what rounding resolves at the scale of the data, where the loop could otherwise go on
  // for ever (an intercept change of a few ulps of r leaves r unchanged and recurs).
  // Finally, after kMaxPasses passes: a backstop for loops that can never settle, such as
  // the limit cycles that mean squares which are not the columns' own cause in a direct
  // call of the path engine, or coefficients that drift for ever in designs at the edge of
  // the double range. The outer iteration, and its maxiter, go on from where it stopped.
  void descend(double lambda, double sigma) {
    for (long passes = 1;; ++passes) {
      ++info_.inner_passes;
      Changes pass;
      pass.rmax = max_abs(st_.r.data(), st_.n);
      const bool in_memory = pb_.matrix().holds_columns();
      if (!(in_memory ? sweep(lambda, sigma, pass) : sweep_in_place(lambda, sigma, pass))) {
        return;
      }
      if (st_.entered > path_.maxvars) return;
      if (pb_.intercept) step_intercept(sigma, pass);
      if (!pass.finite || pass.dlx < solver_.epscd || !pass.significant) return;
      if (passes >= kMaxPasses) return;
    }
  }

  // Well-posed problems settle in far fewer passes: tens usually, some 20000 for nearly
  // collinear predictors (correlation 0.9999) or 200 predictors on 50 observations with
  // epscd = 1e-12.
  static constexpr long kMaxPasses = 100000;

  // The minimizer along coordinate j, from g (minus the derivative at b_j = 0) and the
  // curvature σ‖x_j‖² of the augmented term.
  static double coordinate_minimizer(const ElasticNet& penalty, int j, double g,
                                     double curvature, double lambda) {
    const double t = std::fabs(g) - penalty.l1_weight(j, lambda);
    return t <= 0.0 ? 0.0 : std::copysign(1.0, g) * t / (curvature + penalty.curvature(j));
  }

  // One sweep over the usable predictors; false when it stopped because one more predictor
  // entered than maxvars allows.
  bool sweep(double lambda, double sigma, Changes& pass) {
    const ElasticNet penalty = pb_.penalty();
    for (int j = 0; j < pb_.nvars; ++j) {
      if (pb_.usable[j] == 0) continue;
      const double* x = pb_.matrix().column_data(j);
      double& bj = st_.b[j + 1];
      const double colsq = column_sum_of_squares(j);
      const double curvature = sigma * colsq;
      // Σ_i x_ij (θ_i + σ (r_i − z_i)) + σ ‖x_j‖² b_j: minus the derivative at b_j = 0.
      const double g =
          dot_augmented(x, st_.theta.data(), st_.r.data(), st_.z.data(), sigma, st_.n) +
          curvature * bj;
      const double bnew = coordinate_minimizer(penalty, j, g, curvature, lambda);
      const double d = bnew - bj;
      if (d == 0.0) continue;
      pass.note(d, bj, bnew, std::sqrt(colsq));
      bj = bnew;
      axpy(-d, x, st_.r.data(), st_.n);  // keep the residual current
      if (!st_.enter(j, path_.maxvars, out_.betaidx)) return false;
    }
    return true;
  }

  // The sweep over a design that does not hold its columns (a working set over a sparse
  // design), with a_i = θ_i + σ (r_i − z_i) kept beside r: the derivative's sum is x̃_jᵀa,
  // and a coefficient change d moves r by −d x̃_j and a by −σ d x̃_j. Over a sparse column
  // x̃_j = (x_j − μ_j)/s_j the change of every row, d μ_j / s_j, is kept as one offset of r
  // (σ times it of a) and the sum of a's stored part beside it, so that a coordinate costs
  // the column's stored entries; r takes the offset when the sweep ends.
  bool sweep_in_place(double lambda, double sigma, Changes& pass) {
    const ElasticNet penalty = pb_.penalty();
    const Design& design = pb_.matrix();
    const std::int64_t n = st_.n;
    double* r = st_.r.data();
    double* a = augmented_;
    const double* theta = st_.theta.data();
    const double* z = st_.z.data();
    for (std::int64_t i = 0; i < n; ++i) a[i] = theta[i] + sigma * (r[i] - z[i]);
    double stored_sum = sum(a, n);  // Σ a_i without the offset
    double r_offset = 0.0;
    bool within = true;
    for (int j = 0; j < pb_.nvars && within; ++j) {
      if (pb_.usable[j] == 0) continue;
      SparseColumn c;
      const bool sparse = design.sparse_column(j, c);
      double& bj = st_.b[j + 1];
      const double colsq = column_sum_of_squares(j);
      const double curvature = sigma * colsq;
      double product = 0.0, raw_sum = 0.0;
      if (sparse) {
        // Σ_i x̃_ij (a_i + σ·offset) over the stored entries and the centring.
        const double a_offset = sigma * r_offset;
        double s = 0.0;
        for (int k = 0; k < c.count; ++k) {
          s += c.value[k] * a[c.row[k]];
          raw_sum += c.value[k];
        }
        s += a_offset * raw_sum;
        product = (s - c.centre * (stored_sum + static_cast<double>(n) * a_offset)) / c.scale;
      } else {
        // A column without stored entries reads r and a whole: they take the offset first.
        for (std::int64_t i = 0; i < n && r_offset != 0.0; ++i) {
          r[i] += r_offset;
          a[i] += sigma * r_offset;
        }
        r_offset = 0.0;
        stored_sum = sum(a, n);
        product = design.dot(j, a);
      }
      const double g = product + curvature * bj;
      const double bnew = coordinate_minimizer(penalty, j, g, curvature, lambda);
      const double d = bnew - bj;
      if (d == 0.0) continue;
      pass.note(d, bj, bnew, std::sqrt(colsq));
      bj = bnew;
      if (sparse) {
        const double per_value = d / c.scale;
        for (int k = 0; k < c.count; ++k) {
          const double step = per_value * c.value[k];
          r[c.row[k]] -= step;
          a[c.row[k]] -= sigma * step;
        }
        stored_sum -= sigma * per_value * raw_sum;
        r_offset += per_value * c.centre;
      } else {
        design.axpy(j, -d, r, 0, n);
        design.axpy(j, -sigma * d, a, 0, n);
      }
      within = st_.enter(j, path_.maxvars, out_.betaidx);
    }
    if (r_offset != 0.0) {
      for (std::int64_t i = 0; i < n; ++i) r[i] += r_offset;
    }
    return within;
  }

  // b0 moves by Σ_i (θ_i + σ (r_i − z_i)) / (nσ), the minimizer along the column of ones.
  void step_intercept(double sigma, Changes& pass) {
    const double d0 =
        sum_augmented(st_.theta.data(), st_.r.data(), st_.z.data(), sigma, st_.n) /
        (nobs_ * sigma);
    if (d0 == 0.0) return;
    const double before = st_.b[0];
    st_.b[0] += d0;
    pass.note(d0, before, st_.b[0], 1.0);
    subtract_scalar(d0, st_.r.data(), st_.n);  // keep the residual current
  }

  const Problem& pb_;
  const PathSettings& path_;
  const SolverSettings& solver_;
  Tolerance tol_;
  PathState& st_;
  PathInfo& info_;
  PathOutput& out_;
  double nobs_;
  double* augmented_;  // the in-place sweep's a (null over columns in memory)
};

}  // namespace

void coordinate_admm_path(const Problem& problem, const PathSettings& path,
                          const SolverSettings& solver, PathOutput& out, PathInfo& info,
                          int& errflag, Context& ctx) {
  run_path<CoordinateAdmm>(problem, path, solver, out, info, errflag, ctx, /*direct=*/true);
}

void coordinate_admm_entry(const RawProblem& raw, const PathSettings& path,
                           const SolverSettings& solver, PathOutput& out, PathInfo& info,
                           int& errflag, Context& ctx) {
  run_entry<CoordinateAdmm>(raw, path, solver, out, info, errflag, ctx);
}

}  // namespace kestav
