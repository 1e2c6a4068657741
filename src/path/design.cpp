#include "path/design.h"

#include <algorithm>
#include <cmath>

#include "core/parallel.h"
#include "core/workspace.h"
#include "linalg/kernels.h"
#include "path/sparse_columns.h"
#include "prepare/prepare.h"

namespace kestav {

template <class F>
void ImplicitDesign::for_entries(int j, std::int64_t begin, std::int64_t end, F f) const {
  if (!raw_.sparse()) {
    const double* col = raw_.dense + static_cast<std::int64_t>(j) * raw_.nobs;
    for (std::int64_t i = begin; i < end; ++i) f(i, prepared(col[i], j));
    return;
  }
  // The stored rows increase within a column: one walk along them beside i.
  const int* first = raw_.row + raw_.col_start[j];
  const int* last = raw_.row + raw_.col_start[j + 1];
  const int* k = std::lower_bound(first, last, begin);
  for (std::int64_t i = begin; i < end; ++i) {
    const bool stored = k != last && *k == i;
    f(i, prepared(stored ? raw_.value[k - raw_.row] : 0.0, j));
    if (stored) ++k;
  }
}

double ImplicitDesign::dot(int j, const double* u) const {
  const double total = intflag_ != 0 ? sum(u, raw_.nobs) : 0.0;
  return (raw_.dot(j, u) - centre(j) * total) / scale(j);
}

void ImplicitDesign::products(const int* usable, const double* u, double* out,
                              ThreadPool* pool) const {
  const double total = intflag_ != 0 ? sum(u, raw_.nobs) : 0.0;
  // A sparse column costs its nonzeros, on average nnz / p of them.
  const std::int64_t cost =
      raw_.sparse() ? raw_.col_start[raw_.nvars] / (raw_.nvars > 0 ? raw_.nvars : 1) + 1
                    : raw_.nobs;
  parallel_for(pool, raw_.nvars, cost, [&](std::int64_t j) {
    if (usable[j] == 0) return;
    const int c = static_cast<int>(j);
    // x̃_jᵀu = (x_jᵀu − μ_j Σu) / s_j.
    out[j] = (raw_.dot(c, u) - centre(c) * total) / scale(c);
  });
}

// Over a sparse design with many rows, v is scattered over the observations once and every
// column's product runs over its stored entries: (Σ_stored x_ij v_i − μ_j Σ_k v_k) / s_j, in
// O(n + stored entries) instead of a search of each column for each row.
void ImplicitDesign::add_gathered_products(const int* usable, const int* rows, const double* v,
                                           int count, double* out, ThreadPool* pool) const {
  if (raw_.sparse() && count > 0) {
    const std::int64_t stored = raw_.col_start[raw_.nvars];
    WorkArray<double> scattered;
    if (static_cast<double>(count) * raw_.nvars > static_cast<double>(stored + raw_.nobs) &&
        scattered.reserve(raw_.nobs)) {
      double* d = scattered.data();
      std::fill(d, d + raw_.nobs, 0.0);
      double total = 0.0;
      for (int k = 0; k < count; ++k) {
        d[rows[k]] += v[k];
        total += v[k];
      }
      const std::int64_t cost = stored / (raw_.nvars > 0 ? raw_.nvars : 1) + 1;
      parallel_for(pool, raw_.nvars, cost, [&](std::int64_t jj) {
        const int j = static_cast<int>(jj);
        if (usable[j] == 0) return;
        double s = 0.0;
        for (int e = raw_.col_start[j]; e < raw_.col_start[j + 1]; ++e) {
          s += raw_.value[e] * d[raw_.row[e]];
        }
        if (intflag_ != 0) s -= xmean_[j] * total;
        if (stdflag_ == 1) s /= xnorm_[j];
        out[j] += s;
      });
      return;
    }
  }
  parallel_for(pool, raw_.nvars, count, [&](std::int64_t j) {
    if (usable[j] == 0) return;
    double s = 0.0;
    for (int k = 0; k < count; ++k) s += entry(rows[k], static_cast<int>(j)) * v[k];
    out[j] += s;
  });
}

void ImplicitDesign::gather_row(std::int64_t i, const int* usable, double* out,
                                std::int64_t stride) const {
  for (int j = 0; j < raw_.nvars; ++j) {
    if (usable[j] != 0) out[j * stride] = entry(i, j);
  }
}

double ImplicitDesign::abs_dot(int j, const double* v) const {
  double s = 0.0;
  if (raw_.sparse() && v == nullptr) {
    // The unstored entries share one prepared value: their terms are one product.
    for (int e = raw_.col_start[j]; e < raw_.col_start[j + 1]; ++e) {
      s += std::fabs(prepared(raw_.value[e], j));
    }
    const std::int64_t unstored = raw_.nobs - (raw_.col_start[j + 1] - raw_.col_start[j]);
    return s + static_cast<double>(unstored) * std::fabs(prepared(0.0, j));
  }
  for_entries(j, 0, raw_.nobs, [&](std::int64_t i, double x) {
    s += std::fabs(v != nullptr ? x * v[i] : x);
  });
  return s;
}

double ImplicitDesign::max_abs(int j) const {
  double m = 0.0;
  if (raw_.sparse()) {
    for (int e = raw_.col_start[j]; e < raw_.col_start[j + 1]; ++e) {
      m = std::fmax(m, std::fabs(prepared(raw_.value[e], j)));
    }
    if (raw_.col_start[j + 1] - raw_.col_start[j] < raw_.nobs) {
      m = std::fmax(m, std::fabs(prepared(0.0, j)));
    }
    return m;
  }
  for_entries(j, 0, raw_.nobs, [&](std::int64_t, double x) { m = std::fmax(m, std::fabs(x)); });
  return m;
}

void ImplicitDesign::axpy(int j, double a, double* y, std::int64_t begin,
                          std::int64_t end) const {
  if (!raw_.sparse()) {
    for_entries(j, begin, end, [&](std::int64_t i, double x) { y[i] += a * x; });
    return;
  }
  // a x̃_ij = (a / s_j) x_ij − a μ_j / s_j: the centring's share once per row, then the
  // stored entries in the range.
  const double per_value = a / scale(j);
  const double constant = -per_value * centre(j);
  if (constant != 0.0) {
    for (std::int64_t i = begin; i < end; ++i) y[i] += constant;
  }
  const int* first = raw_.row + raw_.col_start[j];
  const int* last = raw_.row + raw_.col_start[j + 1];
  for (const int* k = std::lower_bound(first, last, begin); k != last && *k < end; ++k) {
    y[*k] += per_value * raw_.value[k - raw_.row];
  }
}

void ImplicitDesign::combination(double shift, const int* columns, const double* coef,
                                 int count, int extra, double extra_coef, double* out,
                                 ThreadPool* /*pool*/) const {
  if (raw_.sparse()) {
    subtract_prepared_columns(*this, shift, columns, coef, count, out);
    if (extra >= 0) add_prepared_column(*this, extra, extra_coef, out);
    return;
  }
  std::fill(out, out + raw_.nobs, shift);
  for (int k = 0; k < count; ++k) axpy(columns[k], -coef[k], out, 0, raw_.nobs);
  if (extra >= 0) axpy(extra, extra_coef, out, 0, raw_.nobs);
}

double ImplicitDesign::entry(std::int64_t i, int j) const {
  if (!raw_.sparse()) return prepared(raw_.dense[i + static_cast<std::int64_t>(j) * raw_.nobs], j);
  const int* first = raw_.row + raw_.col_start[j];
  const int* last = raw_.row + raw_.col_start[j + 1];
  const int* k = std::lower_bound(first, last, i);
  return prepared(k != last && *k == i ? raw_.value[k - raw_.row] : 0.0, j);
}

void ImplicitDesign::column(int j, double* out) const {
  prepared_column(raw_, j, stdflag_, intflag_, xmean_, xnorm_, out);
}

bool ImplicitDesign::sparse_column(int j, SparseColumn& out) const {
  if (!raw_.sparse()) return false;
  const int first = raw_.col_start[j];
  out.row = raw_.row + first;
  out.value = raw_.value + first;
  out.count = raw_.col_start[j + 1] - first;
  out.centre = centre(j);
  out.scale = scale(j);
  return true;
}

double ImplicitDesign::product_scale(int j, const double* weights, double total) const {
  return (raw_.abs_sum(j, weights) + std::fabs(centre(j)) * total) / scale(j);
}

}  // namespace kestav
