#include "path/walk.h"

#include <cmath>
#include <cstdint>

#include "path/objective.h"

namespace kestav {
namespace walk_detail {

void store_fit(const PathSettings& path, const PathState& state, PathOutput& out, int m,
               double lambda) {
  const std::int64_t ld = path.maxvars > 0 ? path.maxvars : 0;
  double* column = out.beta + (m - 1) * ld;
  for (int k = 0; k < state.entered; ++k) column[k] = state.b[out.betaidx[k]];
  out.betacnt[m - 1] = state.entered;
  out.b0[m - 1] = state.b[0];
  out.lamout[m - 1] = lambda;
  *out.nfit = m;
}

int stored_nonzeros(const PathSettings& path, const PathState& state, const PathOutput& out,
                    int m) {
  const std::int64_t ld = path.maxvars > 0 ? path.maxvars : 0;
  const double* column = out.beta + (m - 1) * ld;
  int nonzero = 0;
  for (int k = 0; k < state.entered; ++k) nonzero += (std::fabs(column[k]) > 0.0);
  return nonzero;
}

bool exceeds_maxdf(const PathSettings& path, const PathState& state, const PathOutput& out,
                   int m) {
  return stored_nonzeros(path, state, out, m) > path.maxdf;
}

void fill_lambda_only(const PathSettings& path, PathOutput& out, double lmax, double alpha) {
  out.lamout[0] = lmax;
  for (int k = 1; k < path.nlambda; ++k) out.lamout[k] = alpha * out.lamout[k - 1];
  *out.nfit = path.nlambda;
}

void record_fit(const Problem& problem, const PathState& state, PathOutput& out, int m,
                double lambda, int iterations, const FitReport& report) {
  if (out.fit_iterations != nullptr) out.fit_iterations[m - 1] = iterations;
  if (out.fit_pivots != nullptr) out.fit_pivots[m - 1] = report.pivots;
  if (out.fit_exact != nullptr) out.fit_exact[m - 1] = report.exact ? 1 : 0;
  if (out.fit_gap != nullptr) out.fit_gap[m - 1] = report.gap;
  if (out.fit_working_set != nullptr) {
    out.fit_working_set[m - 1] = report.working_set >= 0 ? report.working_set : state.p;
  }
  if (out.fit_kkt_rounds != nullptr) out.fit_kkt_rounds[m - 1] = report.kkt_rounds;
  if (out.fit_objective != nullptr) {
    out.fit_objective[m - 1] = objective(problem, state.b.data(), state.r.data(), lambda);
  }
}

double fit_loss(const Problem& problem, const PathState& state) {
  return problem.loss().value(state.r.data());
}

bool EarlyStop::after_fit(int m, double loss) {
  if (m == 1) {
    null_loss_ = loss;
    return false;
  }
  if (!(null_loss_ > 0.0)) return m >= 3;  // the first fit already had no loss
  const double ratio = 1.0 - loss / null_loss_;
  flat_ = ratio - ratio_ < kMinGain * ratio ? flat_ + 1 : 0;
  ratio_ = ratio;
  return m >= 3 && (ratio >= kMaxExplained || flat_ >= kFlatFits);
}

}  // namespace walk_detail
}  // namespace kestav
