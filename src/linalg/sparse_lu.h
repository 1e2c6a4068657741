// Sparse square systems: the LU factors of a matrix held in compressed sparse columns, by
// SuiteSparse's KLU (a fill-reducing ordering of the block triangular form's blocks, then
// left-looking elimination with threshold partial pivoting), and solves with the matrix and
// with its transpose. The cost of a factorization and of a solve follows the nonzeros of
// the factors instead of the order: the bases of polish over a sparse design are as sparse
// as the design's rows (path/sparse_basis.h).
//
// KLU's own memory (its ordering and factors) is held by this object and freed with it.
#ifndef KESTAV_LINALG_SPARSE_LU_H
#define KESTAV_LINALG_SPARSE_LU_H

namespace kestav {

class SparseLu {
 public:
  SparseLu();
  SparseLu(const SparseLu&) = delete;
  SparseLu& operator=(const SparseLu&) = delete;
  ~SparseLu();

  enum class Result { factored, singular, too_dense };
  // Factors the n × n matrix with the entries value[k] at row[k] for col_start[c] ≤ k <
  // col_start[c + 1] of column c (rows increasing within a column, none repeated), unless
  // the factors would hold more than max_entries entries (too_dense: by the ordering's
  // estimate, before any elimination, or by the count after it). Singular when the matrix
  // is singular as the elimination sees it or memory runs out. The object holds factors
  // only after `factored`.
  Result factor(int n, const int* col_start, const int* row, const double* value,
                double max_entries);
  // min_k |U_kk| / max_k |U_kk| of the factors (of the matrix as KLU scales its rows):
  // the screen of linalg/lu.h's lu_pivot_ratio.
  double pivot_ratio() const;
  // rhs ← A⁻¹·rhs and rhs ← A⁻ᵀ·rhs for the factored A (n entries).
  void solve(double* rhs) const;
  void solve_transposed(double* rhs) const;
  // Stored entries of the factors: L and U with their diagonals, and the blocks off the
  // block triangular form's diagonal.
  long factor_nonzeros() const;

 private:
  void release();

  // KLU's settings and statistics (a klu_common, whose size sparse_lu.cpp checks).
  alignas(16) unsigned char common_[512];
  void* symbolic_ = nullptr;
  void* numeric_ = nullptr;
  int n_ = 0;
};

}  // namespace kestav

#endif
