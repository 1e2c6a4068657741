// The check loss (path/check_loss.h), the penalty (path/penalty.h) and the objective built
// of them (path/objective.h), against hand-worked values, and the two properties the rest
// of the engine relies on: unit weights give the unweighted loss's bits (so no code needs
// an unweighted path of its own), and a coefficient at 0 adds nothing to the objective,
// also with an infinite factor or at the placeholder lambda.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fixtures.h"
#include "path/check_loss.h"
#include "path/objective.h"
#include "path/penalty.h"
#include "path/problem.h"

namespace {

using kestav::CheckLoss;
using kestav::ElasticNet;

TEST(CheckLoss, HandWorkedValueAndBox) {
  // ρ_0.3 of 1, −2, 0.5, 0 with weights 2, 1, 0, 4 (S = 7): 0.6 + 1.4 + 0 + 0.
  const std::vector<double> r{1.0, -2.0, 0.5, 0.0}, w{2.0, 1.0, 0.0, 4.0};
  const CheckLoss weighted(0.3, w.data(), 7.0, 4), plain(0.3, nullptr, 0.0, 4);
  EXPECT_NEAR(weighted.value(r.data()), 2.0 / 7.0, 1e-15);
  EXPECT_NEAR(plain.value(r.data()), (0.3 + 1.4 + 0.15) / 4.0, 1e-15);
  EXPECT_DOUBLE_EQ(weighted.lower(0), -1.4);
  EXPECT_DOUBLE_EQ(weighted.upper(0), 0.6);
  EXPECT_DOUBLE_EQ(weighted.middle(1), -0.2);
  EXPECT_FALSE(weighted.takes_part(2));
  EXPECT_EQ(weighted.clip(2, 0.25), 0.0);  // a zero weight's box is {0}
  EXPECT_EQ(plain.clip(0, std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_EQ(plain.clip(0, -3.0), 0.3 - 1.0);
  EXPECT_DOUBLE_EQ(weighted.side_slope(3, 1), 1.2);
  EXPECT_DOUBLE_EQ(weighted.side_slope(3, -1), 2.8);
  EXPECT_EQ(plain.steepest(), 1.0 - 0.3);
  EXPECT_DOUBLE_EQ(weighted.mean_weight(), 7.0 / 4.0);
}

TEST(CheckLoss, UnitWeightsGiveTheUnweightedBits) {
  kestav_test::Rng rng(5);
  const int n = 101;
  std::vector<double> r(n), ones(n, 1.0);
  for (double& v : r) v = rng.normal() * 1e3;
  for (const double tau : {0.1, 0.5, 0.77}) {
    const CheckLoss weighted(tau, ones.data(), static_cast<double>(n), n);
    const CheckLoss plain(tau, nullptr, 0.0, n);
    EXPECT_EQ(weighted.value(r.data()), plain.value(r.data())) << tau;
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(weighted.lower(i), plain.lower(i));
      ASSERT_EQ(weighted.upper(i), plain.upper(i));
      ASSERT_EQ(weighted.clip(i, r[i]), plain.clip(i, r[i]));
      ASSERT_EQ(weighted.side_slope(i, r[i] > 0.0 ? 1 : -1),
                plain.side_slope(i, r[i] > 0.0 ? 1 : -1));
    }
  }
}

TEST(ElasticNet, TermsConjugateAndZeroCoefficients) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> w{1.0, 2.0, inf, 0.5}, q{1.0, 0.0, 1.0, 3.0};
  const std::vector<int> usable{1, 1, 1, 0};
  const ElasticNet pen(w.data(), q.data(), 0.4, usable.data(), 4);
  // h_0(−3) = 0.1·1·3 + 0.2·1·9; h_1(2) = 0.1·2·2, no quadratic part (q = 0: hard dual).
  EXPECT_NEAR(pen.term(0, -3.0, 0.1), 0.3 + 1.8, 1e-15);
  EXPECT_NEAR(pen.term(1, 2.0, 0.1), 0.4, 1e-15);
  EXPECT_TRUE(pen.hard(1));
  EXPECT_FALSE(pen.hard(0));
  // Conjugate of h_0 at an excess e: e² / (2 lam2 q_0).
  EXPECT_NEAR(pen.conjugate_excess(0, 0.3), 0.09 / 0.8, 1e-15);
  // b[0] is the intercept; predictor 2 (infinite factor) is at 0, predictor 3 unusable.
  const std::vector<double> b{5.0, -3.0, 2.0, 0.0, 7.0};
  EXPECT_NEAR(pen.value(b.data(), 0.1), 2.1 + 0.4, 1e-15);
  for (const double lambda : {0.0, 0.1, 9.9e30}) {
    EXPECT_TRUE(std::isfinite(pen.term(2, 0.0, lambda))) << lambda;
  }
  // No quadratic level: an infinite quadratic factor adds nothing either.
  const std::vector<double> qinf{inf, inf, inf, inf};
  const ElasticNet l1(w.data(), qinf.data(), 0.0, usable.data(), 4);
  EXPECT_NEAR(l1.term(0, -3.0, 0.1), 0.3, 1e-15);
}

TEST(Objective, IsLossPlusPenaltyOnAProblem) {
  const std::vector<double> y{1.0, 2.0, 3.0}, r{0.5, -1.0, 0.25};
  const std::vector<double> w{1.0, 1.0}, q{1.0, 2.0};
  const std::vector<int> usable{1, 1};
  kestav::Problem p;
  p.nobs = 3;
  p.nvars = 2;
  p.y = y.data();
  p.usable = usable.data();
  p.pfl1 = w.data();
  p.pfl2 = q.data();
  p.tau = 0.25;
  p.lam2 = 0.5;
  const std::vector<double> b{0.0, 1.0, -2.0};
  // Loss (0.125 + 0.75 + 0.0625) / 3; penalty 0.2·(1 + 2) + 0.25·(1 + 8).
  EXPECT_NEAR(kestav::objective(p, b.data(), r.data(), 0.2), 0.9375 / 3.0 + 0.6 + 2.25, 1e-15);
}

}  // namespace
