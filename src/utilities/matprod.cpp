#include "utilities/matprod.h"

#include <cmath>

namespace kestav {

double dot(const double* a, const double* b, std::int64_t n) {
  double s = 0.0;
  for (std::int64_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

double dot_diff(const double* a, const double* u, const double* v, std::int64_t n) {
  double s = 0.0;
  for (std::int64_t i = 0; i < n; ++i) s += a[i] * (u[i] - v[i]);
  return s;
}

void axpy(double s, const double* a, double* y, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) y[i] += s * a[i];
}

double norm2(const double* a, std::int64_t n) { return std::sqrt(dot(a, a, n)); }

double norm2_diff(const double* u, const double* v, std::int64_t n) {
  double s = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    const double d = u[i] - v[i];
    s += d * d;
  }
  return std::sqrt(s);
}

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
  // g = Σ_c column c · column c', accumulated column by column of A.
  for (std::int64_t i = 0; i < nobs * nobs; ++i) g[i] = 0.0;
  for (std::int64_t c = 0; c < ncol; ++c) {
    const double* col = a + c * nobs;
    for (std::int64_t k = 0; k < nobs; ++k) {
      const double s = col[k];
      if (s != 0.0) axpy(s, col, g + k * nobs, nobs);
    }
  }
}

ProductNorms row_product_norms(const double* m, std::int64_t rows, std::int64_t n,
                               const double* u, const double* v, const double* w) {
  double sd = 0.0;
  double sw = 0.0;
  for (std::int64_t k = 0; k < rows; ++k) {
    const double* row = m + k * n;
    double pd = 0.0;
    double pw = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
      pd += row[i] * (u[i] - v[i]);
      pw += row[i] * w[i];
    }
    sd += pd * pd;
    sw += pw * pw;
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
