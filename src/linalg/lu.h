// Small dense square systems: LU factorization with partial pivoting, solves with the matrix
// and with its transpose, a conditioning estimate from the pivots, and a greedy choice of
// linearly independent rows.
//
// The matrices are the bases of the exact polishing step (src/path/vertex.h): at most
// min(nobs, p + 1) rows, held column-major in caller memory with leading dimension n.
//
// A pivot of the simplex replaces one row or one column of its basis; UpdatedLu keeps the
// factors of the last factorization and the replacements since then as elementary factors
// (product form), so that a pivot costs O(n²) instead of a refactorization's O(n³). The
// caller refactors every few dozen updates, which bounds both the cost of a solve and the
// rounding accumulated by the updates. A basis whose size changes is held padded: B ⊕ I of
// a fixed order, grown by replacing a row and a column of the identity part and shrunk by
// exchanging the leaving row and column to its end and replacing them by the identity's.
#ifndef KESTAV_LINALG_LU_H
#define KESTAV_LINALG_LU_H

namespace kestav {

class ThreadPool;

// P·A = L·U in place for the n × n column-major matrix `a` (leading dimension n): on return
// the strict lower triangle holds L (unit diagonal not stored) and the upper triangle U.
// perm[k] is the row exchanged with row k at step k (the LAPACK convention, 0-based).
// Returns false when a pivot is exactly zero or not finite; the factors are then unusable.
// With a pool, the columns right of each panel are shared among its threads; every entry
// takes the same operations in the same order, so the factors are the same bits.
bool lu_factor(double* a, int n, int* perm, ThreadPool* pool = nullptr);

// rhs ← A⁻¹·rhs, from the factors of lu_factor. With a pool, the rows below (above) each
// panel of columns are shared among its threads, with the same bits as alone.
void lu_solve(const double* lu, const int* perm, int n, double* rhs,
              ThreadPool* pool = nullptr);

// rhs ← A⁻ᵀ·rhs, from the factors of lu_factor (Aᵀ = Uᵀ·Lᵀ·P).
void lu_solve_transposed(const double* lu, const int* perm, int n, double* rhs);

// min_k |U_kk| / max_k |U_kk| (1 for n = 0): a cheap lower-bound-style indicator of
// conditioning. A tiny value proves near-singularity; a moderate one does not prove the
// contrary, but with partial pivoting it is a sound screen for the small bases used here.
double lu_pivot_ratio(const double* lu, int n);

// The factors of B₀ (lu_factor) and `count` replacements since, kept as elementary factors:
// a row replacement B' = E·B, with E the identity whose row k is gᵀ = vᵀB⁻¹ (v the new row),
// and a column replacement B' = B·F, with F the identity whose column k is B⁻¹a (a the new
// column). So B = E⋯E · B₀ · F⋯F, the E of the row replacements latest first, the F of the
// column replacements in the order made, and a solve applies their inverses in turn, each
// O(n). All memory is the caller's:
// lu (n² doubles, the matrix to factor is written there), perm (n), and for `capacity`
// updates eta (capacity · n doubles) and eta_pos, eta_kind (capacity ints each).
struct UpdatedLu {
  double* lu = nullptr;
  int* perm = nullptr;
  double* eta = nullptr;
  int* eta_pos = nullptr;
  int* eta_kind = nullptr;
  int capacity = 0;
  int n = 0;
  int count = 0;               // updates since the factorization
  ThreadPool* pool = nullptr;  // for the factorization and the solves with B₀; nullable

  // Factors the n × n matrix the caller wrote into lu (leading dimension n) and forgets the
  // updates. False as for lu_factor.
  bool factor(int size);
  // rhs ← B⁻¹·rhs and rhs ← B⁻ᵀ·rhs for the current B.
  void solve(double* rhs) const;
  void solve_transposed(double* rhs) const;
  // Replaces row k of B by `row` (column k by `col`). Refused, with B unchanged, when no room
  // is left or when the new matrix is near singularity as seen by the update's pivot: its
  // |g_k| (or |(B⁻¹a)_k|) must be at least min_pivot times the vector's largest entry, as
  // det B' = g_k · det B. The caller then refactors the new matrix instead.
  bool replace_row(int k, const double* row, double min_pivot);
  bool replace_column(int k, const double* col, double min_pivot);
  // The same in two steps, for a caller that has the update's vector already (gᵀ = vᵀB⁻¹
  // for a row, B⁻¹a for a column, as replace_row and replace_column form it): the slot of
  // the next update (null when no room is left) to write it into, then its acceptance
  // with the test above. Between the two no other update and no solve may run.
  double* next_vector() const;
  bool commit_row(int k, double min_pivot);
  bool commit_column(int k, double min_pivot);
  // Exchanges rows (columns) i and k of B: B' = P·B (B·P) with P the transposition, an
  // update that costs one slot and a swap per solve. False when no room is left.
  bool swap_rows(int i, int k);
  bool swap_columns(int i, int k);

 private:
  void apply(double* rhs, int first_kind, bool transposed) const;
  bool replace(int k, const double* v, int kind, double min_pivot);
  bool swap(int i, int k, int kind);
  bool keep(int k, int kind, double min_pivot);
};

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
