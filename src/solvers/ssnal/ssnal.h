// A certified approximate fit for one lambda value by a semismooth Newton augmented
// Lagrangian method, for where exact vertices cost too many pivots.
//
// The problem is path/problem.h's: over x = (b0, β),
//
//   P(x) = f(Ax) + p(x),   f(z) = (1/L) Σ_i v_i ρ_τ(y_i − z_i),
//   p(x) = Σ_j λ w_j |β_j| + (μ_j/2) β_j²,  μ_j = lam2 q_j,   Ax = b0 + Σ_j β_j x_j,
//
// L the loss divisor (n, or the weight sum W). The method is the proximal point method on
// the split problem min { f(z) + p(x) : z = Ax }: from the centre (x^k, z^k) and σ_k,
//
//   (x^{k+1}, z^{k+1}) = argmin f(z) + p(x) + (‖x − x^k‖² + ‖z − z^k‖²) / (2σ_k),  z = Ax,
//
// which is the augmented Lagrangian method on the dual in its primal reading. Each step is
// solved through its dual, an unconstrained minimization over u ∈ Rⁿ of the smooth
//
//   Ψ(u) = F*(u) + G*(−Aᵀu),  F = f + ‖· − z^k‖²/(2σ),  G = p + ‖· − x^k‖²/(2σ),
//   ∇Ψ(u) = z(u) − A x(u),  z(u) = prox_{σf}(z^k + σu),  x(u) = prox_{σp}(x^k − σAᵀu),
//
// whose gradient is piecewise linear: a semismooth Newton iteration with the generalized
// Hessian σ (D_f + 11ᵀ + A_J D_p A_Jᵀ) (D_f the 0/1 slopes of the loss's proximal map, J
// the coefficients its soft threshold leaves nonzero, 11ᵀ the intercept's). Where D_f is 0
// (an observation on the flat part of the map, where Ψ is linear in its multiplier) and no
// column of J couples the observation, that matrix is singular; such rows get the secant
// curvature of their own linear piece instead, which vanishes at the solution. The system
// is solved exactly in the space of J and the intercept (Woodbury's identity, an
// (|J| + 1)-square Cholesky factorization) while |J| + 1 ≤ max_direct, by conjugate
// gradients over the columns of J otherwise, and the step along it is the exact minimizer
// of Ψ, which is piecewise quadratic along any ray. Each step costs products with the
// columns (and, for the direct solve, their weighted Gram matrix over the stored entries),
// so a sparse design is never formed.
//
// The fit ends on a certificate, not on the iteration's own residuals: the loss side of a
// step's optimality puts ξ = u − (z − z^k)/σ exactly in ∂f(z), so that −Lξ lies in the
// dual box; path/certificate.h makes it feasible (box, Σ = 0 with an intercept, scaled
// into the hard constraints) and evaluates the gap against P at x. A fit whose relative
// gap is at most the tolerance is reported with that gap; it is never an exact vertex.
#ifndef KESTAV_SOLVERS_SSNAL_SSNAL_H
#define KESTAV_SOLVERS_SSNAL_SSNAL_H

#include "core/workspace.h"
#include "path/certificate.h"
#include "path/problem.h"

namespace kestav {

struct SsnalSettings {
  double gap_tol = 1e-6;  // relative certified gap that ends the fit
  int max_steps = 200;    // proximal point steps
  int max_newton = 40;    // Newton iterations per step
  int max_cg = 400;       // conjugate-gradient iterations per Newton system
  int max_direct = 2000;  // largest |J| + 1 whose Newton systems are factored directly
};

struct SsnalResult {
  Certificate certificate;  // of the returned (b, r, u); relative_gap as certified
  bool certified = false;   // relative gap ≤ gap_tol
  int steps = 0, newton = 0, cg = 0;
  int direct = 0;  // Newton systems factored in the space of J and the intercept
};

// Fits lambda from the warm start b (b[0] the intercept, b[j + 1] coefficient j; ignored
// entries as in path/certificate.h). On return b holds the fit, r (nobs) its residual
// y − Ax and u (nobs) the feasible dual point of its certificate. dual_start (nobs
// entries, the certificate's convention, or null) seeds the multiplier; without it the
// residual signs of the warm start do. The warm start is certified first and returned as
// it is when its gap already meets the tolerance.
// Work arrays come from `ws`; a refusal is reported there and the call returns with
// certified = false and b unchanged.
SsnalResult ssnal_fit(const Problem& problem, double lambda, const SsnalSettings& settings,
                      double* b, double* r, double* u, const double* dual_start,
                      Workspace& ws);

}  // namespace kestav

#endif
