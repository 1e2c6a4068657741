#include "path/walk.h"

#include <cmath>

#include "linalg/kernels.h"

namespace kestav {

PathState::PathState(const PathArgs& a, bool with_oldbeta, Workspace& ws) {
  n = a.nobs > 0 ? a.nobs : 0;
  const std::int64_t nv = a.nvars > 0 ? a.nvars : 0;
  for (std::int64_t j = 0; j < nv; ++j) p += (a.usable[j] != 0);

  b = ws.get<double>(nv + 1);
  if (with_oldbeta) oldbeta = ws.get<double>(nv + 1);
  theta = ws.get<double>(n);
  z = ws.get<double>(n);
  oldz = ws.get<double>(n);
  r = ws.get<double>(n);
  mm = ws.get<int>(nv);
}

void PathState::start(const PathArgs& a) {
  // The work arrays arrive zero-filled: b, oldbeta, theta and mm start at 0.
  for (std::int64_t i = 0; i < n; ++i) r[i] = z[i] = oldz[i] = a.y[i];
  for (int k = 0; k < a.maxvars; ++k) a.betaidx[k] = 0;
  *a.niter = 0;
  entered = 0;
  ynorm = norm2(a.y, n);
}

LambdaSequence::LambdaSequence(const PathArgs& a) {
  double& ratio = *a.lminratio;
  if (!(ratio < 1.0)) return;
  computed_ = true;
  if (ratio < 1e-6) ratio = 1e-6;
  if (a.nlambda >= 2) alpha_ = std::pow(ratio, 1.0 / (a.nlambda - 1));
}

double lambda_max(const PathArgs& a, const double* r) {
  const std::int64_t n = a.nobs > 0 ? a.nobs : 0;
  const double shift = a.tau - 0.5;
  double largest = 0.0;
  for (int j = 0; j < a.nvars; ++j) {
    if (a.usable[j] == 0 || !(a.pfl1[j] > 0.0)) continue;
    const double* col = a.x + static_cast<std::int64_t>(j) * n;
    // G = Σ w_i x_ij + (τ − ½) Σ x_ij is the loss gradient at β_j = 0 for nonzero
    // residuals; H bounds what the residuals at 0 can still contribute.
    double signed_sum = 0.0, sum = 0.0, at_zero = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
      const double w = r[i] > 1e-32 ? 0.5 : (r[i] < -1e-32 ? -0.5 : 0.0);
      signed_sum += w * col[i];
      sum += col[i];
      if (std::fabs(r[i]) <= 1e-32) at_zero += std::fabs(col[i]);
    }
    const double g = signed_sum + shift * sum;
    const double v = (std::fabs(g) + 0.5 * at_zero) / a.pfl1[j];
    if (v > largest) largest = v;
  }
  return largest / static_cast<double>(a.nobs);
}

namespace path_detail {

void store_fit(const PathArgs& a, const PathState& st, int m, double lambda) {
  const std::int64_t ld = a.maxvars > 0 ? a.maxvars : 0;
  double* column = a.beta + (m - 1) * ld;
  for (int k = 0; k < st.entered; ++k) column[k] = st.b[a.betaidx[k]];
  a.betacnt[m - 1] = st.entered;
  a.b0[m - 1] = st.b[0];
  a.lamout[m - 1] = lambda;
  *a.nfit = m;
}

bool exceeds_maxdf(const PathArgs& a, const PathState& st, int m) {
  const std::int64_t ld = a.maxvars > 0 ? a.maxvars : 0;
  const double* column = a.beta + (m - 1) * ld;
  int nonzero = 0;
  for (int k = 0; k < st.entered; ++k) nonzero += (std::fabs(column[k]) > 0.0);
  return nonzero > a.maxdf;
}

void fill_lambda_only(const PathArgs& a, double lmax, double alpha) {
  a.lamout[0] = lmax;
  for (int k = 1; k < a.nlambda; ++k) a.lamout[k] = alpha * a.lamout[k - 1];
  *a.nfit = a.nlambda;
}

}  // namespace path_detail
}  // namespace kestav
