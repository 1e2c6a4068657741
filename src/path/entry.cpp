#include "path/entry.h"

#include <cmath>
#include <cstdint>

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

void clamp_at_zero(double* f, int n) {
  for (int j = 0; j < n; ++j) f[j] = std::fmax(f[j], 0.0);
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

}  // namespace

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

bool screen_predictors(const RawProblem& raw, int* usable, int& errflag, double* scratch) {
  if (raw.design != nullptr) {
    for (int j = 0; j < raw.nvars; ++j) {
      raw.design->scatter(j, scratch);
      chkvars(raw.nobs, 1, scratch, usable + j);
      if (raw.weights != nullptr && usable[j] != 0 && !varies_where_weighted(raw, scratch)) {
        usable[j] = 0;
      }
    }
  } else {
    chkvars(raw.nobs, raw.nvars, raw.x, usable);
    if (raw.weights != nullptr) {
      for (int j = 0; j < raw.nvars; ++j) {
        const double* col = raw.x + static_cast<std::int64_t>(j) * raw.nobs;
        if (usable[j] != 0 && !varies_where_weighted(raw, col)) usable[j] = 0;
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
  if (!has_positive(raw.pfl1, raw.nvars) || !has_positive(raw.pfl2, raw.nvars)) {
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

void clamp_factors(const RawProblem& raw) {
  clamp_at_zero(raw.pfl1, raw.nvars);
  clamp_at_zero(raw.pfl2, raw.nvars);
}

Problem prepared_problem(const RawProblem& raw, const int* usable) {
  Problem p;
  p.nobs = raw.nobs;
  p.nvars = raw.nvars;
  p.x = raw.x;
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
