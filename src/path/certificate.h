// A certified duality gap for one lambda value of penalized linear quantile regression.
//
// Primal, over the intercept b0 and the coefficients β_j of the usable predictors:
//
//   P(b0, β) = (1/n) Σ_i ρ_τ(r_i) + λ Σ_j w_j |β_j| + (lam2/2) Σ_j q_j β_j²,
//   r = y − b0 − Xβ,  ρ_τ(r) = r (τ − 1[r < 0]),  w = pfl1, q = pfl2.
//
// Dual, from ρ_τ(r) = max_{u ∈ [τ−1, τ]} u·r and conjugating the penalty h_j:
//
//   D(u) = (1/n) yᵀu − Σ_j h_j*(x_jᵀu / n),
//   feasible when τ − 1 ≤ u_i ≤ τ, Σ_i u_i = 0 (with an intercept), and, for the j with
//   lam2·q_j = 0, |x_jᵀu| / n ≤ λ w_j;
//   h_j*(v) = (|v| − λ w_j)_+² / (2 lam2 q_j) when lam2·q_j > 0.
//
// P is path/objective.h's objective, L and h_j the loss and penalty of path/check_loss.h
// and path/penalty.h, whose box and conjugate the dual below uses.
//
// Weak duality, P(b) ≥ D(u) for every b and every feasible u, makes P(b) − D(u) an upper
// bound on P(b) − min P, up to the rounding of the sums (relative size about nobs·ε of
// the terms). The ADMM multiplier θ of the solvers gives the candidate u = n·θ.
//
// With observation weights v_i ≥ 0 (Problem::weights, sum W) the loss is
// (1/W) Σ_i v_i ρ_τ(r_i) = max (1/W) Σ_i u_i r_i over u_i ∈ v_i [τ − 1, τ], so every 1/n
// above becomes 1/W and the box of u_i becomes [v_i (τ − 1), v_i τ]: {0} for a zero
// weight, whose observation takes no part. The candidate is u = W·θ.
//
// Coefficient layout: b[0] is the intercept (ignored without one), b[j + 1] the coefficient
// of predictor j; coefficients of predictors with usable[j] = 0 are ignored (taken as 0).
#ifndef KESTAV_PATH_CERTIFICATE_H
#define KESTAV_PATH_CERTIFICATE_H

#include "path/problem.h"

namespace kestav {

// The problem is path/problem.h's (w = pfl1 ≥ 0, q = pfl2 ≥ 0); a nobs ≤ 0 is taken as no
// observations.

// r ← y − b0 − Σ_{usable j} x_j β_j.
void residuals(const Problem& problem, const double* b, double* r);

// Makes u feasible in place: clips into its box, [τ − 1, τ] or v_i [τ − 1, τ] with weights
// (entries that are not numbers become 0); with an intercept removes Σu by moving each
// entry toward the bound on the side of the excess in proportion to its room (so the box
// is kept); then scales by the largest factor in [0, 1] with |x_jᵀu| / n ≤ λ w_j (W for n
// with weights) for every usable j with lam2·q_j = 0 (scaling keeps
// the box, which contains 0, and Σu = 0); a violation within the rounding bound of the
// product, n·ε·Σ_i |x_ij u_i|, is taken as met. Products x_jᵀu read x in place.
void make_dual_feasible(const Problem& problem, double lambda, double* u);

// The first two steps of make_dual_feasible alone: u in the box, and Σu = 0 with an
// intercept. Convex combinations of such points keep both, so they can be mixed before the
// scaling that the hard constraints need.
void make_box_feasible(const Problem& problem, double* u);

// Mixes two candidates, each box feasible (make_box_feasible), into u ← (1 − t) u + t v with
// the t ∈ [0, 1] that maximizes the dual value after make_dual_feasible's scaling, found by
// a golden-section search over the products x_jᵀu and x_jᵀv (computed here into xtu and xtv,
// nvars entries each). The value is quasi-concave in t without a quadratic penalty (a
// linear function over a convex one), so the search finds the best mix of the segment; a
// candidate that meets a hard constraint where the other violates it lets the mix meet it
// at a small cost, where scaling either alone costs the whole violation. Returns t. The
// result still needs make_dual_feasible (the search ignores rounding margins).
double mix_duals(const Problem& problem, double lambda, double* u, const double* v,
                 double* xtu, double* xtv);

// D(u) for a feasible u (the hard constraints are not tested here).
double dual_objective(const Problem& problem, double lambda, const double* u);

struct Certificate {
  double primal = 0.0;
  double dual = 0.0;
  double gap = 0.0;           // primal − dual ≥ P(b) − min P, up to rounding
  double relative_gap = 0.0;  // gap / max(|primal|, smallest positive normal double)
};

// The certified gap of (b, r) with the dual point obtained from the candidate u: u is made
// feasible in place (make_dual_feasible) and then evaluated.
Certificate certify(const Problem& problem, double lambda, const double* b,
                    const double* r, double* u);

// certify for a u that is already box feasible, with its products given per unit of the loss
// divisor L (xtu[j] = x_jᵀu / L, every usable j) instead of computed, each within
// rounding[j] (per unit of L too) of the exact value: the scaling of
// make_dual_feasible (u scaled in place) and D from the scaled products. For a design that
// does not hold its columns, whose products a working set's check has computed already.
Certificate certify_with_products(const Problem& problem, double lambda, const double* b,
                                  const double* r, double* u, const double* xtu,
                                  const double* rounding);

}  // namespace kestav

#endif
