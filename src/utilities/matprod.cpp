// The kernels every solver iteration spends its time in.
//
// Reductions keep eight partial sums: partial k adds the terms with index ≡ k (mod 8) in
// increasing index order, and the partials are combined in one fixed order at the end.
// Independent partials let the compiler put them into vector registers and keep several
// additions in flight without reassociating anything itself (which it may not do without
// -ffast-math), and the fixed order gives the same bits on every machine and vector width.
// Compared with one running sum the result differs only by rounding.
#include "utilities/matprod.h"

#include <cmath>

namespace kestav {
namespace {

constexpr int kLanes = 8;

// Σ_i term(i) over i = 0 … n−1 with kLanes partial sums, kept in named variables so that
// they live in registers.
template <class Term>
inline double sum_terms(std::int64_t n, Term term) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, s5 = 0.0, s6 = 0.0, s7 = 0.0;
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    s0 += term(i);
    s1 += term(i + 1);
    s2 += term(i + 2);
    s3 += term(i + 3);
    s4 += term(i + 4);
    s5 += term(i + 5);
    s6 += term(i + 6);
    s7 += term(i + 7);
  }
  // The tail continues the partials it would have reached in a full block.
  if (i < n) s0 += term(i++);
  if (i < n) s1 += term(i++);
  if (i < n) s2 += term(i++);
  if (i < n) s3 += term(i++);
  if (i < n) s4 += term(i++);
  if (i < n) s5 += term(i++);
  if (i < n) s6 += term(i++);
  return ((s0 + s4) + (s2 + s6)) + ((s1 + s5) + (s3 + s7));
}

// The same for two sums over one pass, so that whatever the terms read is read once.
struct TwoSums {
  double first, second;
};

template <class Term1, class Term2>
inline TwoSums sum_terms2(std::int64_t n, Term1 term1, Term2 term2) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, s5 = 0.0, s6 = 0.0, s7 = 0.0;
  double t0 = 0.0, t1 = 0.0, t2 = 0.0, t3 = 0.0, t4 = 0.0, t5 = 0.0, t6 = 0.0, t7 = 0.0;
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    s0 += term1(i);
    t0 += term2(i);
    s1 += term1(i + 1);
    t1 += term2(i + 1);
    s2 += term1(i + 2);
    t2 += term2(i + 2);
    s3 += term1(i + 3);
    t3 += term2(i + 3);
    s4 += term1(i + 4);
    t4 += term2(i + 4);
    s5 += term1(i + 5);
    t5 += term2(i + 5);
    s6 += term1(i + 6);
    t6 += term2(i + 6);
    s7 += term1(i + 7);
    t7 += term2(i + 7);
  }
  if (i < n) s0 += term1(i), t0 += term2(i), ++i;
  if (i < n) s1 += term1(i), t1 += term2(i), ++i;
  if (i < n) s2 += term1(i), t2 += term2(i), ++i;
  if (i < n) s3 += term1(i), t3 += term2(i), ++i;
  if (i < n) s4 += term1(i), t4 += term2(i), ++i;
  if (i < n) s5 += term1(i), t5 += term2(i), ++i;
  if (i < n) s6 += term1(i), t6 += term2(i), ++i;
  return {((s0 + s4) + (s2 + s6)) + ((s1 + s5) + (s3 + s7)),
          ((t0 + t4) + (t2 + t6)) + ((t1 + t5) + (t3 + t7))};
}

}  // namespace

double dot(const double* a, const double* b, std::int64_t n) {
  return sum_terms(n, [=](std::int64_t i) { return a[i] * b[i]; });
}

double dot_diff(const double* a, const double* u, const double* v, std::int64_t n) {
  return sum_terms(n, [=](std::int64_t i) { return a[i] * (u[i] - v[i]); });
}

double dot_augmented(const double* a, const double* theta, const double* r, const double* z,
                     double sigma, std::int64_t n) {
  return sum_terms(n, [=](std::int64_t i) { return a[i] * (theta[i] + sigma * (r[i] - z[i])); });
}

double sum_augmented(const double* theta, const double* r, const double* z, double sigma,
                     std::int64_t n) {
  return sum_terms(n, [=](std::int64_t i) { return theta[i] + sigma * (r[i] - z[i]); });
}

void axpy(double s, const double* __restrict a, double* __restrict y, std::int64_t n) {
  // Blocks of fixed length vectorize at any optimization level that vectorizes at all.
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (int k = 0; k < kLanes; ++k) y[i + k] += s * a[i + k];
  }
  for (; i < n; ++i) y[i] += s * a[i];
}

double norm2(const double* a, std::int64_t n) { return std::sqrt(dot(a, a, n)); }

double norm2_diff(const double* u, const double* v, std::int64_t n) {
  return std::sqrt(sum_terms(n, [=](std::int64_t i) {
    const double d = u[i] - v[i];
    return d * d;
  }));
}

namespace {

// g(i, k) += Σ_c a(i, c)·a(k, c) over the columns c of a chunk, for the rows i of one block
// of four and the rows k of another; each g(i, k) adds its products in increasing c, exactly
// as one running sum over all columns would.
inline void outer_block(std::int64_t nobs, const double* a, std::int64_t c0, std::int64_t c1,
                        std::int64_t i0, std::int64_t k0, double* g) {
  // Sixteen named sums, so that they stay in registers: gKI is g(i0 + I, k0 + K).
  double* gk[4] = {g + k0 * nobs + i0, g + (k0 + 1) * nobs + i0, g + (k0 + 2) * nobs + i0,
                   g + (k0 + 3) * nobs + i0};
  double g00 = gk[0][0], g01 = gk[0][1], g02 = gk[0][2], g03 = gk[0][3];
  double g10 = gk[1][0], g11 = gk[1][1], g12 = gk[1][2], g13 = gk[1][3];
  double g20 = gk[2][0], g21 = gk[2][1], g22 = gk[2][2], g23 = gk[2][3];
  double g30 = gk[3][0], g31 = gk[3][1], g32 = gk[3][2], g33 = gk[3][3];
  for (std::int64_t c = c0; c < c1; ++c) {
    const double* ai = a + c * nobs + i0;
    const double* ak = a + c * nobs + k0;
    const double x0 = ai[0], x1 = ai[1], x2 = ai[2], x3 = ai[3];
    const double s0 = ak[0];
    g00 += s0 * x0; g01 += s0 * x1; g02 += s0 * x2; g03 += s0 * x3;
    const double s1 = ak[1];
    g10 += s1 * x0; g11 += s1 * x1; g12 += s1 * x2; g13 += s1 * x3;
    const double s2 = ak[2];
    g20 += s2 * x0; g21 += s2 * x1; g22 += s2 * x2; g23 += s2 * x3;
    const double s3 = ak[3];
    g30 += s3 * x0; g31 += s3 * x1; g32 += s3 * x2; g33 += s3 * x3;
  }
  gk[0][0] = g00; gk[0][1] = g01; gk[0][2] = g02; gk[0][3] = g03;
  gk[1][0] = g10; gk[1][1] = g11; gk[1][2] = g12; gk[1][3] = g13;
  gk[2][0] = g20; gk[2][1] = g21; gk[2][2] = g22; gk[2][3] = g23;
  gk[3][0] = g30; gk[3][1] = g31; gk[3][2] = g32; gk[3][3] = g33;
}


}  // namespace

void gram(bool outer, std::int64_t nobs, std::int64_t ncol, const double* a, double* g) {
  if (!outer) {
    // g(j, k) = column j · column k.
    for (std::int64_t k = 0; k < ncol; ++k) {
      for (std::int64_t j = k; j < ncol; ++j) {
        const double s = dot(a + j * nobs, a + k * nobs, nobs);
        g[j + k * ncol] = s;
        g[k + j * ncol] = s;
      }
    }
    return;
  }
  // g = Σ_c column c · column c', each entry summed over c in increasing order. The lower
  // triangle is built in 4 × 4 blocks over chunks of columns, so that a block of g stays in
  // registers and a chunk of a in cache; the upper triangle is mirrored at the end.
  for (std::int64_t i = 0; i < nobs * nobs; ++i) g[i] = 0.0;
  const std::int64_t full = nobs - nobs % 4;  // rows and columns in complete blocks
  constexpr std::int64_t kChunk = 64;
  for (std::int64_t c0 = 0; c0 < ncol; c0 += kChunk) {
    const std::int64_t c1 = c0 + kChunk < ncol ? c0 + kChunk : ncol;
    for (std::int64_t k0 = 0; k0 < full; k0 += 4) {
      for (std::int64_t i0 = k0; i0 < full; i0 += 4) outer_block(nobs, a, c0, c1, i0, k0, g);
    }
    // The rows and columns beyond the last complete block, one entry at a time.
    for (std::int64_t k = 0; k < nobs; ++k) {
      for (std::int64_t i = k > full ? k : full; i < nobs; ++i) {
        double s = g[i + k * nobs];
        for (std::int64_t c = c0; c < c1; ++c) s += a[k + c * nobs] * a[i + c * nobs];
        g[i + k * nobs] = s;
      }
    }
  }
  for (std::int64_t k = 0; k < nobs; ++k) {
    for (std::int64_t i = k + 1; i < nobs; ++i) g[k + i * nobs] = g[i + k * nobs];
  }
}

ProductNorms row_product_norms(const double* m, std::int64_t rows, std::int64_t n,
                               const double* u, const double* v, const double* w) {
  double sd = 0.0;
  double sw = 0.0;
  for (std::int64_t k = 0; k < rows; ++k) {
    const double* row = m + k * n;
    const TwoSums p = sum_terms2(
        n, [=](std::int64_t i) { return row[i] * (u[i] - v[i]); },
        [=](std::int64_t i) { return row[i] * w[i]; });
    sd += p.first * p.first;
    sw += p.second * p.second;
  }
  return {std::sqrt(sd), std::sqrt(sw)};
}

ProductNorms column_product_norms(const double* x, std::int64_t nobs, int nvars,
                                  const int* usable, bool ones_row, const double* u,
                                  const double* v, const double* w) {
  double sd = 0.0;
  double sw = 0.0;
  if (ones_row) {
    const TwoSums p = sum_terms2(
        nobs, [=](std::int64_t i) { return u[i] - v[i]; }, [=](std::int64_t i) { return w[i]; });
    sd += p.first * p.first;
    sw += p.second * p.second;
  }
  for (int j = 0; j < nvars; ++j) {
    if (usable[j] == 0) continue;
    const double* col = x + static_cast<std::int64_t>(j) * nobs;
    const TwoSums p = sum_terms2(
        nobs, [=](std::int64_t i) { return col[i] * (u[i] - v[i]); },
        [=](std::int64_t i) { return col[i] * w[i]; });
    sd += p.first * p.first;
    sw += p.second * p.second;
  }
  return {std::sqrt(sd), std::sqrt(sw)};
}

void subtract_column_changes(const double* a, std::int64_t nobs, const int* idx, int count,
                             const double* b, const double* old, double* y) {
  for (int k = 0; k < count; ++k) {
    const int j = idx[k];
    const double delta = b[j] - old[j];
    if (delta != 0.0) axpy(-delta, a + static_cast<std::int64_t>(j - 1) * nobs, y, nobs);
  }
}

}  // namespace kestav
