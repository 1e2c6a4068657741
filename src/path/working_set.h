// Working sets for the extended path: each lambda value is solved on a few predictors and
// checked against all of them.
//
// Along most of a path only a few predictors are nonzero, yet every ADMM iteration (the
// coefficient step and the stopping products) and every pricing step of polish reads all
// usable columns. With screening, the solve of lambda value λ runs on a restricted problem,
// the same data whose usable predictors are only those of the working set S, and a fit is
// accepted only when its dual point u (the one its certificate used) also meets the
// optimality condition of every predictor outside S, where b_j = 0:
//
//   |x_jᵀu| / L ≤ λ pfl1_j     (L = n, or Σ w_i with weights).
//
// u is then a dual point of the whole problem with the same dual value (a predictor at 0
// inside its constraint adds nothing to D(u), with or without a quadratic penalty), so the
// certificate of the restricted fit certifies the whole problem and a vertex optimal on S
// is optimal. Predictors that violate the condition join S and the solve goes on from where
// it stopped (a KKT round); the fit is stored only once a round finds no violator.
//
// S starts, at each λ_k, as the nonzero predictors of the previous fit, the unpenalized
// ones, and those a widened sequential strong rule keeps, with the previous fit's dual
// point (c = 5; with a quadratic penalty c = 1, the sequential strong rule; working_set.cpp
// says why):
//
//   |x_jᵀu_{k−1}| / L ≥ (λ_k − c (λ_{k−1} − λ_k)) pfl1_j,
//
// which allows each product a movement of c (λ_{k−1} − λ_k) pfl1_j. Where a penalty
// schedule changes the factors of the previous fit's nonzero predictors, the bounds of their
// constraints move by δ = max_j |λ_k pfl1_j − λ_{k−1} pfl1'_j| (pfl1' the previous factors),
// which drags the dual point with them, and the rule allows the larger movement:
//
//   |x_jᵀu_{k−1}| / L ≥ λ_k pfl1_j − max(c (λ_{k−1} − λ_k) pfl1_j, 2δ).
//
// Under that rule a set over a design that holds its columns grows by doubling too (see
// below); a set over a sparse design read in place keeps the first form, as its pivots
// cost in proportion to the set. (Without such a change δ is not formed: the lasso's and
// glmnet's mixed paths keep the first form.) The rule is a heuristic for the check loss
// (it can miss an active predictor: the check catches it); the products it needs are those
// of the previous fit's last check, so it costs no pass over the design of its own.
//
// Over a design that does not hold its columns (a read-only design) every member holds one
// of buffer_capacity() slots, by which polish keeps its per-column arrays (its copy of Z's rows
// among them), and the restricted problem's design reads the members' columns:
//
//   - over a sparse design in place (path/sparse_columns.h's SparseSetDesign): the solver's
//     coordinate steps, polish, the certificates and the check read the stored entries with
//     the centring and scaling applied implicitly, and no column is formed. The set holds
//     min(p, 8000) slots (4000 where a quadratic penalty may be positive), which bounds the
//     square work arrays polish requests for its largest basis;
//   - over a dense design through a buffer: x̃_j is formed once in the member's slot when j
//     joins, and the restricted problem's design is a DenseDesign over the buffer, which the
//     solver, polish and certificates read as they do a design prepared in place. The buffer
//     holds min(p, max(64, ⌊2³⁰ / (8 nobs)⌋)) columns, 1 GiB (obtained zero-filled, so only
//     the slots in use take memory).
//
// The check's products are the read-only design's own (path/design.h), which for a sparse
// design cost a pass over the nonzeros. The slotted set grows by doubling:
// the strong rule's candidates (by decreasing score) and the check's violators (most
// violated first) join only up to max(64, the set's size) at a time, so that a long step
// down the path, where the rule keeps every predictor, does not take every slot. When the
// set would outgrow its slots, the check makes room by dropping members whose
// coefficient is 0 (lowest |x̃_jᵀu| / w_j first); a fit whose nonzero
// and unpenalized predictors, with the violators, cannot fit, or whose rounds exceed p + 1
// (members dropped for violators that come back), ends the path (Outcome::set_full: code
// −20000 − m, the fits before stay valid).
#ifndef KESTAV_PATH_WORKING_SET_H
#define KESTAV_PATH_WORKING_SET_H

#include <optional>

#include "core/context.h"
#include "core/workspace.h"
#include "path/certificate.h"
#include "path/crossover.h"
#include "path/dense_design.h"
#include "path/problem.h"
#include "path/sparse_columns.h"
#include "path/state.h"

namespace kestav {

class WorkingSet {
 public:
  // Obtains the set and the per-predictor products through `ws` (one group with the
  // path's), and over a read-only design buffer_capacity(full, columns, quadratic) slots
  // (with a buffer of as many prepared columns when the design is dense); `quadratic`:
  // whether some lambda value of the path may have a quadratic penalty. `full` must outlive
  // the set.
  WorkingSet(const Problem& full, Workspace& ws, int columns = 0, bool quadratic = true);

  // The problem the solver and polish work on: `full` with only the set usable. Its usable
  // array changes as the set does; references to it stay valid.
  const Problem& restricted() const { return restricted_; }

  // The set for lambda value λ: the nonzero coefficients of b (caller layout), the
  // unpenalized predictors, and, when a checked dual point is known, those the strong
  // rule keeps at λ with lambda_prev, the lambda of that dual point (the largest useful
  // lambda for the fit after the placeholder first one). False when the nonzero and
  // unpenalized predictors alone outgrow the slots.
  bool start(const double* b, double lambda, double lambda_prev);

  // The full check of the fit's dual point u at λ, b the fit (caller layout): computes
  // x_jᵀu / L for every usable predictor (kept for the next start), adds every violator
  // outside the set and returns how many were added, or −1 when none could be added for
  // lack of slots. `borderline` says whether some predictor outside the set met its
  // condition only within the rounding margin, where the restricted certificate's dual
  // value needs the whole problem's feasibility scaling to stay a bound.
  int check(const double* u, double lambda, const double* b, bool& borderline);

  // Over a read-only design: the certified gap of (b, r) on the whole problem from the dual
  // point u of the last check (box feasible, and feasible on the set), a copy of which is
  // scaled into every predictor's constraint by the check's products.
  Certificate whole_problem_gap(double lambda, const double* b, const double* r,
                                const double* u);

  // λ_max from the last check's products: max_j |x_jᵀu| / (L pfl1_j) over the penalized
  // usable predictors (path/lambda.h's lambda_max_from_dual on that u).
  double lambda_max() const;

  // The penalty of the next lambda value (a schedule's), for the whole problem and the
  // restricted one. The products of the last check hold no factor, so the strong rule
  // and the check apply the new factors to them; the factors they replace stay known to
  // the rule (bound_change).
  void set_penalty(const double* pfl1, double lam2) {
    previous_pfl1_ = full_.pfl1;
    full_.pfl1 = restricted_.pfl1 = pfl1;
    full_.lam2 = restricted_.lam2 = lam2;
  }

  int size() const { return size_; }
  // Whether the members hold slots (a design that does not hold its columns): the check's
  // products are then the only ones of every predictor.
  bool slotted() const { return capacity_ > 0; }
  // Whether the members' columns are read in place (a sparse design) rather than buffered.
  bool in_place() const { return in_place_; }

  // Over a read-only design: a column of nobs entries that holds nothing between calls.
  double* scratch() { return dual_.data(); }

  // The number of slots of a set over `full`: `columns` when positive, else the default
  // (see the top of this file), at most p; 0 for a design that holds its columns.
  static int buffer_capacity(const Problem& full, int columns, bool quadratic);

  // The default slots of a set over a sparse design. Polish requests three square arrays of
  // about (slots + 1)² doubles whole (and with a quadratic penalty its system of
  // (2·slots + 3)²): zero-filled, only the touched pages take memory, but where memory is
  // not overcommitted the whole request counts. 8000 slots keep that near 1.5 GB, the
  // address space the dense buffer and its arrays took; a basis of that order is already
  // past what dense factors pivot on in reasonable time.
  static constexpr int kSparseSlots = 8000;
  static constexpr int kSparseSlotsQuadratic = 4000;

 private:
  // The growth of a slotted set: it at most doubles, by at least this many, per start or
  // check.
  static constexpr int kGrowth = 64;
  void add(int j);
  void remove(int j);
  // How far the bounds λ w_j of the previous fit's nonzero predictors (b, caller layout)
  // moved from lambda_prev under the previous factors to λ under the current ones, the
  // largest |λ w_j − λ_prev w_j'|, when a schedule changed some of their factors; 0
  // otherwise (the plain rule's movement, (λ_prev − λ) w_j, then stands).
  double bound_change(const double* b, double lambda, double lambda_prev) const;
  // The penalized members of the set at b_j = 0, dropped by increasing |score_j| / pfl1_j
  // until `needed` slots are free or none is left.
  void make_room(const double* b, int needed);
  // The first `count` entries of order_ by decreasing entry lambda |score_j| / pfl1_j (ties
  // by index).
  void sort_by_entry_lambda(int count);

  Problem full_;
  Problem restricted_;
  const double* previous_pfl1_ = nullptr;  // the factors before the last set_penalty
  WorkArray<int> in_set_;
  WorkArray<double> score_;   // x_jᵀu / L of the last check
  // A bound on the rounding of the products, n·ε·Σ_i |x_ij u_i| / L over every u in the box.
  WorkArray<double> margin_;
  bool scored_ = false;
  int size_ = 0;
  // Over a read-only design: capacity_ slots, the slot of every member (−1 outside), the
  // free slots; over a dense one also the buffer of capacity_ columns of nobs entries and
  // the column table of the restricted problem. Over every design: an ordering of
  // predictors for the choices when the set may not take every candidate (order_).
  int capacity_ = 0;
  bool in_place_ = false;
  WorkArray<double> buffer_;
  WorkArray<int> slot_;
  WorkArray<int> free_;
  int free_count_ = 0;
  WorkArray<const double*> table_;
  std::optional<DenseDesign> buffer_design_;  // the restricted problem's design: buffered
  std::optional<SparseSetDesign> sparse_design_;  // or in place
  WorkArray<int> order_;
  WorkArray<int> wanted_;
  WorkArray<double> dual_;
};

// The solve of lambda value m on the working set (see the top of this file), with the
// crossover on its restricted problem, KKT rounds until no predictor outside the set
// violates its condition. The report sums the pivots of every round; exact and gap are
// those of the last, made a bound for the whole problem where a predictor outside the set
// met its condition only within rounding.
template <class Solver>
Outcome screened_solve(const Problem& full, const PathSettings& path, PathState& state,
                       PathOutput& out, Crossover& cx, WorkingSet& set, Solver& solver, int m,
                       double lambda, double lambda_prev, FitReport& report, Context& ctx) {
  if (!set.start(state.b.data(), lambda, lambda_prev)) return Outcome::set_full;
  // A set that only grows adds a predictor per round and is whole after p rounds; only a
  // slotted one that drops members at 0 for violators can come back to a set it had (the
  // newcomer stays at 0, the dropped one violates again), and then the slots are too few
  // for this lambda value.
  const int round_limit = full.usable_count() + 1;
  int pivots = 0, rounds = 0, count = 0;
  for (;;) {
    // One iteration count for every round: maxiter bounds the lambda value's iterations.
    const Outcome o = crossover_solve(set.restricted(), path, state, out, cx, solver, m,
                                      lambda, report, ctx, count);
    pivots += report.pivots;
    ++rounds;
    report.pivots = pivots;
    report.kkt_rounds = rounds;
    report.working_set = set.size();
    if (o != Outcome::converged) return o;
    bool borderline = false;
    const int added = set.check(cx.fit_dual(), lambda, state.b.data(), borderline);
    if (added < 0) return Outcome::set_full;
    if (added == 0) {
      if (borderline) {
        const Certificate c =
            set.slotted()
                ? set.whole_problem_gap(lambda, state.b.data(), state.r.data(), cx.fit_dual())
                : cx.whole_problem_gap(full, lambda, state);
        report.gap = c.gap;
        // Exact only if the whole problem's certificate still says so.
        report.exact = report.exact && c.relative_gap <= path.ext.gap_tol;
      }
      return o;
    }
    if (rounds >= round_limit) return Outcome::set_full;
    if (ctx.interrupted()) return Outcome::interrupted;
  }
}

}  // namespace kestav

#endif
