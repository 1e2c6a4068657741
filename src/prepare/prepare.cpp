#include "prepare/prepare.h"

#include <cmath>
#include <cstdint>

#include "core/codes.h"
#include "linalg/gram.h"

namespace kestav {
namespace {

double mean(const double* col, std::int64_t n) {
  double s = 0.0;
  for (std::int64_t i = 0; i < n; ++i) s += col[i];
  return s / static_cast<double>(n);
}

// (1/n) Σ_i (col_i − centre)².
double mean_square_about(const double* col, std::int64_t n, double centre) {
  double s = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    const double d = col[i] - centre;
    s += d * d;
  }
  return s / static_cast<double>(n);
}

// Population standard deviation about `centre` from deviations rescaled by the largest
// one, for spreads whose squares underflow.
double rescaled_spread(const double* col, std::int64_t n, double centre) {
  double big = 0.0;
  for (std::int64_t i = 0; i < n; ++i) big = std::fmax(big, std::fabs(col[i] - centre));
  if (!(big > 0.0) || !std::isfinite(big)) return big;
  double s = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    const double d = (col[i] - centre) / big;
    s += d * d;
  }
  return big * std::sqrt(s / static_cast<double>(n));
}

double spread(const double* col, std::int64_t n, double centre, double mean_square) {
  if (mean_square > 0.0) return std::sqrt(mean_square);
  return rescaled_spread(col, n, centre);
}

void divide(double* col, std::int64_t n, double s) {
  for (std::int64_t i = 0; i < n; ++i) col[i] /= s;
}

// The rule both preparations share. Centres the column when intflag ≠ 0 and divides it by
// its standard deviation when stdflag = 1; returns the mean square of the prepared column.
double prepare_column(double* col, std::int64_t n, int stdflag, int intflag, double& centre,
                      double& scale) {
  if (intflag != 0) {
    centre = mean(col, n);
    for (std::int64_t i = 0; i < n; ++i) col[i] -= centre;
    const double v = mean_square_about(col, n, 0.0);
    if (stdflag != 1) return v;
    scale = spread(col, n, 0.0, v);
    divide(col, n, scale);
    return 1.0;
  }
  centre = 0.0;
  double q = 0.0;
  for (std::int64_t i = 0; i < n; ++i) q += col[i] * col[i];
  q /= static_cast<double>(n);
  if (stdflag != 1) return q;
  const double mu = mean(col, n);
  scale = spread(col, n, mu, mean_square_about(col, n, mu));
  divide(col, n, scale);
  const double m = mu / scale;
  return m * m + 1.0;  // mean square of the scaled, uncentred column: μ²/v + 1
}

// The weighted counterparts, for weights w summing to 1: Σ_i w_i col_i, and
// Σ_i w_i (col_i − centre)².
double weighted_mean(const double* col, std::int64_t n, const double* w) {
  double s = 0.0;
  for (std::int64_t i = 0; i < n; ++i) s += w[i] * col[i];
  return s;
}

double weighted_square_about(const double* col, std::int64_t n, const double* w,
                             double centre) {
  double s = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    const double d = col[i] - centre;
    s += w[i] * d * d;
  }
  return s;
}

// The weighted standard deviation about `centre`; as `spread`, rescaled by the largest
// deviation of positive weight when the squares underflow.
double weighted_spread(const double* col, std::int64_t n, const double* w, double centre) {
  const double v = weighted_square_about(col, n, w, centre);
  if (v > 0.0) return std::sqrt(v);
  double big = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    if (w[i] > 0.0) big = std::fmax(big, std::fabs(col[i] - centre));
  }
  if (!(big > 0.0) || !std::isfinite(big)) return big;
  double s = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    const double d = (col[i] - centre) / big;
    s += w[i] * d * d;
  }
  return big * std::sqrt(s);
}

// prepare_column with observation weights w (summing to 1): the weighted mean as the
// centre and the weighted standard deviation as the scale. Returns the unweighted mean
// square of the prepared column, the coordinate step's curvature per observation.
double prepare_column_weighted(double* col, std::int64_t n, const double* w, int stdflag,
                               int intflag, double& centre, double& scale) {
  centre = 0.0;
  if (intflag != 0) {
    centre = weighted_mean(col, n, w);
    for (std::int64_t i = 0; i < n; ++i) col[i] -= centre;
    if (stdflag == 1) {
      scale = weighted_spread(col, n, w, 0.0);
      divide(col, n, scale);
    }
  } else if (stdflag == 1) {
    scale = weighted_spread(col, n, w, weighted_mean(col, n, w));
    divide(col, n, scale);
  }
  return mean_square_about(col, n, 0.0);
}

// The column rule of both preparations, weighted or not.
double prepare_any_column(double* col, std::int64_t n, const double* w, int stdflag,
                          int intflag, double& centre, double& scale) {
  if (w != nullptr) return prepare_column_weighted(col, n, w, stdflag, intflag, centre, scale);
  return prepare_column(col, n, stdflag, intflag, centre, scale);
}

}  // namespace

void chkvars(int nobs, int nvars, const double* x, int* usable) {
  for (int j = 0; j < nvars; ++j) {
    usable[j] = 0;
    if (nobs <= 1) continue;
    const double* col = x + static_cast<std::int64_t>(j) * nobs;
    const double t = col[0];
    for (int i = 1; i < nobs; ++i) {
      if (!(col[i] == t)) {
        usable[j] = 1;
        break;
      }
    }
  }
}

void standardize(int nobs, int nvars, double* x, const int* usable, int stdflag, int intflag,
                 double* xmean, double* xnorm, double* maj, const double* weights) {
  if (nobs <= 0) return;
  for (int j = 0; j < nvars; ++j) {
    if (usable[j] != 1) continue;
    double scale = 0.0;
    maj[j] = prepare_any_column(x + static_cast<std::int64_t>(j) * nobs, nobs, weights, stdflag,
                                intflag, xmean[j], scale);
    if (stdflag == 1) xnorm[j] = scale;
  }
}

void standardize(const ReadOnlyDesign& design, const int* usable, int stdflag, int intflag,
                 double* xmean, double* xnorm, double* maj, const double* weights,
                 const double* loss_weights, double* abs_sum, double* scratch) {
  const std::int64_t n = design.nobs;
  if (n <= 0) return;
  for (int j = 0; j < design.nvars; ++j) {
    if (usable[j] != 1) continue;
    design.scatter(j, scratch);
    double scale = 0.0;
    maj[j] = prepare_any_column(scratch, n, weights, stdflag, intflag, xmean[j], scale);
    if (stdflag == 1) xnorm[j] = scale;
    double total = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
      total += (loss_weights != nullptr ? loss_weights[i] : 1.0) * std::fabs(scratch[i]);
    }
    abs_sum[j] = total;
  }
}

void prepared_column(const ReadOnlyDesign& design, int j, int stdflag, int intflag,
                     const double* xmean, const double* xnorm, double* out) {
  const std::int64_t n = design.nobs;
  design.scatter(j, out);
  if (intflag != 0) {
    for (std::int64_t i = 0; i < n; ++i) out[i] -= xmean[j];
  }
  if (stdflag == 1) divide(out, n, xnorm[j]);
}

void normalize(int nobs, int nvars, double* x, const int* usable, int stdflag, int intflag,
               double* xmean, double* xnorm, double* eigmax, int* errflag, Context& ctx,
               const double* weights) {
  int nk = 0;
  for (int j = 0; j < nvars; ++j) nk += (usable[j] == 1);
  const int ncol = nk + (intflag != 0 ? 1 : 0);
  const std::int64_t n = nobs > 0 ? nobs : 0;

  Workspace ws(ctx.alloc, *errflag);
  WorkArray<double> z = ws.get<double>(n * ncol);
  if (ws.failed()) return;
  if (nobs <= 0 || ncol <= 0) {
    *errflag = kInvalidArgument;
    return;
  }

  double* out = z.data();
  if (intflag != 0) {
    for (std::int64_t i = 0; i < n; ++i) out[i] = 1.0;
    out += n;
  }
  for (int j = 0; j < nvars; ++j) {
    if (usable[j] != 1) continue;
    double* col = x + static_cast<std::int64_t>(j) * n;
    double scale = 0.0;
    prepare_any_column(col, n, weights, stdflag, intflag, xmean[j], scale);
    if (stdflag == 1) xnorm[j] = scale;
    for (std::int64_t i = 0; i < n; ++i) out[i] = col[i];
    out += n;
  }
  lmaxgram(nobs, ncol, z.data(), eigmax, errflag, ctx);
}

}  // namespace kestav
