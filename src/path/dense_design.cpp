#include "path/dense_design.h"

#include <algorithm>
#include <cmath>

#include "core/parallel.h"
#include "linalg/kernels.h"

namespace kestav {

namespace {

// Rows are shared among threads in multiples of this many, a multiple of the kernels'
// vector block (linalg/kernels.inc), so that axpy treats every entry as in one call.
constexpr std::int64_t kRowBlock = 64;

}  // namespace

double DenseDesign::dot(int j, const double* u) const { return kestav::dot(data(j), u, nobs()); }

void DenseDesign::products(const int* usable, const double* u, double* out,
                           ThreadPool* pool) const {
  parallel_for(pool, nvars(), nobs(), [&](std::int64_t j) {
    if (usable[j] != 0) out[j] = kestav::dot(data(static_cast<int>(j)), u, nobs());
  });
}

void DenseDesign::add_gathered_products(const int* usable, const int* rows, const double* v,
                                        int count, double* out, ThreadPool* pool) const {
  parallel_for(pool, nvars(), count, [&](std::int64_t j) {
    if (usable[j] == 0) return;
    const double* col = data(static_cast<int>(j));
    double s = 0.0;
    for (int c = 0; c < count; ++c) s += col[rows[c]] * v[c];
    out[j] += s;
  });
}

void DenseDesign::gather_row(std::int64_t i, const int* usable, double* out,
                             std::int64_t stride) const {
  for (int j = 0; j < nvars(); ++j) {
    if (usable[j] != 0) out[static_cast<std::int64_t>(slot(j)) * stride] = data(j)[i];
  }
}

double DenseDesign::abs_dot(int j, const double* v) const {
  const double* col = data(j);
  const std::int64_t n = nobs();
  double s = 0.0;
  if (v != nullptr) {
    for (std::int64_t i = 0; i < n; ++i) s += std::fabs(col[i] * v[i]);
  } else {
    for (std::int64_t i = 0; i < n; ++i) s += std::fabs(col[i]);
  }
  return s;
}

double DenseDesign::max_abs(int j) const { return kestav::max_abs(data(j), nobs()); }

void DenseDesign::axpy(int j, double a, double* y, std::int64_t begin, std::int64_t end) const {
  kestav::axpy(a, data(j) + begin, y + begin, end - begin);
}

void DenseDesign::combination(double shift, const int* columns, const double* coef, int count,
                              int extra, double extra_coef, double* out,
                              ThreadPool* pool) const {
  // A range of rows per thread; every entry sums its columns in the same order.
  parallel_blocks(pool, nobs(), kRowBlock, count + 1, [&](std::int64_t begin, std::int64_t end) {
    const std::int64_t len = end - begin;
    for (std::int64_t i = begin; i < end; ++i) out[i] = shift;
    int k = 0;
    for (; k + 4 <= count; k += 4) {
      const double s[4] = {-coef[k], -coef[k + 1], -coef[k + 2], -coef[k + 3]};
      const double* a[4] = {data(columns[k]) + begin, data(columns[k + 1]) + begin,
                            data(columns[k + 2]) + begin, data(columns[k + 3]) + begin};
      kestav::axpy4(s, a, out + begin, len);
    }
    for (; k < count; ++k) kestav::axpy(-coef[k], data(columns[k]) + begin, out + begin, len);
    if (extra >= 0) kestav::axpy(extra_coef, data(extra) + begin, out + begin, len);
  });
}

void DenseDesign::column(int j, double* out) const {
  const double* col = data(j);
  std::copy(col, col + nobs(), out);
}

}  // namespace kestav
