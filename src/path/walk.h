// What both path engines share: their arguments, their iteration state, the lambda
// sequence, the largest useful lambda, the compressed storage of fits, the early end on
// `maxdf`, lambda-only mode and the progress line. Each solver supplies only its solve of
// one lambda value (see walk_path).
//
// Compressed coefficient layout: betaidx(k) is the k-th predictor to enter along the path,
// betacnt(m) the entered count when fit m was stored, beta(k, m) (leading dimension
// max(maxvars, 0)) the coefficient of betaidx(k) in fit m for k ≤ betacnt(m); b0(m) and
// lamout(m) are its intercept and lambda, nfit the number of stored fits.
#ifndef KESTAV_QRAENET_PATH_H
#define KESTAV_QRAENET_PATH_H

#include <cstdint>

#include "core/context.h"

namespace kestav {

// The arguments the path engines share, in their exported order (1–25, then the switches).
struct PathArgs {
  double tau = 0.5;
  double lam2 = 0.0;
  int nobs = 0;
  int nvars = 0;
  double* x = nullptr;  // prepared design; the path engines only read it
  const double* y = nullptr;
  const int* usable = nullptr;  // predictor j takes part when usable(j) ≠ 0
  double* pfl1 = nullptr;
  double* pfl2 = nullptr;
  int maxdf = 0;
  int maxvars = 0;
  int nlambda = 0;
  double* lminratio = nullptr;
  const double* lambdas = nullptr;
  double* eps = nullptr;
  int maxiter = 0;
  int* nfit = nullptr;
  double* b0 = nullptr;
  double* beta = nullptr;
  int* betaidx = nullptr;
  int* betacnt = nullptr;
  double* lamout = nullptr;
  int* niter = nullptr;
  int* errflag = nullptr;
  int intflag = 1;
  int lamonly = 0;
  int trace = 0;
};

// Iteration state of a path engine, carried from one lambda value to the next (warm start).
// Indices: b and oldbeta run 0 … nvars (intercept at 0); predictor j (1-based) is at b[j],
// mm[j − 1], x column j − 1.
//
// There is no transposed copy of the design: the products Xᵀv of the stopping rules run
// down the usable columns of x in place (column_product_norms), which is what a row of such
// a copy would hold, at the same speed and with the same values, and without a second
// nobs × p array.
struct PathState {
  // Requests b, [oldbeta,] theta, z, oldz, r, mm in this order through `ws`.
  PathState(const PathArgs& a, bool with_oldbeta, Workspace& ws);

  // Fills r = z = oldz = y, zeroes the coefficients, theta, mm, betaidx and niter, and
  // computes p and ‖y‖. Call only after every request succeeded.
  void start(const PathArgs& a);

  std::int64_t n = 0;  // nobs, at least 0
  int p = 0;           // number of predictors with a nonzero usable flag
  int entered = 0;     // predictors that ever left 0; never decreases
  double ynorm = 0.0;  // ‖y‖

  WorkArray<double> b, oldbeta, theta, z, oldz, r;
  WorkArray<int> mm;
};

// How the solve of one lambda value ended.
enum class Solve { converged, maxvars_exceeded, iteration_limit };

// The lambda sequence: the caller's values when lminratio ≥ 1; otherwise 9.9e30, then
// λ_max·α, λ_max·α², … with α = lminratio^(1/(nlambda − 1)). The constructor raises a
// lminratio below 1 to at least 1e-6 in the caller's variable.
class LambdaSequence {
 public:
  explicit LambdaSequence(const PathArgs& a);
  bool computed() const { return computed_; }
  double alpha() const { return alpha_; }

 private:
  bool computed_ = false;
  double alpha_ = 1.0;
};

constexpr double kFirstLambda = 9.9e30;

// λ_max from the residuals r of the first fit: the smallest lambda at which the optimality
// condition of every penalized coefficient holds at 0. Residuals within ±1e-32 count as 0
// and contribute their largest possible subgradient.
double lambda_max(const PathArgs& a, const double* r);

// Walks the lambda values, calling solve(m, λ_m) (m 1-based) on the shared state, and
// stores, ends early, prints and reports codes as both engines do; on_store(m) runs after
// fit m is stored. Returns the number of fits stored by this call (0 when none).
template <class SolveFn, class StoreFn>
int walk_path(const PathArgs& a, PathState& st, Context& ctx, SolveFn&& solve,
              StoreFn&& on_store);

// Details of walk_path, shared by both instantiations.
namespace path_detail {
void store_fit(const PathArgs& a, const PathState& st, int m, double lambda);
bool exceeds_maxdf(const PathArgs& a, const PathState& st, int m);
void fill_lambda_only(const PathArgs& a, double lmax, double alpha);
}  // namespace path_detail

template <class SolveFn, class StoreFn>
int walk_path(const PathArgs& a, PathState& st, Context& ctx, SolveFn&& solve,
              StoreFn&& on_store) {
  const LambdaSequence seq(a);
  if (a.nlambda <= 0) return 0;
  const int mnl = a.nlambda < 6 ? a.nlambda : 6;
  int stored = 0;
  double lambda = 0.0;
  for (int m = 1; m <= a.nlambda; ++m) {
    if (!seq.computed()) {
      lambda = a.lambdas[m - 1];
    } else if (m == 1) {
      lambda = kFirstLambda;
    } else if (m == 2) {
      const double lmax = lambda_max(a, st.r.data());
      if (a.lamonly == 1) {
        path_detail::fill_lambda_only(a, lmax, seq.alpha());
        return stored;
      }
      lambda = seq.alpha() * lmax;
    } else {
      lambda *= seq.alpha();
    }

    const Solve outcome = solve(m, lambda);
    if (outcome == Solve::iteration_limit) {
      *a.errflag = -m;
      return stored;
    }
    if (a.trace == 1) ctx.print_progress(m);
    if (st.entered > a.maxvars) {
      *a.errflag = -10000 - m;
      return stored;
    }
    path_detail::store_fit(a, st, m, lambda);
    on_store(m);
    stored = m;
    if (m >= mnl && seq.computed() && path_detail::exceeds_maxdf(a, st, m)) return stored;
  }
  return stored;
}

}  // namespace kestav

#endif
