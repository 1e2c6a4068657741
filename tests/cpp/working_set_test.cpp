// Working sets of the extended path: screening must never change a result. On small wide
// problems the screened path equals the unscreened one (same certified fits, same support),
// also where the working set misses active predictors and only the full optimality check
// can find them: a caller's first lambda far below lambda_max starts from an empty set, and
// short steps down a path let the strong rule miss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fixtures.h"
#include "kestav.h"
#include "options.h"

namespace {

struct Path {
  int nfit = 0, errflag = 0, nlambda = 0, nvars = 0;
  std::vector<double> b0, beta, lamout, fit_real;
  std::vector<int> betaidx, betacnt, fit_int;

  int fit_int_at(int m, int k) const { return fit_int[KESTAV_FIT_INT * m + k]; }
  double objective(int m) const { return fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_OBJECTIVE]; }
  double gap(int m) const { return fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_GAP]; }
  // The coefficients of fit m by predictor (0-based), on the caller's scale.
  std::vector<double> coefficients(int m) const {
    std::vector<double> b(nvars, 0.0);
    for (int k = 0; k < betacnt[m]; ++k) b[betaidx[k] - 1] = beta[m * nvars + k];
    return b;
  }
};

struct Call {
  kestav_test::Problem data;
  double tau = 0.5, lam2 = 0.0;
  int solver = 0, nlambda = 12;
  double lminratio = 0.02;  // below 1: computed; otherwise `lambdas`
  std::vector<double> lambdas;

  Path run(int screen) const {
    Path p;
    const int n = data.nobs, nv = data.nvars;
    p.nlambda = nlambda;
    p.nvars = nv;
    std::vector<double> x = data.x, y = data.y, weights(n, 1.0);
    std::vector<double> pfl1(nv, 1.0), pfl2(nv, 1.0);
    std::vector<double> lam = lambdas;
    lam.resize(nlambda, 0.0);
    std::vector<double> sigma(nlambda, solver == 0 ? 3.0 / n : 0.01 * n);
    std::vector<int> exclude{0};
    auto [iopt, ropt] =
        kestav_test::default_options(nv, nlambda, lambdas.empty() ? lminratio : 1.0);
    iopt[KESTAV_IOPT_SOLVER] = solver;
    iopt[KESTAV_IOPT_MAXDF] = nv + 1;
    iopt[KESTAV_IOPT_MAXITER] = 200000;
    iopt[KESTAV_IOPT_MAX_PIVOTS] = 5000;
    iopt[KESTAV_IOPT_SCREEN] = screen;
    ropt[KESTAV_ROPT_EPSCD] = 1e-13;
    p.b0.assign(nlambda, 0.0);
    p.beta.assign(static_cast<std::size_t>(nv) * nlambda, 0.0);
    p.lamout.assign(nlambda, 0.0);
    p.betaidx.assign(nv, 0);
    p.betacnt.assign(nlambda, 0);
    p.fit_real.assign(KESTAV_FIT_REAL * nlambda, 0.0);
    p.fit_int.assign(KESTAV_FIT_INT * nlambda, 0);
    std::vector<double> info(KESTAV_INFO_COUNT, 0.0);
    double t = tau, l2 = lam2;
    int nobs = n, nvars = nv;
    kestav_path_(&t, &l2, &nobs, &nvars, x.data(), y.data(), weights.data(), exclude.data(),
                 pfl1.data(), pfl2.data(), iopt.data(), ropt.data(), lam.data(), sigma.data(),
                 &p.nfit, p.b0.data(), p.beta.data(), p.betaidx.data(), p.betacnt.data(),
                 p.lamout.data(), p.fit_real.data(), p.fit_int.data(), info.data(),
                 &p.errflag);
    return p;
  }
};

// What the screened path must share with the unscreened one; returns the number of fits
// that needed more than one optimality check (a working set that missed a predictor).
int expect_same_path(const Call& call) {
  const Path plain = call.run(0), screened = call.run(1);
  EXPECT_EQ(plain.errflag, 0);
  EXPECT_EQ(screened.errflag, 0);
  EXPECT_EQ(screened.nfit, plain.nfit);
  int missed = 0;
  for (int m = 0; m < std::min(plain.nfit, screened.nfit); ++m) {
    const double obj = plain.objective(m), scale = std::fmax(std::fabs(obj), 1e-12);
    // Both within their certified gaps of the same optimum, and the screened one certified
    // as tightly: to rounding for an exact vertex, else no worse than the unscreened fit.
    const double bound = std::fmax(plain.gap(m), 0.0) + std::fmax(screened.gap(m), 0.0);
    EXPECT_NEAR(screened.objective(m), obj, bound + 1e-9 * scale) << "fit " << m + 1;
    EXPECT_LE(screened.gap(m), std::fmax(1e-8 * scale, 2.0 * plain.gap(m))) << "fit " << m + 1;
    EXPECT_EQ(screened.fit_int_at(m, KESTAV_FIT_EXACT), plain.fit_int_at(m, KESTAV_FIT_EXACT));
    if (plain.fit_int_at(m, KESTAV_FIT_EXACT) == 1 && call.lam2 == 0.0) {
      // Exact vertices of a problem in general position are unique: the same support.
      const std::vector<double> a = plain.coefficients(m), b = screened.coefficients(m);
      for (int j = 0; j < call.data.nvars; ++j) {
        EXPECT_EQ(a[j] != 0.0, b[j] != 0.0) << "fit " << m + 1 << ", predictor " << j + 1;
      }
    }
    const int set = screened.fit_int_at(m, KESTAV_FIT_WORKING_SET);
    const int rounds = screened.fit_int_at(m, KESTAV_FIT_KKT_ROUNDS);
    EXPECT_GE(rounds, 1);
    EXPECT_LE(set, call.data.nvars);
    EXPECT_EQ(plain.fit_int_at(m, KESTAV_FIT_WORKING_SET), call.data.nvars);
    EXPECT_EQ(plain.fit_int_at(m, KESTAV_FIT_KKT_ROUNDS), 0);
    missed += rounds > 1;
  }
  return missed;
}

TEST(WorkingSet, ScreenedPathsEqualUnscreenedOnesOnWideDesigns) {
  struct Case {
    int nobs, nvars;
    double tau, lam2;
    int solver, nlambda;
  } cases[] = {{30, 80, 0.5, 0.0, 0, 15}, {25, 120, 0.3, 0.0, 1, 12},
               {40, 60, 0.8, 0.0, 0, 25}, {30, 90, 0.5, 0.05, 0, 10}};
  int missed = 0;
  for (const Case& c : cases) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(testing::Message() << c.nobs << " x " << c.nvars << ", seed " << seed);
      Call call;
      call.data = kestav_test::random_problem(c.nobs, c.nvars, seed, 0.0);
      call.tau = c.tau;
      call.lam2 = c.lam2;
      call.solver = c.solver;
      call.nlambda = c.nlambda;
      missed += expect_same_path(call);
    }
  }
  // The strong rule is only a heuristic: along these paths it misses somewhere, and the
  // check must have repaired it for the equalities above to hold.
  EXPECT_GT(missed, 0);
}

TEST(WorkingSet, AFirstLambdaFarBelowTheLargestStartsEmptyAndTheCheckFillsIt) {
  // The caller's first lambda has no previous fit: the set holds no penalized predictor,
  // a discard of every active one that only the optimality check can undo.
  Call call;
  call.data = kestav_test::random_problem(30, 70, 7, 0.0);
  call.nlambda = 3;
  call.lambdas = {0.05, 0.03, 0.02};
  const Path screened = call.run(1);
  ASSERT_EQ(screened.errflag, 0);
  ASSERT_EQ(screened.nfit, 3);
  EXPECT_GE(screened.fit_int_at(0, KESTAV_FIT_KKT_ROUNDS), 2);
  EXPECT_GT(screened.betacnt[0], 0);
  EXPECT_EQ(expect_same_path(call) > 0, true);
}

}  // namespace
