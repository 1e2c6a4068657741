/*
 * Forwards a path fit, on a prepared design or on raw data, to the solver that solver.kind
 * selects, with all other arguments unchanged.
 */
#include "solvers/solvers.h"

namespace kestav {

void fit_path(const Problem& problem, const PathSettings& path, const SolverSettings& solver,
              PathOutput& out, PathInfo& info, int& errflag, Context& ctx) {
  switch (solver.kind) {
    case SolverKind::coordinate_admm:
      return coordinate_admm_path(problem, path, solver, out, info, errflag, ctx);
    case SolverKind::linearized_admm:
      return linearized_admm_path(problem, path, solver, out, info, errflag, ctx);
  }
}

void fit_entry(const RawProblem& raw, const PathSettings& path, const SolverSettings& solver,
               PathOutput& out, PathInfo& info, int& errflag, Context& ctx) {
  switch (solver.kind) {
    case SolverKind::coordinate_admm:
      return coordinate_admm_entry(raw, path, solver, out, info, errflag, ctx);
    case SolverKind::linearized_admm:
      // This solver refuses a read-only design with kInvalidArgument, because its step weight
      // needs eigmax of the whole prepared design.
      return linearized_admm_entry(raw, path, solver, out, info, errflag, ctx);
  }
}

}  // namespace kestav
