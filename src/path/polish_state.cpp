#include "path/polish_state.h"

#include "linalg/kernels.h"

namespace kestav {
namespace vertex_detail {

bool has_quadratic_part(const Problem& problem) {
  for (int j = 0; j < problem.nvars; ++j) {
    if (problem.usable[j] != 0 && !problem.hard_dual(j)) return true;
  }
  return false;
}

PolishState::PolishState(const Problem& problem, double lambda, const VertexSettings& settings,
                         VertexWork& work, const double* b, const double* zero_hint)
    : pr_(problem), x_(problem.matrix()), loss_(problem.loss()), penalty_(problem.penalty()),
      lambda_(lambda), set_(settings), w_(work), n_(problem.nobs),
      icpt_(problem.intercept ? 1 : 0), hint_(zero_hint) {
  std::copy(b, b + problem.nvars + 1, w_.b.data());
  usable_ = problem.usable_count();
  residuals(pr_, w_.b.data(), w_.r.data());
  measure_columns();
}

void PolishState::measure_columns() {
  const double ymax = max_abs(pr_.y, n_);
  yscale_ = ymax > 0.0 ? ymax : 1.0;
  mean_weight_ = loss_.mean_weight();
  for_columns(2 * n_, [&](std::int64_t j) {
    if (pr_.usable[j] == 0) return;
    const int c = static_cast<int>(j);
    // ‖x_j‖₁ / n, weighted Σ v_i |x_ij| / W: the size of x_jᵀu / n for u in the box (as
    // the design's preparation measured it where it did, so that a column read in place
    // costs its stored entries).
    w_.colmax[j] = x_.max_abs(c);
    w_.colsum[j] = x_.loss_abs_sum(c, pr_.weights) / nn();
  });
}

void PolishState::clear_sets() {
  na_ = nz_ = 0;
  std::fill(w_.row_pos.data(), w_.row_pos.data() + n_, 0);
  std::fill(w_.col_pos.data(), w_.col_pos.data() + pr_.nvars, 0);
}

void PolishState::add_row(std::int64_t i) {
  w_.rows[nz_] = static_cast<int>(i);
  w_.row_pos[i] = ++nz_;
}

void PolishState::add_column(int j, int sign) {
  w_.active[na_] = j;
  w_.col_pos[j] = ++na_;
  w_.sign[j] = sign;
}

namespace {

// Removes members[pos] of a set kept as a list with 1-based positions: the last member moves
// into the freed place (bases are rebuilt after every pivot, so order does not matter).
void remove_member(int* members, int* position, int& count, int pos) {
  position[members[pos]] = 0;
  const int last = members[--count];
  if (pos < count) {
    members[pos] = last;
    position[last] = pos + 1;
  }
}

}  // namespace

void PolishState::remove_row_at(int pos) { remove_member(w_.rows.data(), w_.row_pos.data(), nz_, pos); }

void PolishState::remove_column_at(int pos) {
  remove_member(w_.active.data(), w_.col_pos.data(), na_, pos);
}

// The rows grow at least twofold, so that a basis growing one row per pivot copies the
// rows O(log m) times. The columns of the usable predictors (the others are loaded before
// they are read) move to their places in the longer layout, the last first: a column's new
// place starts at or after its old one and ends before the old place of no column not yet
// moved. The columns of the other slots are never touched, so that their memory is never
// made resident.
bool PolishState::reserve_rows(int count) {
  if (count <= w_.zx_rows) return true;
  const int old_rows = w_.zx_rows;
  const int rows = std::min(w_.basis_capacity, std::max({count, 2 * old_rows, 16}));
  const std::int64_t columns = w_.zx_columns;
  WorkArray<unsigned char> used;
  if (!w_.zx.reserve(static_cast<std::int64_t>(rows) * columns) || !used.reserve(columns)) {
    return false;
  }
  std::fill(used.data(), used.data() + columns, static_cast<unsigned char>(0));
  for (int j = 0; j < pr_.nvars; ++j) {
    if (pr_.usable[j] != 0) used[x_.slot(j)] = 1;
  }
  double* zx = w_.zx.data();
  for (std::int64_t s = columns - 1; s >= 0 && old_rows > 0; --s) {
    if (used[s] == 0) continue;
    std::memmove(zx + s * rows, zx + s * old_rows,
                 static_cast<std::size_t>(old_rows) * sizeof(double));
  }
  w_.zx_rows = rows;
  return true;
}

void PolishState::load_row(int pos) {
  x_.gather_row(w_.rows[pos], pr_.usable, w_.zx.data() + pos, w_.zx_rows);
}

void PolishState::load_rows() {
  if (!x_.sparse()) {
    for (int k = 0; k < nz_; ++k) load_row(k);
    return;
  }
  for_columns(nz_, [&](std::int64_t jj) {
    const int j = static_cast<int>(jj);
    if (pr_.usable[j] == 0) return;
    double* col = zcol(j);
    SparseColumn c;
    if (!x_.sparse_column(j, c)) {
      for (int k = 0; k < nz_; ++k) col[k] = x_.entry(w_.rows[k], j);
      return;
    }
    // As the design prepares an entry: (x − μ) / s, an unstored one from x = 0.
    std::fill(col, col + nz_, (0.0 - c.centre) / c.scale);
    for (int k = 0; k < c.count; ++k) {
      const int pos = w_.row_pos[c.row[k]];
      if (pos != 0) col[pos - 1] = (c.value[k] - c.centre) / c.scale;
    }
  });
}

double PolishState::z_dot(int j, const double* v, double total) const {
  SparseColumn c;
  // A column with more stored entries than Z has rows (tall data) costs less as the dot.
  if (!x_.sparse() || !x_.sparse_column(j, c) || c.count > nz_) return dot(zcol(j), v, nz_);
  double s = 0.0;
  for (int k = 0; k < c.count; ++k) {
    const int pos = w_.row_pos[c.row[k]];
    if (pos != 0) s += c.value[k] * v[pos - 1];
  }
  return (s - c.centre * total) / c.scale;
}

void PolishState::products_with_dual() {
  x_.products(pr_.usable, w_.u.data(), w_.xtu.data(), pr_.pool);
}

}  // namespace vertex_detail
}  // namespace kestav
