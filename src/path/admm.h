// The steps both ADMM iterations share, on the split r = z of the residual r = y − b0 − Xb
// from the copy z that carries the loss, with multiplier θ and penalty c:
//
//   z ← argmin (1/n) Σ ρ_τ(z_i) + (c/2) ‖z − r − θ/c‖²   (proximal map of the check loss),
//   θ ← θ − step (z − r),
//
// and the stopping rule on the primal residual ‖z − r‖ and the dual residual
// c ‖Xᵀ(z − z_old)‖ (the row of ones of the intercept included), each against an absolute
// and a relative tolerance. At a fixed point z = r and nθ is a subgradient of the check
// loss at the residuals, u_i ∈ [τ − 1, τ]: the dual point of the fit.
//
// With observation weights the loss is (1/W) Σ w_i ρ_τ(z_i): only the proximal step sees
// them (thresholds scaled by w_i, 1/n becomes 1/W), and at a fixed point u = Wθ lies in the
// box w_i [τ − 1, τ]. The split's quadratic term, and so the coefficient steps, the
// penalty and eigmax, stay unweighted. The stopping rule needs no change: θ_i is of size
// w_i/W as it was of size 1/n (the two agree for unit weights), so ‖Xᵀθ‖ scales the dual
// tolerance as before, and every quantity of the rule is unchanged when all weights are
// multiplied by one constant. Zero-weight observations end with θ_i = 0 and z_i = r_i.
#ifndef KESTAV_PATH_ADMM_H
#define KESTAV_PATH_ADMM_H

#include "path/problem.h"
#include "path/state.h"

namespace kestav {

// How the solve of one lambda value ended, or a part of it: budget_spent when the
// iterations a caller allowed were done without an ending, interrupted when the host asked
// the call to stop.
// set_full when a working set over a read-only design needed more buffered columns than it
// holds (path/working_set.h).
enum class Outcome {
  converged,
  maxvars_exceeded,
  iteration_limit,
  budget_spent,
  interrupted,
  set_full
};

// z_i ← u_i − clip(u_i, (τ − 1)/(n c), τ/(n c)) with u_i = r_i + θ_i/c; with weights the
// thresholds are w_i (τ − 1)/(W c) and w_i τ/(W c).
void update_z(const Problem& problem, PathState& state, double penalty);

// θ_i ← θ_i − step (z_i − r_i).
void update_theta(PathState& state, double step);

// The residual norms of an iteration and the scales of their relative tolerances.
struct Residuals {
  double primal = 0.0;        // ‖z − r‖
  double dual = 0.0;          // c ‖Xᵀ(z − z_old)‖
  double primal_scale = 0.0;  // max(‖y‖, ‖z‖, ‖y − v‖); v is the solver's choice
  double dual_scale = 0.0;    // ‖Xᵀθ‖
};

// The residuals of the current state with penalty c; the third term of the primal scale is
// ‖y − v‖ (v = r, the fitted values, for coordinate descent; v = z for the linearized one).
Residuals residuals(const Problem& problem, const PathState& state, double penalty,
                    const double* v);

// The stopping rule: dual ≤ √p eps_abs + eps_rel dual_scale and primal ≤ √n eps_abs +
// eps_rel primal_scale. A norm or tolerance that is not a number never meets it.
bool meets_tolerance(const Residuals& res, const Problem& problem, const PathState& state,
                     double eps_abs, double eps_rel);

}  // namespace kestav

#endif
