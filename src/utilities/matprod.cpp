// The kernels every solver iteration spends its time in.
//
// Reductions keep eight partial sums: partial k adds the terms with index ≡ k (mod 8) in
// increasing index order, and the partials are combined in one fixed order at the end.
// Independent partials keep several additions in flight and fill vector registers without
// the compiler reassociating anything (which it may not do without -ffast-math), and the
// order does not depend on the machine or its vector width. (A compiler that contracts
// a·b + c into a fused multiply-add, as some do by default on targets that have one,
// rounds each term differently, as it would in any loop.) Compared with one running sum
// the result differs only by rounding.
//
// The partials are held in pairs of doubles, GCC/Clang vector types where available, so
// that the two lanes of a pair are partials 2q and 2q + 1; every lane operation is the
// IEEE operation of the scalar code.
#include "utilities/matprod.h"

#include <cmath>
#include <cstring>

namespace kestav {
namespace {

#if defined(__GNUC__)
typedef double Pair __attribute__((vector_size(16)));
#else
struct Pair {
  double v[2];
  double operator[](int k) const { return v[k]; }
};
inline Pair operator+(Pair a, Pair b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline Pair operator-(Pair a, Pair b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
inline Pair operator*(Pair a, Pair b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
inline Pair operator*(double s, Pair a) { return {{s * a.v[0], s * a.v[1]}}; }
inline Pair operator*(Pair a, double s) { return {{a.v[0] * s, a.v[1] * s}}; }
inline Pair& operator+=(Pair& a, Pair b) { return a = a + b; }
#endif

constexpr int kLanes = 8;

// Element access for a term: one entry, or the pair of entries i and i + 1.
struct One {
  double operator()(const double* p, std::int64_t i) const { return p[i]; }
};
struct Two {
  Pair operator()(const double* p, std::int64_t i) const {
    Pair v;
    std::memcpy(&v, p + i, sizeof v);
    return v;
  }
};

inline void store(double* p, std::int64_t i, Pair v) { std::memcpy(p + i, &v, sizeof v); }

// Σ_i term(i) over i = 0 … n−1 with kLanes partial sums; term(at, i) reads its operands
// through at(pointer, i), for one entry or a pair.
template <class Term>
inline double sum_terms(std::int64_t n, Term term) {
  const Two two;
  Pair p0 = {0.0, 0.0}, p1 = p0, p2 = p0, p3 = p0;
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    p0 += term(two, i);
    p1 += term(two, i + 2);
    p2 += term(two, i + 4);
    p3 += term(two, i + 6);
  }
  // The tail continues the partials it would have reached in a full block.
  double s[kLanes] = {p0[0], p0[1], p1[0], p1[1], p2[0], p2[1], p3[0], p3[1]};
  for (int k = 0; i < n; ++i, ++k) s[k] += term(One(), i);
  return ((s[0] + s[4]) + (s[2] + s[6])) + ((s[1] + s[5]) + (s[3] + s[7]));
}

// The same for two sums over one pass, so that whatever the terms read is read once.
struct TwoSums {
  double first, second;
};

template <class Term1, class Term2>
inline TwoSums sum_terms2(std::int64_t n, Term1 term1, Term2 term2) {
  const Two two;
  Pair p0 = {0.0, 0.0}, p1 = p0, p2 = p0, p3 = p0;
  Pair q0 = p0, q1 = p0, q2 = p0, q3 = p0;
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    p0 += term1(two, i);
    q0 += term2(two, i);
    p1 += term1(two, i + 2);
    q1 += term2(two, i + 2);
    p2 += term1(two, i + 4);
    q2 += term2(two, i + 4);
    p3 += term1(two, i + 6);
    q3 += term2(two, i + 6);
  }
  double s[kLanes] = {p0[0], p0[1], p1[0], p1[1], p2[0], p2[1], p3[0], p3[1]};
  double t[kLanes] = {q0[0], q0[1], q1[0], q1[1], q2[0], q2[1], q3[0], q3[1]};
  for (int k = 0; i < n; ++i, ++k) {
    s[k] += term1(One(), i);
    t[k] += term2(One(), i);
  }
  return {((s[0] + s[4]) + (s[2] + s[6])) + ((s[1] + s[5]) + (s[3] + s[7])),
          ((t[0] + t[4]) + (t[2] + t[6])) + ((t[1] + t[5]) + (t[3] + t[7]))};
}

}  // namespace

double dot(const double* a, const double* b, std::int64_t n) {
  return sum_terms(n, [=](auto at, std::int64_t i) { return at(a, i) * at(b, i); });
}

double dot_diff(const double* a, const double* u, const double* v, std::int64_t n) {
  return sum_terms(n, [=](auto at, std::int64_t i) { return at(a, i) * (at(u, i) - at(v, i)); });
}

double dot_augmented(const double* a, const double* theta, const double* r, const double* z,
                     double sigma, std::int64_t n) {
  return sum_terms(n, [=](auto at, std::int64_t i) {
    return at(a, i) * (at(theta, i) + sigma * (at(r, i) - at(z, i)));
  });
}

double sum_augmented(const double* theta, const double* r, const double* z, double sigma,
                     std::int64_t n) {
  return sum_terms(n, [=](auto at, std::int64_t i) {
    return at(theta, i) + sigma * (at(r, i) - at(z, i));
  });
}

void axpy(double s, const double* __restrict a, double* __restrict y, std::int64_t n) {
  // Four pairs per block, written out so that no inner loop remains.
  const Two two;
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const Pair y0 = two(y, i) + s * two(a, i);
    const Pair y1 = two(y, i + 2) + s * two(a, i + 2);
    const Pair y2 = two(y, i + 4) + s * two(a, i + 4);
    const Pair y3 = two(y, i + 6) + s * two(a, i + 6);
    store(y, i, y0);
    store(y, i + 2, y1);
    store(y, i + 4, y2);
    store(y, i + 6, y3);
  }
  for (; i < n; ++i) y[i] += s * a[i];
}

double sum(const double* a, std::int64_t n) {
  return sum_terms(n, [=](auto at, std::int64_t i) { return at(a, i); });
}

double max_abs(const double* a, std::int64_t n) {
  // The largest entry is the same whatever order it is found in; four partial maxima keep
  // the comparisons independent.
  double m0 = 0.0, m1 = 0.0, m2 = 0.0, m3 = 0.0;
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const double a0 = std::fabs(a[i]), a1 = std::fabs(a[i + 1]);
    const double a2 = std::fabs(a[i + 2]), a3 = std::fabs(a[i + 3]);
    m0 = a0 > m0 ? a0 : m0;
    m1 = a1 > m1 ? a1 : m1;
    m2 = a2 > m2 ? a2 : m2;
    m3 = a3 > m3 ? a3 : m3;
  }
  for (; i < n; ++i) {
    const double ai = std::fabs(a[i]);
    m0 = ai > m0 ? ai : m0;
  }
  m0 = m1 > m0 ? m1 : m0;
  m2 = m3 > m2 ? m3 : m2;
  return m2 > m0 ? m2 : m0;
}

// The element-wise kernels run in blocks of fixed length over arrays that do not overlap,
// which the compiler vectorizes without run-time checks; every entry is computed exactly as
// in the scalar tail.
void prox_check(const double* __restrict r, const double* __restrict theta, double sigma,
                double lo, double hi, double* __restrict z, std::int64_t n) {
  auto entry = [=](std::int64_t i) {
    const double u = r[i] + theta[i] / sigma;
    double t = u < hi ? u : hi;
    t = t > lo ? t : lo;
    z[i] = u - t;
  };
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (int k = 0; k < kLanes; ++k) entry(i + k);
  }
  for (; i < n; ++i) entry(i);
}

void dual_step(double step, const double* __restrict z, const double* __restrict r,
               double* __restrict theta, std::int64_t n) {
  const Two two;
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (int k = 0; k < kLanes; k += 2) {
      store(theta, i + k, two(theta, i + k) - step * (two(z, i + k) - two(r, i + k)));
    }
  }
  for (; i < n; ++i) theta[i] -= step * (z[i] - r[i]);
}

void augmented_residual(const double* __restrict r, const double* __restrict z,
                        const double* __restrict theta, double c, double* __restrict w,
                        std::int64_t n) {
  const Two two;
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (int k = 0; k < kLanes; k += 2) {
      store(w, i + k, (two(r, i + k) - two(z, i + k)) * c + two(theta, i + k));
    }
  }
  for (; i < n; ++i) w[i] = (r[i] - z[i]) * c + theta[i];
}

void subtract_scalar(double d, double* y, std::int64_t n) {
  const Two two;
  const Pair dd = {d, d};
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (int k = 0; k < kLanes; k += 2) store(y, i + k, two(y, i + k) - dd);
  }
  for (; i < n; ++i) y[i] -= d;
}

double norm2(const double* a, std::int64_t n) { return std::sqrt(dot(a, a, n)); }

double norm2_diff(const double* u, const double* v, std::int64_t n) {
  return std::sqrt(sum_terms(n, [=](auto at, std::int64_t i) {
    const auto d = at(u, i) - at(v, i);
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

ProductNorms column_product_norms(const double* x, std::int64_t nobs, int nvars,
                                  const int* usable, bool ones_row, const double* u,
                                  const double* v, const double* w) {
  double sd = 0.0;
  double sw = 0.0;
  if (ones_row) {
    const TwoSums p = sum_terms2(
        nobs, [=](auto at, std::int64_t i) { return at(u, i) - at(v, i); },
        [=](auto at, std::int64_t i) { return at(w, i); });
    sd += p.first * p.first;
    sw += p.second * p.second;
  }
  for (int j = 0; j < nvars; ++j) {
    if (usable[j] == 0) continue;
    const double* col = x + static_cast<std::int64_t>(j) * nobs;
    const TwoSums p = sum_terms2(
        nobs, [=](auto at, std::int64_t i) { return at(col, i) * (at(u, i) - at(v, i)); },
        [=](auto at, std::int64_t i) { return at(col, i) * at(w, i); });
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
