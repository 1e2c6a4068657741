// How the walk (path/walk.h) solves one lambda value, chosen once per path by run_path:
//
//   PlainFit      the solver alone (the eight routines, the extended engine without the
//                 crossover);
//   CrossoverFit  the solver with the crossover to the optimal vertex (path/crossover.h);
//   ScreenedFit   the crossover on working sets (path/working_set.h).
//
// Each offers what the walk asks of it:
//   Outcome solve(int m, double lambda, double lambda_prev, FitReport& report, Context& ctx);
//       lambda value m from the current state; lambda_prev is the lambda of the previous
//       fit's dual point (the strong rule's)
//   double lambda_max(const Problem& problem, const PathState& state) const;
//       the largest useful lambda, after the placeholder first fit
//   void set_penalty(const double* pfl1, double lam2);
//       the penalty of the next lambda value (a schedule's) for every copy of the problem
//       the strategy holds; the walk's own problem, which the solver reads, already has it
#ifndef KESTAV_PATH_FIT_STRATEGY_H
#define KESTAV_PATH_FIT_STRATEGY_H

#include "core/context.h"
#include "path/admm.h"
#include "path/crossover.h"
#include "path/lambda.h"
#include "path/problem.h"
#include "path/state.h"
#include "path/working_set.h"

namespace kestav {

// A budget of iterations that the iteration limit always ends first.
constexpr int kUnlimited = 2147483647;

template <class Solver>
class PlainFit {
 public:
  explicit PlainFit(Solver& solver) : solver_(solver) {}

  Outcome solve(int m, double lambda, double /*lambda_prev*/, FitReport& /*report*/,
                Context& ctx) {
    int count = 0;
    return watched_solve(solver_, m, lambda, count, kUnlimited, ctx);
  }
  // The rule of the residuals.
  double lambda_max(const Problem& problem, const PathState& state) const {
    return kestav::lambda_max(problem, state.r.data());
  }
  // The solver reads the walk's problem itself.
  void set_penalty(const double* /*pfl1*/, double /*lam2*/) {}

 private:
  Solver& solver_;
};

template <class Solver>
class CrossoverFit {
 public:
  CrossoverFit(const Problem& problem, const PathSettings& path, PathState& state,
               PathOutput& out, Crossover& cx, Solver& solver)
      : problem_(problem), path_(path), state_(state), out_(out), cx_(cx), solver_(solver) {}

  Outcome solve(int m, double lambda, double /*lambda_prev*/, FitReport& report,
                Context& ctx) {
    int count = 0;
    return crossover_solve(problem_, path_, state_, out_, cx_, solver_, m, lambda, report,
                           ctx, count);
  }
  // A certified first fit has a dual point, and λ_max is the smallest lambda at which it
  // certifies the zero coefficients (exact where that dual point is unique); otherwise the
  // rule of the residuals.
  double lambda_max(const Problem& problem, const PathState& state) const {
    return cx_.certified() ? lambda_max_from_dual(problem, cx_.dual())
                           : kestav::lambda_max(problem, state.r.data());
  }
  // The crossover keeps its own copy of the solved problem.
  void set_penalty(const double* pfl1, double lam2) { cx_.set_penalty(pfl1, lam2); }

 protected:
  const Problem& problem_;
  const PathSettings& path_;
  PathState& state_;
  PathOutput& out_;
  Crossover& cx_;
  Solver& solver_;
};

// The crossover's solve, on the set's restricted view of the problem, in rounds until the
// set's check finds no violator.
template <class Solver>
class ScreenedFit : public CrossoverFit<Solver> {
 public:
  // `problem` is the whole problem; the crossover and the solver work on the set's
  // restricted view of it.
  ScreenedFit(const Problem& problem, const PathSettings& path, PathState& state,
              PathOutput& out, Crossover& cx, WorkingSet& set, Solver& solver)
      : CrossoverFit<Solver>(problem, path, state, out, cx, solver), set_(set) {}

  Outcome solve(int m, double lambda, double lambda_prev, FitReport& report, Context& ctx) {
    return screened_solve(this->problem_, this->path_, this->state_, this->out_, this->cx_,
                          set_, this->solver_, m, lambda, lambda_prev, report, ctx);
  }
  // As CrossoverFit's; a slotted set's check has the products of the certified dual
  // point, and the rule of the residuals forms each prepared column the design does not
  // hold in the set's scratch column.
  double lambda_max(const Problem& problem, const PathState& state) const {
    if (this->cx_.certified()) {
      return set_.slotted() ? set_.lambda_max()
                             : lambda_max_from_dual(problem, this->cx_.dual());
    }
    return kestav::lambda_max(problem, state.r.data(), set_.scratch());
  }
  // The crossover's copy of the restricted problem and the set's views of both.
  void set_penalty(const double* pfl1, double lam2) {
    CrossoverFit<Solver>::set_penalty(pfl1, lam2);
    set_.set_penalty(pfl1, lam2);
  }

 private:
  WorkingSet& set_;
};

}  // namespace kestav

#endif
