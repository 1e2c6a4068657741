// The first solver: entry point qraenet_ and path engine qraenetpath_. Calls go through the
// exported symbols, or through the internal entry points with a Context where a test refuses
// work arrays or records the progress line. Optimality is checked against an independent
// minimizer (fixtures.h) on tiny problems.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.h"
#include "kestav.h"
#include "host/routines.h"

namespace {

using kestav_test::kUnsetInt;
using kestav_test::PathOutput;
using kestav_test::Problem;
using kestav_test::ProgressLog;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The settings of one call, defaulting to a computed path that converges tightly. Missing
// vectors are completed from the data by complete().
struct Call {
  double tau = 0.3, lam2 = 0.0;
  std::vector<int> exclude{0};
  std::vector<double> pfl1, pfl2;
  int maxdf = 1000, maxvars = -1;  // -1: nvars
  int nlambda = 6;
  double lminratio = 0.05;
  std::vector<double> lambdas, eps{1e-8, 1e-8};
  int stdflag = 1, intflag = 1, maxiter = 200000;
  std::vector<double> sigma;  // default 0.1 for every lambda
  int lamonly = 0;
  double epscd = 1e-20;  // a squared change: far below eps², so each inner minimum is exact
  int trace = 0;
  std::vector<int> usable;  // path engine only; default all 1
  std::vector<double> maj;  // path engine only; default the mean squares of x
  std::function<void(PathOutput&)> preset;  // fills the output arrays before the call

  void complete(const Problem& d) {
    if (pfl1.empty()) pfl1.assign(d.nvars, 1.0);
    if (pfl2.empty()) pfl2.assign(d.nvars, 1.0);
    if (maxvars < 0) maxvars = d.nvars;
    if (static_cast<int>(lambdas.size()) < nlambda) lambdas.resize(nlambda, 0.0);
    if (static_cast<int>(sigma.size()) < nlambda) sigma.resize(nlambda, 0.1);
    if (usable.empty()) usable.assign(d.nvars, 1);
    if (maj.empty()) {
      maj.assign(d.nvars, 0.0);
      for (int j = 0; j < d.nvars; ++j)
        for (int i = 0; i < d.nobs; ++i) maj[j] += d.at(i, j) * d.at(i, j) / d.nobs;
    }
  }
};

// qraenet_ through the exported symbol, or kestav::host::qraenet with `ctx` when given. `nfit` and
// `errflag` are the values the caller passes in.
PathOutput run_qraenet(Problem& d, Call& s, kestav::Context* ctx = nullptr,
                       int nfit = kUnsetInt, int errflag = 0) {
  s.complete(d);
  PathOutput o(s.maxvars, s.nlambda);
  o.nfit = nfit;
  o.errflag = errflag;
  if (s.preset) s.preset(o);
  if (ctx != nullptr) {
    kestav::host::qraenet(*ctx, &s.tau, &s.lam2, &d.nobs, &d.nvars, d.x.data(), d.y.data(),
                          s.exclude.data(), s.pfl1.data(), s.pfl2.data(), &s.maxdf, &s.maxvars,
                          &s.nlambda, &s.lminratio, s.lambdas.data(), s.eps.data(), &s.stdflag,
                          &s.intflag, &s.maxiter, &o.nfit, o.b0.data(), o.beta.data(),
                          o.betaidx.data(), o.betacnt.data(), o.lamout.data(), &o.niter,
                          &o.errflag, s.sigma.data(), &s.lamonly, &s.epscd, &s.trace);
  } else {
    qraenet_(&s.tau, &s.lam2, &d.nobs, &d.nvars, d.x.data(), d.y.data(), s.exclude.data(),
             s.pfl1.data(), s.pfl2.data(), &s.maxdf, &s.maxvars, &s.nlambda, &s.lminratio,
             s.lambdas.data(), s.eps.data(), &s.stdflag, &s.intflag, &s.maxiter, &o.nfit,
             o.b0.data(), o.beta.data(), o.betaidx.data(), o.betacnt.data(), o.lamout.data(),
             &o.niter, &o.errflag, s.sigma.data(), &s.lamonly, &s.epscd, &s.trace);
  }
  EXPECT_TRUE(o.arrays_intact()) << "write outside an output array";
  return o;
}

// qraenetpath_ likewise; s.maj is multiplied by nobs in place, as the caller's would be.
PathOutput run_path(Problem& d, Call& s, kestav::Context* ctx = nullptr,
                    int nfit = kUnsetInt, int errflag = 0) {
  s.complete(d);
  PathOutput o(s.maxvars, s.nlambda);
  o.nfit = nfit;
  o.errflag = errflag;
  if (s.preset) s.preset(o);
  if (ctx != nullptr) {
    const int stored =
        kestav::host::qraenetpath(*ctx, &s.tau, &s.lam2, &d.nobs, &d.nvars, d.x.data(),
                                  d.y.data(), s.usable.data(), s.pfl1.data(), s.pfl2.data(),
                                  &s.maxdf, &s.maxvars, &s.nlambda, &s.lminratio,
                                  s.lambdas.data(), s.eps.data(), &s.maxiter, &o.nfit,
                                  o.b0.data(), o.beta.data(), o.betaidx.data(), o.betacnt.data(),
                                  o.lamout.data(), &o.niter, &o.errflag, &s.intflag,
                                  s.sigma.data(), &s.lamonly, s.maj.data(), &s.epscd, &s.trace)
            .stored;
    if (s.lamonly != 1) {
      EXPECT_EQ(stored, o.nfit == nfit ? 0 : o.nfit) << "fits stored";
    }
  } else {
    qraenetpath_(&s.tau, &s.lam2, &d.nobs, &d.nvars, d.x.data(), d.y.data(), s.usable.data(),
                 s.pfl1.data(), s.pfl2.data(), &s.maxdf, &s.maxvars, &s.nlambda, &s.lminratio,
                 s.lambdas.data(), s.eps.data(), &s.maxiter, &o.nfit, o.b0.data(),
                 o.beta.data(), o.betaidx.data(), o.betacnt.data(), o.lamout.data(), &o.niter,
                 &o.errflag, &s.intflag, s.sigma.data(), &s.lamonly, s.maj.data(), &s.epscd,
                 &s.trace);
  }
  EXPECT_TRUE(o.arrays_intact()) << "write outside an output array";
  return o;
}

// The stored fits 1 … upto of two runs are the same bit for bit.
void expect_same_fits(const PathOutput& a, const PathOutput& b, int upto, int nvars) {
  for (int m = 1; m <= upto; ++m) {
    SCOPED_TRACE(testing::Message() << "fit " << m);
    EXPECT_EQ(a.betacnt[m - 1], b.betacnt[m - 1]);
    EXPECT_EQ(a.b0[m - 1], b.b0[m - 1]);
    EXPECT_EQ(a.lamout[m - 1], b.lamout[m - 1]);
    EXPECT_EQ(a.coefficients(m, nvars), b.coefficients(m, nvars));
  }
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

double norm(const std::vector<double>& v) {
  double s = 0.0;
  for (double e : v) s += e * e;
  return std::sqrt(s);
}

// How far a converged fit may lie above the optimum: the stopping rule bounds the primal
// and dual residuals by eps-weighted norms, which bound the objective gap in turn. Measured
// gaps stay below 0.7 times this scale over a grid of seeds, quantiles, σ and both penalties.
double gap_tolerance(const Problem& d, const Call& s) {
  return 5.0 * std::fmax(s.eps[0], s.eps[1]) * (1.0 + norm(d.y) / std::sqrt(d.nobs));
}

kestav_test::Penalized problem_at(const Problem& d, const Call& s, double lambda) {
  kestav_test::Penalized pr;
  pr.tau = s.tau;
  pr.lam2 = s.lam2;
  pr.lambda = lambda;
  pr.intercept = s.intflag == 1;
  pr.data = &d;
  pr.pfl1 = s.pfl1;
  pr.pfl2 = s.pfl2;
  if (!s.usable.empty())
    for (int u : s.usable) pr.use.push_back(u != 0);
  return pr;
}

// ---------------------------------------------------------------------------------------
// Entry point: screening and factor checks.

TEST(QraenetEntry, NoUsablePredictorGives7777AndTouchesNothing) {
  struct Case {
    const char* what;
    int nobs, nvars;
    std::vector<double> x, pfl1;
    std::vector<int> exclude;
  };
  const Case cases[] = {
      {"all columns constant", 3, 2, {1, 1, 1, 4, 4, 4}, {1, 1}, {0}},
      {"one observation", 1, 2, {1, 2}, {1, 1}, {0}},
      {"all excluded", 3, 2, {1, 2, 3, 3, 2, 5}, {1, 1}, {2, 2, 1}},
      {"constant and excluded", 3, 2, {1, 2, 3, 4, 4, 4}, {1, 1}, {1, 1}},
      {"before the factor check", 3, 2, {1, 1, 1, 4, 4, 4}, {0, 0}, {0}},
      {"no predictor", 3, 0, {}, {}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Problem d;
    d.nobs = c.nobs;
    d.nvars = c.nvars;
    d.x = c.x;
    d.y.assign(c.nobs, 1.0);
    d.y[0] = 2.0;
    Call s;
    s.exclude = c.exclude;
    s.pfl1 = c.pfl1;
    s.maxvars = 2;
    const std::vector<double> x0 = d.x;
    const PathOutput o = run_qraenet(d, s);
    EXPECT_EQ(o.errflag, 7777);
    EXPECT_TRUE(o.nothing_written());
    EXPECT_EQ(d.x, x0);
  }
}

TEST(QraenetEntry, NoPositiveFactorGives10000AndLeavesFactors) {
  struct Case {
    const char* what;
    std::vector<double> pfl1, pfl2;
  };
  const Case cases[] = {
      {"pfl1 all zero", {0, 0, 0}, {1, 2, 3}},
      {"pfl1 not positive, pfl2 negative too", {-1, 0, -2}, {-1, 1, 0}},
      {"pfl2 not positive", {1, -1, 2}, {-1, 0, -2}},
      {"not a number never counts", {kNaN, 0, -1}, {1, 1, 1}},
      {"not a number in pfl2", {1, 1, 1}, {0, kNaN, -3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Problem d = kestav_test::random_problem(8, 3, 1);
    const std::vector<double> x0 = d.x;
    Call s;
    s.pfl1 = c.pfl1;
    s.pfl2 = c.pfl2;
    const PathOutput o = run_qraenet(d, s);
    EXPECT_EQ(o.errflag, 10000);
    EXPECT_TRUE(o.nothing_written());
    EXPECT_TRUE(same_bits(s.pfl1, c.pfl1) && same_bits(s.pfl2, c.pfl2));
    EXPECT_EQ(d.x, x0);
  }
  // The checks run over every predictor, excluded ones included.
  Problem d = kestav_test::random_problem(8, 3, 1);
  Call s;
  s.pfl1 = {0, 0, 1};
  s.pfl2 = {0, 1, 0};
  s.exclude = {1, 3};
  s.nlambda = 2;
  EXPECT_EQ(run_qraenet(d, s).errflag, 0);
}

// Negative and not-a-number factors become 0 in the caller's arrays, which makes the
// predictor unpenalized: with pfl1 = 0 it already moves at the first lambda, 9.9e30.
TEST(QraenetEntry, ClampsFactorsInPlace) {
  Problem d = kestav_test::random_problem(20, 3, 2, 0.5, {0.5, 1.0, -1.0});
  Call s;
  s.pfl1 = {1.0, -2.0, kNaN};
  s.pfl2 = {kNaN, 3.0, -1.0};
  s.nlambda = 1;
  const PathOutput o = run_qraenet(d, s);
  EXPECT_EQ(o.errflag, 0);
  EXPECT_TRUE(same_bits(s.pfl1, {1.0, 0.0, 0.0}));
  EXPECT_TRUE(same_bits(s.pfl2, {0.0, 3.0, 0.0}));
  ASSERT_EQ(o.nfit, 1);
  EXPECT_EQ(o.lamout[0], 9.9e30);
  const std::vector<double> b = o.coefficients(1, 3);
  EXPECT_EQ(b[0], 0.0);
  EXPECT_NE(b[1], 0.0);
  EXPECT_NE(b[2], 0.0);
  EXPECT_EQ(o.betaidx.values(), (std::vector<int>{2, 3, 0}));
}

// Indices outside 1 … nvars are ignored: the call behaves as with the valid ones alone.
TEST(QraenetEntry, IgnoresExcludedIndicesOutOfRange) {
  const Problem data = kestav_test::random_problem(15, 3, 3);
  Problem d1 = data, d2 = data;
  Call s1, s2;
  s1.exclude = {6, 0, 4, -3, 2, INT_MAX, INT_MIN};
  s2.exclude = {1, 2};
  const PathOutput o1 = run_qraenet(d1, s1), o2 = run_qraenet(d2, s2);
  EXPECT_EQ(o1.errflag, 0);
  EXPECT_EQ(o1.nfit, o2.nfit);
  expect_same_fits(o1, o2, o2.nfit, 3);
  EXPECT_EQ(o1.niter, o2.niter);
  for (int k = 0; k < 3; ++k) EXPECT_NE(o1.betaidx[k], 2);
  EXPECT_EQ(d1.x, d2.x);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(d1.at(i, 1), data.at(i, 1)) << "excluded column changed";
}

TEST(QraenetEntry, OverwritesTheDesignWithItsPreparedForm) {
  Problem d = kestav_test::random_problem(12, 4, 4, 3.0);
  for (int i = 0; i < 12; ++i) d.at(i, 2) = 5.0;  // constant: untouched
  const Problem raw = d;
  Call s;
  s.exclude = {1, 4};  // excluded: untouched
  s.nlambda = 2;
  ASSERT_EQ(run_qraenet(d, s).errflag, 0);
  for (int j : {0, 1}) {
    double mean = 0.0, var = 0.0;
    for (int i = 0; i < 12; ++i) mean += d.at(i, j) / 12;
    for (int i = 0; i < 12; ++i) var += (d.at(i, j) - mean) * (d.at(i, j) - mean) / 12;
    EXPECT_NEAR(mean, 0.0, 1e-14);
    EXPECT_NEAR(var, 1.0, 1e-13);
  }
  for (int j : {2, 3})
    for (int i = 0; i < 12; ++i) EXPECT_EQ(d.at(i, j), raw.at(i, j));

  Problem plain = raw;  // neither centred nor scaled: x stays bit for bit
  Call s0;
  s0.stdflag = 0;
  s0.intflag = 0;
  s0.nlambda = 2;
  ASSERT_EQ(run_qraenet(plain, s0).errflag, 0);
  EXPECT_EQ(plain.x, raw.x);
}

// ---------------------------------------------------------------------------------------
// Work arrays: a refused request adds 5014, and nothing is written after a refusal.

TEST(QraenetEntry, RefusedWorkArraysAddUpAndStopTheCall) {
  const Problem data = kestav_test::random_problem(10, 3, 5);
  // What the call requests, measured: all of it when it succeeds, and only the entry
  // point's own group when errflag is nonzero on entry (the path is then never reached).
  auto requests = [&](int errflag) {
    Problem d = data;
    Call s;
    kestav::Context ctx;
    const PathOutput o = run_qraenet(d, s, &ctx, kUnsetInt, errflag);
    EXPECT_EQ(o.errflag, errflag);
    return ctx.alloc.requests();
  };
  const int total = requests(0), entry = requests(3);
  ASSERT_GT(entry, 0);
  ASSERT_GT(total, entry);
  ASSERT_LE(total, 64);
  struct Case {
    std::uint64_t refuse;
    int errflag;
    bool in_entry;  // refused before the design is prepared
  };
  std::vector<Case> cases;
  for (int k = 1; k <= total; ++k) {
    cases.push_back({std::uint64_t{1} << (k - 1), 5014, k <= entry});
  }
  cases.push_back({0b1010, 10028, true});  // two in the entry point
  cases.push_back({(std::uint64_t{1} << entry) | (std::uint64_t{1} << (total - 1)), 10028,
                   false});  // the path's first and last
  const std::uint64_t path_group = ((std::uint64_t{1} << total) - 1) >> entry << entry;
  cases.push_back({path_group, (total - entry) * 5014, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "refused requests mask " << c.refuse);
    Problem d = data;
    Call s;
    s.pfl1 = {1.0, -1.0, 2.0};
    kestav::Context ctx;
    ctx.alloc = kestav::Allocator(c.refuse);
    const PathOutput o = run_qraenet(d, s, &ctx, 4);
    EXPECT_EQ(o.errflag, c.errflag);
    EXPECT_EQ(ctx.alloc.requests(), c.in_entry ? entry : total);
    EXPECT_EQ(o.nfit, 4);
    EXPECT_EQ(o.niter, kUnsetInt);
    EXPECT_TRUE(o.b0.untouched() && o.beta.untouched() && o.betaidx.untouched() &&
                o.betacnt.untouched() && o.lamout.untouched());
    EXPECT_EQ(d.x == data.x, c.in_entry);
    EXPECT_EQ(s.pfl1[1], c.in_entry ? -1.0 : 0.0);
  }
}

// A nonzero errflag on entry: the work arrays are still obtained and released, only their
// refusals are added, and nothing else happens.
TEST(QraenetEntry, NonzeroErrflagOnEntryEndsTheCall) {
  const Problem data = kestav_test::random_problem(10, 3, 5);
  for (std::uint64_t refuse : {std::uint64_t{0}, std::uint64_t{0b100}}) {
    Problem d = data;
    Call s;
    s.pfl1 = {1.0, -1.0, 2.0};
    kestav::Context ctx;
    ctx.alloc = kestav::Allocator(refuse);
    const PathOutput o = run_qraenet(d, s, &ctx, kUnsetInt, 3);
    EXPECT_EQ(o.errflag, refuse == 0 ? 3 : 3 + 5014);
    EXPECT_EQ(ctx.alloc.requests(), 4);  // usable, xmean, xnorm and the mean squares
    EXPECT_TRUE(o.nothing_written());
    EXPECT_EQ(d.x, data.x);
    EXPECT_EQ(s.pfl1[1], -1.0);
  }
  Problem d = data;  // the exported symbol alike
  Call s;
  const PathOutput o = run_qraenet(d, s, nullptr, kUnsetInt, -5);
  EXPECT_EQ(o.errflag, -5);
  EXPECT_TRUE(o.nothing_written());
  EXPECT_EQ(d.x, data.x);
}

TEST(QraenetPath, RefusedWorkArraysAddUpAndWriteNothing) {
  const Problem data = kestav_test::random_problem(10, 3, 5);
  // Nonzero on entry: every request is made (one group), nothing else.
  Problem d0 = data;
  Call s0;
  s0.complete(d0);
  const std::vector<double> maj0 = s0.maj;
  kestav::Context ctx0;
  const PathOutput o0 = run_path(d0, s0, &ctx0, kUnsetInt, 1);
  EXPECT_EQ(o0.errflag, 1);
  EXPECT_TRUE(o0.nothing_written());
  EXPECT_EQ(s0.maj, maj0);
  const int total = ctx0.alloc.requests();
  ASSERT_GT(total, 0);
  ASSERT_LE(total, 64);

  std::vector<std::pair<std::uint64_t, int>> cases;
  for (int k = 1; k <= total; ++k) cases.push_back({std::uint64_t{1} << (k - 1), 5014});
  cases.push_back({1 | (std::uint64_t{1} << (total - 1)), 10028});
  for (const auto& [refuse, code] : cases) {
    SCOPED_TRACE(testing::Message() << "refused requests mask " << refuse);
    Problem d = data;
    Call s;
    s.complete(d);
    kestav::Context ctx;
    ctx.alloc = kestav::Allocator(refuse);
    const PathOutput o = run_path(d, s, &ctx);
    EXPECT_EQ(o.errflag, code);
    EXPECT_EQ(ctx.alloc.requests(), total);
    EXPECT_TRUE(o.nothing_written());
    EXPECT_EQ(s.maj, maj0);
  }
}

// ---------------------------------------------------------------------------------------
// Invalid settings: 9999 before anything is written.

TEST(QraenetPath, SettingsThatWouldHangGive9999BeforeAnyWrite) {
  struct Case {
    const char* what;
    double epscd;
    double last_sigma;
    int lamonly;
  };
  const Case cases[] = {
      {"epscd 0", 0.0, 0.1, 0},
      {"epscd negative", -1e-8, 0.1, 0},
      {"epscd below the smallest accepted", 0.99e-30, 0.1, 0},
      {"epscd not a number", kNaN, 0.1, 0},
      {"last sigma 0", 1e-10, 0.0, 0},
      {"last sigma negative", 1e-10, -2.0, 0},
      {"last sigma not a number", 1e-10, kNaN, 0},
      {"every sigma is checked in lambda-only mode too", 1e-10, 0.0, 1},
  };
  const Problem data = kestav_test::random_problem(10, 3, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool entry : {false, true}) {
      Problem d = data;
      Call s;
      s.nlambda = 5;
      s.epscd = c.epscd;
      s.lamonly = c.lamonly;
      s.complete(d);
      s.sigma[4] = c.last_sigma;
      const std::vector<double> maj0 = s.maj;
      const PathOutput o = entry ? run_qraenet(d, s, nullptr, 2) : run_path(d, s, nullptr, 2);
      EXPECT_EQ(o.errflag, 9999);
      EXPECT_EQ(o.nfit, 2);
      EXPECT_EQ(o.niter, kUnsetInt);
      EXPECT_TRUE(o.betaidx.untouched() && o.b0.untouched() && o.lamout.untouched());
      if (!entry) {
EXPECT_EQ(s.maj, maj0) << "maj multiplied";
}
    }
  }
  // The smallest accepted epscd is accepted.
  Problem d = data;
  Call s;
  s.epscd = KESTAV_MIN_EPSCD;
  s.nlambda = 3;
  EXPECT_EQ(run_path(d, s).errflag, 0);
}

// ---------------------------------------------------------------------------------------
// The path engine's in-place changes and its lambda sequence.

TEST(QraenetPath, ScalesMajAndRaisesTinyRatios) {
  const Problem data = kestav_test::random_problem(10, 3, 7);
  struct Case {
    double lminratio, after;
  };
  for (const Case& c : {Case{1e-9, 1e-6}, Case{0.0, 1e-6}, Case{-3.0, 1e-6}, Case{0.2, 0.2}}) {
    SCOPED_TRACE(testing::Message() << "lminratio " << c.lminratio);
    Problem d = data;
    Call s;
    s.nlambda = 5;
    s.lminratio = c.lminratio;
    s.complete(d);
    const std::vector<double> maj0 = s.maj;
    const PathOutput o = run_path(d, s);
    ASSERT_EQ(o.errflag, 0);
    ASSERT_EQ(o.nfit, 5);
    EXPECT_EQ(s.lminratio, c.after);
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(s.maj[j], maj0[j] * 10);
    const double alpha = std::pow(c.after, 1.0 / 4.0);
    EXPECT_EQ(o.lamout[0], 9.9e30);
    for (int m = 3; m <= 5; ++m)
      EXPECT_NEAR(o.lamout[m - 1] / o.lamout[m - 2], alpha, 1e-14);
  }
}

// lminratio ≥ 1: the caller's lambdas in their order, and no early end on maxdf.
TEST(QraenetPath, CallerLambdasAreUsedAsGiven) {
  Problem d = kestav_test::random_problem(12, 3, 8);
  Call s;
  s.lminratio = 1.0;
  s.lambdas = {0.05, 0.3, 0.0, 0.1, 1e9, 0.02, 0.01};
  s.nlambda = 7;
  s.maxdf = 0;
  const PathOutput o = run_path(d, s);
  EXPECT_EQ(o.errflag, 0);
  EXPECT_EQ(s.lminratio, 1.0);
  ASSERT_EQ(o.nfit, 7);
  EXPECT_EQ(o.lamout.values(), s.lambdas);
  EXPECT_NE(o.coefficients(6, 3), std::vector<double>(3, 0.0)) << "fit 6 exceeds maxdf";
}

// nlambda = 1 with a computed sequence: one fit at 9.9e30, in which only the intercept
// moves; it is then the τ-quantile fit. Lambda-only mode changes nothing here.
TEST(QraenetPath, SingleComputedLambda) {
  const Problem data = kestav_test::random_problem(9, 2, 9);
  for (int lamonly : {0, 1}) {
    Problem d = data;
    Call s;
    s.nlambda = 1;
    s.lamonly = lamonly;
    const PathOutput o = run_path(d, s);
    EXPECT_EQ(o.errflag, 0);
    ASSERT_EQ(o.nfit, 1);
    EXPECT_EQ(o.lamout[0], 9.9e30);
    EXPECT_EQ(o.betacnt[0], 0);
    EXPECT_EQ(o.betaidx.values(), (std::vector<int>{0, 0}));
    const auto ref = kestav_test::reference_minimum(problem_at(d, s, 9.9e30));
    EXPECT_NEAR(o.b0[0], ref.b0, 1e-5);
  }
}

// Lambda-only mode: the first fit is made and kept, then only the sequence λ_max·α^k.
TEST(QraenetPath, LambdaOnlyModeReturnsTheSequence) {
  const Problem data = kestav_test::random_problem(15, 3, 10);
  Problem d1 = data, d2 = data;
  Call s1, s2;
  s1.nlambda = s2.nlambda = 5;
  s1.lminratio = s2.lminratio = 0.01;
  s1.lamonly = 1;
  const PathOutput only = run_path(d1, s1), full = run_path(d2, s2);
  EXPECT_EQ(only.errflag, 0);
  ASSERT_EQ(only.nfit, 5);
  ASSERT_EQ(full.nfit, 5);
  const double alpha = std::pow(0.01, 0.25);
  // λ_max is the λ_2 / α of the fitted path.
  EXPECT_NEAR(only.lamout[0], full.lamout[1] / alpha, 1e-14 * only.lamout[0]);
  for (int k = 1; k < 5; ++k)
    EXPECT_NEAR(only.lamout[k], only.lamout[0] * std::pow(alpha, k), 1e-13 * only.lamout[k]);
  // Fit 1 is stored as in the fitted path, and nothing else.
  EXPECT_EQ(only.b0[0], full.b0[0]);
  EXPECT_EQ(only.betacnt[0], full.betacnt[0]);
  for (int m = 2; m <= 5; ++m)
    EXPECT_TRUE(only.b0.untouched(m - 1) && only.betacnt.untouched(m - 1));
  EXPECT_LT(only.niter, full.niter);
}

// λ_max from the first fit's residuals, worked by hand. Without an intercept and with every
// pfl1 positive the first fit moves nothing, so the residuals are y itself:
// y = (2, 0, −1, 1e-40), the last two within ±1e-32 of 0, τ = 0.25, w = (½, 0, −½, 0).
//   x1 = (1, 2, 3, 4), pfl1 = 2:    G = −1 − 2.5 = −3.5, H = ½(2 + 4) = 3, v = 6.5/2 = 3.25
//   x2 = (1, −1, 1, −1), pfl1 = ¼: G = 0, H = ½(1 + 1) = 1, v = 1/¼ = 4
//   x3 = (100, …), usable 0:        not considered
// λ_max = max v / n = 4 / 4 = 1.
TEST(QraenetPath, LargestLambdaWorkedByHand) {
  Problem d;
  d.nobs = 4;
  d.nvars = 3;
  d.x = {1, 2, 3, 4, 1, -1, 1, -1, 100, 100, 100, 100};
  d.y = {2, 0, -1, 1e-40};
  Call s;
  s.tau = 0.25;
  s.intflag = 0;
  s.pfl1 = {2.0, 0.25, 1.0};
  s.usable = {1, 1, 0};
  s.lamonly = 1;
  s.nlambda = 3;
  s.lminratio = 0.25;
  const PathOutput o = run_path(d, s);
  ASSERT_EQ(o.nfit, 3);
  EXPECT_DOUBLE_EQ(o.lamout[0], 1.0);
  EXPECT_DOUBLE_EQ(o.lamout[1], 0.5);
  EXPECT_DOUBLE_EQ(o.lamout[2], 0.25);
  EXPECT_EQ(o.b0[0], 0.0);
}

// Without residuals at 0, λ_max is exactly the level below which the first coefficient
// leaves 0: just above it every coefficient stays 0, just below one moves.
TEST(QraenetPath, LargestLambdaIsTheEntryThreshold) {
  const Problem data = kestav_test::random_problem(20, 3, 12);
  Problem d = data;
  Call s;
  s.intflag = 0;
  s.lamonly = 1;
  s.nlambda = 2;
  const double lmax = run_path(d, s).lamout[0];
  ASSERT_GT(lmax, 0.0);
  for (double f : {1.01, 0.99}) {
    Problem dd = data;
    Call t;
    t.intflag = 0;
    t.lminratio = 1.0;
    t.nlambda = 1;
    t.lambdas = {f * lmax};
    const PathOutput o = run_path(dd, t);
    ASSERT_EQ(o.nfit, 1);
    const std::vector<double> b = o.coefficients(1, 3);
    const bool all_zero = b == std::vector<double>(3, 0.0);
    EXPECT_EQ(all_zero, f > 1.0) << "at " << f << " λ_max";
  }
}

// ---------------------------------------------------------------------------------------
// The ends of a path.

// A computed path ends after the first fit m ≥ min(6, nlambda) with more than maxdf nonzero
// coefficients (errflag 0); fits 1 … 6 are always made. Expected ends come from the nonzero
// counts of the full path, whose fits the shortened path repeats bit for bit.
TEST(QraenetPath, MaxdfEndsAComputedPath) {
  const Problem data = kestav_test::random_problem(25, 4, 17, 0.5, {1.0, -0.6, 0.3, 0.15});
  auto call = [] {
    Call s;
    s.nlambda = 14;
    s.lminratio = 1e-3;
    return s;
  };
  Problem df = data;
  Call sf = call();
  const PathOutput full = run_path(df, sf);
  ASSERT_EQ(full.nfit, 14);
  std::vector<int> nonzero(15, 0);
  for (int m = 1; m <= 14; ++m)
    for (double b : full.coefficients(m, 4)) nonzero[m] += (b != 0.0);
  ASSERT_GT(nonzero[3], 0) << "fits with nonzero coefficients should come before fit 6";
  ASSERT_EQ(nonzero[6], 3) << "maxdf = 3 should end the path after fit 6";
  for (int maxdf : {0, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "maxdf " << maxdf);
    int expected = 6;
    while (expected < 14 && nonzero[expected] <= maxdf) ++expected;
    Problem d = data;
    Call s = call();
    s.maxdf = maxdf;
    const PathOutput o = run_path(d, s);
    EXPECT_EQ(o.errflag, 0);
    EXPECT_EQ(o.nfit, expected);
    expect_same_fits(o, full, expected, 4);
    EXPECT_TRUE(o.b0.untouched(expected));
  }
}

// More predictors want to enter than maxvars allows: the path ends with −10000 − m at the
// first lambda m at which the full path holds more than maxvars entered predictors; the
// fits before it are those of the full path, and the progress line is printed for m.
TEST(QraenetPath, MaxvarsOverflowEndsThePath) {
  const Problem data = kestav_test::random_problem(25, 3, 14, 0.5, {1.0, -0.8, 0.6});
  Problem df = data;
  Call sf;
  sf.nlambda = 10;
  sf.lminratio = 1e-3;
  const PathOutput full = run_path(df, sf);
  ASSERT_EQ(full.nfit, 10);
  ASSERT_EQ(full.betacnt[9], 3);
  for (int maxvars : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "maxvars " << maxvars);
    int m = 1;
    while (full.betacnt[m - 1] <= maxvars) ++m;
    Problem d = data;
    Call s;
    s.nlambda = 10;
    s.lminratio = 1e-3;
    s.maxvars = maxvars;
    s.trace = 1;
    kestav::Context ctx;
    ProgressLog log;
    log.attach(ctx);
    const PathOutput o = run_path(d, s, &ctx, 99);
    EXPECT_EQ(o.errflag, -10000 - m);
    EXPECT_EQ(o.nfit, m > 1 ? m - 1 : 99);
    expect_same_fits(o, full, m - 1, 3);
    EXPECT_EQ(log.lines, kestav_test::one_to(m));
    for (int k = 0; k < maxvars; ++k) EXPECT_EQ(o.betaidx[k], full.betaidx[k]);
  }
}

// After a complete path, betaidx is 0 beyond the entered count.
TEST(QraenetPath, BetaidxIsZeroBeyondTheEnteredCount) {
  Problem d = kestav_test::random_problem(25, 3, 15, 0.5, {1.0, 0.0, 0.0});
  Call s;
  s.maxvars = 6;
  s.lminratio = 0.3;
  const PathOutput o = run_path(d, s);
  ASSERT_EQ(o.errflag, 0);
  const int entered = o.betacnt[o.nfit - 1];
  for (int k = entered; k < 6; ++k) EXPECT_EQ(o.betaidx[k], 0);
}

// maxiter = 0: the first iteration of lambda 1 ends the path with −1 after one iteration;
// nothing is stored, nfit keeps the caller's value, no progress line.
TEST(QraenetPath, IterationLimitAtTheFirstLambda) {
  for (double lminratio : {0.05, 1.0}) {
    Problem d = kestav_test::random_problem(10, 2, 16);
    Call s;
    s.maxiter = 0;
    s.lminratio = lminratio;
    s.lambdas = {0.1, 0.05, 0.01, 0.005, 0.001, 0.0};
    s.trace = 1;
    kestav::Context ctx;
    ProgressLog log;
    log.attach(ctx);
    const PathOutput o = run_path(d, s, &ctx, 4);
    EXPECT_EQ(o.errflag, -1);
    EXPECT_EQ(o.niter, 1);
    EXPECT_EQ(o.nfit, 4);
    EXPECT_TRUE(o.b0.untouched() && o.betacnt.untouched() && o.lamout.untouched());
    EXPECT_TRUE(log.lines.empty());
  }
}

// The entry point converts only what this call stored: nfit = 5 from the caller stays, and
// b0 and beta stay as they were, although betacnt holds counts of an earlier call.
TEST(QraenetEntry, ConvertsOnlyTheFitsOfThisCall) {
  Problem d = kestav_test::random_problem(10, 2, 16, 3.0);
  Call s;
  s.maxiter = 0;
  s.preset = [](PathOutput& o) {
    for (int m = 0; m < o.nlambda; ++m) o.betacnt[m] = 1;
  };
  const PathOutput o = run_qraenet(d, s, nullptr, 5);
  EXPECT_EQ(o.errflag, -1);
  EXPECT_EQ(o.nfit, 5);
  EXPECT_EQ(o.niter, 1);
  EXPECT_TRUE(o.b0.untouched() && o.beta.untouched());
}

// The iteration count per lambda value from prefix paths (each prefix repeats the same
// computation), then a limit that the largest count exceeds: the path must end with −m at
// the first lambda m that needs more, after Σ_{l<m} count_l + maxiter + 1 iterations, with
// fits 1 … m − 1 converted as in the unlimited path.
TEST(QraenetEntry, IterationLimitMidPath) {
  const Problem data = kestav_test::random_problem(20, 3, 17, 2.0);
  const std::vector<double> lambdas{0.5, 0.2, 0.1, 0.05, 0.02, 0.01, 0.0};
  const int nl = static_cast<int>(lambdas.size());
  auto call = [&](int nlambda) {
    Call s;
    s.lminratio = 1.0;
    s.lambdas.assign(lambdas.begin(), lambdas.begin() + nlambda);
    s.nlambda = nlambda;
    s.lam2 = 0.1;
    return s;
  };
  std::vector<int> count;
  int before = 0;
  for (int k = 1; k <= nl; ++k) {
    Problem d = data;
    Call s = call(k);
    const PathOutput o = run_qraenet(d, s);
    ASSERT_EQ(o.errflag, 0);
    count.push_back(o.niter - before);
    before = o.niter;
  }
  Problem dfull = data;
  Call sfull = call(nl);
  const PathOutput full = run_qraenet(dfull, sfull);
  int biggest = 0;
  for (int k = 1; k < nl; ++k)
    if (count[k] > count[biggest]) biggest = k;
  ASSERT_GT(biggest, 0) << "the limit should first bite after fit 1";
  const int maxiter = count[biggest] - 1;
  int m = 1, expected_niter = 0;
  while (count[m - 1] <= maxiter) expected_niter += count[m - 1], ++m;
  expected_niter += maxiter + 1;

  Problem d = data;
  Call s = call(nl);
  s.maxiter = maxiter;
  s.trace = 1;
  kestav::Context ctx;
  ProgressLog log;
  log.attach(ctx);
  const PathOutput o = run_qraenet(d, s, &ctx);
  EXPECT_EQ(o.errflag, -m);
  EXPECT_EQ(o.nfit, m - 1);
  EXPECT_EQ(o.niter, expected_niter);
  expect_same_fits(o, full, m - 1, 3);
  EXPECT_EQ(log.lines, kestav_test::one_to(m - 1));
}

// ---------------------------------------------------------------------------------------
// The progress line on standard output, as a standalone process prints it.

TEST(QraenetPath, ProgressLineOnStandardOutput) {
  for (int trace : {1, 0}) {
    Problem d = kestav_test::random_problem(10, 2, 18);
    Call s;
    s.nlambda = 3;
    s.trace = trace;
    testing::internal::CaptureStdout();
    const PathOutput o = run_path(d, s);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(o.nfit, 3);
    EXPECT_EQ(printed, trace == 1 ? "Number of lambdas completed: 1\n"
                                    "Number of lambdas completed: 2\n"
                                    "Number of lambdas completed: 3\n"
                                  : "");
  }
}

// ---------------------------------------------------------------------------------------
// Flags and data the contract does not expect.

// Every nonzero usable flag counts, for the products, p and the loops alike. With only an absolute
// tolerance the dual test rests on √p·eps(1), so a wrong p changes when lambdas converge.
TEST(QraenetPath, EveryNonzeroUsableFlagCounts) {
  const Problem data = kestav_test::random_problem(15, 3, 19, 0.5, {1.0, 0.5, -1.0});
  Problem d1 = data, d2 = data;
  Call s1, s2;
  s1.eps = s2.eps = {1e-7, 0.0};
  s1.usable = {2, 0, -1};
  s2.usable = {1, 0, 1};
  const PathOutput o1 = run_path(d1, s1), o2 = run_path(d2, s2);
  EXPECT_EQ(o1.errflag, 0);
  ASSERT_EQ(o1.nfit, o2.nfit);
  EXPECT_EQ(o1.niter, o2.niter);
  expect_same_fits(o1, o2, o1.nfit, 3);
  EXPECT_GT(o1.betacnt[o1.nfit - 1], 0);
}

// Data that is not finite must not hang the coordinate-descent loop: the call returns, and
// with a finite maxiter it ends at the iteration limit.
TEST(QraenetPath, NonFiniteDataReturns) {
  struct Case {
    const char* what;
    bool in_y;
    double value;
  };
  const Case cases[] = {
      {"NaN in y", true, kNaN},
      {"Inf in y", true, kInf},
      {"NaN in x", false, kNaN},
      {"-Inf in x", false, -kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool entry : {false, true}) {
      Problem d = kestav_test::random_problem(10, 2, 20);
      (c.in_y ? d.y[3] : d.at(3, 1)) = c.value;
      Call s;
      s.maxiter = 50;
      const PathOutput o = entry ? run_qraenet(d, s) : run_path(d, s);
      EXPECT_LE(o.errflag, -1);
      EXPECT_GE(o.errflag, -s.nlambda);
      EXPECT_LE(o.niter, s.nlambda * (s.maxiter + 1));
    }
  }
}

// An accepted epscd can still lie below what rounding resolves at the scale of the data: an
// intercept change of a few ulps of r leaves r as it was and recurs in every pass. Such a
// coordinate-descent loop must end (with maxiter = 1 the call returns −1 after 2 iterations).
TEST(QraenetPath, EpscdBelowTheRoundingOfTheDataReturns) {
  struct Case {
    double scale, epscd;
  };
  for (const Case c : {Case{1.0, 1e-30}, Case{1e13, 1e-10}}) {
    SCOPED_TRACE(c.scale);
    Problem d;
    d.nobs = 5;
    d.nvars = 1;
    d.x = {1, 2, 3, 4, 5};
    d.y = {300, 1700, 2200, 4100, 4900};
    for (double& v : d.y) v *= c.scale;
    Call s;
    s.tau = 0.5;
    s.nlambda = 1;
    s.lminratio = 0.5;
    s.maxiter = 1;
    s.sigma = {1.0};
    s.epscd = c.epscd;
    const PathOutput o = run_qraenet(d, s);
    EXPECT_LE(o.errflag, 0);
    EXPECT_LE(o.niter, 2);
  }
}

// ---------------------------------------------------------------------------------------
// Results: optimality, warm starts and the conversion to the caller's scale.

// Each stored fit is compared with an independent minimizer of the same objective: its
// objective may exceed the optimum only by what the stopping tolerance allows, and its
// coefficients must agree closely (the optimum is unique for such random data).
TEST(QraenetPath, FitsAreOptimal) {
  struct Case {
    double tau, lam2;
    int intflag, nobs;
    std::vector<int> usable;
    std::vector<double> pfl1, pfl2;
    double lminratio;
    double sigma;
  };
  const Case cases[] = {
      {0.3, 0.0, 1, 8, {1, 1}, {1, 1}, {1, 1}, 0.01, 0.1},
      {0.5, 0.0, 0, 7, {1, 1}, {1, 0.5}, {1, 1}, 0.01, 1.0},
      {0.8, 0.0, 1, 6, {1, 0, 1}, {2, 1, 0}, {1, 1, 1}, 0.05, 0.05},
      {0.3, 0.5, 1, 8, {1, 1}, {1, 1}, {1, 2}, 0.01, 0.1},
      {0.7, 0.2, 0, 8, {1, 1}, {0.5, 1}, {0, 1}, 0.01, 1.0},
      {0.25, 1.0, 1, 5, {1}, {1}, {1}, 0.001, 0.1},
      {0.6, 0.3, 1, 7, {1, 1}, {0, 1}, {1, 1}, 0.01, 0.3},  // pfl1 = 0: moves at λ 9.9e30
  };
  std::uint64_t seed = 100;
  for (const Case& c : cases) {
    for (int rep = 0; rep < 3; ++rep) {
      const int nvars = static_cast<int>(c.usable.size());
      SCOPED_TRACE(testing::Message() << "tau " << c.tau << " lam2 " << c.lam2 << " intflag "
                                      << c.intflag << " nvars " << nvars << " seed " << seed);
      Problem d = kestav_test::random_problem(c.nobs, nvars, seed++);
      Call s;
      s.tau = c.tau;
      s.lam2 = c.lam2;
      s.intflag = c.intflag;
      s.usable = c.usable;
      s.pfl1 = c.pfl1;
      s.pfl2 = c.pfl2;
      s.lminratio = c.lminratio;
      s.nlambda = 8;
      s.sigma.assign(8, c.sigma);
      const PathOutput o = run_path(d, s);
      ASSERT_EQ(o.errflag, 0);
      ASSERT_EQ(o.nfit, 8);
      const double tol = gap_tolerance(d, s);
      for (int m = 1; m <= o.nfit; ++m) {
        SCOPED_TRACE(testing::Message() << "fit " << m << " lambda " << o.lamout[m - 1]);
        const kestav_test::Penalized pr = problem_at(d, s, o.lamout[m - 1]);
        const kestav_test::ReferenceFit ref = kestav_test::reference_minimum(pr);
        ASSERT_FALSE(kestav_test::on_bound(ref));
        const std::vector<double> b = o.coefficients(m, nvars);
        const double value = pr.objective(o.b0[m - 1], b);
        EXPECT_LE(value - ref.value, tol);
        EXPECT_GE(value - ref.value, -1e-12) << "the reference is not optimal";
        for (int j = 0; j < nvars; ++j) {
          if (c.usable[j] == 0) {
EXPECT_EQ(b[j], 0.0);
}
          EXPECT_NEAR(b[j], ref.b[j], 1e-5);
        }
        if (c.intflag == 0) {
EXPECT_EQ(o.b0[m - 1], 0.0);
}
      }
    }
  }
}

// Each fit of a warm-started path agrees with a cold fit at its lambda alone. (n·τ is not
// an integer, so the intercept of the optimum is unique.)
TEST(QraenetPath, WarmStartsMatchColdFits) {
  const Problem data = kestav_test::random_problem(31, 4, 21, 0.5, {1.0, -0.7, 0.3, 0.0});
  for (double lam2 : {0.0, 0.2}) {
    SCOPED_TRACE(testing::Message() << "lam2 " << lam2);
    Problem d = data;
    Call s;
    s.lam2 = lam2;
    s.nlambda = 8;
    s.lminratio = 0.01;
    const PathOutput path = run_path(d, s);
    ASSERT_EQ(path.nfit, 8);
    for (int m = 2; m <= 8; ++m) {
      SCOPED_TRACE(testing::Message() << "fit " << m);
      Problem dc = data;
      Call c;
      c.lam2 = lam2;
      c.lminratio = 1.0;
      c.nlambda = 1;
      c.lambdas = {path.lamout[m - 1]};
      const PathOutput cold = run_path(dc, c);
      ASSERT_EQ(cold.nfit, 1);
      const kestav_test::Penalized pr = problem_at(data, s, path.lamout[m - 1]);
      const std::vector<double> bw = path.coefficients(m, 4), bc = cold.coefficients(1, 4);
      EXPECT_NEAR(pr.objective(path.b0[m - 1], bw), pr.objective(cold.b0[0], bc),
                  2.0 * gap_tolerance(data, s));
      EXPECT_NEAR(path.b0[m - 1], cold.b0[0], 1e-5);
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(bw[j], bc[j], 1e-5);
    }
  }
}

// The converted fits predict with the caller's x exactly what the unconverted fits predict
// with the prepared x. Lambda-only mode with the caller's lambdas returns the unconverted
// path, so the two runs differ by the conversion alone.
TEST(QraenetEntry, BackTransformationKeepsPredictions) {
  Problem raw = kestav_test::random_problem(14, 4, 22, 3.0, {1.0, -0.5, 0.0, 0.8});
  for (int i = 0; i < 14; ++i) raw.at(i, 2) = 2.5;  // constant
  for (int intflag : {1, 0}) {
    for (int stdflag : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "intflag " << intflag << " stdflag " << stdflag);
      auto call = [&] {
        Call s;
        s.intflag = intflag;
        s.stdflag = stdflag;
        s.exclude = {1, 2};
        s.lamonly = 1;
        s.lminratio = 1.0;
        s.lambdas = {1e9, 0.3, 0.1, 0.03, 0.0};
        s.nlambda = 5;
        return s;
      };
      Problem prepared = raw, caller = raw;
      Call sp = call(), sc = call();
      sc.lamonly = 0;
      const PathOutput unconverted = run_qraenet(prepared, sp);
      const PathOutput converted = run_qraenet(caller, sc);
      ASSERT_EQ(unconverted.errflag, 0);
      ASSERT_EQ(converted.nfit, 5);
      ASSERT_EQ(unconverted.nfit, 5);
      EXPECT_EQ(converted.niter, unconverted.niter);
      for (int m = 1; m <= 5; ++m) {
        SCOPED_TRACE(testing::Message() << "fit " << m);
        const std::vector<double> bc = converted.coefficients(m, 4);
        const std::vector<double> bu = unconverted.coefficients(m, 4);
        EXPECT_EQ(bc[1], 0.0);
        EXPECT_EQ(bc[2], 0.0);
        const auto fc = kestav_test::predict(raw, converted.b0[m - 1], bc);
        const auto fu = kestav_test::predict(prepared, unconverted.b0[m - 1], bu);
        for (int i = 0; i < 14; ++i) EXPECT_NEAR(fc[i], fu[i], 1e-12 * (1.0 + std::fabs(fu[i])));
        if (stdflag == 0) {
EXPECT_EQ(bc, bu);
}
        if (intflag == 0) {
EXPECT_EQ(converted.b0[m - 1], 0.0);
}
      }
      EXPECT_GT(converted.betacnt[4], 1);
    }
  }
}

// On the caller's scale a fit with scaling minimizes the objective whose factors carry the
// scales: λ pfl1_j s_j |b_j| + (lam2/2) pfl2_j s_j² b_j², s_j the population sd of x_j.
TEST(QraenetEntry, FitsAreOptimalOnTheCallersScale) {
  const Problem raw = kestav_test::random_problem(8, 2, 23, 4.0);
  for (int intflag : {1, 0}) {
    for (double lam2 : {0.0, 0.4}) {
      SCOPED_TRACE(testing::Message() << "intflag " << intflag << " lam2 " << lam2);
      Problem d = raw;
      Call s;
      s.intflag = intflag;
      s.lam2 = lam2;
      s.pfl1 = {1.0, 0.5};
      s.pfl2 = {1.0, 2.0};
      s.nlambda = 6;
      s.lminratio = 0.01;
      const PathOutput o = run_qraenet(d, s);
      ASSERT_EQ(o.nfit, 6);
      Call scaled = s;
      for (int j = 0; j < 2; ++j) {
        double mean = 0.0, var = 0.0;
        for (int i = 0; i < 8; ++i) mean += raw.at(i, j) / 8;
        for (int i = 0; i < 8; ++i) var += (raw.at(i, j) - mean) * (raw.at(i, j) - mean) / 8;
        scaled.pfl1[j] *= std::sqrt(var);
        scaled.pfl2[j] *= var;
      }
      scaled.usable.clear();
      for (int m = 1; m <= 6; ++m) {
        SCOPED_TRACE(testing::Message() << "fit " << m);
        const kestav_test::Penalized pr = problem_at(raw, scaled, o.lamout[m - 1]);
        const kestav_test::ReferenceFit ref = kestav_test::reference_minimum(pr);
        const double value = pr.objective(o.b0[m - 1], o.coefficients(m, 2));
        EXPECT_LE(value - ref.value, gap_tolerance(raw, s));
        EXPECT_GE(value - ref.value, -1e-12);
      }
    }
  }
}

}  // namespace
