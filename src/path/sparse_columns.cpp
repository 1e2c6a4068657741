/*
 * Computes with centred and scaled columns without forming them, walking a column's stored raw
 * entries and putting the centring into one scalar. Inner products take that scalar from the sum
 * of the vector, while linear combinations spread it over every output and then correct the rows
 * that have entries. No state is kept between calls. subtract_prepared_columns overwrites its
 * output, whereas add_prepared_column accumulates into it.
 */
#include "path/sparse_columns.h"

#include <cmath>

namespace kestav {

void SparseSetDesign::gather_row(std::int64_t i, const int* usable, double* out,
                                 std::int64_t stride) const {
  for (int j = 0; j < nvars(); ++j) {
    // With stride 3, a member in slot 2 lands in out[6]; the places of unusable members keep what
    // they held.
    if (usable[j] != 0) out[static_cast<std::int64_t>(slots_[j]) * stride] = source_.entry(i, j);
  }
}

ProductNorms design_product_norms(const Design& design, const int* usable, bool ones_row,
                                  const double* u, const double* v, const double* w) {
  const std::int64_t n = design.nobs();
  // Σ(u − v) and Σ w: the row of ones, and the centring's share of every product.
  double total_diff = 0.0, total_w = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    total_diff += u[i] - v[i];
    total_w += w[i];
  }
  double sd = ones_row ? total_diff * total_diff : 0.0;
  double sw = ones_row ? total_w * total_w : 0.0;
  for (int j = 0; j < design.nvars(); ++j) {
    if (usable[j] == 0) continue;
    SparseColumn c;
    double pd = 0.0, pw = 0.0;
    if (design.sparse_column(j, c)) {
      double s = 0.0, t = 0.0;
      for (int k = 0; k < c.count; ++k) {
        const std::int64_t i = c.row[k];
        s += c.value[k] * (u[i] - v[i]);
        t += c.value[k] * w[i];
      }
      // A row without a stored entry still has the prepared value −centre / scale, so its share
      // must come through total_diff.
      pd = (s - c.centre * total_diff) / c.scale;
      pw = (t - c.centre * total_w) / c.scale;
    } else {
      // By linearity this equals the product with u − v up to rounding, and needs no buffer for
      // the difference.
      pd = design.dot(j, u) - design.dot(j, v);
      pw = design.dot(j, w);
    }
    sd += pd * pd;
    sw += pw * pw;
  }
  return {std::sqrt(sd), std::sqrt(sw)};
}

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
    // For coef 4, centre 1, scale 2 and shift 0, the constant is 2 and c is 2: a stored 3 gives 2
    // − 6 = −4, which is −4·(3 − 1)/2.
    for (int e = raw.col_start[j]; e < raw.col_start[j + 1]; ++e) out[raw.row[e]] -= c * raw.value[e];
  }
}

void add_prepared_column(const ImplicitDesign& design, int j, double c, double* out) {
  const ReadOnlyDesign& raw = design.raw();
  const double per_value = c / design.scale(j);
  const double constant = -c * design.centre(j) / design.scale(j);
  // A zero centre skips the pass over all rows, leaving only the stored entries to touch.
  if (constant != 0.0) {
    for (std::int64_t i = 0; i < raw.nobs; ++i) out[i] += constant;
  }
  for (int e = raw.col_start[j]; e < raw.col_start[j + 1]; ++e) {
    out[raw.row[e]] += per_value * raw.value[e];
  }
}

}  // namespace kestav
