#include "linalg/lu.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/parallel.h"
#include "linalg/kernels.h"

namespace kestav {

namespace {

inline double& at(double* a, int n, int row, int col) {
  return a[static_cast<std::int64_t>(col) * n + row];
}
inline double at(const double* a, int n, int row, int col) {
  return a[static_cast<std::int64_t>(col) * n + row];
}
// Entry (row, col) and those below it in its column.
inline const double* from(const double* a, int n, int row, int col) {
  return a + static_cast<std::int64_t>(col) * n + row;
}

// The row at or below `k` with the largest |a(row, k)| (partial pivoting).
int pivot_row(const double* a, int n, int k) {
  int best = k;
  double largest = std::fabs(at(a, n, k, k));
  for (int i = k + 1; i < n; ++i) {
    const double v = std::fabs(at(a, n, i, k));
    if (v > largest) {
      largest = v;
      best = i;
    }
  }
  return best;
}

}  // namespace

// Blocked right-looking elimination: a panel of kPanel columns is factored, its row
// exchanges applied to its own columns at once and to the others after it (each column
// takes the panel's exchanges in turn, contiguous in memory, instead of one strided pass
// over every column per exchange), the panel's rows of the columns to its right are solved
// with the panel's unit lower triangle, and the trailing block takes the panel's kPanel
// rank-one updates at once (rank_update). Every entry receives the same updates in the same
// order as in the elimination one column at a time (an exchange moves entries that no
// update touches until the panel is done), so the factors are the same; the trailing
// update, where almost all the work is, reads each block of the matrix once per panel
// instead of once per column.
bool lu_factor(double* a, int n, int* perm, ThreadPool* pool) {
  constexpr int kPanel = 32;
  const auto exchange_in_column = [&](int c, int k0, int k1) {
    double* col = a + static_cast<std::int64_t>(c) * n;
    for (int k = k0; k < k1; ++k) std::swap(col[k], col[perm[k]]);
  };
  for (int k0 = 0; k0 < n; k0 += kPanel) {
    const int k1 = k0 + kPanel < n ? k0 + kPanel : n;
    for (int k = k0; k < k1; ++k) {
      const int p = pivot_row(a, n, k);
      perm[k] = p;
      if (p != k) {
        for (int c = k0; c < k1; ++c) std::swap(at(a, n, k, c), at(a, n, p, c));
      }
      const double pivot = at(a, n, k, k);
      if (pivot == 0.0 || !std::isfinite(pivot)) return false;
      for (int i = k + 1; i < n; ++i) at(a, n, i, k) /= pivot;
      // Rank-one update of the panel's remaining columns (axpy's y + (−a)·x is the
      // y − x·a of the elimination, bit for bit).
      for (int c = k + 1; c < k1; ++c) {
        const double akc = at(a, n, k, c);
        if (akc == 0.0) continue;
        axpy(-akc, from(a, n, k + 1, k), &at(a, n, k + 1, c), n - k - 1);
      }
    }
    for (int c = 0; c < k0; ++c) exchange_in_column(c, k0, k1);
    if (k1 == n) break;
    // Each column to the right on its own: the panel's exchanges, its rows by forward
    // substitution with the panel's unit lower triangle, then the rows below by the
    // panel's rank_update. A column reads only the panel and itself, so the columns are
    // shared among threads.
    const std::int64_t right = n - k1;
    const std::int64_t cost = static_cast<std::int64_t>(k1 - k0) * (n - k0);
    run_parts(pool, parallel_parts(pool, right, cost), right,
              [&](int, std::int64_t begin, std::int64_t end) {
                const int c0 = k1 + static_cast<int>(begin), c1 = k1 + static_cast<int>(end);
                for (int c = c0; c < c1; ++c) {
                  exchange_in_column(c, k0, k1);
                  for (int k = k0; k < k1; ++k) {
                    const double akc = at(a, n, k, c);
                    if (akc == 0.0) continue;
                    axpy(-akc, from(a, n, k + 1, k), &at(a, n, k + 1, c), k1 - k - 1);
                  }
                }
                rank_update(&at(a, n, k1, c0), n, n - k1, c1 - c0, &at(a, n, k1, k0), n,
                            &at(a, n, k0, c0), n, k1 - k0);
              });
  }
  return true;
}

namespace {

// The columns of a panel of the shared solve: the rows outside the panel take the
// panel's kSolvePanel updates between two hand-offs.
constexpr int kSolvePanel = 128;

// The substitutions of lu_solve, a panel of columns at a time: the panel's own rows by
// one thread, then the rows below (L) or above (U) by ranges among the pool's threads.
// Every entry of rhs takes the updates of the serial solve in the same order (axpy is
// one IEEE multiply and subtract per entry), so the result is the same bits.
void solve_in_panels(const double* lu, int n, double* rhs, ThreadPool* pool) {
  for (int c0 = 0; c0 < n; c0 += kSolvePanel) {  // L·w = P·rhs, unit diagonal
    const int c1 = c0 + kSolvePanel < n ? c0 + kSolvePanel : n;
    for (int c = c0; c < c1; ++c) {
      if (rhs[c] != 0.0) axpy(-rhs[c], from(lu, n, c + 1, c), rhs + c + 1, c1 - c - 1);
    }
    if (c1 == n) break;
    parallel_blocks(pool, n - c1, 64, c1 - c0, [&](std::int64_t begin, std::int64_t end) {
      const int r0 = c1 + static_cast<int>(begin);
      const int len = static_cast<int>(end - begin);
      for (int c = c0; c < c1; ++c) {
        if (rhs[c] != 0.0) axpy(-rhs[c], from(lu, n, r0, c), rhs + r0, len);
      }
    });
  }
  for (int c1 = n; c1 > 0; c1 -= kSolvePanel) {  // U·x = w
    const int c0 = c1 - kSolvePanel > 0 ? c1 - kSolvePanel : 0;
    for (int c = c1 - 1; c >= c0; --c) {
      rhs[c] /= at(lu, n, c, c);
      if (rhs[c] != 0.0) axpy(-rhs[c], from(lu, n, c0, c), rhs + c0, c - c0);
    }
    if (c0 == 0) break;
    parallel_blocks(pool, c0, 64, c1 - c0, [&](std::int64_t begin, std::int64_t end) {
      const int len = static_cast<int>(end - begin);
      for (int c = c1 - 1; c >= c0; --c) {
        if (rhs[c] != 0.0)
          axpy(-rhs[c], from(lu, n, static_cast<int>(begin), c), rhs + begin, len);
      }
    });
  }
}

// The four updates rhs[0 … len) += s_k·column k of a, for the four given columns in
// turn: one sweep over rhs (axpy4) where every multiplier is nonzero, else the nonzero ones
// one by one, as the substitution one column at a time skips a zero multiplier.
void four_updates(const double* s, const double* const* columns, double* rhs, int len) {
  if (s[0] != 0.0 && s[1] != 0.0 && s[2] != 0.0 && s[3] != 0.0) {
    axpy4(s, columns, rhs, len);
    return;
  }
  for (int k = 0; k < 4; ++k) {
    if (s[k] != 0.0) axpy(s[k], columns[k], rhs, len);
  }
}

// L·w = rhs (unit diagonal), four columns at a time: the block's own rows first, column by
// column, then the rows below it take the four columns' updates in one sweep. Every entry
// takes the updates of the columns left of it in increasing order, as one column at a time.
void forward_substitution(const double* lu, int n, double* rhs) {
  int c0 = 0;
  for (; c0 + 4 <= n; c0 += 4) {
    for (int c = c0; c < c0 + 3; ++c) {
      if (rhs[c] != 0.0) axpy(-rhs[c], from(lu, n, c + 1, c), rhs + c + 1, c0 + 3 - c);
    }
    const int below = c0 + 4;
    const double s[4] = {-rhs[c0], -rhs[c0 + 1], -rhs[c0 + 2], -rhs[c0 + 3]};
    const double* columns[4] = {from(lu, n, below, c0), from(lu, n, below, c0 + 1),
                                from(lu, n, below, c0 + 2), from(lu, n, below, c0 + 3)};
    four_updates(s, columns, rhs + below, n - below);
  }
  for (int c = c0; c < n; ++c) {
    if (rhs[c] != 0.0) axpy(-rhs[c], from(lu, n, c + 1, c), rhs + c + 1, n - c - 1);
  }
}

// U·x = w, from the last column, four at a time: the block's own rows column by column
// (each divided by its pivot when reached), then the rows above take the four columns'
// updates, latest column first, in one sweep.
void back_substitution(const double* lu, int n, double* rhs) {
  int c1 = n;
  for (; c1 - 4 >= 0; c1 -= 4) {
    const int top = c1 - 4;
    for (int c = c1 - 1; c >= top; --c) {
      rhs[c] /= at(lu, n, c, c);
      if (rhs[c] != 0.0) axpy(-rhs[c], from(lu, n, top, c), rhs + top, c - top);
    }
    const double s[4] = {-rhs[c1 - 1], -rhs[c1 - 2], -rhs[c1 - 3], -rhs[c1 - 4]};
    const double* columns[4] = {from(lu, n, 0, c1 - 1), from(lu, n, 0, c1 - 2),
                                from(lu, n, 0, c1 - 3), from(lu, n, 0, c1 - 4)};
    four_updates(s, columns, rhs, top);
  }
  for (int c = c1 - 1; c >= 0; --c) {
    rhs[c] /= at(lu, n, c, c);
    if (rhs[c] != 0.0) axpy(-rhs[c], from(lu, n, 0, c), rhs, c);
  }
}

}  // namespace

// The solves run down the columns of the factors, contiguous in memory, with the vector
// kernels: axpy for the substitutions with L and U, dot for those with their transposes.
void lu_solve(const double* lu, const int* perm, int n, double* rhs, ThreadPool* pool) {
  for (int k = 0; k < n; ++k) std::swap(rhs[k], rhs[perm[k]]);
  // Shared only when a panel's rows outside it are worth threads.
  if (parallel_parts(pool, n, kSolvePanel) > 1) {
    solve_in_panels(lu, n, rhs, pool);
    return;
  }
  forward_substitution(lu, n, rhs);
  back_substitution(lu, n, rhs);
}

void lu_solve_transposed(const double* lu, const int* perm, int n, double* rhs) {
  for (int c = 0; c < n; ++c) {  // Uᵀ·w = rhs: row c of Uᵀ is column c of U
    rhs[c] = (rhs[c] - dot(from(lu, n, 0, c), rhs, c)) / at(lu, n, c, c);
  }
  for (int c = n - 1; c >= 0; --c) {  // Lᵀ·v = w
    rhs[c] -= dot(from(lu, n, c + 1, c), rhs + c + 1, n - c - 1);
  }
  for (int k = n - 1; k >= 0; --k) std::swap(rhs[k], rhs[perm[k]]);  // x = Pᵀ·v
}

double lu_pivot_ratio(const double* lu, int n) {
  if (n == 0) return 1.0;
  double smallest = std::fabs(at(lu, n, 0, 0));
  double largest = smallest;
  for (int k = 1; k < n; ++k) {
    const double v = std::fabs(at(lu, n, k, k));
    if (v < smallest) smallest = v;
    if (v > largest) largest = v;
  }
  return largest > 0.0 ? smallest / largest : 0.0;
}

namespace {

// Row factors multiply B from the left, column factors from the right; a swap is stored as
// its first index in eta_pos and its second in the first entry of its slot.
enum EtaKind { row_eta = 0, column_eta = 1, row_swap = 2, column_swap = 3 };

// The side of B a factor multiplies: row_eta for the left, column_eta for the right.
int side_of(int kind) {
  return kind == row_swap ? row_eta : kind == column_swap ? column_eta : kind;
}
bool is_swap(int kind) { return kind >= row_swap; }

// x ← E⁻¹x for E = I with row k replaced by gᵀ: only x_k changes, to
// (x_k − Σ_{i≠k} g_i x_i) / g_k; the sum runs on the vector kernel, over the two sides of k.
void apply_row_inverse(const double* g, int k, int n, double* x) {
  const double s = x[k] - dot(g, x, k) - dot(g + k + 1, x + k + 1, n - k - 1);
  x[k] = s / g[k];
}

// x ← E⁻ᵀx: Eᵀ = I with column k replaced by g.
void apply_row_inverse_transposed(const double* g, int k, int n, double* x) {
  const double xk = x[k] / g[k];
  axpy(-xk, g, x, n);
  x[k] = xk;
}

}  // namespace

bool UpdatedLu::factor(int size) {
  n = size;
  count = 0;
  return lu_factor(lu, n, perm, pool);
}

// B⁻¹ = F_c⁻¹⋯F_1⁻¹ · B₀⁻¹ · E_1⁻¹⋯E_c⁻¹ and B⁻ᵀ = E_c⁻ᵀ⋯E_1⁻ᵀ · B₀⁻ᵀ · F_1⁻ᵀ⋯F_c⁻ᵀ: the
// factors of one kind, latest first, then B₀, then those of the other kind, earliest
// first. A column factor is the transposed pattern of a row factor (F = Eᵀ with g = h), so
// F⁻¹ applies as E⁻ᵀ and F⁻ᵀ as E⁻¹: two kernels serve all four.
// A transposition is its own inverse and transpose, so a swap applies alike everywhere.
void UpdatedLu::apply(double* rhs, int first_kind, bool transposed) const {
  const auto exchange = [&](int t) {
    const int k = static_cast<int>(eta[static_cast<std::int64_t>(t) * n]);
    std::swap(rhs[eta_pos[t]], rhs[k]);
  };
  for (int t = count - 1; t >= 0; --t) {
    if (side_of(eta_kind[t]) != first_kind) continue;
    if (is_swap(eta_kind[t])) {
      exchange(t);
    } else {
      apply_row_inverse(eta + static_cast<std::int64_t>(t) * n, eta_pos[t], n, rhs);
    }
  }
  if (transposed) {
    lu_solve_transposed(lu, perm, n, rhs);
  } else {
    lu_solve(lu, perm, n, rhs, pool);
  }
  for (int t = 0; t < count; ++t) {
    if (side_of(eta_kind[t]) == first_kind) continue;
    if (is_swap(eta_kind[t])) {
      exchange(t);
    } else {
      apply_row_inverse_transposed(eta + static_cast<std::int64_t>(t) * n, eta_pos[t], n, rhs);
    }
  }
}

bool UpdatedLu::swap_rows(int i, int k) { return swap(i, k, row_swap); }

bool UpdatedLu::swap_columns(int i, int k) { return swap(i, k, column_swap); }

bool UpdatedLu::swap(int i, int k, int kind) {
  if (count >= capacity || i < 0 || i >= n || k < 0 || k >= n) return false;
  if (i == k) return true;
  eta[static_cast<std::int64_t>(count) * n] = k;
  eta_pos[count] = i;
  eta_kind[count] = kind;
  ++count;
  return true;
}

void UpdatedLu::solve(double* rhs) const { apply(rhs, row_eta, false); }

void UpdatedLu::solve_transposed(double* rhs) const { apply(rhs, column_eta, true); }

bool UpdatedLu::replace_row(int k, const double* row, double min_pivot) {
  return replace(k, row, row_eta, min_pivot);
}

bool UpdatedLu::replace_column(int k, const double* col, double min_pivot) {
  return replace(k, col, column_eta, min_pivot);
}

// The factor's vector is gᵀ = vᵀB⁻¹ for a row, B⁻¹v for a column, formed in its slot.
bool UpdatedLu::replace(int k, const double* v, int kind, double min_pivot) {
  if (count >= capacity || k < 0 || k >= n) return false;
  double* g = eta + static_cast<std::int64_t>(count) * n;
  for (int i = 0; i < n; ++i) g[i] = v[i];
  if (kind == row_eta) {
    solve_transposed(g);
  } else {
    solve(g);
  }
  return keep(k, kind, min_pivot);
}

double* UpdatedLu::next_vector() const {
  return count < capacity ? eta + static_cast<std::int64_t>(count) * n : nullptr;
}

bool UpdatedLu::commit_row(int k, double min_pivot) {
  return count < capacity && k >= 0 && k < n && keep(k, row_eta, min_pivot);
}

bool UpdatedLu::commit_column(int k, double min_pivot) {
  return count < capacity && k >= 0 && k < n && keep(k, column_eta, min_pivot);
}

bool UpdatedLu::keep(int k, int kind, double min_pivot) {
  const double* g = eta + static_cast<std::int64_t>(count) * n;
  double largest = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(g[i])) return false;
    largest = std::fmax(largest, std::fabs(g[i]));
  }
  if (g[k] == 0.0 || std::fabs(g[k]) < min_pivot * largest) return false;
  eta_pos[count] = k;
  eta_kind[count] = kind;
  ++count;
  return true;
}

bool RowBasis::accept(const double* row, double tolerance) {
  if (count >= width) return false;
  for (int c = 0; c < width; ++c) scratch[c] = row[c];
  const double length = norm2(scratch, width);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < count; ++k) {
      const double* qk = q + static_cast<std::int64_t>(k) * width;
      axpy(-dot(qk, scratch, width), qk, scratch, width);
    }
  }
  const double rest = norm2(scratch, width);
  if (!(rest > tolerance * length)) return false;
  double* qnew = q + static_cast<std::int64_t>(count) * width;
  for (int c = 0; c < width; ++c) qnew[c] = scratch[c] / rest;
  ++count;
  return true;
}

}  // namespace kestav
