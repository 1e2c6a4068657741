// The simplex of polish without a quadratic penalty (path/vertex.h): from the starting
// vertex of the warm start, pivots along descent edges until no dual constraint is violated.
//
// One pivot: pricing picks among the violated dual constraints, an observation of Z whose
// u_i left its box or a predictor off A whose |x_jᵀu| / n exceeds λ w_j, by projected
// steepest edge: the largest violation² / weight, the violation that of a scaled variable
// and the weight the squared length of the constraint's edge over the variables of a
// reference framework (those nonbasic at the start, and every one that left the basis
// since), kept exact by an update from each pivot's row and column (the smallest index
// after a degenerate step, Bland's rule against cycling); the edge
// moves it off its bound with the other residuals on Z held at zero; the ratio test is a
// line search over the breakpoints of the piecewise-linear objective along the edge (a long
// step: it passes the breakpoints whose slope increase leaves the slope below a share of
// its start that shrinks as Z covers more observations, each residual crossing zero
// flipping its side of the box); and the basis change at the
// stop updates Z, A, the copy of Z's rows and the factors (path/basis_factors.h). Between
// refreshes the residual, the dual point and x_jᵀu are updated from what each pivot moved.
#ifndef KESTAV_PATH_SIMPLEX_H
#define KESTAV_PATH_SIMPLEX_H

#include <cstdint>

#include "path/basis_factors.h"
#include "path/polish_state.h"
#include "path/vertex.h"

namespace kestav {
namespace vertex_detail {

// A predictor's coefficient, as the pricing sees it, is β_j times this factor times the
// mean |x_ij| (column_scale). With it the coefficients' part of an edge outweighs the
// residuals' in the weights: on the benchmark's paths 8 took the fewest pivots of 0.25–64
// (500 × 2000: 6,622 at 0.25, 6,404 at 1, 5,963 at 8, 6,613 at 64).
constexpr double kPredictorScale = 8.0;

// A dual constraint chosen by pricing: observation `index` leaves Z (row) or predictor
// `index` enters A (column); sigma is the sign of the move of its residual or coefficient.
struct Entering {
  enum Kind { none, row, column } kind = none;
  int index = -1;
  int sigma = 1;
};

// Where the line search stops: event id (an observation i < n, or n + basis column of a
// coefficient reaching zero) and the step length.
struct Stop {
  std::int64_t id = -1;
  double step = 0.0;
};

class Simplex : public PolishState {
 public:
  Simplex(const Problem& problem, double lambda, const VertexSettings& settings,
          VertexWork& work, const double* b, const double* zero_hint)
      : PolishState(problem, lambda, settings, work, b, zero_hint),
        factors_(*this, settings, work) {}

  // Pivots from the starting basis to the optimal vertex (certified), or ends with the
  // reason it could not; `pivots` counts the pivots made.
  VertexStatus run(int& pivots);

 private:
  // The starting basis.
  bool starting_basis();
  bool select_rows();
  void drop_smallest_coefficient();
  bool kept_in_z(std::int64_t i) const;
  bool kept_in_a(int j) const;

  // The vertex and its dual point, formed afresh or updated after a pivot.
  bool refresh();
  void solve_coefficients();
  void coefficients_in_basis_order();
  void update_signs(bool record);
  void compute_dual();
  void update_dual();

  // The steps of a pivot: pricing, the edge and its slope, the ratio test, the move and the
  // basis change.
  Entering price(bool smallest_index) const;
  // The pricing's weights (projected steepest edge, see simplex.cpp): their update for a
  // pivot before its basis change (returns the leaving variable's weight), the entering
  // variable's exact weight, and a fresh reference framework.
  double update_weights(const Entering& e, const Stop& s, bool columns_later);
  double next_weight(double old, double ratio, double cross, bool in_r) const;
  void update_column_weight(int j);
  void update_column_weight(int j, double rho_zj, double v_zj);
  // Whether predictor j (off A before the pivot) takes a weight update: the entering one
  // and a column of zeros do not.
  bool takes_weight_update(int j) const {
    return j != update_.entering && w_.colsum[j] > 0.0;
  }
  // x_ij of the observation whose row the basis change overwrote in Z's copy (0 when none
  // was: update_.patch_pos is then −1 and the value is not read).
  double patch_value(int j) const {
    return update_.patch_row >= 0 ? x(update_.patch_row, j) : 0.0;
  }
  bool off_a_before_pivot(int j) const;
  double framework_norm(const Entering& e) const;
  void reset_framework();
  // The final basis, recorded for the next call when it is optimal.
  void keep_basis(bool optimal);
  VertexStatus iterate(int& pivots);
  // The pricing sees predictor j's nonbasic variable as β_j·column_scale(j), a multiple of
  // the mean |x_ij| (weighted with weights): its column of the constraint matrix then has
  // entries of one size for every predictor, and the weights compare the edges of both kinds
  // on one scale. Its violation is (|x_jᵀu| − nλ w_j) / column_scale(j).
  double column_scale(int j) const { return kPredictorScale * w_.colsum[j]; }
  double edge(const Entering& e);
  double off_z_slope();
  Stop line_search(double slope);
  double jump(std::int64_t id) const;
  void advance(const Entering& e, const Stop& s);
  bool pivot(const Entering& e, const Stop& s);
  double edge_move(const Entering& e) const;
  bool pivot_row_is_new_row(int pos) const;

  // What a predictor's weight update needs, from update_weights: ρ (pivot_row) and v
  // (weight_solve) over the m rows Z had before the basis change, ρ_q, γ_q and whether q is
  // in R. After the change Z's copy differs from that only at basis row patch_pos (which
  // held observation patch_row, when an observation left Z) and beyond m (a row that
  // joined), and A by the entering and the leaving predictor.
  struct WeightUpdate {
    bool pending = false;  // the predictors' weights wait for update_dual
    int m = 0;
    std::int64_t stop_row = -1;
    int patch_pos = -1;
    std::int64_t patch_row = -1;
    int entering = -1;
    int leaving = -1;
    double rho_q = 1.0;
    double gamma_q = 1.0;
    bool q_in_r = false;
  };

  BasisFactors factors_;
  WeightUpdate update_;
  // The factors and the copy of Z's rows are those of the current basis already (the
  // starting basis as select_rows factored it): the next refresh need not factor again.
  bool factored_ = false;
  int pivot_row_size_ = 0;  // the basis order the last pivot row was solved over
  bool restart_framework_ = false;  // the weights drifted: R starts afresh after the pivot
  int nchanged_ = 0;  // observations in w_.changed whose u may differ from their side's
};

}  // namespace vertex_detail
}  // namespace kestav

#endif
