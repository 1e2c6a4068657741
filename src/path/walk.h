// The walk along the lambda values, shared by every solver. A solver contributes only its
// iteration for one lambda value; the walk chooses λ_m, warm-starts from the previous fit
// (the state carries over untouched), stores each fit in the compressed layout, prints the
// progress line, ends a computed path early on maxdf and reports the codes −m and
// −10000 − m.
//
// A Solver type provides
//   struct Arrays { Arrays(const Problem&, Workspace&); };   its own work arrays
//   static Tolerance tolerances(const PathSettings&, const SolverSettings&);
//   Solver(const Problem&, const PathSettings&, const SolverSettings&, const Tolerance&,
//          PathState&, Arrays&, PathInfo&, PathOutput&);   counts niter, records entries
//   Outcome solve(int m, double lambda, int& count, int budget);
//       lambda value m (1-based) from the current state, at most `budget` iterations of
//       this call, its iteration count carried in `count`
//   double penalty(int m) const;           the ADMM penalty of lambda value m
//
// How each lambda value is solved with it, plainly, with the crossover or on working sets,
// is a fit strategy (path/fit_strategy.h) that run_path chooses once for the whole path.
#ifndef KESTAV_PATH_WALK_H
#define KESTAV_PATH_WALK_H

#include <optional>
#include "core/codes.h"
#include "core/context.h"

#include "path/admm.h"
#include "path/crossover.h"
#include "path/fit_strategy.h"
#include "path/lambda.h"
#include "path/path_end.h"
#include "path/problem.h"
#include "path/state.h"
#include "path/validate.h"
#include "path/working_set.h"

namespace kestav {

struct Tolerance {
  double abs = 0.0, rel = 0.0;
};

namespace walk_detail {
void store_fit(const PathSettings& path, const PathState& state, PathOutput& out, int m,
               double lambda);
bool exceeds_maxdf(const PathSettings& path, const PathState& state, const PathOutput& out,
                   int m);
// The nonzero coefficients of stored fit m.
int stored_nonzeros(const PathSettings& path, const PathState& state, const PathOutput& out,
                    int m);
void fill_lambda_only(const PathSettings& path, PathOutput& out, double lmax, double alpha);
// The optional per-fit results of fit m: iterations, and the objective at λ.
void record_fit(const Problem& problem, const PathState& state, PathOutput& out, int m,
                double lambda, int iterations, const FitReport& report);
// The loss part of the objective of the state's fit: (1/L) Σ_i w_i ρ_τ(r_i).
double fit_loss(const Problem& problem, const PathState& state);

// Early end of a computed path where the fits stop changing, as the fraction of the first
// fit's (null) loss that fit m explains, ratio_m = 1 − loss_m / loss_1, shows: the path
// ends after fit m ≥ 3 when ratio_m ≥ kMaxExplained, or when it grew by less than
// kMinGain · ratio_m over the previous fit kFlatFits times in a row. With p ≥ n the fits
// soon interpolate the data (loss 0), after which smaller lambdas change nothing but the
// norm of an interpolating fit. One flat step is not enough: an optimal vertex of the check
// loss can stay optimal over a range of lambdas in the middle of a path.
class EarlyStop {
 public:
  static constexpr double kMaxExplained = 0.999;
  static constexpr double kMinGain = 1e-5;
  static constexpr int kFlatFits = 3;
  // Notes fit m's loss; true when the path should end after it.
  bool after_fit(int m, double loss);

 private:
  double null_loss_ = 0.0;
  double ratio_ = 0.0;
  int flat_ = 0;
};
}  // namespace walk_detail

// `fit` solves each lambda value (path/fit_strategy.h). A penalty schedule points
// `problem` at each lambda value's penalty, and the fit strategy every copy it holds.
template <class Fit>
void walk_path(Problem& problem, const PathSettings& path, const LambdaSequence& seq,
               PathState& state, PathOutput& out, PathInfo& info, int& errflag, Context& ctx,
               Fit& fit) {
  if (path.nlambda <= 0) return;
  ctx.report_progress(0, path.nlambda);
  const int mnl = path.nlambda < 6 ? path.nlambda : 6;
  walk_detail::EarlyStop early;
  const int support_cap = seq.computed() ? path.ext.support_cap : -1;
  double lambda = 0.0;
  // λ_max and its bound from the first fit of a computed sequence, under the first lambda
  // value's penalty (a schedule's next one is applied after): the fit strategy's, from the
  // certified first fit's dual point where there is one, otherwise the rule of the
  // residuals, the same over a design read or prepared in place.
  const auto find_lambda_max = [&] {
    info.lambda_max = fit.lambda_max(problem, state);
    info.lambda_bound = lambda_bound(problem);
  };
  // The extended routines find λ_max of a computed sequence of one value as well, after its
  // only fit (lambda-only mode then gives it as that value).
  const bool single = seq.computed() && path.nlambda == 1 && path.ext.extended;
  for (int m = 1; m <= path.nlambda; ++m) {
    // The lambda of the previous fit's dual point, for the strong rule: after the
    // placeholder first value, the largest useful lambda.
    double lambda_prev = lambda;
    if (!seq.computed()) {
      lambda = path.lambdas[m - 1];
    } else if (m == 1) {
      lambda = kFirstLambda;
    } else if (m == 2) {
      find_lambda_max();
      if (path.lambda_only) {
        walk_detail::fill_lambda_only(path, out, info.lambda_max, seq.alpha());
        info.lambdas_only = true;
        return;
      }
      lambda = seq.alpha() * info.lambda_max;
      lambda_prev = info.lambda_max;
    } else {
      lambda *= seq.alpha();
    }

    if (path.ext.schedule.active()) {
      // The walk's problem, then every copy the fit strategy holds (the crossover's of the
      // solved problem, the working set's views). Nothing else holds the factors or the
      // level between lambda values: ADMM, polish (its hard constraints included), the
      // certificates and the set's strong rule and check read them from these problems at
      // every use.
      path.ext.schedule.at(m, lambda, seq.computed() && m == 1, problem.nvars, problem.pfl1,
                           problem.lam2);
      fit.set_penalty(problem.pfl1, problem.lam2);
    }
    if (ctx.interrupted()) {
      errflag = kInterrupted;
      return;
    }
    const int before = *out.niter;
    FitReport report;
    const Outcome outcome = fit.solve(m, lambda, lambda_prev, report, ctx);
    if (outcome == Outcome::interrupted) {
      errflag = kInterrupted;
      return;
    }
    if (outcome == Outcome::iteration_limit) {
      errflag = -m;
      return;
    }
    if (path.trace) ctx.print_progress(m);
    if (outcome == Outcome::maxvars_exceeded) {
      errflag = kMaxvarsExceededBase - m;
      return;
    }
    if (outcome == Outcome::set_full) {
      errflag = kSetCapacityExceededBase - m;
      return;
    }
    walk_detail::store_fit(path, state, out, m, lambda);
    walk_detail::record_fit(problem, state, out, m, lambda, *out.niter - before, report);
    info.stored = m;
    if (single) {
      find_lambda_max();
      // The fit stays stored and converted; lambda-only mode asked for the value only.
      if (path.lambda_only) out.lamout[0] = info.lambda_max;
    }
    ctx.report_progress(m, path.nlambda);
    if (m >= mnl && seq.computed() && walk_detail::exceeds_maxdf(path, state, out, m)) return;
    if (support_cap >= 0 &&
        ends_at_support_cap(support_cap, m, walk_detail::stored_nonzeros(path, state, out, m))) {
      return;
    }
    if (path.ext.early_stop && seq.computed() &&
        early.after_fit(m, walk_detail::fit_loss(problem, state))) {
      return;
    }
  }
}

// A whole path with Solver on a prepared problem: obtains the iteration state and the
// solver's arrays (one group; a refusal adds 5014 each and ends the call), checks the
// settings (9999, nothing written; the objective's only for a direct call, `direct`, since
// an entry point has checked them before it prepared the design), then walks. info.started
// says whether the walk ran.
template <class Solver>
void run_path(const Problem& given, const PathSettings& path, const SolverSettings& solver,
              PathOutput& out, PathInfo& info, int& errflag, Context& ctx, bool direct) {
  // The walk's own view, which a penalty schedule points at each lambda's penalty.
  Problem problem = given;
  Workspace ws(ctx.alloc, errflag);
  PathState state(problem, ws);
  typename Solver::Arrays arrays(problem, ws);
  // Working sets exist only with the crossover, whose certificates they need; the solver
  // and polish then see the set's restricted view of the problem.
  // Over a read-only design the set's members hold slots, and polish is sized by the slots
  // instead of the whole problem.
  std::optional<WorkingSet> set;
  if (path.ext.crossover && path.ext.screen) {
    set.emplace(problem, ws, path.ext.buffer_columns,
                problem.lam2 > 0.0 || path.ext.schedule.quadratic);
  }
  const Problem& solved = set ? set->restricted() : problem;
  std::optional<Crossover> cx;
  if (path.ext.crossover) {
    // Polish's work is sized once: for the elastic-net method's systems too when some
    // level of a schedule may be positive, even if the first is 0.
    Problem capacity = set && set->slotted() ? solved : problem;
    if (path.ext.schedule.quadratic && !(capacity.lam2 > 0.0)) capacity.lam2 = 1.0;
    cx.emplace(solved, path, ws, capacity);
  }
  if (ws.failed()) return;
  if ((direct && !valid_objective(problem, path, solver)) ||
      !valid_iteration(problem, path, solver)) {
    errflag = kInvalidArgument;
    return;
  }
  state.start(problem, path, out);
  const LambdaSequence seq(path);
  const Tolerance tol = Solver::tolerances(path, solver);
  info.started = true;
  info.lminratio = seq.ratio();
  info.eps_abs = tol.abs;
  info.eps_rel = tol.rel;
  Solver iteration(solved, path, solver, tol, state, arrays, info, out);
  // The strategy of every lambda value, from what was obtained above: working sets exist
  // only with the crossover.
  const auto walk = [&](auto fit) {
    walk_path(problem, path, seq, state, out, info, errflag, ctx, fit);
  };
  if (set) {
    walk(ScreenedFit<Solver>(problem, path, state, out, *cx, *set, iteration));
  } else if (cx) {
    walk(CrossoverFit<Solver>(problem, path, state, out, *cx, iteration));
  } else {
    walk(PlainFit<Solver>(iteration));
  }
}

}  // namespace kestav

#endif
