// The penalty schedule of kestav_path_: a path whose L1 factors and quadratic level change
// from lambda to lambda fits, at every lambda, the problem of that lambda's own penalty
// (against single-lambda calls and the objective recomputed by hand), the ratio form is the
// level form, a schedule that repeats one penalty is the plain path bit for bit, and
// schedules without meaning are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "fixtures.h"
#include "kestav.h"

namespace {

struct Path {
  std::vector<double> b0, beta, lamout, fit_real, info;
  std::vector<int> betaidx, betacnt, fit_int;
  int nfit = -7, errflag = 0;

  double objective(int m) const { return fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_OBJECTIVE]; }
  double gap(int m) const { return fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_GAP]; }
  bool exact(int m) const { return fit_int[KESTAV_FIT_INT * m + KESTAV_FIT_EXACT] == 1; }
  // The coefficients of fit m, predictor by predictor.
  std::vector<double> coefficients(int m, int nvars) const {
    std::vector<double> b(nvars, 0.0);
    for (int k = 0; k < betacnt[m]; ++k) b[betaidx[k] - 1] = beta[nvars * m + k];
    return b;
  }
};

// One call on unstandardized predictors (so that the factors act on the caller's
// coefficients), the crossover on. pfl1 holds nvars or nvars × nlambda factors, lam2 one
// level, a level per lambda or a ratio, as the two schedule options say.
struct Call {
  const kestav_test::Problem* data = nullptr;
  double tau = 0.4;
  std::vector<double> pfl1, lam2{0.0}, lambdas;
  double lminratio = 1.0;
  int nlambda = 0, screen = 0, pfl1_schedule = 0, lam2_schedule = 0;

  Path run() const {
    int p = data->nvars;
    Path r;
    r.b0.assign(nlambda > 0 ? nlambda : 1, 0.0);
    r.beta.assign(static_cast<std::size_t>(p) * (nlambda > 0 ? nlambda : 1), 0.0);
    r.lamout = r.b0;
    r.betaidx.assign(p, 0);
    r.betacnt.assign(r.b0.size(), 0);
    r.fit_real.assign(KESTAV_FIT_REAL * r.b0.size(), 0.0);
    r.fit_int.assign(KESTAV_FIT_INT * r.b0.size(), 0);
    r.info.assign(KESTAV_INFO_COUNT, 0.0);
    std::vector<int> iopt(KESTAV_IOPT_COUNT, 0);
    iopt[KESTAV_IOPT_MAXDF] = p + 1;
    iopt[KESTAV_IOPT_MAXVARS] = p;
    iopt[KESTAV_IOPT_NLAMBDA] = nlambda;
    iopt[KESTAV_IOPT_STDFLAG] = 0;
    iopt[KESTAV_IOPT_INTFLAG] = 1;
    iopt[KESTAV_IOPT_MAXITER] = 100000;
    iopt[KESTAV_IOPT_CROSSOVER] = 1;
    iopt[KESTAV_IOPT_MAX_PIVOTS] = 1000;
    iopt[KESTAV_IOPT_SCREEN] = screen;
    iopt[KESTAV_IOPT_THREADS] = 1;
    iopt[KESTAV_IOPT_PFL1_SCHEDULE] = pfl1_schedule;
    iopt[KESTAV_IOPT_LAM2_SCHEDULE] = lam2_schedule;
    std::vector<double> ropt(KESTAV_ROPT_COUNT, 0.0);
    ropt[KESTAV_ROPT_LMINRATIO] = lminratio;
    ropt[KESTAV_ROPT_EPS_ABS] = ropt[KESTAV_ROPT_EPS_REL] = 1e-8;
    ropt[KESTAV_ROPT_EPSCD] = 1e-14;
    ropt[KESTAV_ROPT_GAMMA] = 1.0;
    ropt[KESTAV_ROPT_GAP_TOL] = 1e-9;
    std::vector<double> x = data->x, y = data->y, f1 = pfl1, f2(p, 1.0), l2 = lam2;
    std::vector<double> lam = lambdas;
    lam.resize(r.b0.size(), 0.0);
    std::vector<double> sigma(r.b0.size(), 0.2);
    std::vector<int> exclude{0};
    double t = tau;
    int n = data->nobs;
    kestav_path_(&t, l2.data(), &n, &p, x.data(), y.data(), nullptr, exclude.data(), f1.data(),
                 f2.data(), iopt.data(), ropt.data(), lam.data(), sigma.data(), &r.nfit,
                 r.b0.data(), r.beta.data(), r.betaidx.data(), r.betacnt.data(),
                 r.lamout.data(), r.fit_real.data(), r.fit_int.data(), r.info.data(),
                 &r.errflag);
    return r;
  }
};

// The objective by hand on the caller's data: the mean check loss, λ Σ w_j |b_j| and
// (lam2/2) Σ b_j² (every pfl2_j = 1).
double objective_by_hand(const kestav_test::Problem& d, double tau, double lambda,
                         const double* w, double lam2, double b0, const std::vector<double>& b) {
  double loss = 0.0;
  for (int i = 0; i < d.nobs; ++i) {
    double r = d.y[i] - b0;
    for (int j = 0; j < d.nvars; ++j) r -= d.at(i, j) * b[j];
    loss += r * (tau - (r < 0.0 ? 1.0 : 0.0));
  }
  double pen = 0.0;
  for (int j = 0; j < d.nvars; ++j) pen += lambda * w[j] * std::fabs(b[j]) + 0.5 * lam2 * b[j] * b[j];
  return loss / d.nobs + pen;
}

// Factors that differ from lambda to lambda, some 0 (column `zero_column` all 0).
std::vector<double> factor_schedule(int p, int nl, int zero_column) {
  std::vector<double> f(static_cast<std::size_t>(p) * nl);
  for (int m = 0; m < nl; ++m) {
    for (int j = 0; j < p; ++j) {
      const double v = 0.25 + std::fmod(0.37 * (j + 1) * (m + 2), 1.75);
      f[static_cast<std::size_t>(m) * p + j] = (m == zero_column || (j + m) % 5 == 0) ? 0.0 : v;
    }
  }
  return f;
}

TEST(Schedule, EveryFitIsTheOptimumOfItsOwnLambdasPenalty) {
  const kestav_test::Problem d = kestav_test::random_problem(60, 12, 31);
  const int p = d.nvars, nl = 7;
  const std::vector<double> lambdas{0.4, 0.2, 0.12, 0.07, 0.04, 0.02, 0.01};
  struct Case {
    int screen, lam2_schedule;
    std::vector<double> lam2;
  };
  const Case cases[] = {
      {0, 0, {0.0}},
      {1, 0, {0.0}},
      {0, 1, {0.0, 0.3, 0.05, 0.0, 0.2, 0.01, 0.1}},
      {1, 1, {0.0, 0.3, 0.05, 0.0, 0.2, 0.01, 0.1}},
      {1, 2, {0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "screen " << c.screen << ", lam2 schedule " << c.lam2_schedule);
    Call s;
    s.data = &d;
    s.nlambda = nl;
    s.lambdas = lambdas;
    s.pfl1 = factor_schedule(p, nl, 4);
    s.pfl1_schedule = 1;
    s.lam2 = c.lam2;
    s.lam2_schedule = c.lam2_schedule;
    s.screen = c.screen;
    const Path path = s.run();
    ASSERT_EQ(path.errflag, 0);
    ASSERT_EQ(path.nfit, nl);
    int exact = 0;
    for (int m = 0; m < nl; ++m) {
      SCOPED_TRACE(testing::Message() << "lambda " << m + 1);
      const double level = c.lam2_schedule == 1 ? c.lam2[m]
                           : c.lam2_schedule == 2 ? c.lam2[0] * lambdas[m] : c.lam2[0];
      const double* w = s.pfl1.data() + static_cast<std::size_t>(m) * p;
      const double mine = objective_by_hand(d, s.tau, lambdas[m], w, level, path.b0[m],
                                            path.coefficients(m, p));
      EXPECT_NEAR(path.objective(m), mine, 1e-12 * std::fabs(mine));
      // The same problem alone, cold; a lambda without L1 factors is the problem at λ = 0.
      bool penalized = false;
      for (int j = 0; j < p; ++j) penalized = penalized || w[j] > 0.0;
      Call one;
      one.data = &d;
      one.nlambda = 1;
      one.lambdas = {penalized ? lambdas[m] : 0.0};
      one.pfl1.assign(w, w + p);
      if (!penalized) one.pfl1.assign(p, 1.0);
      one.lam2 = {level};
      one.screen = c.screen;
      const Path single = one.run();
      ASSERT_EQ(single.errflag, 0);
      const double theirs = objective_by_hand(d, s.tau, lambdas[m], w, level, single.b0[0],
                                              single.coefficients(0, p));
      ASSERT_TRUE(std::isfinite(path.gap(m)) && std::isfinite(single.gap(0)));
      EXPECT_LE(std::fabs(mine - theirs),
                path.gap(m) + single.gap(0) + 1e-12 * std::fabs(theirs));
      exact += path.exact(m);
    }
    EXPECT_GE(exact, nl - 1);
  }
}

// An LLA step's schedule on a wide design: the factors of a lasso path's large coefficients
// drop to 0 and those of its smaller ones to part of their weight, so that the dual point
// moves far from each fit to the next and the screened path starts its sets by the wider
// rule. Screened or not, and against the single problem solved cold, every fit is the
// optimum of its own penalty.
TEST(Schedule, AnLlaStepsScreenedFitsAreTheOptimaOfTheirOwnFactors) {
  const kestav_test::Problem d = kestav_test::random_problem(40, 70, 17);
  const int p = d.nvars, nl = 8;
  const std::vector<double> lambdas{0.3, 0.2, 0.14, 0.1, 0.07, 0.05, 0.035, 0.025};
  Call lasso;
  lasso.data = &d;
  lasso.nlambda = nl;
  lasso.lambdas = lambdas;
  lasso.pfl1.assign(p, 1.0);
  lasso.screen = 1;
  const Path start = lasso.run();
  ASSERT_EQ(start.errflag, 0);
  ASSERT_EQ(start.nfit, nl);
  Call step = lasso;
  step.pfl1_schedule = 1;
  step.pfl1.clear();
  int freed = 0;
  for (int m = 0; m < nl; ++m) {
    const std::vector<double> b = start.coefficients(m, p);
    for (int j = 0; j < p; ++j) {
      const double t = std::fabs(b[j]);
      const double f = t == 0.0 ? 1.0 : t > 3.0 * lambdas[m] ? 0.0 : 0.5;
      freed += f == 0.0;
      step.pfl1.push_back(f);
    }
  }
  ASSERT_GT(freed, nl);
  step.screen = 0;
  const Path plain = step.run();
  step.screen = 1;
  const Path screened = step.run();
  ASSERT_EQ(plain.errflag, 0);
  ASSERT_EQ(screened.errflag, 0);
  ASSERT_EQ(screened.nfit, nl);
  for (int m = 0; m < nl; ++m) {
    SCOPED_TRACE(testing::Message() << "lambda " << m + 1);
    const double* w = step.pfl1.data() + static_cast<std::size_t>(m) * p;
    ASSERT_TRUE(plain.exact(m) && screened.exact(m));
    const double mine = objective_by_hand(d, step.tau, lambdas[m], w, 0.0, screened.b0[m],
                                          screened.coefficients(m, p));
    EXPECT_NEAR(screened.objective(m), mine, 1e-12 * std::fabs(mine));
    EXPECT_NEAR(screened.objective(m), plain.objective(m),
                screened.gap(m) + plain.gap(m) + 1e-12 * std::fabs(mine));
    const std::vector<double> a = plain.coefficients(m, p), b = screened.coefficients(m, p);
    for (int j = 0; j < p; ++j) EXPECT_EQ(a[j] != 0.0, b[j] != 0.0) << "predictor " << j + 1;
    Call one = step;
    one.nlambda = 1;
    one.lambdas = {lambdas[m]};
    one.pfl1.assign(w, w + p);
    one.pfl1_schedule = 0;
    const Path single = one.run();
    ASSERT_EQ(single.errflag, 0);
    EXPECT_NEAR(single.objective(0), mine, single.gap(0) + screened.gap(m) + 1e-12 * std::fabs(mine));
  }
}

TEST(Schedule, RatioLevelsAreTheLevelsOfTheRatioAndOnePenaltyIsThePlainPath) {
  const kestav_test::Problem d = kestav_test::random_problem(50, 9, 7);
  const int p = d.nvars, nl = 6;
  const std::vector<double> lambdas{0.3, 0.15, 0.08, 0.04, 0.02, 0.01};
  const double r = 0.7;
  Call ratio;
  ratio.data = &d;
  ratio.nlambda = nl;
  ratio.lambdas = lambdas;
  ratio.pfl1.assign(p, 1.0);
  ratio.pfl1[2] = 0.0;
  ratio.lam2 = {r};
  ratio.lam2_schedule = 2;
  Call levels = ratio;
  levels.lam2_schedule = 1;
  levels.lam2.clear();
  for (double l : lambdas) levels.lam2.push_back(r * l);
  const Path a = ratio.run(), b = levels.run();
  ASSERT_EQ(a.errflag, 0);
  EXPECT_EQ(a.b0, b.b0);
  EXPECT_EQ(a.beta, b.beta);
  EXPECT_EQ(a.fit_real.size(), b.fit_real.size());
  EXPECT_EQ(0, std::memcmp(a.fit_real.data(), b.fit_real.data(), a.fit_real.size() * sizeof(double)));

  // One penalty written out as a schedule of factors and levels is the plain path.
  for (int screen : {0, 1}) {
    Call plain = ratio;
    plain.screen = screen;
    plain.lam2 = {0.05};
    plain.lam2_schedule = 0;
    Call repeated = plain;
    repeated.pfl1_schedule = 1;
    repeated.lam2_schedule = 1;
    repeated.pfl1.clear();
    for (int m = 0; m < nl; ++m) repeated.pfl1.insert(repeated.pfl1.end(), plain.pfl1.begin(), plain.pfl1.end());
    repeated.lam2.assign(nl, 0.05);
    const Path x = plain.run(), y = repeated.run();
    ASSERT_EQ(x.errflag, 0);
    EXPECT_EQ(x.b0, y.b0);
    EXPECT_EQ(x.beta, y.beta);
    EXPECT_EQ(x.fit_int, y.fit_int);
    EXPECT_EQ(0, std::memcmp(x.fit_real.data(), y.fit_real.data(), x.fit_real.size() * sizeof(double)));
  }

  // A computed sequence with the ratio: its placeholder first fit is the null fit, and each
  // later one the optimum at the level r·λ_m of its lambda.
  Call computed = ratio;
  computed.lminratio = 0.05;
  computed.lambdas.clear();
  const Path c = computed.run();
  ASSERT_EQ(c.errflag, 0);
  ASSERT_EQ(c.nfit, nl);
  const std::vector<double> first = c.coefficients(0, p);
  for (int j = 0; j < p; ++j) {
    if (j != 2) {
      EXPECT_EQ(first[j], 0.0) << "penalized predictor " << j + 1;
    }
  }
  for (int m = 1; m < nl; ++m) {
    Call one = ratio;
    one.nlambda = 1;
    one.lambdas = {c.lamout[m]};
    one.lam2 = {r * c.lamout[m]};
    one.lam2_schedule = 0;
    const Path single = one.run();
    ASSERT_EQ(single.errflag, 0);
    EXPECT_LE(std::fabs(c.objective(m) - single.objective(0)),
              c.gap(m) + single.gap(0) + 1e-12 * std::fabs(single.objective(0)))
        << "lambda " << m + 1;
  }
}

TEST(Schedule, SchedulesWithoutMeaningAreRefusedWritingNothing) {
  const kestav_test::Problem d = kestav_test::random_problem(20, 3, 5);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int pfl1_schedule, lam2_schedule, nlambda;
    std::vector<double> lam2, lambdas;
  };
  const Case cases[] = {
      {0, 1, 2, {0.1, -0.1}, {0.2, 0.1}},    // a negative level
      {0, 1, 2, {0.1, nan}, {0.2, 0.1}},     // a level that is not a number
      {0, 1, 2, {inf, 0.1}, {0.2, 0.1}},     // an infinite level
      {0, 2, 2, {nan}, {0.2, 0.1}},          // a ratio that is not a number
      {0, 2, 2, {-1.0}, {0.2, 0.1}},         // a negative ratio
      {0, 2, 2, {1e300}, {1e300, 0.1}},      // a ratio whose level overflows
      {1, 0, 0, {0.0}, {}},                  // a factor schedule without lambdas
      {0, 2, 0, {0.5}, {}},                  // a level schedule without lambdas
      {2, 0, 2, {0.0}, {0.2, 0.1}},          // no such factor schedule
      {0, 3, 2, {0.0}, {0.2, 0.1}},          // no such level schedule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pfl1_schedule << " " << c.lam2_schedule << " " << c.nlambda);
    Call s;
    s.data = &d;
    s.nlambda = c.nlambda;
    s.lambdas = c.lambdas;
    s.pfl1.assign(static_cast<std::size_t>(d.nvars) * (c.nlambda > 0 ? c.nlambda : 1), 1.0);
    s.pfl1_schedule = c.pfl1_schedule;
    s.lam2 = c.lam2;
    s.lam2_schedule = c.lam2_schedule;
    const Path r = s.run();
    EXPECT_EQ(r.errflag, KESTAV_INVALID_ARGUMENT);
    EXPECT_EQ(r.nfit, -7);
  }
}

}  // namespace
