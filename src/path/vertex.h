// Exact polishing of an approximate fit at one lambda value, with a certified duality gap.
//
// The objective and its dual are those of path/certificate.h. Without a quadratic penalty
// (lam2·q_j = 0 for every usable j) the problem is a linear program whose optimum is a
// vertex: with A the nonzero coefficients and Z a set of m = |A| + 1 observations (|A|
// without intercept) with zero residual, the basis B = [1 X_{Z,A}] (m × m) is nonsingular
// and (b0, β_A) = B⁻¹ y_Z. At a vertex the dual point is determined:
//
//   u_i = τ (r_i > 0), τ − 1 (r_i < 0) for i ∉ Z;
//   Bᵀ u_Z = ( −Σ_{i∉Z} u_i ; n λ w_A∘sign(β_A) − X_{Zᶜ,A}ᵀ u_{Zᶜ} ),
//
// and the vertex is optimal iff u_Z ∈ [τ − 1, τ] and |x_jᵀu| / n ≤ λ w_j for j ∉ A. With
// observation weights v (certificate.h) n becomes W and the box of u_i v_i [τ − 1, τ]: off
// Z u_i = v_i τ or v_i (τ − 1), a residual crossing zero changes the slope by v_i |δ_i|, and
// zero-weight observations (u_i = 0 on either side) join Z only when nothing else can. From a
// vertex that is not optimal, polish pivots along the edge of a violated dual constraint,
// chosen by steepest-edge pricing (path/simplex.h), with a line search over the
// breakpoints of the piecewise-linear objective (Barrodale–Roberts style: one step may pass
// several breakpoints while the slope stays well below zero).
//
// With a quadratic penalty the optimum is not a vertex; polish takes the zero residuals Z
// and the nonzero coefficients A of the warm start, solves the square optimality system in
// (b0, β_A, u_Z) and accepts the result when every sign and bound it assumed holds;
// otherwise it corrects Z and A from the violations and solves again.
//
// A fit is reported certified only when the optimality test passes and the certified gap
// of path/certificate.h, computed from the final b, its freshly computed residual and the
// final u, is within the tolerance. Otherwise the caller's b, r and u are left unchanged:
// a failure costs time, never a wrong "exact" fit.
//
// The pieces: path/polish_state.h (the sets Z and A, the working point, what both methods
// share), path/simplex.h (pricing, edges, the ratio test, pivots), path/basis_factors.h (the
// padded LU of the simplex's basis) and path/active_set.h (the elastic-net system and its
// corrections); this file's polish chooses the method and certifies its result.
#ifndef KESTAV_PATH_VERTEX_H
#define KESTAV_PATH_VERTEX_H

#include <cstdint>

#include "core/workspace.h"
#include "path/certificate.h"

namespace kestav {

struct VertexSettings {
  int max_pivots = 1000;
  // Relative tolerance on the dual constraints of the optimality test: u_i may exceed its
  // box by dual_tol, and |x_jᵀu| / n may exceed λ w_j by dual_tol·(λ w_j + ‖x_j‖₁ / n).
  double dual_tol = 1e-9;
  // The largest accepted certified gap, relative to max(|P|, 10⁻⁶ × mean |y_i|) (the floor
  // keeps an interpolating fit, P ≈ 0, from being judged against rounding alone).
  double gap_tol = 1e-9;
  // Thresholds of the warm start, relative to max_i |y_i|: a coefficient is nonzero when
  // |β_j|·max_i |x_ij| exceeds zero_tol·scale, a residual zero (elastic net) when |r_i| does
  // not exceed zero_tol·scale.
  double zero_tol = 1e-7;
  // A basis whose LU pivot ratio (linalg/lu.h) is below this is refused as ill-conditioned.
  double min_pivot_ratio = 1e-12;
  // Pivots between two fresh computations of the factors, the residual, the dual point and
  // x_jᵀu, which are updated in between (at least 1).
  int refresh_every = 96;
  // Over a sparse design, bases B of at least this order are factored from the design's
  // stored entries (path/sparse_basis.h) when the LU factors of its sparse factor M hold
  // at most sparse_basis_density·m² entries (m = B's order); the others take the dense
  // factors, which cost them less (the measurements are in path/basis_factors.cpp).
  int sparse_basis_order = 64;
  double sparse_basis_density = 0.25;
};

enum class VertexStatus {
  certified,
  pivot_limit,      // max_pivots pivots did not reach an optimal vertex
  ill_conditioned,  // a basis or optimality system was singular or nearly so
  no_basis,         // no nonsingular starting basis (lam2 = 0)
  no_descent,       // a violated dual constraint gave no descent edge (rounding)
  not_optimal,      // the elastic-net system's solution broke an assumed sign or bound
  gap_too_large,    // the optimality test passed but the certified gap did not
  too_large,        // the system does not fit the work arrays (elastic net)
  unusable_work,    // the VertexWork was refused memory or sized for another problem
};

struct VertexOutcome {
  bool certified = false;
  VertexStatus status = VertexStatus::unusable_work;
  int pivots = 0;
  double gap = 0.0;  // certified gap of the final point (also when refused, if reached)
  double relative_gap = 0.0;  // gap / max(|P|, floor), the number compared with gap_tol
  double primal = 0.0;
  double dual = 0.0;
};

// A kink of the objective along an edge: the step at which observation id (id < nobs) or
// basis column id − nobs (a coefficient) reaches zero.
struct Breakpoint {
  double step;
  double jump;  // n × the increase of the objective's slope there
  std::int64_t id;
};

// Every work array of polish for one problem, obtained up front but for the copy of Z's
// rows and the square ones of the dense basis factors and of the greedy row choice, which
// grow with the bases met. The
// largest basis is m_max = min(nobs, p + 1) (p + 0 without intercept), p the number of
// usable predictors, or the number of buffer slots of a problem over a buffer of prepared
// columns (Design::slot_count); memory is about m_max·(c + 384) + 11·nobs + 7·nvars doubles,
// c = nvars or the slot count (Z's rows are kept per predictor or per slot), 2·m² for the
// largest basis m factored dense, and (2·m_max + 1)² more with a quadratic penalty. After construction, ready() is false when the workspace refused a
// request (its errflag then carries 5014 per refusal) and polish returns unusable_work.
class VertexWork {
 public:
  VertexWork(Workspace& ws, const Problem& problem);
  bool ready() const { return ready_; }
  bool fits(const Problem& problem) const;

  std::int64_t nobs = 0;
  int nvars = 0;
  int basis_capacity = 0;   // m_max
  int system_capacity = 0;  // largest elastic-net system, 0 without a quadratic penalty
  int slot_count = 0;       // the design's buffer slots (Design::slot_count), 0 without

  // Basis B (column-major, leading dimension = current size) and its dense factors, grown
  // on demand to the order factored (path/basis_factors.h): the largest bases of a sparse
  // design take sparse factors, and a working set's capacity is no basis's order.
  WorkArray<double> basis;
  WorkArray<int> perm;
  WorkArray<double> coef;       // (b0, β_A) in basis order
  WorkArray<double> direction;  // edge direction in basis order
  WorkArray<double> rhs;
  WorkArray<int> rows;     // Z, in basis row order
  WorkArray<int> active;   // A, in basis column order after the intercept
  WorkArray<int> row_pos;  // per observation: position in Z plus 1, 0 when not in Z
  WorkArray<int> col_pos;  // per predictor: position in A plus 1, 0 when not in A
  WorkArray<int> side;     // per observation: assumed sign (±1) of its residual off Z
  // The pricing's weights (path/simplex.cpp), per observation (its residual as a nonbasic
  // variable, on Z) and per predictor (its coefficient, off A), and membership of their
  // reference framework (1: in it).
  WorkArray<double> row_weight;
  WorkArray<double> column_weight;
  WorkArray<int> row_reference;
  WorkArray<int> column_reference;
  WorkArray<double> column_scratch;  // per predictor
  WorkArray<double> weight_solve;    // v of the weights' update (m_max)
  // The optimal basis the last simplex call ended at, for the next call's starting basis
  // (basis_kept: there is one): Z (kept_row 1) and A (kept_column 2; 1 off A, 0 unusable),
  // with the sides of the residuals in `side`.
  WorkArray<int> kept_row;
  WorkArray<int> kept_column;
  bool basis_kept = false;
  WorkArray<int> sign;     // per predictor: assumed sign (±1) of its coefficient in A
  WorkArray<double> b;     // working coefficients, caller layout
  WorkArray<double> r;     // working residual
  WorkArray<double> u;     // working dual point
  WorkArray<double> rate;  // residual change per unit step along the edge
  WorkArray<double> xtu;   // x_jᵀu per predictor
  WorkArray<double> colmax;  // max_i |x_ij| per predictor
  WorkArray<double> colsum;  // ‖x_j‖₁ / n per predictor
  WorkArray<Breakpoint> events;  // of the line search
  WorkArray<int> event_id;
  WorkArray<double> block_sum;  // the partial sums of an edge's slope, per block of rows
  // Z's design rows, zx_rows × nvars (or × slot_count, by slot) with leading dimension
  // zx_rows (row k is observation rows[k]): the basis, the entering columns and the products
  // with u_Z read it contiguously. zx_rows grows with Z, up to m_max (PolishState::
  // reserve_rows).
  WorkArray<double> zx;
  int zx_rows = 0;
  int zx_columns = 0;
  // The basis updates since its last factorization (linalg/lu.h's UpdatedLu).
  int update_capacity = 0;
  WorkArray<double> eta;
  WorkArray<int> eta_pos;
  WorkArray<int> eta_kind;
  WorkArray<int> changed;     // observations whose u may have moved since the last pivot
  WorkArray<double> change;   // and the amounts
  WorkArray<double> delta;    // u_Z before and its change
  WorkArray<double> pivot_row;  // ρ of the reference weights' update (path/simplex.h)
  WorkArray<double> row_basis;  // greedy independent-row selection, grown on demand
  WorkArray<double> row_scratch;
  WorkArray<double> system;  // elastic-net optimality system
  WorkArray<int> system_perm;

 private:
  bool ready_ = false;
};

// The point where polish ended, certified or not, in the caller's memory: a primal point
// whose objective and a dual candidate whose made-feasible value (make_dual_feasible) bound
// the optimum from both sides, so that a caller whose fit does not certify can still use
// whichever bound is tighter than its own.
struct VertexPoint {
  double* b = nullptr;  // nvars + 1 entries; entries of unusable predictors: the warm start's
  double* r = nullptr;  // nobs entries: the residual of b, computed afresh
  double* u = nullptr;  // nobs entries: the dual candidate at b, not made feasible
  bool reached = false;  // b, r and u were written (a vertex or a system solution was reached)
};

// Polishes the warm start (b, r) at `lambda` into the exact optimum. On a certified outcome
// b (caller layout, entries of unusable predictors untouched) and r hold the optimum and u
// (nobs entries) the feasible dual point of the certificate; otherwise b, r and u are left
// as they were. r must be the residual of b; polish recomputes it anyway before relying on it.
//
// zero_hint (nobs entries, or null) names the observations believed to have a zero residual
// at the optimum: those with zero_hint[i] = 0. ADMM's split variable z is such a hint, as its
// proximal step sets z_i exactly to 0 where it absorbs an observation, while the residual
// r_i of the iterate is only near 0. With a quadratic penalty the hinted observations are
// the zero set the system starts from; without, they come first in the starting basis. A
// wrong hint costs corrections or pivots, never a wrong certificate.
//
// With a quadratic penalty, `pivots` of the outcome counts the corrections of the sets
// made after the first system (at most max_pivots, and at most 8).
//
// `last` (or null) receives the final vertex or system solution whatever the outcome, with
// last->reached saying whether there was one; it is the only output of a refused polish.
VertexOutcome polish(const Problem& problem, double lambda, const VertexSettings& settings,
                     double* b, double* r, double* u, VertexWork& work,
                     const double* zero_hint = nullptr, VertexPoint* last = nullptr);

}  // namespace kestav

#endif
