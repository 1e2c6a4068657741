/*
 * Splits setup in two: the constructor only sizes and requests the arrays, and start then writes
 * the zero fit, whose residual is y itself.
 */
#include "path/state.h"

#include "linalg/kernels.h"

namespace kestav {

PathState::PathState(const Problem& problem, Workspace& ws) {
  n = problem.nobs > 0 ? problem.nobs : 0;
  p = problem.usable_count();
  const std::int64_t nv = problem.nvars > 0 ? problem.nvars : 0;
  // One extra place holds the intercept: nvars = 3 gives b[0] to b[3].
  b = ws.get<double>(nv + 1);
  theta = ws.get<double>(n);
  z = ws.get<double>(n);
  oldz = ws.get<double>(n);
  r = ws.get<double>(n);
  mm = ws.get<int>(nv);
}

void PathState::start(const Problem& problem, const PathSettings& path, PathOutput& out) {
  // The work arrays arrive zero-filled: b, theta and mm start at 0.
  for (std::int64_t i = 0; i < n; ++i) r[i] = z[i] = oldz[i] = problem.y[i];
  // Caller memory, so not zero-filled like the work arrays; maxvars ≤ 0 writes nothing.
  for (int k = 0; k < path.maxvars; ++k) out.betaidx[k] = 0;
  *out.niter = 0;
  entered = 0;
  ynorm = norm2(problem.y, n);
}

}  // namespace kestav
