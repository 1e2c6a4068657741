#include "linalg/lu.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "linalg/kernels.h"

namespace kestav {

namespace {

inline double& at(double* a, int n, int row, int col) {
  return a[static_cast<std::int64_t>(col) * n + row];
}
inline double at(const double* a, int n, int row, int col) {
  return a[static_cast<std::int64_t>(col) * n + row];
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

void swap_rows(double* a, int n, int r1, int r2) {
  if (r1 == r2) return;
  for (int c = 0; c < n; ++c) std::swap(at(a, n, r1, c), at(a, n, r2, c));
}

}  // namespace

bool lu_factor(double* a, int n, int* perm) {
  for (int k = 0; k < n; ++k) {
    const int p = pivot_row(a, n, k);
    perm[k] = p;
    swap_rows(a, n, k, p);
    const double pivot = at(a, n, k, k);
    if (pivot == 0.0 || !std::isfinite(pivot)) return false;
    for (int i = k + 1; i < n; ++i) at(a, n, i, k) /= pivot;
    // Rank-one update of the trailing block, column by column (contiguous in memory).
    for (int c = k + 1; c < n; ++c) {
      const double akc = at(a, n, k, c);
      if (akc == 0.0) continue;
      for (int i = k + 1; i < n; ++i) at(a, n, i, c) -= at(a, n, i, k) * akc;
    }
  }
  return true;
}

void lu_solve(const double* lu, const int* perm, int n, double* rhs) {
  for (int k = 0; k < n; ++k) std::swap(rhs[k], rhs[perm[k]]);
  for (int c = 0; c < n; ++c) {  // L·w = P·rhs, unit diagonal
    const double wc = rhs[c];
    for (int i = c + 1; i < n; ++i) rhs[i] -= at(lu, n, i, c) * wc;
  }
  for (int c = n - 1; c >= 0; --c) {  // U·x = w
    rhs[c] /= at(lu, n, c, c);
    const double xc = rhs[c];
    for (int i = 0; i < c; ++i) rhs[i] -= at(lu, n, i, c) * xc;
  }
}

void lu_solve_transposed(const double* lu, const int* perm, int n, double* rhs) {
  for (int c = 0; c < n; ++c) {  // Uᵀ·w = rhs: row c of Uᵀ is column c of U
    double s = rhs[c];
    for (int i = 0; i < c; ++i) s -= at(lu, n, i, c) * rhs[i];
    rhs[c] = s / at(lu, n, c, c);
  }
  for (int c = n - 1; c >= 0; --c) {  // Lᵀ·v = w
    double s = rhs[c];
    for (int i = c + 1; i < n; ++i) s -= at(lu, n, i, c) * rhs[i];
    rhs[c] = s;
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
