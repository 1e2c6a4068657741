// The weighted check loss of the path layer, written once:
//
//   L(r) = (1/S) Σ_i v_i ρ_τ(r_i),  ρ_τ(r) = r (τ − 1[r < 0]),
//
// with observation weights v_i ≥ 0 summing to S = W, or v_i = 1 and S = n without them.
// From ρ_τ(r) = max_{u ∈ [τ−1, τ]} u·r, L(r) = max (1/S) Σ_i u_i r_i over the box
// u_i ∈ [v_i (τ − 1), v_i τ]: the dual box of every certificate, of polish's dual point
// and of ADMM's proximal thresholds. A zero weight's box is {0}: its observation takes no
// part, whatever its residual.
//
// Without weights v_i reads as 1.0, and every v_i·t below is then t itself (a product by
// 1.0 is exact), so the unweighted loss needs no path of its own.
#ifndef KESTAV_PATH_CHECK_LOSS_H
#define KESTAV_PATH_CHECK_LOSS_H

#include <cmath>
#include <cstdint>

namespace kestav {

class CheckLoss {
 public:
  CheckLoss(double tau, const double* weights, double weight_sum, std::int64_t nobs)
      : tau_(tau), weights_(weights), weight_sum_(weight_sum), nobs_(nobs),
        n_(nobs > 0 ? nobs : 0) {}

  double tau() const { return tau_; }
  bool weighted() const { return weights_ != nullptr; }
  double weight(std::int64_t i) const { return weights_ != nullptr ? weights_[i] : 1.0; }
  // Whether observation i is in the loss (a zero weight is not).
  bool takes_part(std::int64_t i) const { return weights_ == nullptr || weights_[i] > 0.0; }
  // The divisor S: W, or n without weights (the caller's nobs as given).
  double scale() const {
    return weights_ != nullptr ? weight_sum_ : static_cast<double>(nobs_);
  }
  // S / n: the size of one weight (1 without weights), the unit of box tolerances.
  double mean_weight() const {
    return weights_ != nullptr ? weight_sum_ / static_cast<double>(n_) : 1.0;
  }

  // The dual box of observation i, [v_i (τ − 1), v_i τ], and its middle v_i (τ − 1/2).
  double lower(std::int64_t i) const { return weight(i) * (tau_ - 1.0); }
  double upper(std::int64_t i) const { return weight(i) * tau_; }
  double middle(std::int64_t i) const { return weight(i) * (tau_ - 0.5); }
  // u projected onto the box of i; what is not a number becomes 0.
  double clip(std::int64_t i, double u) const {
    const double lo = lower(i), hi = upper(i);
    return std::isnan(u) ? 0.0 : (u > hi ? hi : (u < lo ? lo : u));
  }
  // v_i times the loss slope of a residual on side `side` (> 0: positive, τ; else 1 − τ).
  double side_slope(std::int64_t i, int side) const {
    return weight(i) * (side > 0 ? tau_ : 1.0 - tau_);
  }

  // The steeper slope of ρ_τ, max(τ, 1 − τ): |u_i| ≤ v_i times it over the box.
  double steepest() const { return tau_ > 0.5 ? tau_ : 1.0 - tau_; }

  // Σ_i v_i ρ_τ(r_i) in increasing i; a zero weight adds nothing, whatever r_i.
  double sum(const double* r) const {
    double total = 0.0;
    for (std::int64_t i = 0; i < n_; ++i) {
      const double v = weight(i);
      if (v != 0.0) total += v * (r[i] * (r[i] < 0.0 ? tau_ - 1.0 : tau_));
    }
    return total;
  }
  // L(r); 0 without observations.
  double value(const double* r) const { return n_ > 0 ? sum(r) / scale() : 0.0; }

 private:
  double tau_;
  const double* weights_;
  double weight_sum_;
  std::int64_t nobs_;
  std::int64_t n_;  // the observations loops run over: max(nobs, 0)
};

}  // namespace kestav

#endif
