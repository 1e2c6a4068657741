#include "path/crossover.h"

#include <cstdint>

namespace kestav {
namespace {

VertexSettings vertex_settings(const PathSettings& path) {
  VertexSettings s;
  s.max_pivots = path.ext.max_pivots;
  return s;
}

}  // namespace

Crossover::Crossover(const Problem& problem, const PathSettings& path, Workspace& ws)
    : problem_(problem),
      settings_(vertex_settings(path)),
      work_(ws, problem_),
      u_(ws.get<double>(problem_.nobs)) {}

bool Crossover::certify(double lambda, PathState& state, FitReport& report) {
  // z is the hint of the zero residuals: ADMM's proximal step sets z_i exactly to 0 on the
  // observations it absorbs, where r_i is only near 0 (and after a certified fit z = r).
  const VertexOutcome v =
      polish(problem_, lambda, settings_, state.b.data(), state.r.data(), u_.data(), work_,
             state.z.data());
  report.pivots += v.pivots;
  certified_ = v.certified;
  if (!v.certified) return false;
  report.exact = true;
  report.gap = v.gap;
  // The ADMM state of the optimum: z = r, and θ = u/n, the multiplier whose fixed point it
  // is, so that iterations from here start at the optimum.
  const double n = static_cast<double>(problem_.nobs);
  for (std::int64_t i = 0; i < state.n; ++i) {
    state.z[i] = state.oldz[i] = state.r[i];
    state.theta[i] = u_[i] / n;
  }
  return true;
}

Certificate Crossover::multiplier_gap(double lambda, const PathState& state) {
  const double n = static_cast<double>(problem_.nobs);
  for (std::int64_t i = 0; i < state.n; ++i) u_[i] = n * state.theta[i];
  certified_ = false;
  return kestav::certify(problem_, lambda, state.b.data(), state.r.data(), u_.data());
}

bool enter_nonzero(const Problem& problem, const PathSettings& path, PathState& state,
                   PathOutput& out) {
  for (int j = 0; j < problem.nvars; ++j) {
    if (problem.usable[j] == 0 || state.b[j + 1] == 0.0) continue;
    if (!state.enter(j, path.maxvars, out.betaidx)) return false;
  }
  return true;
}

}  // namespace kestav
