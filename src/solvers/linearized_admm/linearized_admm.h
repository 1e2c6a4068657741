// The second solver: linearized ADMM, one proximal-gradient step for all coefficients per
// iteration, with a step weight from the largest Gram eigenvalue of the prepared design.
#ifndef KESTAV_SOLVERS_LINEARIZED_ADMM_LINEARIZED_ADMM_H
#define KESTAV_SOLVERS_LINEARIZED_ADMM_LINEARIZED_ADMM_H

#include "path/entry.h"
#include "path/walk.h"

namespace kestav {

// A path on a design prepared by normalize; validates its settings first (9999, nothing
// written). For lambda value l the proximal weight is s = solver.sigma(l) and the ADMM
// penalty c = s / eigmax; when eigmax > 10000 both tolerances are multiplied by
// √(eigmax·1e-4) (reported in info). The solve of a lambda value stops as soon as more than
// maxvars predictors have entered.
//
// Work arrays: the path state, then oldbeta and the gradient vector of the augmented term.
void linearized_admm_path(const Problem& problem, const PathSettings& path,
                          const SolverSettings& solver, PathOutput& out, PathInfo& info,
                          int& errflag, Context& ctx);

// The entry point on the caller's raw data: normalize prepares the design and yields
// eigmax (info.eigmax, known when the preparation succeeded).
void linearized_admm_entry(const RawProblem& raw, const PathSettings& path,
                           const SolverSettings& solver, PathOutput& out, PathInfo& info,
                           int& errflag, Context& ctx);

}  // namespace kestav

#endif
