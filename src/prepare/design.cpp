#include "prepare/design.h"

#include <algorithm>
#include <cmath>

#include "linalg/kernels.h"

namespace kestav {

void ReadOnlyDesign::scatter(int j, double* out) const {
  if (!sparse()) {
    const double* col = dense + static_cast<std::int64_t>(j) * nobs;
    std::copy(col, col + nobs, out);
    return;
  }
  std::fill(out, out + nobs, 0.0);
  for (int k = col_start[j]; k < col_start[j + 1]; ++k) out[row[k]] = value[k];
}

double ReadOnlyDesign::dot(int j, const double* u) const {
  if (!sparse()) return kestav::dot(dense + static_cast<std::int64_t>(j) * nobs, u, nobs);
  double s = 0.0;
  for (int k = col_start[j]; k < col_start[j + 1]; ++k) s += value[k] * u[row[k]];
  return s;
}

double ReadOnlyDesign::abs_sum(int j, const double* w) const {
  double s = 0.0;
  if (!sparse()) {
    const double* col = dense + static_cast<std::int64_t>(j) * nobs;
    for (std::int64_t i = 0; i < nobs; ++i) s += std::fabs(col[i]) * (w != nullptr ? w[i] : 1.0);
    return s;
  }
  for (int k = col_start[j]; k < col_start[j + 1]; ++k) {
    s += std::fabs(value[k]) * (w != nullptr ? w[row[k]] : 1.0);
  }
  return s;
}

bool valid_design(const ReadOnlyDesign& design) {
  if (!design.sparse()) return true;
  if (design.col_start == nullptr || design.col_start[0] != 0) return false;
  // The starts first: only once they are known to rise to col_start[nvars], the number of
  // stored entries, may a row index or a value be read.
  for (int j = 0; j < design.nvars; ++j) {
    if (design.col_start[j + 1] < design.col_start[j]) return false;
  }
  for (int j = 0; j < design.nvars; ++j) {
    const int begin = design.col_start[j], end = design.col_start[j + 1];
    for (int k = begin; k < end; ++k) {
      const int i = design.row[k];
      if (i < 0 || i >= design.nobs || (k > begin && i <= design.row[k - 1])) return false;
      if (!std::isfinite(design.value[k])) return false;
    }
  }
  return true;
}

}  // namespace kestav
