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

// G = Σ s_i v_i x_ij + (τ − ½) Σ v_i x_ij is the loss gradient at β_j = 0 for nonzero
// residuals (s_i = ±½ their sign, v_i the weights, 1 without them: each term is then x_ij
// itself); H = Σ_{r_i = 0} v_i |x_ij| bounds what the residuals at 0 can still contribute.
// Observations of weight 0 are passed over. Divided by the loss divisor.
double lambda_max(const Problem& problem, const double* r, double* scratch) {
  const CheckLoss loss = problem.loss();
  const ElasticNet penalty = problem.penalty();
  const std::int64_t n = problem.nobs > 0 ? problem.nobs : 0;
  const double shift = problem.tau - 0.5;
  double largest = 0.0;
  for (int j = 0; j < problem.nvars; ++j) {
    if (problem.usable[j] == 0 || !penalty.has_l1(j)) continue;
    const double* col = problem.matrix().column_view(j, scratch);
    double signed_sum = 0.0, sum = 0.0, at_zero = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
      const double v = loss.weight(i);
      if (v == 0.0) continue;
      const double s = r[i] > 1e-32 ? 0.5 : (r[i] < -1e-32 ? -0.5 : 0.0);
      const double wx = v * col[i];
      signed_sum += s * wx;
      sum += wx;
      if (std::fabs(r[i]) <= 1e-32) at_zero += std::fabs(wx);
    }
    const double g = signed_sum + shift * sum;
    const double v = penalty.entry_lambda(j, std::fabs(g) + 0.5 * at_zero);
    if (v > largest) largest = v;
  }
  return largest / loss.scale();
}

double lambda_max_from_dual(const Problem& problem, const double* u) {
  const ElasticNet penalty = problem.penalty();
  double largest = 0.0;
  for (int j = 0; j < problem.nvars; ++j) {
    if (problem.usable[j] == 0 || !penalty.has_l1(j)) continue;
    const double v = penalty.entry_lambda(j, std::fabs(problem.matrix().dot(j, u)));
    if (v > largest) largest = v;
  }
  return largest / problem.loss_scale();
}

double lambda_bound(const Problem& problem) {
  const double slope = problem.loss().steepest();
  const ElasticNet penalty = problem.penalty();
  double largest = 0.0;
  for (int j = 0; j < problem.nvars; ++j) {
    if (problem.usable[j] == 0 || !penalty.has_l1(j)) continue;
    const double total = problem.matrix().loss_abs_sum(j, problem.weights);
    const double v = penalty.entry_lambda(j, slope * total);
    if (v > largest) largest = v;
  }
  return largest / problem.loss_scale();
}

}  // namespace kestav
