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
  lu_.lu = w_.basis.data();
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

// The row first, as [r, 1] keeps the matrix as regular as B.
bool BasisFactors::grow() {
  const int last = basis_.size() - 1;
  if (last >= order_) return false;
  double* v = w_.row_scratch.data();
  std::fill(v, v + order_, 0.0);
  for (int c = 0; c < last; ++c) v[c] = basis_.zentry(last, c);
  v[last] = 1.0;
  if (!lu_.replace_row(last, v, kUpdatePivot)) return false;
  std::fill(v, v + order_, 0.0);
  for (int k = 0; k <= last; ++k) v[k] = basis_.zentry(k, last);
  return lu_.replace_column(last, v, kUpdatePivot);
}

bool BasisFactors::shrink(int pos, int column) {
  const int last = basis_.size() - 1;
  double* v = w_.row_scratch.data();
  std::fill(v, v + order_, 0.0);
  v[last] = 1.0;
  return lu_.swap_rows(pos, last) && lu_.swap_columns(column, last) &&
         lu_.replace_row(last, v, kUpdatePivot) && lu_.replace_column(last, v, kUpdatePivot);
}

bool BasisFactors::replace_row(int pos) {
  double* v = w_.row_scratch.data();
  std::fill(v, v + order_, 0.0);
  for (int c = 0; c < basis_.size(); ++c) v[c] = basis_.zentry(pos, c);
  return lu_.replace_row(pos, v, kUpdatePivot);
}

bool BasisFactors::replace_column(int column) {
  double* v = w_.row_scratch.data();
  std::fill(v, v + order_, 0.0);
  for (int k = 0; k < basis_.size(); ++k) v[k] = basis_.zentry(k, column);
  return lu_.replace_column(column, v, kUpdatePivot);
}

bool BasisFactors::replace_row(int pos, const double* solved) {
  double* g = lu_.next_vector();
  if (g == nullptr) return false;
  std::copy(solved, solved + order_, g);
  return lu_.commit_row(pos, kUpdatePivot);
}

bool BasisFactors::replace_column(int column, const double* solved, double scale) {
  double* g = lu_.next_vector();
  if (g == nullptr) return false;
  for (int k = 0; k < order_; ++k) g[k] = scale * solved[k];
  return lu_.commit_column(column, kUpdatePivot);
}

}  // namespace vertex_detail
}  // namespace kestav
