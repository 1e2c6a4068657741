#include "path/validate.h"

#include <cmath>
#include <cstdint>

#include "core/codes.h"

namespace kestav {
namespace {

bool all_positive(const double* v, int n) {
  for (int k = 0; k < n; ++k) {
    if (!(v[k] > 0.0)) return false;
  }
  return true;
}

// Weights define the loss only when each is finite and nonnegative and their sum W is
// positive and finite (a sum that overflows would make every 1/W zero).
bool valid_weights(const Problem& problem) {
  if (problem.weights == nullptr) return true;
  for (std::int64_t i = 0; i < problem.nobs; ++i) {
    const double w = problem.weights[i];
    if (!(w >= 0.0 && std::isfinite(w))) return false;
  }
  return problem.weight_sum > 0.0 && std::isfinite(problem.weight_sum);
}

}  // namespace

bool valid_objective(const Problem& problem, const PathSettings& path,
                     const SolverSettings& solver) {
  if (!(problem.tau > 0.0 && problem.tau < 1.0)) return false;
  if (!(problem.lam2 >= 0.0)) return false;
  if (!valid_weights(problem)) return false;
  if (solver.kind == SolverKind::linearized_admm && !(solver.gamma > 0.0)) return false;
  const Extensions& ext = path.ext;
  if (ext.max_pivots < 0) return false;
  if (!(ext.gap_tol > 0.0 && std::isfinite(ext.gap_tol))) return false;
  return true;
}

bool valid_iteration(const Problem& problem, const PathSettings& path,
                     const SolverSettings& solver) {
  if (!all_positive(solver.sigma, path.nlambda)) return false;
  // A computed lambda is never negative.
  if (!(path.lminratio < 1.0)) {
    for (int m = 0; m < path.nlambda; ++m) {
      if (path.lambdas[m] < 0.0) return false;
    }
  }
  for (int j = 0; j < problem.nvars; ++j) {
    if (problem.usable[j] != 0 && problem.pfl1[j] < 0.0) return false;
  }
  switch (solver.kind) {
    case SolverKind::coordinate_admm:
      return solver.epscd >= kMinEpscd;
    case SolverKind::linearized_admm:
      return solver.eigmax > 0.0;
  }
  return false;
}

}  // namespace kestav
