#include "path/lambda.h"

#include <cmath>
#include <cstdint>

#include "linalg/kernels.h"
#include "path/design.h"

namespace kestav {

LambdaSequence::LambdaSequence(const PathSettings& path) : ratio_(path.lminratio) {
  if (!(ratio_ < 1.0)) return;
  computed_ = true;
  if (ratio_ < 1e-6) ratio_ = 1e-6;
  if (path.nlambda >= 2) alpha_ = std::pow(ratio_, 1.0 / (path.nlambda - 1));
}

namespace {

// lambda_max with weights: G = Σ w_i s_i x_ij + (τ − ½) Σ w_i x_ij and H = Σ_{r_i = 0} w_i
// |x_ij|, over W.
double weighted_lambda_max(const Problem& problem, const double* r) {
  const std::int64_t n = problem.nobs > 0 ? problem.nobs : 0;
  const double shift = problem.tau - 0.5;
  const double* wt = problem.weights;
  double largest = 0.0;
  for (int j = 0; j < problem.nvars; ++j) {
    if (problem.usable[j] == 0 || !(problem.pfl1[j] > 0.0)) continue;
    const double* col = problem.column(j);
    double signed_sum = 0.0, sum = 0.0, at_zero = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
      if (wt[i] == 0.0) continue;
      const double s = r[i] > 1e-32 ? 0.5 : (r[i] < -1e-32 ? -0.5 : 0.0);
      const double wx = wt[i] * col[i];
      signed_sum += s * wx;
      sum += wx;
      if (std::fabs(r[i]) <= 1e-32) at_zero += std::fabs(wx);
    }
    const double g = signed_sum + shift * sum;
    const double v = (std::fabs(g) + 0.5 * at_zero) / problem.pfl1[j];
    if (v > largest) largest = v;
  }
  return largest / problem.weight_sum;
}

}  // namespace

double lambda_max(const Problem& problem, const double* r) {
  if (problem.weights != nullptr) return weighted_lambda_max(problem, r);
  const std::int64_t n = problem.nobs > 0 ? problem.nobs : 0;
  const double shift = problem.tau - 0.5;
  double largest = 0.0;
  for (int j = 0; j < problem.nvars; ++j) {
    if (problem.usable[j] == 0 || !(problem.pfl1[j] > 0.0)) continue;
    const double* col = problem.column(j);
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
    const double v = (std::fabs(g) + 0.5 * at_zero) / problem.pfl1[j];
    if (v > largest) largest = v;
  }
  return largest / static_cast<double>(problem.nobs);
}

double lambda_max_from_dual(const Problem& problem, const double* u) {
  const std::int64_t n = problem.nobs > 0 ? problem.nobs : 0;
  double largest = 0.0;
  for (int j = 0; j < problem.nvars; ++j) {
    if (problem.usable[j] == 0 || !(problem.pfl1[j] > 0.0)) continue;
    const double v =
        std::fabs(dot(problem.column(j), u, n)) / problem.pfl1[j];
    if (v > largest) largest = v;
  }
  return largest / problem.loss_scale();
}

double lambda_bound(const Problem& problem) {
  const std::int64_t n = problem.nobs > 0 ? problem.nobs : 0;
  const double slope = problem.tau > 0.5 ? problem.tau : 1.0 - problem.tau;
  double largest = 0.0;
  for (int j = 0; j < problem.nvars; ++j) {
    if (problem.usable[j] == 0 || !(problem.pfl1[j] > 0.0)) continue;
    double total = 0.0;
    const double* col = problem.implicit != nullptr ? nullptr : problem.column(j);
    if (problem.implicit != nullptr) {
      total = problem.implicit->abs_sum(j);
    } else if (problem.weights != nullptr) {
      for (std::int64_t i = 0; i < n; ++i) total += problem.weights[i] * std::fabs(col[i]);
    } else {
      for (std::int64_t i = 0; i < n; ++i) total += std::fabs(col[i]);
    }
    const double v = slope * total / problem.pfl1[j];
    if (v > largest) largest = v;
  }
  return largest / problem.loss_scale();
}

}  // namespace kestav
