// The penalty of the path layer, written once: at lambda value λ,
//
//   h(β) = Σ_j h_j(β_j),  h_j(β) = λ w_j |β| + (lam2/2) q_j β²,
//
// over the usable predictors, with L1 factors w = pfl1 ≥ 0 and quadratic factors
// q = pfl2 ≥ 0. A penalty schedule (below) gives each lambda value its own w and lam2, and
// a reweighted L1 (a local linear approximation of a nonconvex penalty) is such a w:
// nothing in ElasticNet depends on where the factors come from.
//
// Its conjugate, which the dual and the certificates use, at v = x_jᵀu / S:
//   h_j*(v) = (|v| − λ w_j)_+² / (2 lam2 q_j)  when lam2·q_j > 0,
//   and otherwise the hard constraint |v| ≤ λ w_j (the predictor's dual is "hard").
#ifndef KESTAV_PATH_PENALTY_H
#define KESTAV_PATH_PENALTY_H

#include <cmath>
#include <cstdint>

namespace kestav {

class ElasticNet {
 public:
  ElasticNet(const double* pfl1, const double* pfl2, double lam2, const int* usable,
             int nvars)
      : w_(pfl1), q_(pfl2), lam2_(lam2), usable_(usable), nvars_(nvars) {}

  // λ w_j: the L1 weight of predictor j, the bound of its hard dual constraint.
  double l1_weight(int j, double lambda) const { return lambda * w_[j]; }
  // Whether predictor j has an L1 part (w_j > 0): otherwise it is never held at 0.
  bool has_l1(int j) const { return w_[j] > 0.0; }
  // The λ at which a product of size v = |x_jᵀu| / S meets predictor j's L1 weight, v / w_j
  // (for a j with an L1 part): the strong rule's score, λ_max's terms.
  double entry_lambda(int j, double v) const { return v / w_[j]; }
  // lam2 q_j: the curvature the quadratic part adds to predictor j's coordinate problem.
  double curvature(int j) const { return lam2_ * q_[j]; }
  // Whether predictor j's penalty has no quadratic part (its dual constraint is hard).
  bool hard(int j) const { return !(lam2_ * q_[j] > 0.0); }
  // The quadratic part of the conjugate at an excess e = |v| − λ w_j > 0 of a predictor
  // whose dual is not hard: e² / (2 lam2 q_j).
  double conjugate_excess(int j, double e) const { return e * e / (2.0 * lam2_ * q_[j]); }

  // h_j(β_j), each part weighted as it is formed, (λ w_j) |β_j| and ((lam2/2) q_j |β_j|)
  // |β_j|: w_j |β_j| or q_j β_j² alone can overflow (factors of 1e300, coefficients of
  // 1e160) where the weighted part is of ordinary size. A part whose level is 0 is 0, and
  // so is a coefficient at 0 (also at the placeholder λ = 9.9e30): an infinite factor
  // times 0 would be NaN.
  double term(int j, double beta, double lambda) const {
    const double b = std::fabs(beta);
    if (b == 0.0) return 0.0;
    const double l1 = lambda != 0.0 ? lambda * w_[j] * b : 0.0;
    const double half = 0.5 * lam2_;
    const double quadratic = half != 0.0 ? half * q_[j] * b * b : 0.0;
    return l1 + quadratic;
  }
  // h(β) over the usable j, in increasing j; b[j + 1] is β_j (b[0] the intercept).
  double value(const double* b, double lambda) const {
    double total = 0.0;
    for (int j = 0; j < nvars_; ++j) {
      if (usable_[j] != 0) total += term(j, b[j + 1], lambda);
    }
    return total;
  }

 private:
  const double* w_;
  const double* q_;
  double lam2_;
  const int* usable_;
  int nvars_;
};

// A penalty that changes along the path: at lambda value m (1-based) the L1 factors
// `factors` + (m − 1)·nvars (null: the problem's own at every lambda) and the quadratic
// level levels[m − 1], or level_ratio·λ_m when level_ratio ≥ 0 (glmnet's mixing, the
// quadratic level a fixed multiple of the L1 one; 0 at a computed sequence's placeholder
// first value, where every penalized coefficient is 0 whatever the level), or the
// problem's own lam2 when neither is given. A reweighted L1 along the path is such a
// column of factors per lambda value. The walk points the problem (and every copy of it
// that the solve keeps) at lambda m's penalty before it solves there.
struct PenaltySchedule {
  const double* factors = nullptr;
  const double* levels = nullptr;
  double level_ratio = -1.0;
  // Whether some level of the path may be positive (the polish then needs the work of
  // the elastic-net method even where the first level is 0).
  bool quadratic = false;

  bool active() const {
    return factors != nullptr || levels != nullptr || level_ratio >= 0.0;
  }
  // Points `pfl1` and `lam2` (a problem's, of `nvars` predictors) at lambda value m's
  // factors and level, λ its lambda; `placeholder` says that λ is a computed sequence's
  // first value. What the schedule does not give is left as it is.
  void at(int m, double lambda, bool placeholder, int nvars, const double*& pfl1,
          double& lam2) const {
    if (factors != nullptr) pfl1 = factors + static_cast<std::int64_t>(m - 1) * nvars;
    if (levels != nullptr) {
      lam2 = levels[m - 1];
    } else if (level_ratio >= 0.0) {
      lam2 = placeholder ? 0.0 : level_ratio * lambda;
    }
  }
};

}  // namespace kestav

#endif
