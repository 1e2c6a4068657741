#include "path/active_set.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "linalg/kernels.h"
#include "linalg/lu.h"

namespace kestav {
namespace vertex_detail {

namespace {

// Corrections of the elastic-net sets per call: each solves a system of up to 2·m_max + 1
// unknowns afresh, and from a start near the optimum a few suffice; a start that needs
// more is left to ADMM, whose later iterates are nearer.
constexpr int kMaxCorrections = 8;

}  // namespace

// The optimality system with a quadratic penalty, unknowns (b0, β_A, u_Z), rows
//   b0 + x_{i,A}β_A = y_i                                     (i ∈ Z),
//   x_{Z,j}ᵀu_Z − n lam2 q_j β_j = nλ w_j s_j − x_{Zᶜ,j}ᵀu_{Zᶜ}     (j ∈ A),
//   Σ_Z u_i = −Σ_{Zᶜ} u_i                                      (intercept),
// with u off Z fixed by the residual signs. Writes the factored system and its solution
// (in rhs); returns false when it does not fit or is ill-conditioned.
bool ElasticNetActiveSet::assemble_system(int& size) {
  size = icpt_ + na_ + nz_;
  if (size > w_.system_capacity) return false;
  double* u = w_.u.data();
  for (std::int64_t i = 0; i < n_; ++i) u[i] = in_z(i) ? 0.0 : off_z_dual(i);
  double* s = w_.system.data();
  double* rhs = w_.rhs.data();
  std::fill(s, s + static_cast<std::int64_t>(size) * size, 0.0);
  auto at = [s, size](int row, int col) -> double& { return s[static_cast<std::int64_t>(col) * size + row]; };
  const int ucol = icpt_ + na_;
  for (int z = 0; z < nz_; ++z) {
    const int i = w_.rows[z];
    if (icpt_ != 0) at(z, 0) = 1.0;
    for (int a = 0; a < na_; ++a) at(z, icpt_ + a) = x(i, w_.active[a]);
    rhs[z] = pr_.y[i];
  }
  for (int a = 0; a < na_; ++a) {
    const int j = w_.active[a];
    at(nz_ + a, icpt_ + a) = -nn() * pr_.lam2 * pr_.pfl2[j];
    // x_{Z,j}ᵀ: the transpose of the block above (an entry read in place costs a search).
    for (int z = 0; z < nz_; ++z) at(nz_ + a, ucol + z) = at(z, icpt_ + a);
    rhs[nz_ + a] = nn() * penalty(j) * w_.sign[j] - x_.dot(j, u);
  }
  if (icpt_ != 0) {
    for (int z = 0; z < nz_; ++z) at(nz_ + na_, ucol + z) = 1.0;
    rhs[nz_ + na_] = -sum(u, n_);
  }
  if (!lu_factor(s, size, w_.system_perm.data())) return false;
  if (lu_pivot_ratio(s, size) < set_.min_pivot_ratio) return false;
  lu_solve(s, w_.system_perm.data(), size, rhs);
  return true;
}

// Every assumption of the system holds at its solution: u_Z in the box, the signs of β_A,
// the dual constraints off A, and the residual signs off Z.
bool ElasticNetActiveSet::system_solution_holds() const {
  const double tol = set_.dual_tol, btol = box_tol();
  for (int z = 0; z < nz_; ++z) {
    const int i = w_.rows[z];
    const double ui = w_.u[i];
    if (ui > box_hi(i) + btol || ui < box_lo(i) - btol) return false;
  }
  for (int a = 0; a < na_; ++a) {
    const int j = w_.active[a];
    if (!(w_.b[j + 1] * w_.sign[j] > 0.0)) return false;
  }
  for (int j = 0; j < pr_.nvars; ++j) {
    if (pr_.usable[j] == 0 || w_.col_pos[j] != 0) continue;
    if (std::fabs(w_.xtu[j]) / nn() > penalty(j) + tol * dual_scale(j)) return false;
  }
  for (std::int64_t i = 0; i < n_; ++i) {
    if (!in_z(i) && takes_part(i) && w_.r[i] * w_.side[i] < 0.0) return false;
  }
  return true;
}

// One correction of the sets from the solution of the system, all violations at once (as a
// primal-dual active-set step): a Z member whose u_i left its box leaves Z on the side it
// pushes to, a coefficient of the wrong sign leaves A, a predictor whose dual constraint is
// violated enters A with the sign of x_jᵀu, and an observation whose residual crossed zero
// joins Z. From a nearby start (the previous lambda's optimum, a converging ADMM iterate)
// this settles in a few corrections; it is not a descent method, so the caller bounds them.
void ElasticNetActiveSet::correct_sets() {
  const double tol = set_.dual_tol, btol = box_tol();
  for (int a = na_ - 1; a >= 0; --a) {
    const int j = w_.active[a];
    if (!(w_.b[j + 1] * w_.sign[j] > 0.0)) remove_column_at(a);
  }
  for (int j = 0; j < pr_.nvars; ++j) {
    if (pr_.usable[j] == 0 || w_.col_pos[j] != 0 || na_ == w_.basis_capacity) continue;
    const double v = w_.xtu[j] / nn();
    if (std::fabs(v) > penalty(j) + tol * dual_scale(j)) add_column(j, v > 0.0 ? 1 : -1);
  }
  int left_side = 0;
  for (int z = nz_ - 1; z >= 0; --z) {
    const int i = w_.rows[z];
    const double ui = w_.u[i], hi = box_hi(i);
    if (ui > hi + btol || ui < box_lo(i) - btol) {
      w_.side[i] = left_side = ui > hi ? 1 : -1;
      remove_row_at(z);
    }
  }
  // Hinted observations join first, so that fit_rows_to_support, which drops the rows that
  // joined last, keeps them.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int64_t i = 0; i < n_ && nz_ < w_.basis_capacity; ++i) {
      if (!in_z(i) && takes_part(i) && w_.r[i] * w_.side[i] < 0.0 && hinted(i) == (pass == 0)) {
        add_row(i);
      }
    }
  }
  fit_rows_to_support(left_side);
}

// A nonsingular system needs at most icpt + |A| zero residuals (independent rows of
// [1 X_{Z,A}]) and, with an intercept, at least one. Surplus rows leave Z, the rows joined
// last first. A missing one is the observation of smallest |r_i|, but after a row left Z
// toward side σ (left_side ≠ 0) one of side −σ: moving the intercept to put the leaving
// residual on side σ brings exactly those toward zero (the leaving row itself, at r = 0,
// would be taken straight back).
void ElasticNetActiveSet::fit_rows_to_support(int left_side) {
  while (nz_ > icpt_ + na_) {
    const int i = w_.rows[nz_ - 1];
    w_.side[i] = sign_of(w_.r[i], w_.u[i] > loss_.middle(i) ? 1 : -1);
    remove_row_at(nz_ - 1);
  }
  if (icpt_ == 0 || nz_ > 0) return;
  std::int64_t best = -1;
  for (int pass = 0; pass < 2 && best < 0; ++pass) {
    for (std::int64_t i = 0; i < n_; ++i) {
      if (pass == 0 && left_side != 0 && w_.side[i] != -left_side) continue;
      if (!takes_part(i)) continue;
      if (best < 0 || std::fabs(w_.r[i]) < std::fabs(w_.r[best])) best = i;
    }
  }
  add_row(best);
}

// The optimality system from the warm start's sets (Z: the hinted observations and the
// residuals within zero_tol), corrected until its solution holds or min(max_pivots,
// kMaxCorrections) corrections were made.
VertexStatus ElasticNetActiveSet::run(int& corrections) {
  clear_sets();
  const double threshold = set_.zero_tol * yscale_;
  for (int j = 0; j < pr_.nvars; ++j) {
    if (pr_.usable[j] == 0 || !nonzero_coefficient(j)) continue;
    if (na_ == w_.basis_capacity) return VertexStatus::too_large;
    add_column(j, sign_of(w_.b[j + 1], 1));
  }
  for (std::int64_t i = 0; i < n_; ++i) {
    if (!takes_part(i) || (!hinted(i) && std::fabs(w_.r[i]) > threshold)) {
      w_.side[i] = sign_of(w_.r[i], 1);
      continue;
    }
    if (nz_ == w_.basis_capacity) return VertexStatus::too_large;
    add_row(i);
  }
  fit_rows_to_support(0);
  for (;;) {
    int size = 0;
    if (!assemble_system(size)) {
      return size > w_.system_capacity ? VertexStatus::too_large : VertexStatus::ill_conditioned;
    }
    const double* solution = w_.rhs.data();
    for (int j = 0; j < pr_.nvars; ++j) {
      if (pr_.usable[j] != 0) w_.b[j + 1] = 0.0;
    }
    if (icpt_ != 0) w_.b[0] = solution[0];
    for (int a = 0; a < na_; ++a) w_.b[w_.active[a] + 1] = solution[icpt_ + a];
    for (int z = 0; z < nz_; ++z) w_.u[w_.rows[z]] = solution[icpt_ + na_ + z];
    residuals(pr_, w_.b.data(), w_.r.data());
    products_with_dual();
    reached_ = true;
    if (system_solution_holds()) return VertexStatus::certified;
    if (corrections >= std::min(set_.max_pivots, kMaxCorrections)) return VertexStatus::not_optimal;
    correct_sets();
    ++corrections;
  }
}

}  // namespace vertex_detail
}  // namespace kestav
