// The lambda sequence of a path and its largest useful value.
#ifndef KESTAV_PATH_LAMBDA_H
#define KESTAV_PATH_LAMBDA_H

#include "path/problem.h"

namespace kestav {

// The placeholder first value of a computed sequence: every coefficient with a positive
// L1 factor of ordinary size stays 0, so the first fit moves only the intercept and the
// unpenalized predictors.
constexpr double kFirstLambda = 9.9e30;

// The caller's values when lminratio ≥ 1 (or not a number); otherwise 9.9e30, then
// λ_max·α, λ_max·α², … with α = ratio^(1/(nlambda − 1)), the ratio raised to at least 1e-6.
class LambdaSequence {
 public:
  explicit LambdaSequence(const PathSettings& path);
  bool computed() const { return computed_; }
  double ratio() const { return ratio_; }  // the ratio used: what the caller's is raised to
  double alpha() const { return alpha_; }

 private:
  bool computed_ = false;
  double ratio_ = 1.0;
  double alpha_ = 1.0;
};

// λ_max from the residuals r of the first fit: the smallest lambda at which the optimality
// condition of every penalized coefficient holds at 0. Residuals within ±1e-32 count as 0
// and contribute their largest possible subgradient. With weights every observation's
// subgradient is scaled by w_i and the sums divided by W (zero weights add nothing).
// A design that does not hold its columns (path/design.h) forms each in `scratch` (nobs
// entries), bit for bit the column a design prepared in place has, so that both give the
// same value.
double lambda_max(const Problem& problem, const double* r, double* scratch = nullptr);

// λ_max from a dual point u of the first fit: max_j |x_jᵀu| / (n pfl1_j) (W for n with
// weights) over the usable predictors with pfl1_j > 0, the smallest lambda at which u
// certifies every penalized coefficient at 0.
double lambda_max_from_dual(const Problem& problem, const double* u);

// The largest value lambda_max can take on this design, whatever the residuals:
// max(τ, 1 − τ) (1/n) Σ_i |x_ij| / pfl1_j over the usable predictors with pfl1_j > 0
// ((1/W) Σ_i w_i |x_ij| with weights). A lambda_max far below it means that the first
// fit's residuals all share one sign.
double lambda_bound(const Problem& problem);

}  // namespace kestav

#endif
