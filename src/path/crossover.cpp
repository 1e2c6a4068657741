#include "path/crossover.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "path/objective.h"

namespace kestav {
namespace {

// A vertex is certified (and its fit reported exact) only within the caller's gap_tol, and
// never more loosely than the rounding level the default stands for: a larger gap_tol
// ends fits sooner short of their vertex, it does not make a vertex with a larger gap exact.
VertexSettings vertex_settings(const PathSettings& path) {
  VertexSettings s;
  s.max_pivots = path.ext.max_pivots;
  s.gap_tol = std::fmin(s.gap_tol, path.ext.gap_tol);
  return s;
}

}  // namespace

Crossover::Crossover(const Problem& problem, const PathSettings& path, Workspace& ws)
    : Crossover(problem, path, ws, problem) {}

Crossover::Crossover(const Problem& problem, const PathSettings& path, Workspace& ws,
                     const Problem& capacity)
    : problem_(problem),
      settings_(vertex_settings(path)),
      work_(ws, capacity),
      maxvars_(path.maxvars),
      u_(ws.get<double>(problem_.nobs)),
      last_b_(ws.get<double>(static_cast<std::int64_t>(problem_.nvars) + 1)),
      last_r_(ws.get<double>(problem_.nobs)),
      last_u_(ws.get<double>(problem_.nobs)),
      mix_(ws.get<double>(problem_.nobs)),
      xtu_(ws.get<double>(problem_.nvars)),
      xtv_(ws.get<double>(problem_.nvars)) {
  last_.b = last_b_.data();
  last_.r = last_r_.data();
  last_.u = last_u_.data();
}

bool Crossover::certify(double lambda, PathState& state, FitReport& report) {
  // z is the hint of the zero residuals: ADMM's proximal step sets z_i exactly to 0 on the
  // observations it absorbs, where r_i is only near 0 (and after a certified fit z = r).
  const VertexOutcome v =
      polish(problem_, lambda, settings_, state.b.data(), state.r.data(), u_.data(), work_,
             state.z.data(), &last_);
  report.pivots += v.pivots;
  certified_ = v.certified;
  if (!v.certified) return false;
  report.exact = true;
  report.gap = v.gap;
  // The ADMM state of the optimum: z = r, and θ = u/n, the multiplier whose fixed point it
  // is, so that iterations from here start at the optimum.
  const double n = problem_.loss_scale();
  for (std::int64_t i = 0; i < state.n; ++i) {
    state.z[i] = state.oldz[i] = state.r[i];
    state.theta[i] = u_[i] / n;
  }
  return true;
}

Certificate Crossover::multiplier_gap(double lambda, const PathState& state) {
  const double n = problem_.loss_scale();
  for (std::int64_t i = 0; i < state.n; ++i) u_[i] = n * state.theta[i];
  certified_ = false;
  return kestav::certify(problem_, lambda, state.b.data(), state.r.data(), u_.data());
}

Certificate Crossover::best_gap(double lambda, const PathState& state) {
  const double n = problem_.loss_scale();
  certified_ = adopt_vertex_ = false;
  best_u_ = u_.data();
  for (std::int64_t i = 0; i < state.n; ++i) u_[i] = n * state.theta[i];
  Certificate c;
  c.primal = objective(problem_, state.b.data(), state.r.data(), lambda);
  if (last_.reached) {
    // The mix is formed before either candidate is scaled: scaling first would give up
    // what mixing saves.
    make_box_feasible(problem_, u_.data());
    make_box_feasible(problem_, last_.u);
    std::copy(u_.data(), u_.data() + state.n, mix_.data());
    mix_duals(problem_, lambda, mix_.data(), last_.u, xtu_.data(), xtv_.data());
    make_dual_feasible(problem_, lambda, mix_.data());
    make_dual_feasible(problem_, lambda, last_.u);
  }
  make_dual_feasible(problem_, lambda, u_.data());
  c.dual = dual_objective(problem_, lambda, u_.data());
  if (last_.reached) {
    for (double* u : {last_.u, mix_.data()}) {
      const double dual = dual_objective(problem_, lambda, u);
      if (dual > c.dual) {
        c.dual = dual;
        best_u_ = u;
      }
    }
    // The vertex is a fit only if entering its nonzero coefficients keeps within maxvars.
    const double primal = objective(problem_, last_.b, last_.r, lambda);
    int entering = 0;
    for (int j = 0; j < problem_.nvars; ++j) {
      entering += problem_.usable[j] != 0 && last_.b[j + 1] != 0.0 && state.mm[j] == 0;
    }
    if (primal < c.primal && state.entered + entering <= maxvars_) {
      c.primal = primal;
      adopt_vertex_ = true;
    }
  }
  c.gap = c.primal - c.dual;
  c.relative_gap = c.gap / std::fmax(std::fabs(c.primal), DBL_MIN);
  return c;
}

Certificate Crossover::whole_problem_gap(const Problem& full, double lambda,
                                         const PathState& state) {
  const double* u = fit_dual();
  if (u != mix_.data()) std::copy(u, u + state.n, mix_.data());
  return kestav::certify(full, lambda, state.b.data(), state.r.data(), mix_.data());
}

void Crossover::adopt(PathState& state, PathOutput& out) {
  if (!adopt_vertex_) return;
  adopt_vertex_ = false;
  const double n = problem_.loss_scale();
  for (int j = 0; j <= problem_.nvars; ++j) state.b[j] = last_.b[j];
  for (std::int64_t i = 0; i < state.n; ++i) {
    state.r[i] = state.z[i] = state.oldz[i] = last_.r[i];
    state.theta[i] = best_u_[i] / n;
  }
  PathSettings limit;
  limit.maxvars = maxvars_;
  enter_nonzero(problem_, limit, state, out);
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
