// Where a computed path on wide or sparse data ends when its caller set no limit of its own.
//
// With more predictors than observations, or a sparse design, the fits along a computed
// path soon hold more nonzero coefficients than the data can identify. Exact support
// recovery by an L1 penalty needs about n > 2 s ln(p − s) observations for s nonzero
// coefficients out of p; past s ≈ n / (2 ln p) the fits are not estimates of any sparse
// model, and their exact vertices are by far the most expensive part of the path (a dense
// 2000 × 5000 design: fits 1–66, up to 140 nonzeros, 1.5 s; the 34 fits after them, up to
// 1272 nonzeros, 338 s). Cross-validated minima lie before that point (there: 91 nonzeros).
// A design counts as sparse by its entries, not by its layout, so that a dense matrix and
// a sparse one of the same data end their paths at the same fit.
#ifndef KESTAV_PATH_PATH_END_H
#define KESTAV_PATH_PATH_END_H

#include <cstdint>

#include "path/problem.h"
#include "prepare/design.h"

namespace kestav {

// At most this fraction of the entries of the usable columns nonzero: a sparse design.
constexpr double kSparseDensity = 0.1;
// The smallest default limit: vertices with so few nonzeros cost next to nothing, and on
// small data the asymptotic bound above would end paths after a handful of predictors.
constexpr int kSmallestSupportCap = 50;

// The fraction of nonzero entries over the usable columns (usable[j] ≠ 0) of the caller's
// design, before any preparation: x (nobs × nvars, column-major) or, when x is null, the
// read-only design (stored entries that are 0 do not count). 0 without usable columns.
double nonzero_fraction(const double* x, const ReadOnlyDesign* design, std::int64_t nobs,
                        int nvars, const int* usable);

struct RawProblem;

// The largest number of nonzero coefficients a fit of a computed path may hold before the
// path ends after it, by default: ⌊n / (2 ln p)⌋, at least kSmallestSupportCap, with p the
// usable predictors, where p > n or the design is sparse (`density` ≤ kSparseDensity), and
// that is below p; otherwise no limit (−1). The caller's own limit replaces it: any maxdf
// up to the predictor count (maxdf = nvars asks for the whole path); a larger one, as
// nvars + 1 by default, sets none. So do the caller's lambdas, and the eight routines
// (path.ext.default_end off).
int default_support_cap(std::int64_t nobs, int nvars, int usable_count, double density,
                        const PathSettings& path);

// The same for the caller's data before preparation (usable as screened), which it reads
// for their density only where the limit would bind on a design with more observations
// than predictors.
int default_support_cap(const RawProblem& raw, const int* usable, int usable_count,
                        const PathSettings& path);

// Whether fit m with `nonzero` nonzero coefficients ends the path by that limit: from the
// second fit on (the first has none), when the cap is set and exceeded.
inline bool ends_at_support_cap(int cap, int m, int nonzero) {
  return cap >= 0 && m >= 2 && nonzero > cap;
}

}  // namespace kestav

#endif
