// The factors of the simplex's basis B = [1 X_{Z,A}] (path/simplex.h), held padded: B ⊕ I
// of an order a little above B's, so that the pivots that add or remove a row and a column
// are updates of the factors (linalg/lu.h's UpdatedLu) instead of fresh factorizations.
// The entries of B come from the copy of Z's design rows of the polish state
// (PolishState::zentry); the memory is the caller's VertexWork.
//
// Over a sparse design a basis whose LU factors stay sparse (the rule and its measurements
// are in basis_factors.cpp) is factored from the design's stored entries instead
// (path/sparse_basis.h), with the same updates; each factorization chooses afresh.
#ifndef KESTAV_PATH_BASIS_FACTORS_H
#define KESTAV_PATH_BASIS_FACTORS_H

#include <algorithm>

#include "linalg/lu.h"
#include "path/polish_state.h"
#include "path/sparse_basis.h"
#include "path/vertex.h"

namespace kestav {
namespace vertex_detail {

class BasisFactors {
 public:
  BasisFactors(const PolishState& basis, const VertexSettings& settings, VertexWork& work);

  // Factors B ⊕ I afresh, with room for a few more rows and columns (fewer for small
  // bases). False when B is singular or its LU pivot ratio is below min_pivot_ratio.
  bool factor();
  // After a row and a column were added at the end of B: the identity's row and column
  // there are replaced by them. False when refused (the caller factors afresh).
  bool grow();
  // Before row `pos` and basis column `column` leave B (the last row and column then move
  // into their places): both are exchanged with the last and replaced by the identity's.
  bool shrink(int pos, int column);
  // Row `pos` (basis column `column`) of B replaced by the current one. False when refused.
  bool replace_row(int pos);
  bool replace_column(int column);
  // The same from the solve the simplex made already: `solved` = B⁻ᵀ times the new row,
  // or `scale` · solved = B⁻¹ times the new column, formed as replace_row and
  // replace_column form them (the caller checks that the vectors solved were these).
  // (With grow no such shortcut gives the same bits: the identity's entry at the new row
  // takes part in the solve through the updates of earlier shrinks.)
  bool replace_row(int pos, const double* solved);
  bool replace_column(int column, const double* solved, double scale);

  // v ← B⁻¹v and v ← B⁻ᵀv, v of length order() ≥ B's whose entries beyond B's order are
  // set to 0 (and left 0).
  void solve(double* v) {
    std::fill(v + basis_.size(), v + order_, 0.0);
    if (sparse_) {
      sparse_basis_.solve(v);
    } else {
      lu_.solve(v);
    }
  }
  void solve_transposed(double* v) {
    std::fill(v + basis_.size(), v + order_, 0.0);
    if (sparse_) {
      sparse_basis_.solve_transposed(v);
    } else {
      lu_.solve_transposed(v);
    }
  }
  int order() const { return order_; }
  // Whether the current factors are the sparse ones.
  bool sparse() const { return sparse_; }

 private:
  bool factor_sparse(bool& factored);
  bool replace_row_by(int k, const double* v);
  bool replace_column_by(int k, const double* v);
  bool swap_rows(int i, int k);
  bool swap_columns(int i, int k);

  const PolishState& basis_;
  const VertexSettings& set_;
  VertexWork& w_;
  UpdatedLu lu_;
  SparseBasis sparse_basis_;
  bool sparse_ = false;  // the factors are sparse_basis_'s
  int order_ = 0;  // of the factored B ⊕ I
};

}  // namespace vertex_detail
}  // namespace kestav

#endif
