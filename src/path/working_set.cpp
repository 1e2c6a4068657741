#include "path/working_set.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/parallel.h"
#include "linalg/kernels.h"
#include "path/design.h"

namespace kestav {

namespace {

// The work of one column's product with a vector: nobs multiply-adds.
std::int64_t column_cost(const Problem& problem) { return problem.nobs > 0 ? problem.nobs : 1; }

// The allowance of the strong rule under changed factors, as a multiple of the largest
// move of the previous support's bounds. The freed coefficients' own moves flip residuals
// by the dozen, so the dual point moves further than the bounds: on the one-step SCAD
// paths of bench/schedule_cost.R (step paths, pivots) 1 took 4,421 (500 x 500), 707
// (400 x 500) and 661 (1000 x 2000); 2 took 3,985, 691 and 666; 4 took 3,972, 691, 661 and
// was slower on 1000 x 2000, whose sets it fills with columns.
constexpr double kScheduleMoveFactor = 2.0;

// The strong rule keeps predictor j when |x_jᵀu_{k−1}| / L ≥ (λ_k − reach·(λ_{k−1} − λ_k))
// pfl1_j: reach 1 is the sequential strong rule. Without a quadratic penalty it is
// widened, because a predictor the set misses costs a KKT round, and the simplex's pivots
// on the smaller set are partly undone after it. Pivots on 500 × 2000 AR(1) and
// 5000 × 200 (50 λ): 5,829 / 2,542 at reach 1, 5,301 / 2,498 at 3, 5,281 / 2,428 at 5, the
// same at 10 (a set that grows by doubling takes no more); 1000 × 10000 (10 λ, steps where
// every candidate exceeds the doubling) unchanged at 16,968. The elastic-net method
// corrects its sets a bounded number of times, and there the wider set certified fewer
// fits exact on the benchmark's wide problem (8 of 50 against 13).
constexpr double kStrongRuleReach = 5.0;

}  // namespace

int WorkingSet::buffer_capacity(const Problem& full, int columns, bool quadratic) {
  if (full.matrix().holds_columns()) return 0;
  const std::int64_t n = full.nobs > 0 ? full.nobs : 1;
  std::int64_t slots = columns;
  if (columns <= 0 && full.matrix().sparse()) {
    // Members cost nothing but their slot; polish's square work arrays of the largest basis
    // (and the elastic-net system of twice its size) must each fit one request.
    slots = quadratic ? kSparseSlotsQuadratic : kSparseSlots;
  } else if (columns <= 0) {
    constexpr std::int64_t kBufferBytes = std::int64_t{1} << 30;
    constexpr std::int64_t kMinSlots = 64;
    slots = std::max(kMinSlots, kBufferBytes / (8 * n));
  }
  return static_cast<int>(std::min<std::int64_t>(full.usable_count(), slots));
}

WorkingSet::WorkingSet(const Problem& full, Workspace& ws, int columns, bool quadratic)
    : full_(full),
      restricted_(full),
      in_set_(ws.get<int>(full.nvars > 0 ? full.nvars : 0)),
      score_(ws.get<double>(full.nvars > 0 ? full.nvars : 0)),
      margin_(ws.get<double>(full.nvars > 0 ? full.nvars : 0)),
      capacity_(buffer_capacity(full, columns, quadratic)),
      in_place_(capacity_ > 0 && full.matrix().sparse()) {
  const std::int64_t n = full.nobs > 0 ? full.nobs : 0;
  const std::int64_t nv = full.nvars > 0 ? full.nvars : 0;
  order_ = ws.get<int>(nv);
  if (slotted()) {
    if (!in_place_) buffer_ = ws.get<double>(n * capacity_);
    slot_ = ws.get<int>(nv);
    free_ = ws.get<int>(capacity_);
    if (!in_place_) table_ = ws.get<const double*>(nv);
    wanted_ = ws.get<int>(nv);
    dual_ = ws.get<double>(n);
  }
  if (ws.failed()) return;
  restricted_.usable = in_set_.data();
  const double scale = full.loss_scale();
  const double box = full.loss().steepest();
  if (in_place_) {
    sparse_design_.emplace(full.matrix(), slot_.data(), capacity_);
    restricted_.design = &*sparse_design_;
  } else if (slotted()) {
    buffer_design_.emplace(full.nobs, full.nvars, table_.data(), slot_.data(), capacity_);
    restricted_.design = &*buffer_design_;
  }
  if (slotted()) {
    for (int s = 0; s < capacity_; ++s) free_[s] = capacity_ - 1 - s;
    free_count_ = capacity_;
    for (int j = 0; j < full.nvars; ++j) slot_[j] = -1;
  }
  parallel_for(full.pool, full.nvars, column_cost(full), [&](std::int64_t j) {
    in_set_[j] = 0;
    score_[j] = 0.0;
    margin_[j] = 0.0;
    if (full.usable[j] == 0) return;
    const double l1 = full.matrix().product_scale(static_cast<int>(j), full.weights, scale);
    margin_[j] = static_cast<double>(n) * DBL_EPSILON * box * l1 / scale;
  });
}

void WorkingSet::add(int j) {
  if (in_set_[j] != 0) return;
  in_set_[j] = 1;
  ++size_;
  if (!slotted()) return;
  // Invariant: a member of a slotted set holds a slot, and over a dense read-only design
  // the slot holds its prepared column.
  const int s = free_[--free_count_];
  slot_[j] = s;
  if (in_place_) return;
  double* col = buffer_.data() + static_cast<std::int64_t>(s) * (full_.nobs > 0 ? full_.nobs : 0);
  full_.matrix().column(j, col);
  table_[j] = col;
}

void WorkingSet::remove(int j) {
  if (in_set_[j] == 0) return;
  in_set_[j] = 0;
  --size_;
  if (!slotted()) return;
  free_[free_count_++] = slot_[j];
  slot_[j] = -1;
  if (!in_place_) table_[j] = nullptr;
}

void WorkingSet::sort_by_entry_lambda(int count) {
  const ElasticNet penalty = full_.penalty();
  std::sort(order_.data(), order_.data() + count, [&](int a, int c) {
    const double sa = penalty.entry_lambda(a, std::fabs(score_[a]));
    const double sc = penalty.entry_lambda(c, std::fabs(score_[c]));
    return sa > sc || (sa == sc && a < c);
  });
}

double WorkingSet::bound_change(const double* b, double lambda, double lambda_prev) const {
  if (previous_pfl1_ == nullptr || previous_pfl1_ == full_.pfl1) return 0.0;
  bool changed = false;
  double largest = 0.0;
  for (int j = 0; j < full_.nvars; ++j) {
    if (full_.usable[j] == 0 || b[j + 1] == 0.0) continue;
    const double now = full_.pfl1[j], before = previous_pfl1_[j];
    changed = changed || now != before;
    largest = std::max(largest, std::fabs(lambda * now - lambda_prev * before));
  }
  return changed ? largest : 0.0;
}

bool WorkingSet::start(const double* b, double lambda, double lambda_prev) {
  const double reach = full_.lam2 > 0.0 ? 1.0 : kStrongRuleReach;
  const double threshold = lambda - reach * (lambda_prev - lambda);
  const ElasticNet penalty = full_.penalty();
  const auto required = [&](int j) { return b[j + 1] != 0.0 || !penalty.has_l1(j); };
  // Under new factors on the previous support the rule allows the products twice the
  // bounds' movement: a predictor freed of its penalty (an LLA step's large coefficient)
  // moves the dual point by about λ, where the plain rule allows reach·(λ_prev − λ) and
  // misses predictors by the dozen, each one a KKT round of pivots towards a restricted
  // optimum.
  // Not over a sparse design read in place, whose pivots form every member's product
  // anew: there a wider set costs every pivot more than the rounds it saves (one-step and
  // three-step SCAD and MCP paths, 300 x 800 and 600 x 300 at 5 % nonzeros: 13 to 33 %
  // fewer rounds, up to 32 % more time).
  const double moved =
      in_place_ ? 0.0 : kScheduleMoveFactor * bound_change(b, lambda, lambda_prev);
  const auto strong = [&](int j) {
    if (!scored_) return false;
    if (moved > 0.0) {
      const double allowed =
          std::max(penalty.l1_weight(j, reach * (lambda_prev - lambda)), moved);
      return std::fabs(score_[j]) >= penalty.l1_weight(j, lambda) - allowed;
    }
    return std::fabs(score_[j]) >= penalty.l1_weight(j, threshold);
  };
  if (!slotted()) {
    for (int j = 0; j < full_.nvars; ++j) {
      in_set_[j] = 0;
    }
    size_ = 0;
    int candidates = 0;
    for (int j = 0; j < full_.nvars; ++j) {
      if (full_.usable[j] == 0) continue;
      if (required(j) || (moved == 0.0 && strong(j))) {
        add(j);
      } else if (moved > 0.0 && strong(j)) {
        order_[candidates++] = j;
      }
    }
    // Under changed factors the wider rule may keep every predictor of a wide design (a
    // schedule whose factors all change at every lambda): as a slotted set always does, the
    // set at most doubles by the rule's candidates, by decreasing score, and the check
    // brings the rest that matter.
    const int room = std::max(kGrowth, size_);
    if (candidates > room) {
      sort_by_entry_lambda(candidates);
      candidates = room;
    }
    for (int k = 0; k < candidates; ++k) add(order_[k]);
    return true;
  }
  // The slotted set keeps the slots (and buffered columns) of the members that stay.
  // Wanted: the required predictors, then the strong rule's by decreasing score while slots
  // last.
  int needed = 0, candidates = 0;
  for (int j = 0; j < full_.nvars; ++j) {
    wanted_[j] = 0;
    if (full_.usable[j] == 0) continue;
    if (required(j)) {
      wanted_[j] = 1;
      ++needed;
    } else if (strong(j)) {
      order_[candidates++] = j;
    }
  }
  if (needed > capacity_) return false;
  // A set that grows by doubling: at most max(kGrowth, needed) of the strong rule's
  // candidates join, the check brings the rest that matter. (A step of more than half of λ
  // keeps every predictor by the rule, whose columns would all be formed.)
  const int room = std::min(capacity_ - needed, std::max(kGrowth, needed));
  if (candidates > room) {
    sort_by_entry_lambda(candidates);
    candidates = room;
  }
  for (int k = 0; k < candidates; ++k) wanted_[order_[k]] = 1;
  for (int j = 0; j < full_.nvars; ++j) {
    if (wanted_[j] == 0) remove(j);
  }
  for (int j = 0; j < full_.nvars; ++j) {
    if (wanted_[j] != 0) add(j);
  }
  return true;
}

void WorkingSet::make_room(const double* b, int needed) {
  const ElasticNet penalty = full_.penalty();
  int count = 0;
  for (int j = 0; j < full_.nvars; ++j) {
    if (in_set_[j] != 0 && b[j + 1] == 0.0 && penalty.has_l1(j)) order_[count++] = j;
  }
  std::sort(order_.data(), order_.data() + count, [&](int a, int c) {
    const double sa = penalty.entry_lambda(a, std::fabs(score_[a]));
    const double sc = penalty.entry_lambda(c, std::fabs(score_[c]));
    return sa < sc || (sa == sc && a < c);
  });
  for (int k = 0; k < count && free_count_ < needed; ++k) remove(order_[k]);
}

int WorkingSet::check(const double* u, double lambda, const double* b, bool& borderline) {
  const double scale = full_.loss_scale();
  const ElasticNet penalty = full_.penalty();
  borderline = false;
  // Every predictor's product, a column per thread; the violators are then taken in order.
  full_.matrix().products(full_.usable, u, score_.data(), full_.pool);
  for (int j = 0; j < full_.nvars; ++j) {
    if (full_.usable[j] != 0) score_[j] /= scale;
  }
  int violators = 0;
  for (int j = 0; j < full_.nvars; ++j) {
    if (full_.usable[j] == 0) continue;
    if (in_set_[j] != 0) continue;
    const double excess = std::fabs(score_[j]) - penalty.l1_weight(j, lambda);
    // A product that is not a finite number, or a column whose rounding has no finite
    // bound, cannot show its condition met from outside: the predictor joins the set,
    // whose solve then meets its data as the solve without a set would.
    const bool known = std::isfinite(score_[j]) && std::isfinite(margin_[j]);
    if (known && !(excess > 0.0)) continue;
    if (known && excess <= margin_[j]) {
      borderline = true;
    } else if (!slotted()) {
      add(j);
      ++violators;
    } else {
      wanted_[violators++] = j;
    }
  }
  scored_ = true;
  if (!slotted() || violators == 0) return violators;
  // The most violated first, into the free slots and those of members at 0.
  std::sort(wanted_.data(), wanted_.data() + violators, [&](int a, int c) {
    const double ea = std::fabs(score_[a]) - penalty.l1_weight(a, lambda);
    const double ec = std::fabs(score_[c]) - penalty.l1_weight(c, lambda);
    return ea > ec || (ea == ec && a < c);
  });
  // Doubling here too: at most max(kGrowth, size) violators join per round.
  violators = std::min(violators, std::max(kGrowth, size_));
  if (free_count_ < violators) make_room(b, violators);
  const int added = std::min(violators, free_count_);
  for (int k = 0; k < added; ++k) add(wanted_[k]);
  return added > 0 ? added : -1;
}

Certificate WorkingSet::whole_problem_gap(double lambda, const double* b, const double* r,
                                          const double* u) {
  std::copy(u, u + (full_.nobs > 0 ? full_.nobs : 0), dual_.data());
  return certify_with_products(full_, lambda, b, r, dual_.data(), score_.data(),
                               margin_.data());
}

double WorkingSet::lambda_max() const {
  const ElasticNet penalty = full_.penalty();
  double largest = 0.0;
  for (int j = 0; j < full_.nvars; ++j) {
    if (full_.usable[j] == 0 || !penalty.has_l1(j)) continue;
    const double v = penalty.entry_lambda(j, std::fabs(score_[j]));
    if (v > largest) largest = v;
  }
  return largest;
}

}  // namespace kestav
