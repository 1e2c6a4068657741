#include "prepare/prepare.h"

#include <cmath>
#include <cstdint>

#include "core/codes.h"
#include "linalg/gram.h"
#include "linalg/kernels.h"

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

// The sums over the stored entries v_k (rows r_k) of one sparse column from which its
// preparation follows without forming the column: every row that stores nothing holds 0.
struct SparseSums {
  double sum = 0.0;           // Σ_k v_k
  double weighted_sum = 0.0;  // Σ_k w_{r_k} v_k
  double stored_weight = 0.0;  // Σ_k w_{r_k}
  std::int64_t stored = 0;
};

SparseSums sparse_sums(const ReadOnlyDesign& d, int j, const double* w) {
  SparseSums s;
  for (int k = d.col_start[j]; k < d.col_start[j + 1]; ++k) {
    s.sum += d.value[k];
    if (w != nullptr) {
      s.weighted_sum += w[d.row[k]] * d.value[k];
      s.stored_weight += w[d.row[k]];
    }
  }
  s.stored = d.col_start[j + 1] - d.col_start[j];
  return s;
}

// Σ_i (x_ij − c)² over all rows, the zeros' (n − stored) c² added once; with w, the
// weighted counterpart, the zeros carrying the weight `zero_weight`.
double sparse_square_about(const ReadOnlyDesign& d, int j, double c, const double* w,
                           double zero_weight) {
  double s = 0.0;
  for (int k = d.col_start[j]; k < d.col_start[j + 1]; ++k) {
    const double dev = d.value[k] - c;
    s += (w != nullptr ? w[d.row[k]] : 1.0) * dev * dev;
  }
  return s + zero_weight * c * c;
}

// Σ_i v_i |x_ij − c| with v = loss weights (1 when null), the zeros weighing `zero_weight`.
double sparse_abs_about(const ReadOnlyDesign& d, int j, double c, const double* v,
                        double zero_weight) {
  double s = 0.0;
  for (int k = d.col_start[j]; k < d.col_start[j + 1]; ++k) {
    s += (v != nullptr ? v[d.row[k]] : 1.0) * std::fabs(d.value[k] - c);
  }
  return s + zero_weight * std::fabs(c);
}

// The rule of prepare_any_column for a sparse column, from sums over its stored entries
// alone: the centre as the dense rule forms it (a zero adds nothing to a sum), the spreads
// and mean squares with the zeros' share added as one term, so the cost is the column's
// entries, not nobs. The values agree with the dense rule to rounding, not bit for bit.
// Returns false, writing nothing, when the spread's squares underflow: the caller then
// takes the dense rule on the formed column. total_weight = Σ_i w_i (1 with unit weights).
bool prepare_sparse_column(const ReadOnlyDesign& d, int j, const double* w, double total_weight,
                           int stdflag, int intflag, double& centre, double& scale,
                           double& maj) {
  const double n = static_cast<double>(d.nobs);
  const SparseSums s = sparse_sums(d, j, w);
  const double zeros = n - static_cast<double>(s.stored);
  const double zero_weight = std::fmax(total_weight - s.stored_weight, 0.0);
  const double mu = w != nullptr ? s.weighted_sum : s.sum / n;
  double c = 0.0, sd = 1.0;
  if (intflag != 0) c = mu;
  if (stdflag == 1) {
    const double about = intflag != 0 ? c : mu;
    const double v = w != nullptr ? sparse_square_about(d, j, about, w, zero_weight)
                                  : sparse_square_about(d, j, about, nullptr, zeros) / n;
    if (!(v > 0.0)) return false;
    sd = std::sqrt(v);
  }
  centre = c;
  scale = sd;
  if (w == nullptr && stdflag == 1) {
    // As the dense rule: 1 when centred, μ²/s² + 1 otherwise.
    const double m = mu / sd;
    maj = intflag != 0 ? 1.0 : m * m + 1.0;
  } else {
    // The unweighted mean square of the prepared column (x − c)/sd.
    maj = sparse_square_about(d, j, c, nullptr, zeros) / n / (sd * sd);
  }
  return true;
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
  // A sparse column costs its stored entries: the totals of the zeros' weights come from
  // these sums once for all columns.
  double total_weight = 1.0, total_loss_weight = static_cast<double>(n);
  if (design.sparse()) {
    if (weights != nullptr) total_weight = sum(weights, n);
    if (loss_weights != nullptr) total_loss_weight = sum(loss_weights, n);
  }
  for (int j = 0; j < design.nvars; ++j) {
    if (usable[j] != 1) continue;
    if (design.sparse()) {
      double centre = 0.0, scale = 1.0, square = 0.0;
      if (prepare_sparse_column(design, j, weights, total_weight, stdflag, intflag, centre,
                                scale, square)) {
        xmean[j] = centre;
        if (stdflag == 1) xnorm[j] = scale;
        maj[j] = square;
        double stored_loss_weight = 0.0;
        for (int k = design.col_start[j]; k < design.col_start[j + 1]; ++k) {
          stored_loss_weight += loss_weights != nullptr ? loss_weights[design.row[k]] : 1.0;
        }
        const double zero_loss_weight = std::fmax(total_loss_weight - stored_loss_weight, 0.0);
        abs_sum[j] = sparse_abs_about(design, j, centre, loss_weights, zero_loss_weight) / scale;
        continue;
      }
    }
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
