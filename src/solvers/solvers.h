// The solvers, each contributing its per-lambda iteration to the shared path layer:
//
//   coordinate_admm   ADMM whose coefficient step minimizes exactly by cyclic coordinate
//                     descent; the entry point standardizes (mean squares of the columns).
//   linearized_admm   linearized ADMM, one proximal-gradient step for all coefficients per
//                     iteration with a step weight from eigmax, the largest Gram eigenvalue
//                     of the prepared design; the entry point normalizes (and yields eigmax).
//
// solver.kind chooses. fit_path runs a path on a prepared design and validates its
// settings first (9999, nothing written); fit_entry is the entry point on the caller's raw
// data (path/entry.h). A new solver adds its iteration in a folder of its own and a case
// in each of these two functions.
#ifndef KESTAV_SOLVERS_SOLVERS_H
#define KESTAV_SOLVERS_SOLVERS_H

#include "core/context.h"
#include "path/entry.h"
#include "path/problem.h"

namespace kestav {

void fit_path(const Problem& problem, const PathSettings& path, const SolverSettings& solver,
              PathOutput& out, PathInfo& info, int& errflag, Context& ctx);

void fit_entry(const RawProblem& raw, const PathSettings& path, const SolverSettings& solver,
               PathOutput& out, PathInfo& info, int& errflag, Context& ctx);

// The two halves of each, defined with the solver's iteration.
void coordinate_admm_path(const Problem& problem, const PathSettings& path,
                          const SolverSettings& solver, PathOutput& out, PathInfo& info,
                          int& errflag, Context& ctx);
void coordinate_admm_entry(const RawProblem& raw, const PathSettings& path,
                           const SolverSettings& solver, PathOutput& out, PathInfo& info,
                           int& errflag, Context& ctx);
void linearized_admm_path(const Problem& problem, const PathSettings& path,
                          const SolverSettings& solver, PathOutput& out, PathInfo& info,
                          int& errflag, Context& ctx);
void linearized_admm_entry(const RawProblem& raw, const PathSettings& path,
                           const SolverSettings& solver, PathOutput& out, PathInfo& info,
                           int& errflag, Context& ctx);

}  // namespace kestav

#endif
