// Sums of many prepared columns read from a sparse design instead of the buffer of its
// dense prepared columns. Polish forms the residual rates of an edge as
//
//   δ = shift − Σ_a d_a x̃_a,   x̃_a = (x_a − μ_a) / s_a,
//
// which over dense prepared columns costs n operations per active predictor: on a
// 20000 × 15000 design of density 5e-4 with 2000 active predictors, half of a path's time.
// Over the raw sparse columns the centring folds into one constant,
//
//   δ_i = shift + Σ_a d_a μ_a / s_a − Σ_a (d_a / s_a) x_ia,
//
// and the sum costs n plus the nonzeros of the active columns.
#ifndef KESTAV_PATH_SPARSE_COLUMNS_H
#define KESTAV_PATH_SPARSE_COLUMNS_H

#include <cstdint>

#include "path/design.h"

namespace kestav {

// out[i] = shift − Σ_k d_k x̃_{j_k, i} for i < nobs, over the `count` prepared columns
// j_k = columns[k] of a sparse design (design.raw().sparse()), d_k = coef[k].
void subtract_prepared_columns(const ImplicitDesign& design, double shift, const int* columns,
                               const double* coef, int count, double* out);

// out += c x̃_j for one prepared column of a sparse design.
void add_prepared_column(const ImplicitDesign& design, int j, double c, double* out);

}  // namespace kestav

#endif
