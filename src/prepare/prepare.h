// Preparation of the design: screening of constant predictors, centring and scaling, and
// normalization with the largest Gram eigenvalue.
#ifndef KESTAV_PREPARE_PREPARE_H
#define KESTAV_PREPARE_PREPARE_H

#include "core/context.h"
#include "prepare/design.h"

namespace kestav {

// usable(j) = 1 when column j of x holds two entries that do not compare equal (a value
// that is not a number compares unequal), else 0. With nobs ≤ 1 every flag is 0 and x is
// never read.
void chkvars(int nobs, int nvars, const double* x, int* usable);

// Centres (intflag ≠ 0) and scales (stdflag = 1) the columns with usable(j) = 1 in place,
// recording xmean, xnorm (when scaling) and maj, the mean square of the prepared column.
// Entries of predictors that are not usable are not written. Requires nobs ≥ 1.
//
// The spread is the population standard deviation. It is always computed from centred
// values, also without an intercept, where the column keeps its mean: the textbook
// q − μ² loses every digit for a column with a large mean and a tiny spread. When the
// squared deviations still underflow to 0 (deviations below about 1e-154), the spread is
// computed from deviations rescaled by the largest one, so every column that varies gets
// a positive, finite scale.
//
// weights (nobs entries summing to 1, or null) make the centre the weighted mean and the
// scale the weighted standard deviation about it, Σ_i w_i (x_ij − μ_j)² under the root (as
// for glmnet's weighted standardization); maj stays the unweighted mean square (1/n) Σ_i
// x_ij² of the prepared column, which is the curvature the coordinate step needs, since
// the ADMM split's quadratic term carries no weights.
void standardize(int nobs, int nvars, double* x, const int* usable, int stdflag, int intflag,
                 double* xmean, double* xnorm, double* maj, const double* weights = nullptr);

// The same centring and scaling as standardize (no mean squares; weighted as there when
// weights is not null), then the largest
// eigenvalue of the Gram matrix of the prepared usable columns, preceded by a column of
// ones when intflag ≠ 0, into eigmax. A predictor takes part only with usable(j) = 1.
// errflag: + 5014 per refused work array; nonzero on entry or after the request: nothing is
// written; 9999 when there is no observation or no column (nothing written); otherwise as
// lmaxgram leaves it.
void normalize(int nobs, int nvars, double* x, const int* usable, int stdflag, int intflag,
               double* xmean, double* xnorm, double* eigmax, int* errflag, Context& ctx,
               const double* weights = nullptr);

// The centring and scaling of standardize for a design read in place, never written. A
// dense column is copied into `scratch` (nobs entries) and prepared there by the same rule,
// so that xmean, xnorm and maj are bit for bit what standardize gives on the same values.
// A sparse column is prepared from sums over its stored entries, the zeros' share of each
// sum added as one term: the same values to rounding (the centre bit for bit) at the cost
// of its entries rather than nobs; a column whose spread's squares underflow is formed in
// `scratch` and takes the dense rule. abs_sum[j] receives Σ_i v_i |x̃_ij| of the prepared
// column, v = loss_weights (the problem's own weights, or 1 when null), the size of x̃_jᵀu
// over the dual box.
void standardize(const ReadOnlyDesign& design, const int* usable, int stdflag, int intflag,
                 double* xmean, double* xnorm, double* maj, const double* weights,
                 const double* loss_weights, double* abs_sum, double* scratch);

// The prepared form of column j as standardize would leave it in place: out = the column,
// less xmean[j] when intflag ≠ 0, divided by xnorm[j] when stdflag = 1 (the same operations
// in the same order).
void prepared_column(const ReadOnlyDesign& design, int j, int stdflag, int intflag,
                     const double* xmean, const double* xnorm, double* out);

}  // namespace kestav

#endif
