#include "path/simplex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/parallel.h"
#include "linalg/kernels.h"
#include "linalg/lu.h"

namespace kestav {
namespace vertex_detail {

namespace {

// A row joins the starting basis only when this fraction of its length is independent of
// the rows already taken: duplicated and nearly duplicated design rows are passed over.
constexpr double kIndependence = 1e-6;
// A step that moves no residual and no coefficient (times its column's max |x_ij|) by more
// than this fraction of max |y| is degenerate.
constexpr double kDegenerateStep = 1e-12;
// Residuals and coefficients below this fraction of the size of the fit are zero to rounding.
constexpr double kRounding = 1e-12;
// The least pricing weight (the weights are squared norms of at least this order).
constexpr double kLeastWeight = 1e-6;
// An entering variable's updated weight this far (as a factor) from its exact value has
// drifted by rounding, and the reference framework starts afresh.
constexpr double kWeightDrift = 1.1;
// The long step stops at the first breakpoint after which the slope has risen above this
// fraction, times √(|Z| / n), of its value at the start (or to zero). Passing every
// breakpoint while the slope stays negative minimizes along the edge, but an observation
// that reaches zero there is one that a basis covering most observations (wide designs
// near interpolation) tends to need on Z again, a pivot later; over few of them (tall
// designs) passing is cheap progress. Pivots of the benchmark's paths (1000 × 10000 10 λ,
// 500 × 2000 AR(1) 50 λ, 5000 × 200 50 λ): exact line search 21,077 / 5,963 / 2,606,
// first breakpoint 18,617 / 5,955 / 3,924, a fraction 0.8 of the slope without the
// square root 17,078 / 5,882 / 2,781, with it 16,968 / 5,829 / 2,542 (CLP warm-started
// from the previous optimal basis: 16,550 / 5,171 / 4,255).
constexpr double kLongStepSlope = 0.8;

}  // namespace

// A = the nonzero coefficients of the warm start, Z = the observations of smallest |r_i|
// whose basis rows are independent; coefficients are dropped (smallest first) until such
// a Z exists. Returns false when none does (no observations).
bool Simplex::starting_basis() {
  clear_sets();
  for (int j = 0; j < pr_.nvars; ++j) {
    if (pr_.usable[j] == 0) continue;
    if (nonzero_coefficient(j)) {
      add_column(j, sign_of(w_.b[j + 1], 1));
    } else if (kept_in_a(j)) {
      add_column(j, w_.sign[j]);
    }
  }
  while (size() > w_.basis_capacity) drop_smallest_coefficient();
  while (!select_rows()) {
    if (na_ == 0) return false;
    drop_smallest_coefficient();
  }
  // The sides of residuals at zero off Z are part of the basis: those of the last optimal
  // basis stay (update_signs sets every other one from its residual).
  if (!w_.basis_kept) std::fill(w_.side.data(), w_.side.data() + n_, 1);
  return true;
}

// Whether observation i was on Z and predictor j in A at the optimal basis the last call
// ended at, and the warm start still has that residual, or that coefficient, at zero: the
// starting basis is then that basis again, also where it is degenerate.
bool Simplex::kept_in_z(std::int64_t i) const {
  return w_.basis_kept && w_.kept_row[i] != 0 &&
         !(std::fabs(w_.r[i]) > set_.zero_tol * yscale_);
}

bool Simplex::kept_in_a(int j) const {
  return w_.basis_kept && w_.kept_column[j] == 2 && !nonzero_coefficient(j);
}

void Simplex::drop_smallest_coefficient() {
  int worst = 0;
  double smallest = HUGE_VAL;
  for (int a = 0; a < na_; ++a) {
    const int j = w_.active[a];
    const double v = std::fabs(w_.b[j + 1]) * w_.colmax[j];
    if (v < smallest) {
      smallest = v;
      worst = a;
    }
  }
  remove_column_at(worst);
}

// Greedy: the observations in the loss (positive weight) first, among them the hinted
// ones first, then those of the previous optimal basis that still have a zero residual (on
// tied or duplicated data the zero residuals outnumber the basis, and another choice among
// them may be no optimal basis), then in increasing |r_i| (ties by index), each
// taken when its basis row is independent of those taken, until there are size() of them.
bool Simplex::select_rows() {
  const int m = size();
  std::fill(w_.row_pos.data(), w_.row_pos.data() + n_, 0);
  nz_ = 0;
  if (m == 0) return true;
  int* order = w_.event_id.data();
  for (std::int64_t i = 0; i < n_; ++i) order[i] = static_cast<int>(i);
  const double* r = w_.r.data();
  const auto before = [this, r](int a, int b) {
    const bool pa = takes_part(a), pb = takes_part(b);
    if (pa != pb) return pa;
    const bool ha = hinted(a), hb = hinted(b);
    if (ha != hb) return ha;
    const bool ka = kept_in_z(a), kb = kept_in_z(b);
    if (ka != kb) return ka;
    const double ra = std::fabs(r[a]), rb = std::fabs(r[b]);
    return ra < rb || (ra == rb && a < b);
  };
  // The order is total (ties by index), so the head of a partial sort is that of the full
  // sort: only the candidates the basis is likely to need are sorted, the rest only when
  // the greedy test below passes beyond them (tall data: O(n) instead of O(n log n)).
  const std::int64_t head = std::min<std::int64_t>(n_, std::max<std::int64_t>(4 * m, m + 64));
  if (head < n_) std::nth_element(order, order + head, order + n_, before);
  std::sort(order, order + head, before);
  // The first m candidates alone, when their basis is regular: from the previous optimal
  // vertex (or a converging ADMM iterate) they are its zero residuals, and one factorization
  // tests them faster than the greedy test of one row after the other.
  if (m <= n_ && takes_part(order[m - 1])) {
    for (int k = 0; k < m; ++k) add_row(order[k]);
    if (!reserve_rows(m)) return false;
    load_rows();
    if (factors_.factor()) {
      factored_ = true;
      return true;
    }
    for (int k = 0; k < m; ++k) w_.row_pos[order[k]] = 0;
    nz_ = 0;
  }
  // Over a sparse design the rows are tested by their stored entries (path/sparse_basis.h).
  SparseRowSelection sparse_rows;
  const bool sparse = x_.sparse() && m >= set_.sparse_basis_order &&
                      sparse_rows.start(*this, w_, set_.sparse_basis_density);
  if (!sparse && !w_.row_basis.reserve(static_cast<std::int64_t>(m) * m)) return false;
  RowBasis rb{w_.row_basis.data(), w_.row_scratch.data(), m, 0};
  double* row = w_.rhs.data();
  for (std::int64_t k = 0; k < n_ && nz_ < m; ++k) {
    if (k == head) std::sort(order + head, order + n_, before);
    if (sparse) {
      if (sparse_rows.accept(order[k], kIndependence)) add_row(order[k]);
      continue;
    }
    for (int c = 0; c < m; ++c) row[c] = entry(order[k], c);
    if (rb.accept(row, kIndependence)) add_row(order[k]);
  }
  if (nz_ == m || !sparse || (icpt_ != 0 && !sparse_rows.pivot_column(0))) return nz_ == m;
  // Every row was offered: the predictors whose columns are no pivot depend on the others on
  // every row (words that always occur together), and leave A at once instead of one
  // smallest coefficient per failed choice.
  for (int c = m - 1; c >= icpt_; --c) {
    if (!sparse_rows.pivot_column(c)) remove_column_at(c - icpt_);
  }
  return select_rows();
}

// Everything the pivots update, formed afresh from the sets and signs: the factors, the
// vertex, its residual and the dual point with its products. Optimality and the absence of
// a descent edge are only believed right after this.
bool Simplex::refresh() {
  if (!factored_ && !factors_.factor()) return false;
  factored_ = false;
  solve_coefficients();
  residuals(pr_, w_.b.data(), w_.r.data());
  update_signs(false);
  compute_dual();
  reached_ = true;
  return true;
}

// (b0, β_A) = B⁻¹ y_Z and the other usable coefficients 0.
void Simplex::solve_coefficients() {
  const int m = size();
  double* coef = w_.coef.data();
  for (int k = 0; k < m; ++k) coef[k] = pr_.y[w_.rows[k]];
  factors_.solve(coef);
  for (int j = 0; j < pr_.nvars; ++j) {
    if (pr_.usable[j] != 0) w_.b[j + 1] = 0.0;
  }
  if (icpt_ != 0) w_.b[0] = coef[0];
  for (int a = 0; a < na_; ++a) w_.b[w_.active[a] + 1] = coef[icpt_ + a];
}

// The assumed signs follow the point, except where a residual or coefficient is zero to
// rounding: there the sign set by the last pivot stays. (Identical rows give identical
// residuals, and their rounding must not undo a degenerate pivot between them, or the
// simplex cycles.)
// With `record`, every observation whose side changes is noted for update_dual.
void Simplex::update_signs(bool record) {
  double fit = icpt_ != 0 ? std::fabs(w_.coef[0]) : 0.0;
  for (int a = 0; a < na_; ++a) fit += std::fabs(w_.coef[icpt_ + a]) * w_.colmax[w_.active[a]];
  const double noise = kRounding * (yscale_ + fit);
  // The changed sides go after those noted already (the array has room for nobs + 1).
  int* changed = w_.changed.data() + nchanged_;
  const auto flips = [&](std::int64_t i) {
    if (in_z(i) || !(std::fabs(w_.r[i]) > noise)) return false;
    const int s = sign_of(w_.r[i], w_.side[i]);
    const bool flipped = s != w_.side[i];
    w_.side[i] = s;
    return flipped;
  };
  if (nchanged_ <= 1) {
    const int count = compact_rows(changed, 2, flips);
    if (record) nchanged_ += count;
  } else {
    for (std::int64_t i = 0; i < n_; ++i) {
      if (flips(i) && record) w_.changed[nchanged_++] = static_cast<int>(i);
    }
  }
  for (int a = 0; a < na_; ++a) {
    const int j = w_.active[a];
    const double c = w_.coef[icpt_ + a];
    if (std::fabs(c) * w_.colmax[j] > noise) w_.sign[j] = sign_of(c, w_.sign[j]);
  }
}

// u off Z from the residual signs; u_Z from Bᵀ u_Z = (−Σ_{Zᶜ} u ; nλ w_A∘s_A − X_{Zᶜ,A}ᵀ u_{Zᶜ}).
void Simplex::compute_dual() {
  const int m = size();
  double* u = w_.u.data();
  for (std::int64_t i = 0; i < n_; ++i) u[i] = in_z(i) ? 0.0 : off_z_dual(i);
  double* rhs = w_.rhs.data();
  if (icpt_ != 0) rhs[0] = -sum(u, n_);
  parallel_for(pr_.pool, na_, n_, [&](std::int64_t a) {
    const int j = w_.active[a];
    rhs[icpt_ + a] = nn() * penalty(j) * w_.sign[j] - x_.dot(j, u);
  });
  factors_.solve_transposed(rhs);
  for (int k = 0; k < m; ++k) u[w_.rows[k]] = rhs[k];
  products_with_dual();
  nchanged_ = 0;
}

// compute_dual after a pivot, touching only what moved: the u of the observations that left
// Z or changed side (their change enters every x_jᵀu through one entry of x_j), then u_Z
// from the same equations as compute_dual, whose right side takes X_{Zᶜ,A}ᵀu_{Zᶜ} as x_jᵀu
// less Z's part; the change of u_Z enters x_jᵀu through the copy of Z's rows. O(p·(|Z| +
// changes)) instead of O(n·p).
void Simplex::update_dual() {
  double* u = w_.u.data();
  int* changed = w_.changed.data();
  double* change = w_.change.data();
  int count = 0;
  for (int c = 0; c < nchanged_; ++c) {
    const int i = changed[c];
    if (in_z(i)) continue;
    const double d = off_z_dual(i) - u[i];
    if (d == 0.0) continue;
    u[i] += d;
    changed[count] = i;
    change[count++] = d;
  }
  nchanged_ = 0;
  if (count > 0) {
    x_.add_gathered_products(pr_.usable, changed, change, count, w_.xtu.data(), pr_.pool);
  }
  const int m = size();
  double* rhs = w_.rhs.data();
  double* old = w_.delta.data();
  for (int k = 0; k < m; ++k) old[k] = u[w_.rows[k]];
  if (icpt_ != 0) {
    double off = 0.0;
    for (std::int64_t i = 0; i < n_; ++i) off += in_z(i) ? 0.0 : u[i];
    rhs[0] = -off;
  }
  double old_total = 0.0;  // for the products over a sparse design's stored entries
  if (x_.sparse()) old_total = sum(old, m);
  parallel_for(pr_.pool, na_, m, [&](std::int64_t a) {
    const int j = w_.active[a];
    rhs[icpt_ + a] = nn() * penalty(j) * w_.sign[j] - (w_.xtu[j] - z_dot(j, old, old_total));
  });
  factors_.solve_transposed(rhs);
  for (int k = 0; k < m; ++k) {
    u[w_.rows[k]] = rhs[k];
    old[k] = rhs[k] - old[k];
  }
  // Over sparse columns all products anew cost less than the changes on Z's dense rows.
  if (x_.sparse()) {
    products_with_dual();
    return;
  }
  const bool weights = update_.pending;
  update_.pending = false;
  // Where the copy of Z's rows kept its length, one pass of each column forms both its
  // products with the change of u_Z and those of its weight update.
  const bool fused = weights && update_.m == m;
  for_columns(weights ? 3 * m : m, [&](std::int64_t jj) {
    const int j = static_cast<int>(jj);
    if (pr_.usable[j] == 0) return;
    const bool weighed = weights && off_a_before_pivot(j) && takes_weight_update(j);
    if (fused && weighed) {
      const DotTriple t = dot_triple(zcol(j), old, update_.patch_pos, patch_value(j),
                                     w_.pivot_row.data(), w_.weight_solve.data(), m);
      w_.xtu[j] += t.au;
      update_column_weight(j, t.ab, t.ac);
      return;
    }
    w_.xtu[j] += dot(zcol(j), old, m);
    if (weighed) update_column_weight(j);
  });
}

// The violated dual constraint of largest violation² / weight (projected steepest edge, see
// update_weights), or with `smallest_index` the violated one of smallest index
// (Bland's rule, against cycling through degenerate vertices): observations first, then
// predictors.
Entering Simplex::price(bool smallest_index) const {
  Entering best;
  double worst = 0.0;
  // violation: relative to its scale, what the tolerance is applied to; violation·scale:
  // that of the scaled variable the reference weights are of (columns only).
  auto consider = [&](Entering::Kind kind, int index, int sigma, double violation,
                      double scale = 1.0) {
    if (!(violation > set_.dual_tol)) return;
    if (smallest_index && best.kind != Entering::none) return;
    const double weight = kind == Entering::row ? w_.row_weight[index] : w_.column_weight[index];
    const double priced = kind == Entering::row ? violation : violation * scale;
    const double score = priced * priced / weight;
    if (!smallest_index && score <= worst) return;
    worst = score;
    best = Entering{kind, index, sigma};
  };
  if (smallest_index) {
    // Observations in index order: Z is not sorted, so scan every observation.
    for (std::int64_t i = 0; i < n_; ++i) {
      if (!in_z(i)) continue;
      const double ui = w_.u[i], lo = box_lo(i), hi = box_hi(i);
      consider(Entering::row, static_cast<int>(i), ui > hi ? 1 : -1,
               relative_box(ui > hi ? ui - hi : lo - ui));
    }
  } else {
    for (int k = 0; k < nz_; ++k) {
      const int i = w_.rows[k];
      const double ui = w_.u[i], lo = box_lo(i), hi = box_hi(i);
      consider(Entering::row, i, ui > hi ? 1 : -1, relative_box(ui > hi ? ui - hi : lo - ui));
    }
  }
  for (int j = 0; j < pr_.nvars; ++j) {
    if (pr_.usable[j] == 0 || w_.col_pos[j] != 0 || !(w_.colsum[j] > 0.0)) continue;
    const double v = w_.xtu[j] / nn();
    consider(Entering::column, j, v > 0.0 ? 1 : -1, (std::fabs(v) - penalty(j)) / dual_scale(j),
             nn() * dual_scale(j) / column_scale(j));
  }
  return best;
}

// The edge of `e`: residuals on Z other than a leaving one stay zero. Fills the direction of
// (b0, β_A) and the residual rates δ; returns n × the objective's slope at step 0+ under
// the assumed signs.
double Simplex::edge(const Entering& e) {
  const int m = size();
  double* d = w_.direction.data();
  const double* entering = e.kind == Entering::column ? zcol(e.index) : nullptr;
  for (int k = 0; k < m; ++k) d[k] = entering != nullptr ? -e.sigma * entering[k] : 0.0;
  if (e.kind == Entering::row) d[w_.row_pos[e.index] - 1] = -e.sigma;
  factors_.solve(d);

  double* rate = w_.rate.data();
  const double shift = icpt_ != 0 ? -d[0] : 0.0;
  // δ = −d_0 − X_A d_A (− σ x_e).
  x_.combination(shift, w_.active.data(), d + icpt_, na_,
                 e.kind == Entering::column ? e.index : -1, -e.sigma, rate, pr_.pool);

  double slope = off_z_slope();
  for (int a = 0; a < na_; ++a) {
    const int j = w_.active[a];
    slope += nn() * penalty(j) * w_.sign[j] * d[icpt_ + a];
  }
  if (e.kind == Entering::row) {
    // The leaving residual's loss slope, times its weight.
    slope += loss_.side_slope(e.index, e.sigma);
  }
  if (e.kind == Entering::column) slope += nn() * penalty(e.index);
  return slope;
}

// Σ_{i ∉ Z} u_i δ_i with u_i the bound of i's side: in blocks of kSlopeBlock rows, each
// summed with eight interleaved partial sums (the additions of one block independent of
// each other) by one thread, and the block sums added in block order, so that the value is
// the same for any number of threads.
double Simplex::off_z_slope() {
  const std::int64_t blocks = (n_ + kSlopeBlock - 1) / kSlopeBlock;
  double* block_sum = w_.block_sum.data();
  const double* rate = w_.rate.data();
  parallel_for(pr_.pool, blocks, kSlopeBlock, [&](std::int64_t k) {
    const std::int64_t begin = k * kSlopeBlock;
    const std::int64_t end = std::min(n_, begin + kSlopeBlock);
    double part[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (std::int64_t i = begin; i < end; ++i) {
      part[i & 7] += in_z(i) ? 0.0 : off_z_dual(i) * rate[i];
    }
    block_sum[k] = ((part[0] + part[1]) + (part[2] + part[3])) +
                   ((part[4] + part[5]) + (part[6] + part[7]));
  });
  double slope = 0.0;
  for (std::int64_t k = 0; k < blocks; ++k) slope += block_sum[k];
  return slope;
}

// n × the slope increase at breakpoint `id` (W × with weights): a residual crossing zero
// changes its loss slope by |δ_i| (v_i |δ_i|), a penalized coefficient crossing zero its
// penalty slope by 2nλw_j|d|.
double Simplex::jump(std::int64_t id) const {
  if (id < n_)
    return loss_.weight(id) * std::fabs(w_.rate[id]);
  const int c = static_cast<int>(id - n_);
  return 2.0 * nn() * penalty(w_.active[c - icpt_]) * std::fabs(w_.direction[c]);
}

// Line search: breakpoints in increasing step (ties by id), slope accumulated until it is no
// longer negative or has risen above its share of the start (kLongStepSlope). Breakpoints:
// a residual off Z moving against its assumed sign, a penalized coefficient in A moving
// toward zero (an unpenalized one has no kink). Only the
// breakpoints up to the stop are needed in order, so they are drawn from a heap: O(count +
// k log count) for k passed instead of a full sort.
Stop Simplex::line_search(double slope) {
  int* ids = w_.event_id.data();
  const double* rate = w_.rate.data();
  const int* row_pos = w_.row_pos.data();
  const int* side = w_.side.data();
  // Observations first, compacted without branches (whether a residual moves against its
  // sign is a coin toss the branch predictor loses), then their steps.
  const int rows = compact_rows(ids, 2, [&](std::int64_t i) {
    const double di = rate[i];
    const bool against = side[i] > 0 ? di < 0.0 : di > 0.0;
    return against & (row_pos[i] == 0);
  });
  Breakpoint* ev = w_.events.data();
  // A residual's kink is as large as its weight (a zero weight's is no kink at all).
  parallel_for(pr_.pool, rows, 4, [&](std::int64_t k) {
    const int i = ids[k];
    const double di = std::fabs(rate[i]);
    ev[k] = Breakpoint{std::fabs(w_.r[i]) / di, loss_.weight(i) * di, i};
  });
  int count = rows;
  for (int c = icpt_; c < size(); ++c) {
    const double dc = w_.direction[c];
    const int j = w_.active[c - icpt_];
    if (dc == 0.0 || w_.sign[j] * dc > 0.0 || !(penalty(j) > 0.0)) continue;
    ev[count++] = Breakpoint{std::fabs(w_.coef[c]) / std::fabs(dc), jump(n_ + c), n_ + c};
  }
  const auto later = [](const Breakpoint& a, const Breakpoint& b) {
    return a.step > b.step || (a.step == b.step && a.id > b.id);
  };
  std::make_heap(ev, ev + count, later);
  const double on_z = std::fmin(1.0, static_cast<double>(size()) / static_cast<double>(n_));
  // At most 0 (the slope at the start is negative).
  const double stop_slope = kLongStepSlope * std::sqrt(on_z) * slope;
  for (int end = count; end > 0; --end) {
    std::pop_heap(ev, ev + end, later);
    const Breakpoint& next = ev[end - 1];
    slope += next.jump;
    if (slope >= stop_slope) return Stop{next.id, next.step};
  }
  return Stop{};
}

// The point at the stop: every residual moves by its rate, except those held at zero on Z;
// the one that reached zero is set to it exactly.
void Simplex::advance(const Entering& e, const Stop& s) {
  const std::int64_t leaving = e.kind == Entering::row ? e.index : -1;
  double* r = w_.r.data();
  const double* rate = w_.rate.data();
  for_rows(1, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
      if (!in_z(i) || i == leaving) r[i] += s.step * rate[i];
    }
  });
  if (s.id < n_) r[s.id] = 0.0;
  // The coefficients move along the edge as the residuals do: (b0, β_A) by step·d, an
  // entering predictor from 0 by step·σ; one that reached zero is set to it exactly.
  const double* d = w_.direction.data();
  if (icpt_ != 0) w_.b[0] += s.step * d[0];
  for (int a = 0; a < na_; ++a) w_.b[w_.active[a] + 1] += s.step * d[icpt_ + a];
  if (e.kind == Entering::column) w_.b[e.index + 1] = s.step * e.sigma;
  if (s.id >= n_) w_.b[w_.active[static_cast<int>(s.id - n_) - icpt_] + 1] = 0.0;
}

// The coefficients of the new basis in its order, from those advance moved (a solve with the
// new basis would give them again, up to rounding that the next refresh removes).
void Simplex::coefficients_in_basis_order() {
  if (icpt_ != 0) w_.coef[0] = w_.b[0];
  for (int a = 0; a < na_; ++a) w_.coef[icpt_ + a] = w_.b[w_.active[a] + 1];
}

// The basis change at the stop: a leaving observation is replaced by the observation that
// reached zero, or leaves with the coefficient that did; an entering predictor joins with
// the observation that reached zero, or replaces the coefficient that did. The copy of Z's
// rows and the factors follow by updates (BasisFactors::grow and shrink where the size
// changes), or by a fresh factorization where an update is refused. False when the new
// basis is ill-conditioned.
bool Simplex::pivot(const Entering& e, const Stop& s) {
  const bool row_stop = s.id < n_;
  bool updated = false;
  if (e.kind == Entering::row) {
    const int pos = w_.row_pos[e.index] - 1;
    w_.side[e.index] = e.sigma;
    w_.changed[nchanged_++] = e.index;
    if (row_stop) {
      w_.row_pos[e.index] = 0;
      w_.rows[pos] = static_cast<int>(s.id);
      w_.row_pos[s.id] = pos + 1;
      load_row(pos);
      updated = pivot_row_is_new_row(pos) ? factors_.replace_row(pos, w_.pivot_row.data())
                                          : factors_.replace_row(pos);
    } else {
      const int column = static_cast<int>(s.id - n_);
      updated = factors_.shrink(pos, column);
      remove_row_at(pos);
      if (pos < nz_) load_row(pos);
      remove_column_at(column - icpt_);
    }
  } else if (row_stop) {
    if (!reserve_rows(nz_ + 1)) return false;
    add_row(s.id);
    load_row(nz_ - 1);
    add_column(e.index, e.sigma);
    updated = factors_.grow();
  } else {
    const int pos = static_cast<int>(s.id - n_) - icpt_;
    w_.col_pos[w_.active[pos]] = 0;
    w_.active[pos] = e.index;
    w_.col_pos[e.index] = pos + 1;
    w_.sign[e.index] = e.sigma;
    // The edge solved B d = −σ x_{Z,q}: the column's update is −σ d (a solve of the
    // negated vector rounds every operation to the negated result, so −σ d is the solve
    // of x_{Z,q} itself).
    updated = factors_.replace_column(icpt_ + pos, w_.direction.data(), -e.sigma);
  }
  return updated || factors_.factor();
}

// Whether the pivot row ρ of update_weights, B⁻ᵀ[1 x_{s,A}]ᵀ over the basis before the
// change, is the solve of Z's new row at `pos` (the observation s that reached zero, over
// the same columns): then the row's update of the factors is ρ itself. Compared bit for
// bit, as the solve of the same vector gives the same bits.
bool Simplex::pivot_row_is_new_row(int pos) const {
  const int m = size();
  if (pivot_row_size_ != m) return false;
  for (int c = 0; c < m; ++c) {
    const double a = entry(w_.rows[pos], c), b = zentry(pos, c);
    if (std::memcmp(&a, &b, sizeof a) != 0) return false;
  }
  return true;
}

// How far a unit step along the edge moves the fit: the largest residual rate, or the
// largest coefficient rate times its column's max |x_ij| (an entering predictor's is 1).
// The coefficients count too: once every residual is on Z (an interpolating fit) the
// residuals stay at zero and only the coefficients move, and a step that moves them is
// no degenerate one.
double Simplex::edge_move(const Entering& e) const {
  double move = max_abs(w_.rate.data(), n_);
  if (icpt_ != 0) move = std::fmax(move, std::fabs(w_.direction[0]));
  for (int a = 0; a < na_; ++a) {
    move = std::fmax(move, std::fabs(w_.direction[icpt_ + a]) * w_.colmax[w_.active[a]]);
  }
  if (e.kind == Entering::column) move = std::fmax(move, w_.colmax[e.index]);
  return move;
}

// The pricing's weights are those of projected steepest edge: γ_j = [j ∈ R] + Σ ā_ij² over
// the basic variables in the reference framework R, ā_j = B_full⁻¹ a_j the column of
// nonbasic j in the full basis (the m coefficient columns and the residuals off Z), in the
// scaled variables the pricing sees. They are exact (Goldfarb–Reid's update restricted to
// R). R starts as the nonbasic variables of the starting basis, every weight 1, at each
// call. (Carried over from call to call, as exact weights could be since they depend on the
// basis and R alone, they took as many pivots on the benchmark's paths, and more rounding.)
//
// One pivot (entering q, leaving l at basis position p, α the pivot row): every other
// nonbasic j takes γ_j − 2 (α_j/α_q) a_jᵀv + (α_j/α_q)² γ_q with v = B_full⁻ᵀ P ā_q (P:
// the entries of R's basic variables), at least [j ∈ R] + [q ∈ R](α_j/α_q)²; l takes
// γ_q/α_q² and joins R (a nonbasic variable joins R at the cost of +1 to its own weight
// alone), so that R grows towards every variable the path has moved. γ_q itself is formed
// from the edge, which is B_full⁻¹ a_q.
//
// In the terms of the basis B = [1 X_{Z,A}]: the pivot row is ρ = B⁻ᵀ[1 x_{s,A}]ᵀ when
// observation s (off Z) reaches zero, with α = −ρ_k for Z's member k and −(ρᵀx_{Z,j} −
// x_sj)/s_j for a predictor j off A (s_j = column_scale(j)); ρ = B⁻ᵀe_c when basis column
// c's coefficient reaches zero, α = s_c ρ_k and s_c ρᵀx_{Z,j}/s_j. With P ā_q = (t; b), t on
// the coefficients of R's predictors in A and b on R's residuals off Z, v = (B⁻ᵀ(S t −
// Cᵀb); b), S = diag(1, s_A), C = [1 X_{R∖Z, A}], and a_jᵀv = (x_{Z,j}ᵀv_Z + x_{R∖Z,j}ᵀb)/s_j
// for a predictor, v_k for Z's member k. Cost: two solves, |Z|·p over Z's copy and
// |R ∖ Z|·p over the design.

// γ_q of the entering variable from its edge: the coefficients of R's predictors in A
// (times their scale) and the rates of R's residuals off Z, per unit of the scaled entering
// variable, plus 1 when it is in R itself.
double Simplex::framework_norm(const Entering& e) const {
  const double* d = w_.direction.data();
  double basic = 0.0;
  for (int a = 0; a < na_; ++a) {
    const int j = w_.active[a];
    if (w_.column_reference[j] == 0) continue;
    const double v = d[icpt_ + a] * column_scale(j);
    basic += v * v;
  }
  const double* rate = w_.rate.data();
  for (std::int64_t i = 0; i < n_; ++i) {
    if (w_.row_reference[i] != 0 && !in_z(i)) basic += rate[i] * rate[i];
  }
  if (e.kind == Entering::row) return basic + (w_.row_reference[e.index] != 0 ? 1.0 : 0.0);
  const double s = column_scale(e.index);
  return basic / (s * s) + (w_.column_reference[e.index] != 0 ? 1.0 : 0.0);
}

// The weights' update for the pivot (e, s), before the basis change; returns the weight of
// the variable that leaves the basis for after it. With `columns_later` the predictors'
// weights are left to update_dual's pass over Z's copy after the basis change (one pass
// instead of two), which reads the copy as it was before it (update_).
double Simplex::update_weights(const Entering& e, const Stop& s, bool columns_later) {
  const int m = size();
  const bool row_stop = s.id < n_;
  const bool row_enters = e.kind == Entering::row;
  // ρ, ρ_q (α_q/ρ_q is common to the whole pivot row) and α_q in the terms above.
  double* rho = w_.pivot_row.data();
  std::fill(rho, rho + factors_.order(), 0.0);
  if (row_stop) {
    for (int c = 0; c < m; ++c) rho[c] = entry(s.id, c);
  } else {
    rho[s.id - n_] = 1.0;
  }
  factors_.solve_transposed(rho);
  pivot_row_size_ = m;
  const double rho_q = row_enters ? rho[w_.row_pos[e.index] - 1]
                                  : (dot(zcol(e.index), rho, m) -
                                     (row_stop ? x(s.id, e.index) : 0.0)) /
                                        column_scale(e.index);
  const double s_leaving = row_stop ? 1.0 : column_scale(w_.active[s.id - n_ - icpt_]);
  const double alpha_q = row_stop ? -rho_q : s_leaving * rho_q;
  const double gamma_q = framework_norm(e);
  // The entering variable's weight as updated against its exact value: where rounding has
  // made them drift apart, R starts afresh after this pivot.
  const double stored = row_enters ? w_.row_weight[e.index] : w_.column_weight[e.index];
  if (stored > kWeightDrift * gamma_q || stored * kWeightDrift < gamma_q) {
    restart_framework_ = true;
  }
  if (!(std::fabs(alpha_q) > 0.0)) return 1.0;
  // P ā_q from the edge (the move of the basic variables per unit of the entering one, up
  // to its sign), scaled so that its entry at the leaving variable is α_q.
  const double s_q = row_enters ? 1.0 : column_scale(e.index);
  const double* d = w_.direction.data();
  const double* rate = w_.rate.data();
  const double edge_p = row_stop ? rate[s.id] / s_q : d[s.id - n_] * s_leaving / s_q;
  if (!(std::fabs(edge_p) > 0.0)) return 1.0;
  const double f = alpha_q / edge_p;
  int* rows = w_.event_id.data();
  double* b = w_.change.data();
  int nb = 0;
  double b_sum = 0.0;
  for (std::int64_t i = 0; i < n_; ++i) {
    if (w_.row_reference[i] == 0 || in_z(i)) continue;
    rows[nb] = static_cast<int>(i);
    b[nb] = f * rate[i] / s_q;
    b_sum += b[nb++];
  }
  // x_{R∖Z,j}ᵀb for every usable predictor (those in A give Cᵀb).
  double* xtb = w_.column_scratch.data();
  std::fill(xtb, xtb + pr_.nvars, 0.0);
  if (nb > 0) x_.add_gathered_products(pr_.usable, rows, b, nb, xtb, pr_.pool);
  double* v = w_.weight_solve.data();
  std::fill(v, v + factors_.order(), 0.0);
  if (icpt_ != 0) v[0] = -b_sum;
  for (int a = 0; a < na_; ++a) {
    const int j = w_.active[a];
    const double sj = column_scale(j);
    const double t = w_.column_reference[j] != 0 ? f * d[icpt_ + a] * sj / s_q : 0.0;
    v[icpt_ + a] = sj * t - xtb[j];
  }
  factors_.solve_transposed(v);

  update_ = WeightUpdate{};
  update_.m = m;
  update_.stop_row = row_stop ? s.id : -1;
  update_.rho_q = rho_q;
  update_.gamma_q = gamma_q;
  update_.q_in_r = row_enters ? w_.row_reference[e.index] != 0
                              : w_.column_reference[e.index] != 0;
  update_.entering = row_enters ? -1 : e.index;
  update_.leaving = row_stop ? -1 : w_.active[s.id - n_ - icpt_];
  for (int k = 0; k < nz_; ++k) {
    const int i = w_.rows[k];
    if (row_enters && i == e.index) continue;
    // α_k/α_q = ρ_k/ρ_q: the factor between ρ and α is common to the whole row.
    w_.row_weight[i] =
        next_weight(w_.row_weight[i], rho[k] / rho_q, v[k], w_.row_reference[i] != 0);
  }
  if (columns_later) {
    update_.pending = true;
    update_.patch_pos = row_enters ? w_.row_pos[e.index] - 1 : -1;
    update_.patch_row = row_enters ? e.index : -1;
  } else {
    for_columns(2 * m, [&](std::int64_t jj) {
      const int j = static_cast<int>(jj);
      if (pr_.usable[j] != 0 && w_.col_pos[j] == 0) update_column_weight(j);
    });
  }
  // The leaving variable joins R, if not in it yet.
  int& in_r = row_stop ? w_.row_reference[s.id]
                        : w_.column_reference[w_.active[s.id - n_ - icpt_]];
  const double joins = in_r != 0 ? 0.0 : 1.0;
  in_r = 1;
  return std::fmax(gamma_q / (alpha_q * alpha_q), kLeastWeight) + joins;
}

// γ_j − 2 (α_j/α_q) a_jᵀv + (α_j/α_q)² γ_q, at least [j ∈ R] + [q ∈ R](α_j/α_q)²; the
// weights are squared norms, and a tiny floor keeps the pricing's division finite where
// rounding cancels one to zero.
double Simplex::next_weight(double old, double ratio, double cross, bool in_r) const {
  const double g = old - 2.0 * ratio * cross + ratio * ratio * update_.gamma_q;
  const double least = (in_r ? 1.0 : 0.0) + (update_.q_in_r ? ratio * ratio : 0.0);
  return std::fmax(std::fmax(g, least), kLeastWeight);
}

// Predictor j's weight (j off A before the pivot, not the entering one), from ρ and v over
// Z's copy as it was when they were formed: the entry that the basis change overwrote is
// read back from the design (dot_replaced sums as dot does).
void Simplex::update_column_weight(int j) {
  if (!takes_weight_update(j)) return;
  const int m = update_.m;
  const double* col = zcol(j);
  const double* rho = w_.pivot_row.data();
  const double* v = w_.weight_solve.data();
  double rho_zj, v_zj;
  if (update_.patch_row >= 0) {
    const double old = patch_value(j);
    rho_zj = dot_replaced(col, update_.patch_pos, old, rho, m);
    v_zj = dot_replaced(col, update_.patch_pos, old, v, m);
  } else {
    rho_zj = dot(col, rho, m);
    v_zj = dot(col, v, m);
  }
  update_column_weight(j, rho_zj, v_zj);
}

// The same from x_{Z,j}ᵀρ and x_{Z,j}ᵀv over the copy as it was.
void Simplex::update_column_weight(int j, double rho_zj, double v_zj) {
  const double sj = column_scale(j);
  const double rho_j = (rho_zj - (update_.stop_row >= 0 ? x(update_.stop_row, j) : 0.0)) / sj;
  const double cross = (v_zj + w_.column_scratch[j]) / sj;
  w_.column_weight[j] = next_weight(w_.column_weight[j], rho_j / update_.rho_q, cross,
                                    w_.column_reference[j] != 0);
}

// Whether predictor j was off A before the pivot that update_ describes.
bool Simplex::off_a_before_pivot(int j) const {
  if (j == update_.entering) return true;
  if (j == update_.leaving) return false;
  return w_.col_pos[j] == 0;
}

// R = the nonbasic variables of the current basis, every weight 1 (exact for that R).
void Simplex::reset_framework() {
  std::fill(w_.row_weight.data(), w_.row_weight.data() + n_, 1.0);
  std::fill(w_.column_weight.data(), w_.column_weight.data() + pr_.nvars, 1.0);
  for (std::int64_t i = 0; i < n_; ++i) w_.row_reference[i] = in_z(i) ? 1 : 0;
  for (int j = 0; j < pr_.nvars; ++j) w_.column_reference[j] = w_.col_pos[j] == 0 ? 1 : 0;
}

// Records the final basis for the next call's starting basis: only an optimal one, which
// is where the next call starts.
void Simplex::keep_basis(bool optimal) {
  w_.basis_kept = optimal;
  if (!optimal) return;
  for (std::int64_t i = 0; i < n_; ++i) w_.kept_row[i] = in_z(i) ? 1 : 0;
  for (int j = 0; j < pr_.nvars; ++j) {
    w_.kept_column[j] = pr_.usable[j] == 0 ? 0 : (w_.col_pos[j] != 0 ? 2 : 1);
  }
}

// The simplex on the linear program. Objective P (lam2·q = 0), dual D of
// path/certificate.h. Invariants at the top of the loop: |Z| = |A| + icpt, B nonsingular,
// the point is the vertex B⁻¹ y_Z, and every pivot is taken along a descent edge (P does
// not increase; it stays equal only on degenerate steps, which switch on Bland's rule).
// Between refreshes the residual, u and x_jᵀu are updated from what each pivot moved;
// every refresh_every pivots, and before an optimal vertex or a failed descent is believed,
// they are formed afresh, so that updating costs no accuracy in what is reported.
VertexStatus Simplex::run(int& pivots) {
  const VertexStatus status = iterate(pivots);
  keep_basis(status == VertexStatus::certified);
  return status;
}

VertexStatus Simplex::iterate(int& pivots) {
  factored_ = false;
  if (!starting_basis()) return VertexStatus::no_basis;
  // The rows and factors of a starting basis that select_rows factored are those of Z.
  if (!factored_) {
    if (!reserve_rows(nz_)) return VertexStatus::unusable_work;
    load_rows();
  }
  if (!refresh()) return VertexStatus::ill_conditioned;
  reset_framework();
  const int every = std::max(1, set_.refresh_every);
  bool degenerate = false;
  int stale = 0;  // pivots since the last refresh
  for (;;) {
    const Entering e = price(degenerate);
    Stop s;
    if (e.kind != Entering::none) {
      if (pivots >= set_.max_pivots) return VertexStatus::pivot_limit;
      const double slope = edge(e);
      if (slope < 0.0) s = line_search(slope);
    }
    if (e.kind == Entering::none || s.id < 0) {
      if (stale == 0) return e.kind == Entering::none ? VertexStatus::certified : VertexStatus::no_descent;
      if (!refresh()) return VertexStatus::ill_conditioned;
      stale = 0;
      continue;
    }
    degenerate = s.step * edge_move(e) <= kDegenerateStep * yscale_;
    // Unless this pivot ends in a refresh (or the design is sparse, where update_dual forms
    // every product anew), the predictors' weights are updated in update_dual's pass.
    const bool columns_later = !x_.sparse() && stale + 1 < every;
    const double leaving_weight = update_weights(e, s, columns_later);
    // The variable leaving the basis: the observation that reached zero, or the predictor
    // whose coefficient did.
    double& leaving = s.id < n_ ? w_.row_weight[s.id]
                                : w_.column_weight[w_.active[s.id - n_ - icpt_]];
    advance(e, s);
    if (!pivot(e, s)) return VertexStatus::ill_conditioned;
    leaving = leaving_weight;
    if (restart_framework_) {
      reset_framework();
      restart_framework_ = false;
      update_.pending = false;
    }
    ++pivots;
    if (++stale >= every) {
      if (!refresh()) return VertexStatus::ill_conditioned;
      stale = 0;
      continue;
    }
    coefficients_in_basis_order();
    update_signs(true);
    update_dual();
  }
}

}  // namespace vertex_detail
}  // namespace kestav
