#include "path/entry.h"

#include <cmath>
#include <cstdint>

#include "core/codes.h"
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

}  // namespace

bool screen_predictors(int nobs, int nvars, const double* x, const int* exclude, double* pfl1,
                       double* pfl2, int* usable, int* errflag) {
  chkvars(nobs, nvars, x, usable);
  for (int i = 1; i <= exclude[0]; ++i) {
    const int j = exclude[i];
    if (j >= 1 && j <= nvars) usable[j - 1] = 0;
  }
  bool any = false;
  for (int j = 0; j < nvars; ++j) any = any || usable[j] > 0;
  if (nvars <= 0 || !any) {
    *errflag = kNoUsablePredictor;
    return false;
  }
  if (!has_positive(pfl1, nvars) || !has_positive(pfl2, nvars)) {
    *errflag = kNoPositiveFactor;
    return false;
  }
  clamp_at_zero(pfl1, nvars);
  clamp_at_zero(pfl2, nvars);
  return true;
}

void finish_entry(const PathArgs& a, int stdflag, int stored, const EntryArrays& e) {
  if (*a.errflag > 0 || a.lamonly == 1) return;
  to_caller_scale(stored, stdflag, a.maxvars, a.betaidx, a.betacnt, e.xmean.data(),
                  e.xnorm.data(), a.b0, a.beta);
}

void to_caller_scale(int count, int stdflag, int maxvars, const int* betaidx,
                     const int* betacnt, const double* xmean, const double* xnorm, double* b0,
                     double* beta) {
  const std::int64_t ld = maxvars > 0 ? maxvars : 0;
  for (int l = 0; l < count; ++l) {
    double* column = beta + l * ld;
    const int c = betacnt[l];
    if (stdflag == 1) {
      for (int k = 0; k < c; ++k) column[k] /= xnorm[betaidx[k] - 1];
    }
    double shift = 0.0;
    for (int k = 0; k < c; ++k) shift += column[k] * xmean[betaidx[k] - 1];
    b0[l] -= shift;
  }
}

}  // namespace kestav
