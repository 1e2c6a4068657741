// The first solver: ADMM whose coefficient step is an exact minimization by cyclic
// coordinate descent.
#ifndef KESTAV_SOLVERS_COORDINATE_ADMM_COORDINATE_ADMM_H
#define KESTAV_SOLVERS_COORDINATE_ADMM_COORDINATE_ADMM_H

#include "path/entry.h"
#include "path/walk.h"

namespace kestav {

// A path on a prepared design; validates its settings first (9999, nothing written).
// solver.sigma(m) is the ADMM penalty of lambda value m, solver.mean_squares the mean
// squares of the prepared columns (the sums of squares nobs·maj are used), solver.epscd the
// tolerance of the coordinate-descent loop. A lambda value on which more than maxvars
// predictors enter is finished before the path ends with −10000 − m.
void coordinate_admm_path(const Problem& problem, const PathSettings& path,
                          const SolverSettings& solver, PathOutput& out, PathInfo& info,
                          int& errflag, Context& ctx);

// The entry point on the caller's raw data: standardization with the mean squares as the
// fourth work array of the entry's group.
void coordinate_admm_entry(const RawProblem& raw, const PathSettings& path,
                           const SolverSettings& solver, PathOutput& out, PathInfo& info,
                           int& errflag, Context& ctx);

}  // namespace kestav

#endif
