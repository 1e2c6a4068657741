// The extended solve of one lambda value: a crossover from ADMM to the optimal vertex.
//
// ADMM's iterates approach the optimum only at a first-order rate, while for the check loss
// the optimum is a vertex (lam2 = 0) or the solution of a small square system on its
// zero residuals (lam2 > 0), which path/vertex.h reaches and certifies from any nearby
// point. So each lambda value first tries polish from the warm start (the previous
// lambda's optimum), and otherwise lets ADMM iterate and tries again after 10, 20, 40, …
// more iterations. It ends
//   - exact, as soon as polish certifies the optimum: the state then holds it, with z = r
//     and θ = u/n (u the certified dual point), so that ADMM could go on from there;
//   - short of the vertex, when the best certified gap falls below gap_tol relative to the
//     objective, or when the residual rule of eps holds (the plain solver's own end);
//   - as the plain solver would: at the iteration limit, or with more than maxvars entered.
// Every ending but the last reports the fit's certified gap.
//
// The best certified gap short of the vertex pairs the lower of two primal objectives, the
// ADMM iterate's and that of the vertex (or optimality-system solution) where the last
// polish stopped, with the highest of three dual values: the ADMM multiplier n·θ, polish's
// dual point there, and their best mix (certificate.h's mix_duals), each made dual feasible.
// Feasibility scales a candidate by its worst violation of |x_jᵀu| / n ≤ λ w_j, which for
// the multiplier lies on the constraints its nonzero coefficients make tight; a mix with a
// point that meets them costs less. The fit is the iterate or that vertex, whichever is
// lower, so the reported gap bounds the fit's own distance to the optimum.
#ifndef KESTAV_PATH_CROSSOVER_H
#define KESTAV_PATH_CROSSOVER_H

#include <limits>

#include "core/context.h"
#include "core/workspace.h"
#include "path/admm.h"
#include "path/certificate.h"
#include "path/problem.h"
#include "path/state.h"
#include "path/vertex.h"

namespace kestav {

// What the solve of one lambda value reports besides its outcome.
struct FitReport {
  int pivots = 0;
  bool exact = false;
  double gap = std::numeric_limits<double>::quiet_NaN();
  int working_set = -1;  // predictors of the last solve (-1: no working set)
  int kkt_rounds = 0;    // full optimality checks (working sets only)
};

class Crossover {
 public:
  // Obtains polish's work arrays and a dual point through `ws` (one group with the path's),
  // sized for `capacity`: the problem itself, or, when `problem` is a working set's
  // restricted view whose usable predictors change, the whole problem.
  Crossover(const Problem& problem, const PathSettings& path, Workspace& ws);
  Crossover(const Problem& problem, const PathSettings& path, Workspace& ws,
            const Problem& capacity);

  // Polishes the state at λ. On success the state holds the certified optimum (and the
  // entered bookkeeping is left to the caller), dual() its dual point. Otherwise the state
  // is unchanged and the point where polish stopped is kept for best_gap.
  bool certify(double lambda, PathState& state, FitReport& report);

  // The certified gap of the current ADMM iterate, from its multiplier n·θ.
  Certificate multiplier_gap(double lambda, const PathState& state);

  // The best certified gap (see the top of this file) of the ADMM iterate and the point
  // kept by the last failed certify at the same λ; `primal` is the objective of the fit
  // that adopt() makes the state's.
  Certificate best_gap(double lambda, const PathState& state);

  // Makes the fit best_gap chose the state's: when it is the vertex, b and r become its,
  // z = r, θ = u/n with u the best dual point, and the predictors it moved from 0 enter.
  // A vertex that would raise the entered count above maxvars is not chosen (best_gap
  // does not count it), so this never fails.
  void adopt(PathState& state, PathOutput& out);

  // The penalty of the next lambda value (a schedule's): the L1 factors and the level.
  void set_penalty(const double* pfl1, double lam2) {
    problem_.pfl1 = pfl1;
    problem_.lam2 = lam2;
  }

  // The dual point of the last certified optimum.
  const double* dual() const { return u_.data(); }
  // Whether the last call of certify succeeded (dual() is then meaningful).
  bool certified() const { return certified_; }
  // The certified gap of the state's fit on `full`, a problem of which this crossover's is
  // a restriction to fewer usable predictors, from fit_dual() made feasible for all of them.
  Certificate whole_problem_gap(const Problem& full, double lambda, const PathState& state);

  // The dual point behind the gap of the last fit: the certified one, or the best that
  // best_gap found.
  const double* fit_dual() const { return certified_ ? u_.data() : best_u_; }

 private:
  Problem problem_;
  VertexSettings settings_;
  VertexWork work_;
  int maxvars_;
  WorkArray<double> u_;
  // The point where the last failed polish stopped.
  WorkArray<double> last_b_, last_r_, last_u_;
  VertexPoint last_;
  // The mix of the multiplier's dual point and polish's (certificate.h's mix_duals), and
  // the products it uses.
  WorkArray<double> mix_, xtu_, xtv_;
  // best_gap's choices: the vertex as the fit, and the best of u_, last_.u and mix_.
  bool adopt_vertex_ = false;
  const double* best_u_ = nullptr;
  bool certified_ = false;
};

// Enters, in increasing index, every predictor whose coefficient left 0 at a vertex.
// False when that raised the entered count above maxvars.
bool enter_nonzero(const Problem& problem, const PathSettings& path, PathState& state,
                   PathOutput& out);

// At most `budget` iterations of solver.solve, in slices between which the host is asked
// whether to stop. Slicing changes nothing: solve carries everything in the state and in
// `count`. Unwatched calls (the eight routines) run in one piece.
template <class Solver>
Outcome watched_solve(Solver& solver, int m, double lambda, int& count, int budget,
                      Context& ctx) {
  if (!ctx.watched()) return solver.solve(m, lambda, count, budget);
  constexpr int kSlice = 4;
  for (int done = 0; done < budget;) {
    const int slice = budget - done < kSlice ? budget - done : kSlice;
    const Outcome o = solver.solve(m, lambda, count, slice);
    if (o != Outcome::budget_spent) return o;
    done += slice;
    if (ctx.interrupted()) return Outcome::interrupted;
  }
  return Outcome::budget_spent;
}

// The solve of lambda value m with the crossover (see the top of this file). `count`
// carries the lambda value's ADMM iterations into and out of the call, so that the
// iteration limit bounds them also over the rounds of a working set.
template <class Solver>
Outcome crossover_solve(const Problem& problem, const PathSettings& path, PathState& state,
                        PathOutput& out, Crossover& cx, Solver& solver, int m, double lambda,
                        FitReport& report, Context& ctx, int& count) {
  report = FitReport{};
  // As the plain solver ends: more than maxvars entered (also when maxvars < 0 and no
  // coefficient is nonzero) is maxvars_exceeded.
  const auto exact_end = [&] {
    return enter_nonzero(problem, path, state, out) && state.entered <= path.maxvars
               ? Outcome::converged
               : Outcome::maxvars_exceeded;
  };
  if (cx.certify(lambda, state, report)) return exact_end();
  for (int budget = 10;; budget = budget < (1 << 29) ? 2 * budget : budget) {
    const Outcome o = watched_solve(solver, m, lambda, count, budget, ctx);
    if (o == Outcome::iteration_limit || o == Outcome::maxvars_exceeded ||
        o == Outcome::interrupted) {
      return o;
    }
    if (ctx.interrupted()) return Outcome::interrupted;
    if (cx.certify(lambda, state, report)) return exact_end();
    const Certificate c = cx.best_gap(lambda, state);
    if (o == Outcome::converged || c.relative_gap <= path.ext.gap_tol) {
      report.gap = c.gap;
      cx.adopt(state, out);
      return state.entered > path.maxvars ? Outcome::maxvars_exceeded : Outcome::converged;
    }
  }
}

}  // namespace kestav

#endif
