// The settings of a call are validated at setup, by these two functions, and never again:
// the iterations do not test them. A caller reports a false result as 9999.
//
// valid_objective runs first, before a routine writes anything; valid_iteration runs where
// the path is set up, after its work arrays were obtained (for an entry point, after the
// design was prepared). A value that is not a number fails every test it meets.
#ifndef KESTAV_PATH_VALIDATE_H
#define KESTAV_PATH_VALIDATE_H

#include "path/problem.h"

namespace kestav {

// What defines the problem and the dual update: 0 < τ < 1, lam2 ≥ 0, weights (when there
// are any) finite and nonnegative with a positive finite sum, γ > 0 for the linearized solver;
// and the extensions' settings: a pivot cap ≥ 0, a gap tolerance that is positive and finite
// (the defaults, which the eight routines keep, pass).
bool valid_objective(const Problem& problem, const PathSettings& path,
                     const SolverSettings& solver);

// What the iteration is tuned by and what the entry points derive themselves: every
// sigma(m) > 0 (m < nlambda); no negative caller lambda (when the sequence is the caller's)
// and no negative L1 factor of a usable predictor (either would leave the objective without
// a lower bound); and, by solver, epscd ≥ 1e-30 (coordinate descent, whose inner loop would
// otherwise never settle) or eigmax > 0 (linearized).
bool valid_iteration(const Problem& problem, const PathSettings& path,
                     const SolverSettings& solver);

}  // namespace kestav

#endif
