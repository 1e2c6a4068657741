#include "path/basis_factors.h"

#include <cmath>
#include <cstdint>

namespace kestav {
namespace vertex_detail {

namespace {

// A basis update whose pivot is below this fraction of its vector's largest entry would
// make the factors ill-conditioned; the new basis is factored afresh instead.
constexpr double kUpdatePivot = 1e-6;
// The most rows and columns a factored basis may gain before it is factored again.
constexpr int kBasisSlack = 32;

}  // namespace

BasisFactors::BasisFactors(const PolishState& basis, const VertexSettings& settings,
                           VertexWork& work)
    : basis_(basis), set_(settings), w_(work) {
  lu_.perm = w_.perm.data();
  lu_.eta = w_.eta.data();
  lu_.eta_pos = w_.eta_pos.data();
  lu_.eta_kind = w_.eta_kind.data();
  lu_.capacity = w_.update_capacity;
  lu_.pool = basis.pool();
}

// The LU of B ⊕ I is that of B followed by the identity, so B's conditioning is read off
// its leading pivots.
bool BasisFactors::factor() {
  const int m = basis_.size();
  const int slack = std::min(kBasisSlack, std::max(8, m / 4));
  order_ = std::min(w_.basis_capacity, m + slack);
  bool factored = false;
  if (factor_sparse(factored)) return factored;
  if (!w_.basis.reserve(static_cast<std::int64_t>(order_) * order_)) return false;
  lu_.lu = w_.basis.data();
  const int order = order_;
  double* basis = w_.basis.data();
  for (int c = 0; c < order; ++c) {
    double* column = basis + static_cast<std::int64_t>(c) * order;
    if (c < m) {
      const double* z = basis_.zcolumn(c);
      if (z != nullptr) {
        std::copy(z, z + m, column);
      } else {
        std::fill(column, column + m, 1.0);
      }
      std::fill(column + m, column + order, 0.0);
    } else {
      std::fill(column, column + order, 0.0);
      column[c] = 1.0;
    }
  }
  if (!lu_.factor(order)) return false;
  double smallest = HUGE_VAL, largest = 0.0;
  for (int k = 0; k < m; ++k) {
    const double v = std::fabs(basis[static_cast<std::int64_t>(k) * order + k]);
    smallest = std::fmin(smallest, v);
    largest = std::fmax(largest, v);
  }
  const double ratio = m == 0 ? 1.0 : largest > 0.0 ? smallest / largest : 0.0;
  return ratio >= set_.min_pivot_ratio;
}

// The choice between the factors (VertexSettings::sparse_basis_order, sparse_basis_density),
// measured by bench/sparse_basis_rule.cpp (one factorization and the 384 solves of a refresh
// cycle, dense LU of B against KLU of M, random M with the intercept's column): the time
// follows the entries of M's factors, not M's own. Dense over sparse was 15.1 at m = 1024
// with factors of 0.023·m² entries, 6.3 at m = 2048 with 0.145·m², 2.8 at m = 256 with
// 0.066·m², 1.7 at m = 64 with 0.21·m²; and 0.93 (m = 64) with 0.41·m², 0.74 (m = 1024)
// with 0.45·m², 0.3 wherever the factors filled in. Hence sparse factors up to 0.25·m²
// entries, told by the ordering's estimate before the elimination. Below order 64 a refresh
// cycle costs under a millisecond either way, and the dense factors keep such bases as they
// were.
//
// Whether the sparse factors serve this basis (then `factored` says whether they could
// factor it): a sparse design and a basis large and sparse enough.
bool BasisFactors::factor_sparse(bool& factored) {
  sparse_ = false;
  if (!basis_.design().sparse() || basis_.size() < set_.sparse_basis_order) return false;
  const SparseBasis::Outcome outcome =
      sparse_basis_.factor(basis_, w_, order_, set_.sparse_basis_density, set_.min_pivot_ratio);
  if (outcome == SparseBasis::Outcome::not_sparse) return false;
  sparse_ = true;
  factored = outcome == SparseBasis::Outcome::factored;
  return true;
}

bool BasisFactors::replace_row_by(int k, const double* v) {
  return sparse_ ? sparse_basis_.replace(k, v, true, kUpdatePivot, w_.update_capacity)
                 : lu_.replace_row(k, v, kUpdatePivot);
}

bool BasisFactors::replace_column_by(int k, const double* v) {
  return sparse_ ? sparse_basis_.replace(k, v, false, kUpdatePivot, w_.update_capacity)
                 : lu_.replace_column(k, v, kUpdatePivot);
}

bool BasisFactors::swap_rows(int i, int k) {
  return sparse_ ? sparse_basis_.swap(i, k, true, w_.update_capacity) : lu_.swap_rows(i, k);
}

bool BasisFactors::swap_columns(int i, int k) {
  return sparse_ ? sparse_basis_.swap(i, k, false, w_.update_capacity)
                 : lu_.swap_columns(i, k);
}

// The row first, as [r, 1] keeps the matrix as regular as B.
bool BasisFactors::grow() {
  const int last = basis_.size() - 1;
  if (last >= order_) return false;
  double* v = w_.row_scratch.data();
  std::fill(v, v + order_, 0.0);
  for (int c = 0; c < last; ++c) v[c] = basis_.zentry(last, c);
  v[last] = 1.0;
  if (!replace_row_by(last, v)) return false;
  std::fill(v, v + order_, 0.0);
  for (int k = 0; k <= last; ++k) v[k] = basis_.zentry(k, last);
  return replace_column_by(last, v);
}

bool BasisFactors::shrink(int pos, int column) {
  const int last = basis_.size() - 1;
  double* v = w_.row_scratch.data();
  std::fill(v, v + order_, 0.0);
  v[last] = 1.0;
  return swap_rows(pos, last) && swap_columns(column, last) && replace_row_by(last, v) &&
         replace_column_by(last, v);
}

bool BasisFactors::replace_row(int pos) {
  double* v = w_.row_scratch.data();
  std::fill(v, v + order_, 0.0);
  for (int c = 0; c < basis_.size(); ++c) v[c] = basis_.zentry(pos, c);
  return replace_row_by(pos, v);
}

bool BasisFactors::replace_column(int column) {
  double* v = w_.row_scratch.data();
  std::fill(v, v + order_, 0.0);
  for (int k = 0; k < basis_.size(); ++k) v[k] = basis_.zentry(k, column);
  return replace_column_by(column, v);
}

// The sparse factors keep their updates by the new row's or column's own entries, so they
// take the vector itself, not its solve.
bool BasisFactors::replace_row(int pos, const double* solved) {
  if (sparse_) return replace_row(pos);
  double* g = lu_.next_vector();
  if (g == nullptr) return false;
  std::copy(solved, solved + order_, g);
  return lu_.commit_row(pos, kUpdatePivot);
}

bool BasisFactors::replace_column(int column, const double* solved, double scale) {
  if (sparse_) return replace_column(column);
  double* g = lu_.next_vector();
  if (g == nullptr) return false;
  for (int k = 0; k < order_; ++k) g[k] = scale * solved[k];
  return lu_.commit_column(column, kUpdatePivot);
}

}  // namespace vertex_detail
}  // namespace kestav
