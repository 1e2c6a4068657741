// The prepared design of a read-only design (prepare/design.h), never formed as a whole.
//
// The engine's solvers, polish and certificates read prepared columns x̃_j = (x_j − μ_j)/s_j
// (μ_j = 0 without centring, s_j = 1 without scaling). With a read-only design only the
// columns of the working set exist, in the set's buffer (path/working_set.h); what the path
// needs of every predictor, the products x̃_jᵀu of the set's optimality check and of the
// strong rule, λ_max and λ's bound, comes from the raw design through
//
//   x̃_jᵀu = (x_jᵀu − μ_j Σ_i u_i) / s_j,
//
// x_jᵀu over the nonzeros of a sparse column, Σ u once for all columns.
#ifndef KESTAV_PATH_DESIGN_H
#define KESTAV_PATH_DESIGN_H

#include "prepare/design.h"

namespace kestav {

class ThreadPool;

class ImplicitDesign {
 public:
  // xmean, xnorm: the preparation's centres and scales, read where intflag ≠ 0 and
  // stdflag = 1; abs_sum[j] = Σ_i v_i |x̃_ij| (prepare.h's read-only standardize).
  ImplicitDesign(const ReadOnlyDesign& raw, int stdflag, int intflag, const double* xmean,
                 const double* xnorm, const double* abs_sum)
      : raw_(raw), stdflag_(stdflag), intflag_(intflag), xmean_(xmean), xnorm_(xnorm),
        abs_sum_(abs_sum) {}

  const ReadOnlyDesign& raw() const { return raw_; }

  // out = x̃_j, bit for bit the column a preparation in place would leave with these
  // centres and scales.
  void column(int j, double* out) const;

  // out[j] = x̃_jᵀu for every j with usable[j] ≠ 0, a column per thread of `pool` (null:
  // the calling thread).
  void products(const int* usable, const double* u, double* out,
                ThreadPool* pool = nullptr) const;

  // Σ_i v_i |x̃_ij|.
  double abs_sum(int j) const { return abs_sum_[j]; }

  // A bound on Σ_i v_i |x_ij − μ_j| / s_j that also covers the cancellation of the implicit
  // product: (Σ_i v_i |x_ij| + |μ_j| Σ_i v_i) / s_j, with v_i = weights[i] (1 when null) and
  // `total` = Σ_i v_i.
  double product_scale(int j, const double* weights, double total) const;

  // μ_j and s_j of x̃_j = (x_j − μ_j) / s_j (0 and 1 where the preparation does not centre
  // or scale).
  double centre(int j) const { return intflag_ != 0 ? xmean_[j] : 0.0; }
  double scale(int j) const { return stdflag_ == 1 ? xnorm_[j] : 1.0; }

 private:

  const ReadOnlyDesign& raw_;
  int stdflag_, intflag_;
  const double* xmean_;
  const double* xnorm_;
  const double* abs_sum_;
};

}  // namespace kestav

#endif
