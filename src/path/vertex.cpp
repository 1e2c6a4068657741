#include "path/vertex.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "path/active_set.h"
#include "path/design.h"
#include "path/polish_state.h"
#include "path/simplex.h"

namespace kestav {

using vertex_detail::has_quadratic_part;
using vertex_detail::kSlopeBlock;

namespace {

// 10⁻⁶ × mean |y_i|: the smallest objective the relative gap is measured against, so that
// a fit with P ≈ 0 (interpolation) is judged by a gap at the rounding level of the data.
double gap_floor(const Problem& problem) {
  const CheckLoss loss = problem.loss();
  double total = 0.0;
  for (std::int64_t i = 0; i < problem.nobs; ++i) total += loss.weight(i) * std::fabs(problem.y[i]);
  return std::fmax(1e-6 * total / problem.loss_scale(), DBL_MIN);
}

}  // namespace

VertexWork::VertexWork(Workspace& ws, const Problem& problem)
    : nobs(std::max<std::int64_t>(problem.nobs, 0)), nvars(std::max(problem.nvars, 0)) {
  const int icpt = problem.intercept ? 1 : 0;
  // A problem over a buffer of prepared columns has at most its slots usable, and Z's rows
  // are kept per slot.
  slot_count = std::max(problem.matrix().slot_count(), 0);
  const int columns = slot_count > 0 ? slot_count : problem.usable_count();
  basis_capacity = static_cast<int>(std::min<std::int64_t>(nobs, columns + icpt));
  // Over a buffer any predictor may become usable later.
  bool quadratic = has_quadratic_part(problem);
  for (int j = 0; j < nvars && slot_count > 0 && !quadratic; ++j) quadratic = !problem.hard_dual(j);
  system_capacity = quadratic ? 2 * basis_capacity + 1 : 0;
  const std::int64_t m = basis_capacity;
  perm = ws.get<int>(m);
  coef = ws.get<double>(m);
  direction = ws.get<double>(m);
  rhs = ws.get<double>(std::max<std::int64_t>(m, system_capacity));
  rows = ws.get<int>(m);
  // The starting basis may list every nonzero coefficient before it drops the smallest.
  active = ws.get<int>(std::max<std::int64_t>(m, nvars));
  row_pos = ws.get<int>(nobs);
  col_pos = ws.get<int>(nvars);
  side = ws.get<int>(nobs);
  row_weight = ws.get<double>(nobs);
  column_weight = ws.get<double>(nvars);
  row_reference = ws.get<int>(nobs);
  column_reference = ws.get<int>(nvars);
  kept_row = ws.get<int>(nobs);
  kept_column = ws.get<int>(nvars);
  column_scratch = ws.get<double>(nvars);
  sign = ws.get<int>(nvars);
  b = ws.get<double>(nvars + 1);
  r = ws.get<double>(nobs);
  u = ws.get<double>(nobs);
  rate = ws.get<double>(nobs);
  xtu = ws.get<double>(nvars);
  colmax = ws.get<double>(nvars);
  colsum = ws.get<double>(nvars);
  events = ws.get<Breakpoint>(nobs + m);
  event_id = ws.get<int>(nobs + m);
  block_sum = ws.get<double>(nobs / kSlopeBlock + 1);
  zx_columns = slot_count > 0 ? slot_count : nvars;
  // Up to four updates a pivot (a shrinking one: two exchanges, two replacements) between
  // the refreshes of every refresh_every = 96 pivots (vertex.h).
  update_capacity = 384;
  eta = ws.get<double>(update_capacity * m);
  eta_pos = ws.get<int>(update_capacity);
  eta_kind = ws.get<int>(update_capacity);
  changed = ws.get<int>(nobs + 1);
  change = ws.get<double>(nobs + 1);
  delta = ws.get<double>(m);
  pivot_row = ws.get<double>(m);
  weight_solve = ws.get<double>(m);
  row_scratch = ws.get<double>(m);
  const std::int64_t s = system_capacity;
  system = ws.get<double>(s * s);
  system_perm = ws.get<int>(s);
  ready_ = !ws.failed();
}

bool VertexWork::fits(const Problem& problem) const {
  if (problem.nobs != nobs || problem.nvars != nvars) return false;
  const int slots = problem.matrix().slot_count();
  if ((slots > 0) != (slot_count > 0) || slots > slot_count) return false;
  const int icpt = problem.intercept ? 1 : 0;
  const auto m = static_cast<int>(std::min<std::int64_t>(nobs, problem.usable_count() + icpt));
  // A working set's restricted view of the problem it was sized for needs no more.
  return m <= basis_capacity && (system_capacity > 0 || !has_quadratic_part(problem));
}

namespace {

// Copies the final point into `last`. Between refreshes the pivots update the residual, so
// it is formed afresh from b.
void report_point(const Problem& problem, const VertexWork& work, VertexPoint& last) {
  std::copy(work.b.data(), work.b.data() + problem.nvars + 1, last.b);
  residuals(problem, last.b, last.r);
  std::copy(work.u.data(), work.u.data() + problem.nobs, last.u);
  last.reached = true;
}

// Polish by Method (the simplex, or the elastic-net active-set method) from the warm start
// b; its final point goes to `last` when there is one.
template <class Method>
VertexStatus run_method(const Problem& problem, double lambda, const VertexSettings& settings,
                        const double* b, VertexWork& work, const double* zero_hint,
                        VertexPoint* last, int& pivots) {
  Method method(problem, lambda, settings, work, b, zero_hint);
  const VertexStatus status = method.run(pivots);
  if (last != nullptr && method.reached()) report_point(problem, work, *last);
  return status;
}

}  // namespace

VertexOutcome polish(const Problem& problem, double lambda, const VertexSettings& settings,
                     double* b, double* r, double* u, VertexWork& work, const double* zero_hint,
                     VertexPoint* last) {
  VertexOutcome out;
  if (last != nullptr) last->reached = false;
  if (!work.ready() || !work.fits(problem) || problem.nobs <= 0) return out;
  out.status = has_quadratic_part(problem)
                   ? run_method<vertex_detail::ElasticNetActiveSet>(problem, lambda, settings, b,
                                                                    work, zero_hint, last,
                                                                    out.pivots)
                   : run_method<vertex_detail::Simplex>(problem, lambda, settings, b, work,
                                                        zero_hint, last, out.pivots);
  if (out.status != VertexStatus::certified) return out;
  const Certificate c = certify(problem, lambda, work.b.data(), work.r.data(), work.u.data());
  out.gap = c.gap;
  out.relative_gap = c.gap / std::fmax(std::fabs(c.primal), gap_floor(problem));
  out.primal = c.primal;
  out.dual = c.dual;
  if (!(out.relative_gap <= settings.gap_tol)) {
    out.status = VertexStatus::gap_too_large;
    return out;
  }
  out.certified = true;
  std::copy(work.b.data(), work.b.data() + problem.nvars + 1, b);
  std::copy(work.r.data(), work.r.data() + problem.nobs, r);
  std::copy(work.u.data(), work.u.data() + problem.nobs, u);
  return out;
}

}  // namespace kestav
