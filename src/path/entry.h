// What every entry point does around its path: check the objective's settings, decide
// which predictors take part, check the penalty factors and clamp them, prepare the design
// in place, run the path (which checks the iteration's settings), and convert the stored
// fits back to the scale of the caller's predictors.
//
// A Solver type (see walk.h) also provides
//   struct Preparation {
//     Preparation(Workspace&, int nvars);   its per-predictor arrays, in the entry's group
//     // Prepares x in place (centring, scaling; weighted by EntryArrays::weights() when
//     // the call has weights), fills xmean/xnorm and completes `solver`; false when it
//     // failed (errflag then says why).
//     bool prepare(const RawProblem&, EntryArrays&, SolverSettings&, PathInfo&,
//                  int& errflag, Context&);
//     // The same for a read-only design (RawProblem::design), which is never written; false
//     // with errflag = 9999 for a solver that does not support one.
//     bool prepare_read_only(const RawProblem&, EntryArrays&, SolverSettings&, PathInfo&,
//                            int& errflag, Context&);
//   };
#ifndef KESTAV_PATH_ENTRY_H
#define KESTAV_PATH_ENTRY_H

#include "core/codes.h"
#include "core/context.h"
#include "core/tables.h"
#include "core/workspace.h"
#include <optional>

#include "path/dense_design.h"
#include "path/design.h"
#include "path/problem.h"
#include "path/validate.h"
#include "path/walk.h"
#include "prepare/design.h"

namespace kestav {

// The caller's data as an entry point receives it: x is overwritten by its prepared form,
// and negative (or not-a-number) factors are set to 0 in place once the checks passed.
struct RawProblem {
  int nobs = 0;
  int nvars = 0;
  double* x = nullptr;
  const double* y = nullptr;
  const int* exclude = nullptr;  // exclude[0] = count k, then k 1-based indices
  double* pfl1 = nullptr;
  double* pfl2 = nullptr;
  double tau = 0.5;
  double lam2 = 0.0;
  bool standardize = true;
  bool intercept = true;  // centres the predictors and fits the intercept
  // Observation weights (null: every weight 1), read only. Weighted, the loss is
  // (1/W) Σ_i w_i ρ_τ(r_i) with W = Σ_i w_i, and the predictors are centred and scaled by
  // their weighted mean and weighted standard deviation.
  const double* weights = nullptr;
  // A read-only design in place of x (then null): dense or sparse, never written. The path
  // then needs the crossover and working sets (path/working_set.h buffers the set's
  // prepared columns) and the coordinate-descent solver.
  const ReadOnlyDesign* design = nullptr;
};

// The per-predictor work arrays every entry point owns, requested in this order, with
// weights two rescaled copies of them (summing to 1, and of mean 1), and with a read-only
// design a column of scratch and the sums Σ_i v_i |x̃_ij| (each requested only then, so
// that an unweighted call on a design in place obtains exactly the arrays it always did).
struct EntryArrays {
  EntryArrays(Workspace& ws, const RawProblem& raw)
      : usable(ws.get<int>(raw.nvars)), xmean(ws.get<double>(raw.nvars)),
        xnorm(ws.get<double>(raw.nvars)),
        unit_weights(raw.weights != nullptr ? ws.get<double>(raw.nobs) : WorkArray<double>()),
        loss_weights(raw.weights != nullptr ? ws.get<double>(raw.nobs) : WorkArray<double>()),
        scratch(raw.design != nullptr ? ws.get<double>(raw.nobs) : WorkArray<double>()),
        abs_sum(raw.design != nullptr ? ws.get<double>(raw.nvars) : WorkArray<double>()) {}
  // The weights of the preparation, w_i / W, or null without weights.
  const double* weights() const { return weighted_ ? unit_weights.data() : nullptr; }
  // The weights of the loss the path fits, n w_i / W, or null without weights.
  const double* fitted_weights() const { return weighted_ ? loss_weights.data() : nullptr; }
  // Fills both copies from the problem's weights (once they are known to be valid) and
  // makes the problem's weights the mean-1 copy. The loss (1/W) Σ w_i ρ(r_i) does not change
  // when every weight is multiplied by one constant, but its dual point u_i ∈ w_i [τ − 1, τ]
  // and the sums the certificate and polish form do: weights near the ends of the double
  // range (1e300 each, or one at DBL_MAX) would overflow them.
  void set_weights(Problem& problem);

  WorkArray<int> usable;
  WorkArray<double> xmean, xnorm;
  WorkArray<double> unit_weights, loss_weights;
  WorkArray<double> scratch, abs_sum;

 private:
  bool weighted_ = false;
};

// Marks the non-constant predictors in usable and clears those on the exclusion list
// (indices outside 1 … nvars are ignored); with weights, a predictor must also vary over
// the observations of positive weight (the others take no part, and its weighted spread
// would be 0). Then errflag = 7777 when no predictor is left
// (or nvars ≤ 0), 10000 when pfl1 (unless `l1_needed` is false: only a computed sequence's
// λ_max needs a positive L1 factor), then pfl2, has no positive entry. Writes nothing of the
// caller's. A dense read-only design's columns are screened one at a time in `scratch` (nobs
// entries; unused otherwise), a sparse one's over its stored entries alone.
// With `resolvable` (the extended routines) a predictor must also vary by a normal number:
// a column whose entries differ only by subnormal amounts (below DBL_MIN) has a scale whose
// reciprocal overflows, so no coefficient of it converts back to the caller's scale.
bool screen_predictors(const RawProblem& raw, int* usable, int& errflag, double* scratch,
                       bool resolvable = false, bool l1_needed = true);

// Whether the call can run on its read-only design: a consistent layout of the design's
// size (prepare/design.h's valid_design), the crossover and working sets on. True without one.
bool valid_read_only(const RawProblem& raw, const PathSettings& path);

// The one check of an extended routine's call, before anything else is read or written:
// the option arrays against the option table (core/tables.h), then the settings that are
// not in them: the objective's (0 < τ < 1, a finite lam2 ≥ 0, valid weights), the walk's
// (every sigma(m) > 0, the caller's lambdas ≥ 0) and a read-only design's (nobs, nvars ≥ 1,
// its size, the crossover, working sets and the coordinate-descent solver, a consistent
// layout), and a penalty schedule's (at least one lambda value, every level finite and
// ≥ 0, a ratio finite and ≥ 0 whose levels at the caller's lambdas are finite). raw, path
// and solver hold the options as read from iopt and ropt. The eight routines check a
// subset, at the points their definition puts them (path/validate.h).
bool valid_extended_call(const int* iopt, const double* ropt, const RawProblem& raw,
                         const PathSettings& path, const SolverSettings& solver);

// Every negative factor, and every factor that is not a number, becomes 0 in place: pfl1
// over every lambda value's column with a factor schedule.
void clamp_factors(const RawProblem& raw, const PathSettings& path);

// The extended routines' end of a path (see Extensions::extended): the first stored fit
// whose intercept or coefficients are not finite, and every fit after it, are dropped, the
// path then ending with kFitNotFiniteBase − m (an interrupted path keeps its code); nfit is
// written also when no fit was stored.
void keep_finite_fits(const PathSettings& path, PathInfo& info, PathOutput& out,
                      int& errflag);

// The path layer's view of the prepared data: the weights and their sum W included.
Problem prepared_problem(const RawProblem& raw, const int* usable);

// Converts fits 1 … count from the prepared scale to the caller's: beta(k, l) divided by
// xnorm(betaidx(k)) when standardized, then b0(l) −= Σ_k beta(k, l) xmean(betaidx(k)).
void to_caller_scale(int count, bool standardized, int maxvars, const EntryArrays& e,
                     PathOutput& out);

// The whole entry point. Only the fits stored by this call are converted (none in
// lambda-only mode or after a positive errflag).
template <class Solver>
void run_entry(const RawProblem& raw, const PathSettings& path, SolverSettings solver,
               PathOutput& out, PathInfo& info, int& errflag, Context& ctx) {
  Workspace ws(ctx.alloc, errflag);
  EntryArrays e(ws, raw);
  typename Solver::Preparation prep(ws, raw.nvars);
  if (ws.failed()) return;
  Problem problem = prepared_problem(raw, e.usable.data());
  problem.pool = ctx.pool;
  if (!valid_objective(problem, path, solver) || !valid_read_only(raw, path)) {
    errflag = kInvalidArgument;
    return;
  }
  e.set_weights(problem);
  // A schedule of factors along the caller's lambdas may leave a lambda value without an
  // L1 penalty, the first one too.
  const bool l1_needed = path.ext.schedule.factors == nullptr || path.lminratio < 1.0;
  if (!screen_predictors(raw, e.usable.data(), errflag, e.scratch.data(), path.ext.extended,
                         l1_needed)) {
    return;
  }
  clamp_factors(raw, path);
  // Read before an in-place preparation centres the zeros away.
  PathSettings walked = path;
  if (path.ext.default_end) {
    walked.ext.support_cap =
        default_support_cap(raw, e.usable.data(), problem.usable_count(), path);
  }
  // The prepared columns of a read-only design exist only implicitly (path/design.h); a
  // design prepared in place is read as its dense columns.
  std::optional<ImplicitDesign> implicit;
  const DenseDesign in_place(raw.nobs, raw.nvars, raw.x);
  if (raw.design != nullptr) {
    if (!prep.prepare_read_only(raw, e, solver, info, errflag, ctx)) return;
    implicit.emplace(*raw.design, raw.standardize ? 1 : 0, raw.intercept ? 1 : 0,
                     e.xmean.data(), e.xnorm.data(), e.abs_sum.data());
    problem.design = &*implicit;
  } else if (!prep.prepare(raw, e, solver, info, errflag, ctx)) {
    return;
  } else {
    problem.design = &in_place;
  }
  run_path<Solver>(problem, walked, solver, out, info, errflag, ctx, /*direct=*/false);
  // The codes that keep their fits (an interrupted path too) still convert them.
  if (!keeps_fits(errflag)) return;
  // The eight routines leave every fit of lambda-only mode unconverted, also when the mode
  // had no effect (the caller's lambdas); the extended ones convert the fits they store.
  if (path.ext.extended ? info.lambdas_only : path.lambda_only) return;
  to_caller_scale(info.stored, raw.standardize, path.maxvars, e, out);
  if (path.ext.extended) keep_finite_fits(path, info, out, errflag);
}

}  // namespace kestav

#endif
