#include "path/entry.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "prepare/prepare.h"

namespace kestav {
namespace {

// True when some factor is positive; entries that are not a number never count.
bool has_positive(const double* f, int n) {
  for (int j = 0; j < n; ++j) {
    if (f[j] > 0.0) return true;
  }
  return false;
}

// Writes only the entries that change, so that calls which share factor arrays that need
// no clamping (threads fitting the same penalties) only ever read them.
void clamp_at_zero(double* f, std::int64_t n) {
  for (std::int64_t j = 0; j < n; ++j) {
    const double v = std::fmax(f[j], 0.0);
    if (std::memcmp(&v, &f[j], sizeof v) != 0) f[j] = v;
  }
}

// Whether col holds two entries of positive weight that do not compare equal.
bool varies_where_weighted(const RawProblem& raw, const double* col) {
  std::int64_t first = -1;
  for (std::int64_t i = 0; i < raw.nobs; ++i) {
    if (!(raw.weights[i] > 0.0)) continue;
    if (first < 0) {
      first = i;
    } else if (!(col[i] == col[first])) {
      return true;
    }
  }
  return false;
}

// Whether the entries of col that count (all, or those of positive weight) span at least
// DBL_MIN. Entries that are not numbers count as spanning it: chkvars already decided on
// them.
bool spans_a_normal_number(const RawProblem& raw, const double* col) {
  double low = 0.0, high = 0.0;
  bool first = true;
  for (std::int64_t i = 0; i < raw.nobs; ++i) {
    if (raw.weights != nullptr && !(raw.weights[i] > 0.0)) continue;
    const double v = col[i];
    if (std::isnan(v)) return true;
    if (first) {
      low = high = v;
      first = false;
    }
    low = std::fmin(low, v);
    high = std::fmax(high, v);
  }
  return !(high - low < DBL_MIN);
}

// The screening of a sparse column without forming it: over the rows that count (all, or
// those of positive weight; `counted_rows` of them) its entries are the stored values of
// those rows and, when some counted row stores nothing, a zero. Returns whether they hold
// two values that do not compare equal and, with `resolvable`, span at least DBL_MIN, as
// the dense screening decides on the formed column (stored values are finite).
bool sparse_column_kept(const RawProblem& raw, int j, std::int64_t counted_rows,
                        bool resolvable) {
  const ReadOnlyDesign& d = *raw.design;
  double low = 0.0, high = 0.0;
  std::int64_t counted = 0;
  for (int k = d.col_start[j]; k < d.col_start[j + 1]; ++k) {
    if (raw.weights != nullptr && !(raw.weights[d.row[k]] > 0.0)) continue;
    const double v = d.value[k];
    low = counted == 0 ? v : std::fmin(low, v);
    high = counted == 0 ? v : std::fmax(high, v);
    ++counted;
  }
  if (counted < counted_rows) {
    low = counted == 0 ? 0.0 : std::fmin(low, 0.0);
    high = counted == 0 ? 0.0 : std::fmax(high, 0.0);
  }
  if (!(low != high)) return false;
  return !resolvable || !(high - low < DBL_MIN);
}

bool all_positive(const double* v, int n) {
  for (int k = 0; k < n; ++k) {
    if (!(v[k] > 0.0)) return false;
  }
  return true;
}

// Weights that define a loss: finite, nonnegative, with a positive finite sum.
bool valid_weights(const RawProblem& raw) {
  if (raw.weights == nullptr) return true;
  double total = 0.0;
  for (std::int64_t i = 0; i < raw.nobs; ++i) {
    const double w = raw.weights[i];
    if (!(w >= 0.0 && std::isfinite(w))) return false;
    total += w;
  }
  return total > 0.0 && std::isfinite(total);
}

// The settings of the walk: every sigma(m) > 0 and the caller's lambdas ≥ 0 (not NaN).
bool valid_sequence(const PathSettings& path, const SolverSettings& solver) {
  if (!all_positive(solver.sigma, path.nlambda)) return false;
  if (!(path.lminratio < 1.0)) {
    for (int m = 0; m < path.nlambda; ++m) {
      if (!(path.lambdas[m] >= 0.0)) return false;
    }
  }
  return true;
}

// A penalty schedule's levels: finite and ≥ 0, also as the ratio's multiples of the
// caller's lambdas (a computed lambda is at most λ_max, which is finite).
bool valid_schedule(const PathSettings& path) {
  const PenaltySchedule& s = path.ext.schedule;
  if (!s.active()) return true;
  if (path.nlambda < 1) return false;
  const auto valid_level = [](double v) { return v >= 0.0 && std::isfinite(v); };
  if (s.levels != nullptr) {
    for (int m = 0; m < path.nlambda; ++m) {
      if (!valid_level(s.levels[m])) return false;
    }
  }
  if (s.levels == nullptr && s.level_ratio >= 0.0) {
    if (!std::isfinite(s.level_ratio)) return false;
    if (!(path.lminratio < 1.0)) {
      for (int m = 0; m < path.nlambda; ++m) {
        if (!valid_level(s.level_ratio * path.lambdas[m])) return false;
      }
    }
  }
  return true;
}

}  // namespace

bool valid_extended_call(const int* iopt, const double* ropt, const RawProblem& raw,
                         const PathSettings& path, const SolverSettings& solver) {
  if (!valid_options(iopt, ropt, raw.design != nullptr)) return false;
  if (!(raw.tau > 0.0 && raw.tau < 1.0)) return false;
  if (!(raw.lam2 >= 0.0 && std::isfinite(raw.lam2))) return false;
  if (!valid_sequence(path, solver)) return false;
  // A ratio that is not a number, or negative, would read as no schedule.
  const double ratio = path.ext.schedule.level_ratio;
  if (iopt[KESTAV_IOPT_LAM2_SCHEDULE] == 2 && !(ratio >= 0.0 && std::isfinite(ratio))) {
    return false;
  }
  if (!valid_schedule(path)) return false;
  if (raw.design != nullptr) {
    if (solver.kind != SolverKind::coordinate_admm) return false;
    if (raw.nobs < 1 || raw.nvars < 1 || !valid_read_only(raw, path)) return false;
  }
  // Last, as the only check that reads an array of nobs entries.
  return valid_weights(raw);
}

void keep_finite_fits(const PathSettings& path, PathInfo& info, PathOutput& out,
                      int& errflag) {
  if (!info.started) return;
  const std::int64_t ld = path.maxvars > 0 ? path.maxvars : 0;
  for (int l = 0; l < info.stored; ++l) {
    bool finite = std::isfinite(out.b0[l]);
    const double* column = out.beta + l * ld;
    for (int k = 0; k < out.betacnt[l] && finite; ++k) finite = std::isfinite(column[k]);
    if (finite) continue;
    info.stored = l;
    if (errflag != kInterrupted) errflag = kFitNotFiniteBase - (l + 1);
    break;
  }
  *out.nfit = info.stored;
}

void EntryArrays::set_weights(Problem& problem) {
  weighted_ = problem.weights != nullptr;
  if (!weighted_) return;
  const double n = static_cast<double>(problem.nobs);
  double total = 0.0;
  for (std::int64_t i = 0; i < problem.nobs; ++i) {
    // Divided first: n w_i itself may overflow.
    unit_weights[i] = problem.weights[i] / problem.weight_sum;
    loss_weights[i] = unit_weights[i] * n;
    total += loss_weights[i];
  }
  problem.weights = loss_weights.data();
  problem.weight_sum = total;
}

bool screen_predictors(const RawProblem& raw, int* usable, int& errflag, double* scratch,
                       bool resolvable, bool l1_needed) {
  // Whether column j, found to vary by chkvars, varies where it counts.
  const auto keeps = [&](const double* col) {
    if (raw.weights != nullptr && !varies_where_weighted(raw, col)) return false;
    return !resolvable || spans_a_normal_number(raw, col);
  };
  if (raw.design != nullptr && raw.design->sparse()) {
    std::int64_t counted_rows = raw.nobs;
    if (raw.weights != nullptr) {
      counted_rows = 0;
      for (std::int64_t i = 0; i < raw.nobs; ++i) counted_rows += raw.weights[i] > 0.0;
    }
    // chkvars' rule: one observation never varies.
    for (int j = 0; j < raw.nvars; ++j) {
      usable[j] = raw.nobs > 1 && sparse_column_kept(raw, j, counted_rows, resolvable) ? 1 : 0;
    }
  } else if (raw.design != nullptr) {
    for (int j = 0; j < raw.nvars; ++j) {
      raw.design->scatter(j, scratch);
      chkvars(raw.nobs, 1, scratch, usable + j);
      if (usable[j] != 0 && !keeps(scratch)) usable[j] = 0;
    }
  } else {
    chkvars(raw.nobs, raw.nvars, raw.x, usable);
    if (raw.weights != nullptr || resolvable) {
      for (int j = 0; j < raw.nvars; ++j) {
        const double* col = raw.x + static_cast<std::int64_t>(j) * raw.nobs;
        if (usable[j] != 0 && !keeps(col)) usable[j] = 0;
      }
    }
  }
  for (int i = 1; i <= raw.exclude[0]; ++i) {
    const int j = raw.exclude[i];
    if (j >= 1 && j <= raw.nvars) usable[j - 1] = 0;
  }
  bool any = false;
  for (int j = 0; j < raw.nvars; ++j) any = any || usable[j] > 0;
  if (raw.nvars <= 0 || !any) {
    errflag = kNoUsablePredictor;
    return false;
  }
  if ((l1_needed && !has_positive(raw.pfl1, raw.nvars)) || !has_positive(raw.pfl2, raw.nvars)) {
    errflag = kNoPositiveFactor;
    return false;
  }
  return true;
}

bool valid_read_only(const RawProblem& raw, const PathSettings& path) {
  if (raw.design == nullptr) return true;
  const ReadOnlyDesign& d = *raw.design;
  if (d.nobs != raw.nobs || d.nvars != raw.nvars || raw.nobs <= 0 || raw.nvars <= 0) {
    return false;
  }
  return path.ext.crossover && path.ext.screen && valid_design(d);
}

void clamp_factors(const RawProblem& raw, const PathSettings& path) {
  const bool scheduled = path.ext.schedule.factors != nullptr && path.nlambda > 0;
  const std::int64_t l1 = static_cast<std::int64_t>(raw.nvars) * (scheduled ? path.nlambda : 1);
  clamp_at_zero(raw.pfl1, l1);
  clamp_at_zero(raw.pfl2, raw.nvars);
}

Problem prepared_problem(const RawProblem& raw, const int* usable) {
  Problem p;
  p.nobs = raw.nobs;
  p.nvars = raw.nvars;
  p.y = raw.y;
  p.usable = usable;
  p.pfl1 = raw.pfl1;
  p.pfl2 = raw.pfl2;
  p.tau = raw.tau;
  p.lam2 = raw.lam2;
  p.intercept = raw.intercept;
  if (raw.weights != nullptr) {
    p.weights = raw.weights;
    double total = 0.0;
    for (std::int64_t i = 0; i < raw.nobs; ++i) total += raw.weights[i];
    p.weight_sum = total;
  }
  return p;
}

void to_caller_scale(int count, bool standardized, int maxvars, const EntryArrays& e,
                     PathOutput& out) {
  const std::int64_t ld = maxvars > 0 ? maxvars : 0;
  for (int l = 0; l < count; ++l) {
    double* column = out.beta + l * ld;
    const int c = out.betacnt[l];
    if (standardized) {
      for (int k = 0; k < c; ++k) column[k] /= e.xnorm[out.betaidx[k] - 1];
    }
    double shift = 0.0;
    for (int k = 0; k < c; ++k) shift += column[k] * e.xmean[out.betaidx[k] - 1];
    out.b0[l] -= shift;
  }
}

}  // namespace kestav
