// The kernels.h kernels, each forwarded to the build chosen for this processor
// (kernel_builds.h); the kernels themselves are in kernels.inc.
#include "linalg/kernels.h"

#include "linalg/kernel_builds.h"

namespace kestav {

double dot(const double* a, const double* b, std::int64_t n) { return kernels().dot(a, b, n); }

double dot_replaced(const double* a, std::int64_t pos, double value, const double* b,
                    std::int64_t n) {
  return kernels().dot_replaced(a, pos, value, b, n);
}

DotTriple dot_triple(const double* a, const double* u, std::int64_t pos, double value,
                     const double* b, const double* c, std::int64_t n) {
  return kernels().dot_triple(a, u, pos, value, b, c, n);
}

double dot_diff(const double* a, const double* u, const double* v, std::int64_t n) {
  return kernels().dot_diff(a, u, v, n);
}

double dot_augmented(const double* a, const double* theta, const double* r, const double* z,
                     double sigma, std::int64_t n) {
  return kernels().dot_augmented(a, theta, r, z, sigma, n);
}

double sum_augmented(const double* theta, const double* r, const double* z, double sigma,
                     std::int64_t n) {
  return kernels().sum_augmented(theta, r, z, sigma, n);
}

void axpy(double s, const double* a, double* y, std::int64_t n) { kernels().axpy(s, a, y, n); }

void axpy4(const double* s, const double* const* a, double* y, std::int64_t n) {
  kernels().axpy4(s, a, y, n);
}

double sum(const double* a, std::int64_t n) { return kernels().sum(a, n); }

double max_abs(const double* a, std::int64_t n) { return kernels().max_abs(a, n); }

void prox_check(const double* r, const double* theta, double sigma, double lo, double hi,
                double* z, std::int64_t n) {
  kernels().prox_check(r, theta, sigma, lo, hi, z, n);
}

void dual_step(double step, const double* z, const double* r, double* theta, std::int64_t n) {
  kernels().dual_step(step, z, r, theta, n);
}

void augmented_residual(const double* r, const double* z, const double* theta, double c,
                        double* w, std::int64_t n) {
  kernels().augmented_residual(r, z, theta, c, w, n);
}

void subtract_scalar(double d, double* y, std::int64_t n) { kernels().subtract_scalar(d, y, n); }

double norm2(const double* a, std::int64_t n) { return kernels().norm2(a, n); }

double norm2_diff(const double* u, const double* v, std::int64_t n) {
  return kernels().norm2_diff(u, v, n);
}

void gram(bool outer, std::int64_t nobs, std::int64_t ncol, const double* a, double* g) {
  kernels().gram(outer, nobs, ncol, a, g);
}

ProductNorms column_product_norms(const double* x, std::int64_t nobs, int nvars,
                                  const int* usable, bool ones_row, const double* u,
                                  const double* v, const double* w,
                                  const double* const* columns) {
  return kernels().column_product_norms(x, nobs, nvars, usable, ones_row, u, v, w, columns);
}

void subtract_column_changes(const double* a, std::int64_t nobs, const int* idx, int count,
                             const double* b, const double* old, double* y,
                             const double* const* columns) {
  kernels().subtract_column_changes(a, nobs, idx, count, b, old, y, columns);
}

void rank_update(double* c, std::int64_t ldc, std::int64_t rows, int cols, const double* a,
                 std::int64_t lda, const double* b, std::int64_t ldb, int inner) {
  kernels().rank_update(c, ldc, rows, cols, a, lda, b, ldb, inner);
}

}  // namespace kestav
