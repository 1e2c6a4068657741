#include "path/sparse_columns.h"

namespace kestav {

void subtract_prepared_columns(const ImplicitDesign& design, double shift, const int* columns,
                               const double* coef, int count, double* out) {
  const ReadOnlyDesign& raw = design.raw();
  double constant = shift;
  for (int k = 0; k < count; ++k) {
    constant += coef[k] * design.centre(columns[k]) / design.scale(columns[k]);
  }
  for (std::int64_t i = 0; i < raw.nobs; ++i) out[i] = constant;
  for (int k = 0; k < count; ++k) {
    const int j = columns[k];
    const double c = coef[k] / design.scale(j);
    for (int e = raw.col_start[j]; e < raw.col_start[j + 1]; ++e) out[raw.row[e]] -= c * raw.value[e];
  }
}

void add_prepared_column(const ImplicitDesign& design, int j, double c, double* out) {
  const ReadOnlyDesign& raw = design.raw();
  const double per_value = c / design.scale(j);
  const double constant = -c * design.centre(j) / design.scale(j);
  if (constant != 0.0) {
    for (std::int64_t i = 0; i < raw.nobs; ++i) out[i] += constant;
  }
  for (int e = raw.col_start[j]; e < raw.col_start[j + 1]; ++e) {
    out[raw.row[e]] += per_value * raw.value[e];
  }
}

}  // namespace kestav
