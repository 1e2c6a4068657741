// The second solver: its path engine on hand-worked iterations, its codes, its in-place
// changes (eps, sigma, lminratio) and work-array accounting, and its entry point's
// preparation, eigenvalue, conversion to the caller's scale and optimality.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "eigen_reference.h"
#include "fixtures.h"
#include "host/host.h"
#include "host/routines.h"
#include "core/codes.h"
#include "prepare/prepare.h"

namespace {

using kestav_test::Guarded;
using kestav_test::kUnsetInt;
using kestav_test::kUnsetReal;
using kestav_test::PathOutput;
using kestav_test::Problem;
using kestav_test::ProgressLog;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

Problem make_problem(int nobs, const std::vector<std::vector<double>>& columns,
                     const std::vector<double>& y) {
  Problem p;
  p.nobs = nobs;
  p.nvars = static_cast<int>(columns.size());
  for (const auto& c : columns) p.x.insert(p.x.end(), c.begin(), c.end());
  p.y = y;
  return p;
}

// Every argument of one call of the path engine or the entry point, with output arrays that
// show which cells were written. `sigma` starts at the proximal weight s in every entry, so
// an entry that still holds s was not written.
struct Call {
  Call(Problem p, int maxvars_, int nlambda_, double s)
      : d(std::move(p)),
        x(d.x),
        usable(d.nvars, 1),
        pfl1(d.nvars, 1.0),
        pfl2(d.nvars, 1.0),
        lambdas(nlambda_ > 0 ? nlambda_ : 0, 0.1),
        maxdf(d.nvars),
        maxvars(maxvars_),
        nlambda(nlambda_),
        sigma(nlambda_, s),
        out(maxvars_, nlambda_) {}

  Problem d;
  std::vector<double> x;  // the design handed over; the entry point prepares it in place
  std::vector<int> usable, exclude{0};
  std::vector<double> pfl1, pfl2, lambdas;
  double tau = 0.5, lam2 = 0.0, lminratio = 1.0, eigmax = 1.0, gamma = 1.0;
  double eps[2] = {1e-8, 1e-8};
  int maxdf, maxvars, nlambda, maxiter = 100000, intflag = 1, stdflag = 1, lamonly = 0,
      trace = 0;
  Guarded<double> sigma;
  PathOutput out;

  int path(kestav::Context& ctx) {
    int nobs = d.nobs, nvars = d.nvars;
    return kestav::host::qraenetvpath(ctx, &tau, &lam2, &nobs, &nvars, x.data(), d.y.data(),
                                      usable.data(), pfl1.data(), pfl2.data(), &maxdf,
                                      &maxvars, &nlambda, &lminratio, lambdas.data(), eps,
                                      &maxiter, &out.nfit, out.b0.data(), out.beta.data(),
                                      out.betaidx.data(), out.betacnt.data(), out.lamout.data(),
                                      &out.niter, &out.errflag, &intflag, &eigmax, sigma.data(),
                                      &gamma, &lamonly, &trace)
        .stored;
  }
  void entry(kestav::Context& ctx) {
    eigmax = kUnsetReal;
    int nobs = d.nobs, nvars = d.nvars;
    kestav::host::qraenetv(ctx, &tau, &lam2, &nobs, &nvars, x.data(), d.y.data(), exclude.data(),
                           pfl1.data(), pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio,
                           lambdas.data(), eps, &stdflag, &intflag, &maxiter, &out.nfit,
                           out.b0.data(), out.beta.data(), out.betaidx.data(),
                           out.betacnt.data(), out.lamout.data(), &out.niter, &out.errflag,
                           sigma.data(), &gamma, &lamonly, &eigmax, &trace);
  }
  std::vector<double> b(int m) const { return out.coefficients(m, d.nvars); }
};

kestav::Context host_context(unsigned long long refuse_mask = 0) {
  kestav::Context ctx = kestav::host::context();
  ctx.progress = nullptr;
  ctx.alloc = kestav::Allocator(refuse_mask);
  return ctx;
}

// nobs = 2, one predictor with prepared column (1, −1); Z'Z = (2) without an intercept and
// diag(2, 2) with one, so eigmax = 2 and s = 2 give c = 1, and lo, hi = ∓0.25 (τ = 0.5).
Call two_observations(int intflag, int nlambda) {
  Call c(make_problem(2, {{1, -1}}, intflag == 1 ? std::vector<double>{2, 0}
                                                : std::vector<double>{1, -1}),
         1, nlambda, 2.0);
  c.intflag = intflag;
  c.eigmax = 2.0;
  return c;
}

// With tolerances that every state meets, each lambda value runs exactly one iteration, so
// fit l is the state after l iterations. The states, worked by hand from r = z = y, θ = 0:
//  1: g = 0, nothing moves; z = y − clip(y) = (0.75, −0.75), θ = (0.25, −0.25).
//  2: w = (r − z)c + θ = (0.5, −0.5), g = 1, u = 1, b = (1 − 0.1)/2 = 0.45 (enters);
//     r = (0.55, −0.55), z = (0.55, −0.55), θ unchanged.
//  3: w = θ, g = 0.5, u = 2·0.45 + 0.5, b = 0.65;  4: b = 0.85;
//  5: u = 2·0.85 + 0.5 = 2.2, b = 1.05, r = (−0.05, 0.05) lies in [lo, hi], so z = 0.
// With an intercept, y = (2, 0), and eigmax = s = 4 (c = 1 still, but eigmax ≠ nobs):
// 1: z = (1.75, 0), θ = (0.25, 0); 2: w = (0.5, 0), g = 0.5, b = (0.5 − 0.1)/4 = 0.1, and
// the intercept moves by d = Σw / (eigmax·c) = 0.125.
TEST(QraenetvPath, IterationsWorkedByHand) {
  struct Case {
    int intflag;
    std::vector<double> b, b0;
  };
  const Case cases[] = {{0, {0, 0.45, 0.65, 0.85, 1.05}, {0, 0, 0, 0, 0}},
                        {1, {0, 0.1}, {0, 0.125}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "intflag " << k.intflag);
    const int nl = static_cast<int>(k.b.size());
    Call c = two_observations(k.intflag, nl);
    if (k.intflag == 1) {
      c.eigmax = 4.0;
      c.sigma = Guarded<double>(nl, 4.0);
    }
    c.eps[0] = c.eps[1] = 1e3;
    kestav::Context ctx = host_context();
    EXPECT_EQ(c.path(ctx), nl);
    ASSERT_EQ(c.out.errflag, 0);
    EXPECT_EQ(c.out.nfit, nl);
    EXPECT_EQ(c.out.niter, nl);
    EXPECT_EQ(c.out.betaidx[0], 1);
    for (int l = 1; l <= nl; ++l) {
      EXPECT_NEAR(c.b(l)[0], k.b[l - 1], 1e-15) << "fit " << l;
      EXPECT_NEAR(c.out.b0[l - 1], k.b0[l - 1], 1e-15) << "fit " << l;
      EXPECT_EQ(c.out.betacnt[l - 1], l >= 2 ? 1 : 0);
      EXPECT_EQ(c.out.lamout[l - 1], 0.1);
      EXPECT_EQ(c.sigma[l - 1], 1.0);  // s / eigmax
    }
    EXPECT_EQ(c.eps[0], 1e3);  // eigmax ≤ 10000: unscaled
  }
}

// Without an intercept and at λ = 9.9e30 only z and θ move: z reaches y again in iteration 2
// (θ/c = clip(y) once every |y_i| ≥ max(hi, −lo)), and the dual residual vanishes in
// iteration 3, so the first fit takes exactly three iterations. The second lambda value
// needs more, which makes its iteration limit exact. sigma 6 with eigmax 3: c = 2, written
// back for stored fits only; no progress line for the lambda value that hits the limit.
TEST(QraenetvPath, IterationLimit) {
  kestav_test::Rng rng(7);
  std::vector<double> x1, x2, y;
  for (int i = 0; i < 20; ++i) {
    x1.push_back(0.2 * rng.normal());
    x2.push_back(0.2 * rng.normal());
    const double e = rng.normal();
    y.push_back(5 * x1.back() + (e < 0 ? -0.5 : 0.5) + e);
  }
  const Problem d = make_problem(20, {x1, x2}, y);
  for (double v : y) ASSERT_GT(std::fabs(v), 0.0125);  // hi = τ / (n c) = 0.5 / (20 · 2)
  // ‖x_j‖² ≤ 1 keeps the true Gram eigenvalue below the eigmax passed, as the step needs.
  ASSERT_LT(kestav_test::largest_gram_eigenvalue(20, 2, d.x), 3.0);

  struct Case { int maxiter, errflag, niter, nfit; std::vector<int> lines; };
  for (const Case& k : {Case{0, -1, 1, kUnsetInt, {}}, Case{2, -1, 3, kUnsetInt, {}},
                        Case{3, -2, 7, 1, {1}}, Case{100000, 0, -1, 2, {1, 2}}}) {
    SCOPED_TRACE(testing::Message() << "maxiter " << k.maxiter);
    Call c(d, 2, 2, 6.0);
    c.intflag = 0;
    c.eigmax = 3.0;
    c.lminratio = 0.1;
    c.maxiter = k.maxiter;
    c.trace = 1;
    kestav::Context ctx = host_context();
    ProgressLog log;
    log.attach(ctx);
    c.path(ctx);
    EXPECT_EQ(c.out.errflag, k.errflag);
    if (k.niter >= 0) {
      EXPECT_EQ(c.out.niter, k.niter);
    }
    EXPECT_EQ(c.out.nfit, k.nfit);
    EXPECT_EQ(log.lines, k.lines);
    for (int l = 1; l <= 2; ++l) {
      const bool stored = k.nfit != kUnsetInt && l <= k.nfit;
      EXPECT_EQ(c.sigma[l - 1], stored ? 2.0 : 6.0) << "sigma(" << l << ")";
    }
    if (k.nfit >= 1) {
      EXPECT_EQ(c.out.lamout[0], 9.9e30);
      EXPECT_EQ(c.out.betacnt[0], 0);
      EXPECT_EQ(c.out.b0[0], 0.0);
    }
    EXPECT_TRUE(c.out.arrays_intact());
  }
}

// Two predictors x1 = (1, −1), x2 = (2, −2), y = (1, −1), eigmax 10, s = 10 (c = 1): both
// coefficients first change in iteration 2 (g = 1 and 2), in one pass, and enter in index
// order. With maxvars below that the solve stops at once (niter 2) with −10000 − l; the
// progress line of l is printed first when trace = 1.
TEST(QraenetvPath, EnteredCountAboveMaxvars) {
  struct Case {
    int maxvars, trace, nlambda;
    double lminratio;
    int errflag, niter, nfit;
    std::vector<int> betaidx, lines;
  };
  const Case cases[] = {
      {0, 1, 1, 1.0, -10001, 2, kUnsetInt, {}, {1}},
      {0, 0, 1, 1.0, -10001, 2, kUnsetInt, {}, {}},
      {1, 1, 1, 1.0, -10001, 2, kUnsetInt, {1}, {1}},
      {2, 1, 1, 1.0, 0, -1, 1, {1, 2}, {1}},
      // Computed sequence: nothing enters at 9.9e30, so the limit strikes at l = 2.
      {0, 1, 3, 0.5, -10002, -1, 1, {}, {1, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "maxvars " << k.maxvars << ", trace " << k.trace
                                    << ", nlambda " << k.nlambda);
    Call c(make_problem(2, {{1, -1}, {2, -2}}, {1, -1}), k.maxvars, k.nlambda, 10.0);
    c.intflag = 0;
    c.eigmax = 10.0;
    c.lminratio = k.lminratio;
    c.trace = k.trace;
    kestav::Context ctx = host_context();
    ProgressLog log;
    log.attach(ctx);
    c.path(ctx);
    EXPECT_EQ(c.out.errflag, k.errflag);
    if (k.niter >= 0) {
      EXPECT_EQ(c.out.niter, k.niter);
    }
    EXPECT_EQ(c.out.nfit, k.nfit);
    EXPECT_EQ(c.out.betaidx.values(), k.betaidx);
    EXPECT_EQ(log.lines, k.lines);
    EXPECT_TRUE(c.out.arrays_intact());  // betaidx holds maxvars entries, no more
    for (int l = 1; l <= k.nlambda; ++l) {
      const bool stored = k.nfit != kUnsetInt && l <= k.nfit;
      EXPECT_EQ(c.sigma[l - 1], stored ? 1.0 : 10.0);
    }
  }
}

// eps is multiplied by √(eigmax·1e-4) only above 10000, once per call however many lambda
// values are fitted, and again by a second call on the same array.
TEST(QraenetvPath, TolerancesScaledOncePerCall) {
  struct Case { double eigmax, factor; };
  for (const Case k : {Case{10000, 1.0}, Case{40000, 2.0}}) {
    SCOPED_TRACE(testing::Message() << "eigmax " << k.eigmax);
    Call c = two_observations(0, 3);
    c.eigmax = k.eigmax;
    c.sigma = Guarded<double>(3, k.eigmax);  // c = 1
    c.eps[0] = 1e3;  // every lambda value converges in one iteration
    c.eps[1] = 0.25;
    kestav::Context ctx = host_context();
    ASSERT_EQ(c.path(ctx), 3);
    EXPECT_EQ(c.eps[0], 1e3 * k.factor);
    EXPECT_EQ(c.eps[1], 0.25 * k.factor);
    c.path(ctx);
    EXPECT_EQ(c.eps[0], 1e3 * k.factor * k.factor);
    EXPECT_EQ(c.eps[1], 0.25 * k.factor * k.factor);
  }
}

// nlambda = 0: nothing stored, but the set-up still runs (niter 0, betaidx cleared, eps
// scaled for a large eigmax).
TEST(QraenetvPath, NoLambdaValues) {
  Call c = two_observations(1, 0);
  c.maxvars = 3;
  c.out = PathOutput(3, 0);
  c.eigmax = 40000;
  c.eps[0] = c.eps[1] = 1e-4;
  kestav::Context ctx = host_context();
  ProgressLog log;
  log.attach(ctx);
  c.trace = 1;
  EXPECT_EQ(c.path(ctx), 0);
  EXPECT_EQ(c.out.errflag, 0);
  EXPECT_EQ(c.out.niter, 0);
  EXPECT_EQ(c.out.nfit, kUnsetInt);
  EXPECT_EQ(c.out.betaidx.values(), (std::vector<int>{0, 0, 0}));
  EXPECT_TRUE(c.out.b0.untouched() && c.out.beta.untouched() && c.out.betacnt.untouched() &&
              c.out.lamout.untouched() && c.sigma.untouched());
  EXPECT_EQ(c.eps[0], 2e-4);
  EXPECT_TRUE(log.lines.empty());
}

// Lambda-only mode: the first fit is made and stored (with its progress line and sigma(1)),
// then lamout = λ_max·(1, α, α², α³). Without an intercept the first fit leaves r = y, so
// λ_max follows from y alone: max_j |Σ_i w_i x_ij + (τ − ½) Σ_i x_ij| / (pfl1_j n) with
// w_i = ±½ by the sign of y_i. lminratio 1e-9 is raised to 1e-6, so α = 0.01.
TEST(QraenetvPath, LambdaOnlyMode) {
  const Problem d = kestav_test::random_problem(12, 3, 21, 1.0);
  Call c(d, 3, 4, 5.0);
  c.intflag = 0;
  c.tau = 0.3;
  c.pfl1 = {1.0, 2.0, 0.5};
  c.eigmax = 50.0;
  c.lminratio = 1e-9;
  c.lamonly = 1;
  c.trace = 1;
  kestav::Context ctx = host_context();
  ProgressLog log;
  log.attach(ctx);
  c.path(ctx);
  EXPECT_EQ(c.out.errflag, 0);
  EXPECT_EQ(c.lminratio, 1e-6);
  EXPECT_EQ(c.out.nfit, 4);
  EXPECT_EQ(log.lines, std::vector<int>{1});

  double lmax = 0.0;
  for (int j = 0; j < 3; ++j) {
    double g = 0.0;
    for (int i = 0; i < d.nobs; ++i)
      g += ((d.y[i] > 0 ? 0.5 : -0.5) + (c.tau - 0.5)) * d.at(i, j);
    lmax = std::fmax(lmax, std::fabs(g) / c.pfl1[j] / d.nobs);
  }
  const double alpha = std::pow(1e-6, 1.0 / 3.0);
  EXPECT_NEAR(alpha, 0.01, 1e-15);
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(c.out.lamout[k], lmax * std::pow(alpha, k), 1e-12 * lmax) << "lamout " << k + 1;
  EXPECT_EQ(c.out.b0[0], 0.0);
  EXPECT_EQ(c.out.betacnt[0], 0);
  EXPECT_EQ(c.sigma[0], 0.1);
  for (int l = 2; l <= 4; ++l) EXPECT_EQ(c.sigma[l - 1], 5.0);

  // With the caller's lambdas the mode has no effect: every value is fitted and stored.
  Call f(d, 3, 4, 5.0);
  f.eigmax = 50.0;
  f.lamonly = 1;
  f.lambdas = {0.5, 0.2, 0.1, 0.05};
  f.path(ctx);
  EXPECT_EQ(f.out.errflag, 0);
  EXPECT_EQ(f.out.nfit, 4);
  EXPECT_EQ(f.out.lamout.values(), f.lambdas);
}

// Eight requests (b, oldbeta, theta, z, oldz, r, mm and the augmented gradient), all made
// before anything is written: each refusal gives 5014 and no output at all, two give
// 10028, and a nonzero errflag on entry changes nothing.
TEST(QraenetvPath, RefusedWorkArrays) {
  const Problem d = kestav_test::random_problem(6, 2, 4);
  auto fresh = [&] {
    Call c(d, 2, 3, 4.0);
    c.eigmax = 40000;  // would scale eps
    c.lminratio = 1e-9;
    c.trace = 1;
    c.maxiter = 10;
    return c;
  };
  int total = 0;
  {
    Call c = fresh();
    kestav::Context ctx = host_context();
    c.path(ctx);
    total = ctx.alloc.requests();
    ASSERT_GT(total, 0);
  }
  struct Case { unsigned long long mask; int entry, errflag; };
  std::vector<Case> cases;
  for (int k = 0; k < total; ++k) cases.push_back({1ull << k, 0, 5014});
  cases.push_back({(1ull << 0) | (1ull << (total - 1)), 0, 10028});
  cases.push_back({0, 12, 12});
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << k.mask << ", errflag on entry " << k.entry);
    Call c = fresh();
    c.out.errflag = k.entry;
    kestav::Context ctx = host_context(k.mask);
    ProgressLog log;
    log.attach(ctx);
    EXPECT_EQ(c.path(ctx), 0);
    EXPECT_EQ(c.out.errflag, k.errflag);
    EXPECT_TRUE(c.out.nothing_written());
    EXPECT_TRUE(c.sigma.untouched());
    EXPECT_EQ(c.eps[0], 1e-8);
    EXPECT_EQ(c.lminratio, 1e-9);
    EXPECT_TRUE(log.lines.empty());
  }
}

// A direct call with an eigmax or some sigma(l) that is not positive (or not a number) is
// rejected with 9999 before anything is written, instead of dividing by zero or hanging.
TEST(QraenetvPath, InvalidEigmaxOrSigma) {
  struct Case { double eigmax; int at; double sigma; };
  for (const Case k : {Case{0.0, -1, 0}, Case{-2.0, -1, 0}, Case{kNaN, -1, 0},
                       Case{40000, 0, 0.0}, Case{40000, 2, -1.0}, Case{40000, 1, kNaN}}) {
    SCOPED_TRACE(testing::Message() << "eigmax " << k.eigmax << ", sigma(" << k.at + 1
                                    << ") = " << k.sigma);
    Call c = two_observations(1, 3);
    c.eigmax = k.eigmax;
    c.lminratio = 1e-9;
    if (k.at >= 0) c.sigma[k.at] = k.sigma;
    const std::vector<double> sigma_in = c.sigma.values();
    kestav::Context ctx = host_context();
    EXPECT_EQ(c.path(ctx), 0);
    EXPECT_EQ(c.out.errflag, kestav::kInvalidArgument);
    EXPECT_TRUE(c.out.nothing_written());
    for (int l = 0; l < 3; ++l) {
      EXPECT_TRUE(c.sigma[l] == sigma_in[l] || (std::isnan(sigma_in[l]) && std::isnan(c.sigma[l])));
    }
    EXPECT_EQ(c.eps[0], 1e-8);
    EXPECT_EQ(c.lminratio, 1e-9);
  }
}

// Values that are not finite do not hang the solve and are never reported as a fit: a norm
// that is not a number never meets the stopping rule, so the first lambda value runs into
// the iteration limit (−1) and nothing is stored.
TEST(QraenetvPath, NonFiniteDataEnds) {
  struct Case { const char* what; int i; int col; double value; };
  for (const Case k : {Case{"NaN in y", 3, -1, kNaN},
                       Case{"Inf in y", 0, -1, std::numeric_limits<double>::infinity()},
                       Case{"NaN in x", 2, 0, kNaN}}) {
    SCOPED_TRACE(k.what);
    Problem d = kestav_test::random_problem(10, 2, 9, 0.0);
    if (k.col < 0) d.y[k.i] = k.value;
    else d.at(k.i, k.col) = k.value;
    Call c(d, 2, 4, 2.0);
    c.eigmax = 30.0;
    c.lminratio = 0.1;
    c.maxiter = 1000;
    kestav::Context ctx = host_context();
    c.path(ctx);
    EXPECT_EQ(c.out.errflag, -1);
    EXPECT_EQ(c.out.nfit, kestav_test::kUnsetInt);
    EXPECT_EQ(c.out.niter, 1001);
  }
}

// The entry point prepares x in place and returns the largest eigenvalue of the prepared
// design with its ones column, including wide designs (computed through AA').
TEST(Qraenetv, PreparedDesignAndEigmax) {
  struct Case { int nobs, nvars, stdflag, intflag; };
  for (const Case k : {Case{12, 3, 1, 1}, Case{12, 3, 0, 1}, Case{12, 3, 1, 0},
                       Case{5, 8, 1, 1}, Case{4, 9, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << k.nobs << " x " << k.nvars << ", stdflag " << k.stdflag
                                    << ", intflag " << k.intflag);
    const Problem d = kestav_test::random_problem(k.nobs, k.nvars, 31, 3.0);
    Call c(d, k.nvars, 3, 2.0);
    c.stdflag = k.stdflag;
    c.intflag = k.intflag;
    c.lminratio = 0.2;
    kestav::Context ctx = host_context();
    c.entry(ctx);
    ASSERT_LE(c.out.errflag, 0);

    std::vector<double> z;
    if (k.intflag == 1) z.assign(k.nobs, 1.0);
    for (int j = 0; j < k.nvars; ++j) {
      const std::vector<double> col(d.x.begin() + j * k.nobs, d.x.begin() + (j + 1) * k.nobs);
      const auto ref = kestav_test::prepare_reference(col, k.intflag == 1, k.stdflag == 1);
      for (int i = 0; i < k.nobs; ++i)
        EXPECT_NEAR(c.x[j * k.nobs + i], ref.values[i], 1e-13 * (1 + std::fabs(ref.values[i])));
      z.insert(z.end(), ref.values.begin(), ref.values.end());
    }
    const double expected =
        kestav_test::largest_gram_eigenvalue(k.nobs, k.nvars + k.intflag, z);
    EXPECT_NEAR(c.eigmax, expected, 1e-11 * expected);
  }
}

// Converted fits predict on the caller's x what the prepared fits predict on the prepared
// design, also for the fits stored before a path ends with a negative code; lambda-only
// mode returns the prepared-scale values unconverted.
TEST(Qraenetv, FitsOnTheCallersScale) {
  const Problem d = kestav_test::random_problem(25, 4, 41, 2.0, {1.5, -1, 0.5, 0});
  struct Case { int maxvars, lamonly, stdflag; bool ends_early; };
  for (const Case k : {Case{4, 0, 1, false}, Case{4, 0, 0, false}, Case{3, 0, 1, true},
                       Case{4, 1, 1, false}}) {
    SCOPED_TRACE(testing::Message() << "maxvars " << k.maxvars << ", lamonly " << k.lamonly
                                    << ", stdflag " << k.stdflag);
    Call entry(d, k.maxvars, 6, 2.0);
    entry.stdflag = k.stdflag;
    entry.lamonly = k.lamonly;
    entry.lminratio = k.lamonly == 1 ? 1.0 : 0.3;
    entry.lambdas = {0.4, 0.2, 0.1, 0.05, 0.02, 0.01};
    kestav::Context ctx = host_context();
    entry.entry(ctx);

    // The same path on the prepared design, through normalize and the path engine.
    Call prep(d, k.maxvars, 6, 2.0);
    prep.lamonly = entry.lamonly;
    prep.lminratio = entry.lminratio;
    prep.lambdas = entry.lambdas;
    std::vector<double> xmean(4), xnorm(4);
    int err = 0;
    kestav::normalize(d.nobs, 4, prep.x.data(), prep.usable.data(), k.stdflag, 1,
                      xmean.data(), xnorm.data(), &prep.eigmax, &err, ctx);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(prep.eigmax, entry.eigmax);
    prep.path(ctx);

    EXPECT_EQ(entry.out.errflag, prep.out.errflag);
    EXPECT_EQ(entry.out.errflag < -10000, k.ends_early);
    EXPECT_LE(entry.out.errflag, 0);
    ASSERT_EQ(entry.out.nfit, prep.out.nfit);
    ASSERT_GE(entry.out.nfit, 2);
    Problem prepared = d;
    prepared.x = prep.x;
    for (int m = 1; m <= entry.out.nfit; ++m) {
      if (k.lamonly == 1) {
        EXPECT_EQ(entry.out.b0[m - 1], prep.out.b0[m - 1]);
        EXPECT_EQ(entry.b(m), prep.b(m));
        continue;
      }
      const auto f_caller = kestav_test::predict(d, entry.out.b0[m - 1], entry.b(m));
      const auto f_prep = kestav_test::predict(prepared, prep.out.b0[m - 1], prep.b(m));
      for (int i = 0; i < d.nobs; ++i)
        EXPECT_NEAR(f_caller[i], f_prep[i], 1e-10 * (1 + std::fabs(f_prep[i])))
            << "fit " << m << ", observation " << i;
    }
  }
}

// Screening ends the call before the preparation: nothing is changed, LAPACK is not called.
TEST(Qraenetv, ScreeningCodes) {
  struct Case {
    const char* what;
    int code;
  };
  const Case cases[] = {{"constant columns", 7777}, {"all excluded", 7777},
                        {"one observation", 7777}, {"no predictor", 7777},
                        {"no positive pfl1", 10000}, {"no positive pfl2", 10000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string what = k.what;
    Problem d = kestav_test::random_problem(6, 2, 8);
    if (what == "constant columns") std::fill(d.x.begin(), d.x.end(), 2.5);
    if (what == "one observation") d = kestav_test::random_problem(1, 2, 8);
    if (what == "no predictor") d = kestav_test::random_problem(6, 0, 8);
    Call c(d, 2, 3, 2.0);
    if (what == "all excluded") c.exclude = {2, 2, 1};
    if (what == "no positive pfl1") c.pfl1 = {0.0, -1.0};
    if (what == "no positive pfl2") c.pfl2 = {0.0, 0.0};
    const std::vector<double> pfl1 = c.pfl1, pfl2 = c.pfl2;
    kestav::Context ctx = kestav_test::recording_context();
    c.entry(ctx);
    EXPECT_EQ(c.out.errflag, k.code);
    EXPECT_EQ(c.x, d.x);
    EXPECT_EQ(c.pfl1, pfl1);
    EXPECT_EQ(c.pfl2, pfl2);
    EXPECT_EQ(c.eigmax, kUnsetReal);
    EXPECT_TRUE(c.out.nothing_written());
    EXPECT_EQ(kestav_test::driver_log().calls, 0);
  }
}

// Requests of the entry point and what it calls: usable, xmean, xnorm (1–3), normalize's z
// (4), lmaxgram's gram, eigenvalues, z, isuppz (5–8) and work, iwork (9–10), then the path
// engine's, however many it makes. Each refusal gives 5014 and no path output; x is
// prepared from the 5th request on, eigmax written from the 11th.
TEST(Qraenetv, RefusedWorkArrays) {
  const Problem d = kestav_test::random_problem(8, 3, 12, 1.0);
  auto fresh = [&] {
    Call c(d, 3, 4, 2.0);
    c.lminratio = 0.1;
    return c;
  };
  int total = 0;
  {
    Call c = fresh();
    kestav::Context ctx = host_context();
    c.entry(ctx);
    ASSERT_EQ(c.out.errflag, 0);
    total = ctx.alloc.requests();
    ASSERT_GT(total, 11);
    ASSERT_LE(total, 64);
  }
  struct Case { unsigned long long mask; int entry, errflag; bool prepared, eigmax; };
  std::vector<Case> cases;
  for (int k = 1; k <= total; ++k) cases.push_back({1ull << (k - 1), 0, 5014, k >= 5, k >= 11});
  cases.push_back({(1ull << 0) | (1ull << 2), 0, 10028, false, false});
  cases.push_back({(1ull << 10) | (1ull << (total - 1)), 0, 10028, true, true});
  cases.push_back({0, 3, 3, false, false});
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << k.mask << ", errflag on entry " << k.entry);
    Call c = fresh();
    c.out.errflag = k.entry;
    kestav::Context ctx = host_context(k.mask);
    c.entry(ctx);
    EXPECT_EQ(c.out.errflag, k.errflag);
    EXPECT_TRUE(c.out.nothing_written());
    EXPECT_EQ(c.x != d.x, k.prepared);
    EXPECT_EQ(c.eigmax != kUnsetReal, k.eigmax);
    EXPECT_TRUE(c.sigma.untouched());
  }
}

// The eigenvalue driver failing in either call: 88888, x prepared, eigmax unwritten, no path.
TEST(Qraenetv, EigenvalueFailure) {
  const Problem d = kestav_test::random_problem(8, 3, 12, 1.0);
  for (int fail_on : {1, 2}) {
    Call c(d, 3, 4, 2.0);
    kestav::Context ctx = kestav_test::recording_context();
    kestav_test::driver_log().fail_on = fail_on;
    c.entry(ctx);
    EXPECT_EQ(c.out.errflag, kestav::kEigenFailure);
    EXPECT_EQ(c.eigmax, kUnsetReal);
    EXPECT_NE(c.x, d.x);
    EXPECT_TRUE(c.out.nothing_written());
    EXPECT_TRUE(c.sigma.untouched());
  }
}

// Indices outside 1 … nvars in the exclusion list are ignored; the valid ones still apply.
TEST(Qraenetv, ExcludeOutOfRangeIgnored) {
  const Problem d = kestav_test::random_problem(15, 3, 19, 0.5, {1, -1, 0.5});
  auto run = [&](std::vector<int> exclude) {
    Call c(d, 3, 5, 2.0);
    c.lminratio = 0.05;
    c.exclude = exclude;
    kestav::Context ctx = host_context();
    c.entry(ctx);
    EXPECT_EQ(c.out.errflag, 0);
    return c;
  };
  auto same = [](const Call& a, const Call& b) {
    EXPECT_EQ(a.out.nfit, b.out.nfit);
    EXPECT_EQ(a.out.niter, b.out.niter);
    EXPECT_EQ(a.out.betaidx.values(), b.out.betaidx.values());
    EXPECT_EQ(a.out.betacnt.values(), b.out.betacnt.values());
    EXPECT_EQ(a.out.beta.values(), b.out.beta.values());
    EXPECT_EQ(a.out.b0.values(), b.out.b0.values());
    EXPECT_EQ(a.out.lamout.values(), b.out.lamout.values());
    EXPECT_EQ(a.eigmax, b.eigmax);
  };
  same(run({3, 0, 4, -1}), run({0}));
  const Call one_excluded = run({3, 2, 99, -5});
  same(one_excluded, run({1, 2}));
  for (int m = 1; m <= one_excluded.out.nfit; ++m) EXPECT_EQ(one_excluded.b(m)[1], 0.0);
}

// Every converged fit of a computed path minimizes the objective on the caller's scale:
// compared with an independent minimizer on a two-predictor problem.
TEST(Qraenetv, ConvergedFitsAreOptimal) {
  const Problem d = kestav_test::random_problem(15, 2, 23, 1.0, {1.0, -0.5});
  for (double tau : {0.3, 0.5}) {
    SCOPED_TRACE(testing::Message() << "tau " << tau);
    Call c(d, 2, 8, 2.0);
    c.tau = tau;
    c.stdflag = 0;
    c.lminratio = 0.02;
    c.pfl1 = {1.0, 0.5};
    c.eps[0] = c.eps[1] = 1e-10;
    kestav::Context ctx = host_context();
    c.entry(ctx);
    ASSERT_EQ(c.out.errflag, 0);
    ASSERT_EQ(c.out.nfit, 8);
    kestav_test::Penalized pr;
    pr.tau = tau;
    pr.data = &d;
    pr.pfl1 = c.pfl1;
    pr.pfl2 = c.pfl2;
    for (int m = 2; m <= 8; ++m) {
      pr.lambda = c.out.lamout[m - 1];
      const kestav_test::ReferenceFit ref = kestav_test::reference_minimum(pr);
      ASSERT_FALSE(kestav_test::on_bound(ref));
      const double value = pr.objective(c.out.b0[m - 1], c.b(m));
      EXPECT_LE(value - ref.value, 1e-7 * ref.value) << "fit " << m;
      EXPECT_GE(value - ref.value, -1e-9 * ref.value) << "fit " << m;
    }
  }
}

// A value that is not a number in the raw design does not hang the entry point, whatever the
// eigenvalue driver makes of it.
TEST(Qraenetv, NaNInDesignEnds) {
  Problem d = kestav_test::random_problem(10, 2, 27);
  d.at(4, 1) = kNaN;
  Call c(d, 2, 4, 2.0);
  c.lminratio = 0.1;
  c.maxiter = 1000000;
  kestav::Context ctx = host_context();
  c.entry(ctx);
  const int e = c.out.errflag;
  EXPECT_TRUE(e == 0 || e == kestav::kInvalidArgument || e == kestav::kEigenFailure) << e;
}

}  // namespace
