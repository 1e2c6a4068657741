#include "path/sparse_basis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace kestav {
namespace vertex_detail {

namespace {

// The sides of B an elementary factor multiplies (as in linalg/lu.cpp): a row replacement
// or exchange from the left, a column one from the right.
enum EtaKind { row_eta = 0, column_eta = 1, row_swap = 2, column_swap = 3 };

int side_of(int kind) { return kind == row_swap ? row_eta : kind == column_swap ? column_eta : kind; }

// A row's pivot is among its entries of at least this fraction of its largest.
constexpr double kPivotChoice = 0.1;

struct Entry {
  int row;
  double value;
};

}  // namespace

// M's columns from the stored entries of the active predictors on Z's rows, each sorted
// by basis row; c alongside.
bool SparseBasis::gather(const PolishState& basis, const VertexWork& work, double max_density) {
  const Design& x = basis.design();
  const int m = m_;
  std::int64_t bound = icpt_ != 0 ? m : 0;
  for (int c = icpt_; c < m; ++c) {
    SparseColumn column;
    if (!x.sparse_column(work.active[c - icpt_], column)) return false;
    bound += column.count;
  }
  if (!col_start_.reserve(m + 1) || !row_.reserve(bound) || !value_.reserve(bound) ||
      !centre_.reserve(m)) {
    return false;
  }
  // The entries of one column are collected in place, then sorted by row.
  static_assert(sizeof(Entry) <= 2 * sizeof(double), "two doubles hold an entry");
  WorkArray<Entry> entries;
  int used = 0;
  col_start_[0] = 0;
  if (icpt_ != 0) {
    for (int k = 0; k < m; ++k) {
      row_[k] = k;
      value_[k] = 1.0;
    }
    used = m;
    col_start_[1] = m;
    centre_[0] = 0.0;
  }
  const double budget = max_density * static_cast<double>(m) * m;
  for (int c = icpt_; c < m; ++c) {
    SparseColumn column;
    x.sparse_column(work.active[c - icpt_], column);
    if (!entries.reserve(column.count)) return false;
    int count = 0;
    for (int k = 0; k < column.count; ++k) {
      const int pos = work.row_pos[column.row[k]];
      if (pos != 0) entries[count++] = Entry{pos - 1, column.value[k] / column.scale};
    }
    std::sort(entries.data(), entries.data() + count,
              [](const Entry& a, const Entry& b) { return a.row < b.row; });
    for (int k = 0; k < count; ++k) {
      row_[used + k] = entries[k].row;
      value_[used + k] = entries[k].value;
    }
    used += count;
    col_start_[c + 1] = used;
    centre_[c] = column.centre / column.scale;
    if (static_cast<double>(used) > budget) return false;
  }
  matrix_entries_ = used;
  return true;
}

SparseBasis::Outcome SparseBasis::factor(const PolishState& basis, const VertexWork& work,
                                         int order, double max_density,
                                         double min_pivot_ratio) {
  order_ = order;
  m_ = basis.size();
  icpt_ = basis.intercept_columns();
  count_ = used_ = 0;
  matrix_entries_ = 0;
  if (!gather(basis, work, max_density) || !scratch_.reserve(order)) return Outcome::not_sparse;
  if (m_ == 0) return Outcome::factored;
  const double most = max_density * static_cast<double>(m_) * m_;
  switch (lu_.factor(m_, col_start_.data(), row_.data(), value_.data(), most)) {
    case SparseLu::Result::too_dense:
      return Outcome::not_sparse;
    case SparseLu::Result::singular:
      return Outcome::singular;
    case SparseLu::Result::factored:
      break;
  }
  return lu_.pivot_ratio() >= min_pivot_ratio ? Outcome::factored : Outcome::singular;
}

// B₀⁻¹ = (T⁻¹M⁻¹) ⊕ I.
void SparseBasis::solve_initial(double* v) const {
  if (m_ == 0) return;
  lu_.solve(v);
  if (icpt_ == 0) return;
  double shift = 0.0;
  for (int c = 1; c < m_; ++c) shift += centre_[c] * v[c];
  v[0] += shift;
}

// B₀⁻ᵀ = (M⁻ᵀT⁻ᵀ) ⊕ I.
void SparseBasis::solve_initial_transposed(double* v) const {
  if (m_ == 0) return;
  if (icpt_ != 0) {
    const double first = v[0];
    for (int c = 1; c < m_; ++c) v[c] += centre_[c] * first;
  }
  lu_.solve_transposed(v);
}

// x ← E⁻¹x for E = I with row k replaced by gᵀ: only x_k changes.
void SparseBasis::apply_inverse(const Eta& e, double* v) const {
  if (e.kind >= row_swap) {
    std::swap(v[e.pos], v[e.other]);
    return;
  }
  double s = v[e.pos];
  for (int t = e.start; t < e.end; ++t) s -= eta_value_[t] * v[eta_index_[t]];
  v[e.pos] = s / e.pivot;
}

// x ← E⁻ᵀx: Eᵀ = I with column k replaced by g.
void SparseBasis::apply_inverse_transposed(const Eta& e, double* v) const {
  if (e.kind >= row_swap) {
    std::swap(v[e.pos], v[e.other]);
    return;
  }
  const double vk = v[e.pos] / e.pivot;
  v[e.pos] = vk;
  if (vk == 0.0) return;
  for (int t = e.start; t < e.end; ++t) v[eta_index_[t]] -= vk * eta_value_[t];
}

// B = E⋯E · B₀ · F⋯F (row factors latest first, column factors in the order made); a
// column factor F is the transposed pattern of a row factor, so F⁻¹ applies as E⁻ᵀ and
// F⁻ᵀ as E⁻¹ (linalg/lu.cpp's UpdatedLu::apply).
void SparseBasis::apply(double* v, int first_side, bool transposed) const {
  for (int t = count_ - 1; t >= 0; --t) {
    if (side_of(eta_[t].kind) == first_side) apply_inverse(eta_[t], v);
  }
  if (transposed) {
    solve_initial_transposed(v);
  } else {
    solve_initial(v);
  }
  for (int t = 0; t < count_; ++t) {
    if (side_of(eta_[t].kind) != first_side) apply_inverse_transposed(eta_[t], v);
  }
}

void SparseBasis::solve(double* v) const { apply(v, row_eta, false); }

void SparseBasis::solve_transposed(double* v) const { apply(v, column_eta, true); }

bool SparseBasis::swap(int i, int k, bool rows, int capacity) {
  if (count_ >= capacity || i < 0 || i >= order_ || k < 0 || k >= order_) return false;
  if (i == k) return true;
  if (!eta_.reserve(count_ + 1)) return false;
  eta_[count_++] = Eta{rows ? row_swap : column_swap, i, k, 0, 0, 1.0};
  return true;
}

// The factor's vector is gᵀ = vᵀB⁻¹ for a row, B⁻¹v for a column; det B' = g_k · det B.
bool SparseBasis::replace(int k, const double* v, bool row, double min_pivot, int capacity) {
  if (count_ >= capacity || k < 0 || k >= order_) return false;
  double* g = scratch_.data();
  std::copy(v, v + order_, g);
  if (row) {
    solve_transposed(g);
  } else {
    solve(g);
  }
  double largest = 0.0;
  int nonzeros = 0;
  for (int i = 0; i < order_; ++i) {
    if (!std::isfinite(g[i])) return false;
    largest = std::fmax(largest, std::fabs(g[i]));
    nonzeros += g[i] != 0.0 && i != k ? 1 : 0;
  }
  if (g[k] == 0.0 || std::fabs(g[k]) < min_pivot * largest) return false;
  if (!eta_.reserve(count_ + 1) || !eta_index_.reserve(used_ + nonzeros) ||
      !eta_value_.reserve(used_ + nonzeros)) {
    return false;
  }
  const int start = used_;
  for (int i = 0; i < order_; ++i) {
    if (g[i] == 0.0 || i == k) continue;
    eta_index_[used_] = i;
    eta_value_[used_++] = g[i];
  }
  eta_[count_++] = Eta{row ? row_eta : column_eta, k, k, start, used_, g[k]};
  return true;
}

bool SparseRowSelection::start(const PolishState& basis, const VertexWork& work,
                               double max_density) {
  const Design& x = basis.design();
  const std::int64_t n = x.nobs();
  const int icpt = basis.intercept_columns();
  m_ = basis.size();
  taken_ = 0;
  std::int64_t entries = icpt != 0 ? n : 0;
  for (int c = icpt; c < m_; ++c) {
    SparseColumn column;
    if (!x.sparse_column(work.active[c - icpt], column)) return false;
    entries += column.count;
  }
  if (static_cast<double>(entries) > max_density * static_cast<double>(n) * m_) return false;
  if (!row_start_.reserve(n + 1) || !column_.reserve(entries) || !value_.reserve(entries) ||
      !taken_start_.reserve(m_ + 1) || !pivot_.reserve(m_) || !work_.reserve(m_) ||
      !pattern_.reserve(m_) || !listed_.reserve(m_) || !column_count_.reserve(m_) ||
      !is_pivot_.reserve(m_)) {
    return false;
  }
  if (icpt != 0) column_count_[0] = n;
  // Rows by counting: the entries per row, their offsets, then the entries column by column
  // (so that the columns increase within a row).
  std::fill(row_start_.data(), row_start_.data() + n + 1, std::int64_t{0});
  for (int c = icpt; c < m_; ++c) {
    SparseColumn column;
    x.sparse_column(work.active[c - icpt], column);
    for (int k = 0; k < column.count; ++k) ++row_start_[column.row[k] + 1];
    column_count_[c] = column.count;
  }
  for (std::int64_t i = 0; i < n; ++i) row_start_[i + 1] += row_start_[i] + icpt;
  WorkArray<std::int64_t> next;  // where row i's next entry goes
  if (!next.reserve(n)) return false;
  for (std::int64_t i = 0; i < n; ++i) {
    next[i] = row_start_[i];
    if (icpt != 0) {
      column_[next[i]] = 0;
      value_[next[i]++] = 1.0;
    }
  }
  for (int c = icpt; c < m_; ++c) {
    SparseColumn column;
    x.sparse_column(work.active[c - icpt], column);
    for (int k = 0; k < column.count; ++k) {
      const std::int64_t at = next[column.row[k]]++;
      column_[at] = c;
      value_[at] = column.value[k] / column.scale;
    }
  }
  std::fill(work_.data(), work_.data() + m_, 0.0);
  std::fill(listed_.data(), listed_.data() + m_, static_cast<unsigned char>(0));
  std::fill(is_pivot_.data(), is_pivot_.data() + m_, static_cast<unsigned char>(0));
  taken_start_[0] = 0;
  return true;
}

// r ← r − (r_p / e_p) e for the rows e taken, in the order taken (row k is zero at the
// pivots of the rows before it, so that its elimination keeps theirs at zero).
bool SparseRowSelection::accept(std::int64_t i, double tolerance) {
  if (taken_ >= m_) return false;
  double* w = work_.data();
  int count = 0;
  double largest = 0.0;
  bool finite = true;
  const auto list = [&](int c) {
    if (listed_[c] == 0) {
      listed_[c] = 1;
      pattern_[count++] = c;
    }
  };
  for (std::int64_t t = row_start_[i]; t < row_start_[i + 1]; ++t) {
    const double v = value_[t];
    finite = finite && std::isfinite(v);
    largest = std::fmax(largest, std::fabs(v));
    w[column_[t]] += v;
    list(column_[t]);
  }
  for (int k = 0; k < taken_ && finite && largest > 0.0; ++k) {
    const int p = pivot_[k];
    if (w[p] == 0.0) continue;
    const std::int64_t first = taken_start_[k], last = taken_start_[k + 1];
    const double f = w[p] / taken_value_[first];  // the pivot's entry is stored first
    for (std::int64_t t = first + 1; t < last; ++t) {
      const int c = taken_column_[t];
      w[c] -= f * taken_value_[t];
      list(c);
    }
    w[p] = 0.0;
  }
  double rest = 0.0;
  for (int t = 0; t < count; ++t) rest = std::fmax(rest, std::fabs(w[pattern_[t]]));
  int pivot = -1;
  for (int t = 0; t < count; ++t) {
    const int c = pattern_[t];
    const double v = std::fabs(w[c]);
    if (!(v >= kPivotChoice * rest) || v == 0.0) continue;
    if (pivot < 0 || column_count_[c] < column_count_[pivot] ||
        (column_count_[c] == column_count_[pivot] && v > std::fabs(w[pivot]))) {
      pivot = c;
    }
  }
  const bool take = finite && largest > 0.0 && rest > tolerance * largest &&
                    taken_start_.reserve(taken_ + 2) && pivot_.reserve(taken_ + 1) &&
                    taken_column_.reserve(taken_start_[taken_] + count) &&
                    taken_value_.reserve(taken_start_[taken_] + count);
  if (take) {
    std::int64_t at = taken_start_[taken_];
    taken_column_[at] = pivot;
    taken_value_[at++] = w[pivot];
    for (int t = 0; t < count; ++t) {
      const int c = pattern_[t];
      if (c == pivot || w[c] == 0.0) continue;
      taken_column_[at] = c;
      taken_value_[at++] = w[c];
    }
    pivot_[taken_] = pivot;
    is_pivot_[pivot] = 1;
    taken_start_[++taken_] = at;
  }
  for (int t = 0; t < count; ++t) {
    w[pattern_[t]] = 0.0;
    listed_[pattern_[t]] = 0;
  }
  return take;
}

}  // namespace vertex_detail
}  // namespace kestav
