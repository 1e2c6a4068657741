// The iteration state a path carries from one lambda value to the next (warm start), and
// the bookkeeping of the predictors that have entered.
//
// Indices: b runs 0 … nvars (intercept at 0); predictor j (0-based) is at b[j + 1], mm[j]
// and column j of x. Invariants between iterations: r = y − b0 − X b up to rounding; every
// nonzero coefficient belongs to an entered predictor; mm[betaidx[k] − 1] = k + 1 for the
// entered k.
#ifndef KESTAV_PATH_STATE_H
#define KESTAV_PATH_STATE_H

#include <cstdint>

#include "core/workspace.h"
#include "path/problem.h"

namespace kestav {

struct PathState {
  // Requests b, theta, z, oldz, r, mm in this order through `ws`.
  PathState(const Problem& problem, Workspace& ws);

  // r = z = oldz = y, coefficients, θ, mm and the caller's betaidx 0, niter 0, and ‖y‖.
  // Call only after every request succeeded.
  void start(const Problem& problem, const PathSettings& path, PathOutput& out);

  // Records predictor j as entered the first time its coefficient changes. False when
  // that raises the entered count above maxvars: j is then not recorded, and the raised
  // count stands.
  bool enter(int j, int maxvars, int* betaidx) {
    if (mm[j] != 0) return true;
    if (++entered > maxvars) return false;
    mm[j] = entered;
    betaidx[entered - 1] = j + 1;
    return true;
  }

  std::int64_t n = 0;  // nobs
  int p = 0;           // number of usable predictors
  int entered = 0;     // predictors that ever left 0; never decreases
  double ynorm = 0.0;  // ‖y‖

  WorkArray<double> b, theta, z, oldz, r;
  WorkArray<int> mm;
};

}  // namespace kestav

#endif
