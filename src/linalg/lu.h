// Small dense square systems: LU factorization with partial pivoting, solves with the matrix
// and with its transpose, a conditioning estimate from the pivots, and a greedy choice of
// linearly independent rows.
//
// The matrices are the bases of the exact polishing step (src/path/vertex.h): at most
// min(nobs, p + 1) rows, held column-major in caller memory with leading dimension n.
//
// Every basis change refactors from scratch (O(n³) for an n × n basis). A pivot replaces one
// row, or one row and one column, so a product-form update would save a factor n per pivot;
// it is not done because the bases are small and each pivot also forms the O(nobs · p)
// products of the pricing step, which dominate. A fresh factorization also means that no
// rounding accumulates across pivots.
#ifndef KESTAV_LINALG_LU_H
#define KESTAV_LINALG_LU_H

namespace kestav {

// P·A = L·U in place for the n × n column-major matrix `a` (leading dimension n): on return
// the strict lower triangle holds L (unit diagonal not stored) and the upper triangle U.
// perm[k] is the row exchanged with row k at step k (the LAPACK convention, 0-based).
// Returns false when a pivot is exactly zero or not finite; the factors are then unusable.
bool lu_factor(double* a, int n, int* perm);

// rhs ← A⁻¹·rhs, from the factors of lu_factor.
void lu_solve(const double* lu, const int* perm, int n, double* rhs);

// rhs ← A⁻ᵀ·rhs, from the factors of lu_factor (Aᵀ = Uᵀ·Lᵀ·P).
void lu_solve_transposed(const double* lu, const int* perm, int n, double* rhs);

// min_k |U_kk| / max_k |U_kk| (1 for n = 0): a cheap lower-bound-style indicator of
// conditioning. A tiny value proves near-singularity; a moderate one does not prove the
// contrary, but with partial pivoting it is a sound screen for the small bases used here.
double lu_pivot_ratio(const double* lu, int n);

// Incremental test of linear independence for rows of length `width`, kept as an
// orthonormal basis of the accepted rows (modified Gram–Schmidt, orthogonalized twice so
// that the basis stays orthonormal to rounding). Memory: q (width² doubles, accepted rows
// as its first columns) and scratch (width doubles), both from the caller.
struct RowBasis {
  double* q = nullptr;
  double* scratch = nullptr;
  int width = 0;
  int count = 0;  // rows accepted so far

  // Accepts `row` when the part of it orthogonal to the accepted rows has a norm above
  // `tolerance` times its own norm; returns whether it was accepted. A zero row, a row with
  // an entry that is not finite, or a full basis is refused.
  bool accept(const double* row, double tolerance);
};

}  // namespace kestav

#endif
