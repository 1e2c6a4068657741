// The fuzz decoder (tests/fuzz/decoder.h) over a fixed set of pseudo-random inputs and over
// the kept fuzz corpus: every input returns, and its outputs pass every check of the
// decoder. In the sanitizer build this is also where out-of-bounds accesses would show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "decoder.h"
#include "kestav.h"
#include "options.h"

namespace {

using kestav_test::default_options;
using kestav_test::OptionArrays;

using kestav_fuzz::Outcome;
using kestav_fuzz::Routine;

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// What a batch of inputs reached, so that a decoder that silently stopped exploring (say,
// one that no longer produces a usable problem) fails the test rather than passing it.
struct Reach {
  std::map<Routine, int> calls;
  std::map<Routine, std::set<int>> codes;
  int violations = 0;
  std::string first_violation;
  int exact_fits = 0;
  long pivots = 0;

  void add(const Outcome& o, const std::vector<std::uint8_t>& input) {
    ++calls[o.routine];
    exact_fits += o.exact_fits;
    pivots += o.pivots;
    codes[o.routine].insert(o.errflag);
    if (o.violation.empty()) return;
    if (violations++ == 0) first_violation = o.violation + "\n  input: " + hex(input);
  }
};

bool reached(const Reach& r, Routine routine, bool (*pred)(int)) {
  const auto it = r.codes.find(routine);
  if (it == r.codes.end()) return false;
  for (int e : it->second) {
    if (pred(e)) return true;
  }
  return false;
}

TEST(FuzzSeeded, RandomInputsKeepEveryContract) {
  std::mt19937_64 gen(0x6b657374u);
  std::uniform_int_distribution<int> length(1, 600);
  Reach reach;
  // trace = 1 inputs print progress lines; keep them out of the test log.
  testing::internal::CaptureStdout();
  for (int i = 0; i < 10000; ++i) {
    std::vector<std::uint8_t> input(static_cast<std::size_t>(length(gen)));
    for (auto& b : input) b = static_cast<std::uint8_t>(gen());
    input[0] = kestav_fuzz::routine_byte(static_cast<Routine>(i % kestav_fuzz::kRoutineCount));
    reach.add(kestav_fuzz::run_input(input.data(), input.size()), input);
  }
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(reach.violations, 0) << reach.first_violation;
  for (Routine r : {Routine::qraenet, Routine::qraenetv, Routine::qraenetpath,
                    Routine::qraenetvpath, Routine::kestav_path, Routine::kestav_path_design}) {
    SCOPED_TRACE(kestav_fuzz::routine_name(r));
    EXPECT_TRUE(reached(reach, r, [](int e) { return e == 0; }));
    EXPECT_TRUE(reached(reach, r, [](int e) { return e == 9999; }));
    EXPECT_TRUE(reached(reach, r, [](int e) { return e < 0 && e > -10000; }));
    EXPECT_TRUE(reached(reach, r, [](int e) { return e < -10000; }));
  }
  for (Routine r : {Routine::qraenet, Routine::qraenetv, Routine::kestav_path,
                    Routine::kestav_path_design}) {
    SCOPED_TRACE(kestav_fuzz::routine_name(r));
    EXPECT_TRUE(reached(reach, r, [](int e) { return e == 7777; }));
    EXPECT_TRUE(reached(reach, r, [](int e) { return e == 10000; }));
  }
  for (Routine r : {Routine::lmaxgram, Routine::normalize, Routine::qraenetv,
                    Routine::kestav_path}) {
    SCOPED_TRACE(kestav_fuzz::routine_name(r));
    EXPECT_TRUE(reached(reach, r, [](int e) { return e == 0; }));
    EXPECT_TRUE(reached(reach, r, [](int e) { return e == 88888; }));
  }
  for (Routine r : {Routine::lmaxgram, Routine::normalize}) {
    SCOPED_TRACE(kestav_fuzz::routine_name(r));
    EXPECT_TRUE(reached(reach, r, [](int e) { return e == 9999; }));
  }
  // The crossover of kestav_path_ ran: it pivoted, and some fits ended certified exact.
  EXPECT_GT(reach.pivots, 0);
  EXPECT_GT(reach.exact_fits, 0);
}

// Inputs the fuzzer kept (scripts/fuzz.sh) replay here, so every finding it made stays fixed.
TEST(FuzzSeeded, KeptCorpusKeepsEveryContract) {
  const std::filesystem::path dir(KESTAV_FUZZ_CORPUS);
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  Reach reach;
  int files = 0;
  testing::internal::CaptureStdout();
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    reach.add(kestav_fuzz::run_input(input.data(), input.size()), input);
    ++files;
  }
  testing::internal::GetCapturedStdout();
  EXPECT_GT(files, 0);
  EXPECT_EQ(reach.violations, 0) << reach.first_violation;
}

}  // namespace

// What the fuzzer found, as plain calls (each was a crash or a hang before its fix).
namespace findings {

// The reference dsyevr writes N + 1 eigenvalues into W for a matrix with an infinite entry:
// an 8 × 2 matrix whose second column is 1e154 has the Gram entry 8e308 = ∞, and the call
// overran the eigenvalue array. The routine now reports the failure without the driver.
TEST(FuzzFindings, GramMatrixWithAnInfiniteEntryIsAnEigenFailure) {
  for (double big : {1e154, std::numeric_limits<double>::quiet_NaN()}) {
    std::vector<double> x(16, 0.0);
    for (int i = 8; i < 16; ++i) x[i] = big;
    int nobs = 8, ncol = 2, errflag = 0;
    double eigmax = -1.0;
    lmaxgram_(&nobs, &ncol, x.data(), &eigmax, &errflag);
    EXPECT_EQ(errflag, KESTAV_EIGEN_FAILURE) << big;
    EXPECT_EQ(eigmax, -1.0) << big;
  }
}

// The Gram matrix diag(4, A) of a column of ones and two centred columns with exact means:
// Debian's reference dsyevr (LAPACK 3.11) fails on it with INFO = 2 (its bisection interval
// is too small) and then writes one integer in front of IWORK, which valgrind saw in the
// kept corpus. lmaxgram gives the driver that integer; the result is 88888 with this
// LAPACK, or the eigenvalue 4 with one that solves it.
TEST(FuzzFindings, DriverFailureOnASplitGramMatrixStaysInsideTheWorkArrays) {
  const double c1[4] = {0.0, -0.0625, -0.1875, -0.0625}, c2[4] = {-0.0625, 1.875, 1.875, 1.875};
  std::vector<double> z(12, 1.0);
  for (int i = 0; i < 4; ++i) {
    z[4 + i] = c1[i] + 0.078125;  // the means are exact: −0.078125 and 1.390625
    z[8 + i] = c2[i] - 1.390625;
  }
  int nobs = 4, ncol = 3, errflag = 0;
  double eigmax = -1.0;
  lmaxgram_(&nobs, &ncol, z.data(), &eigmax, &errflag);
  if (errflag == 0) {
    EXPECT_NEAR(eigmax, 4.0, 1e-12);
  } else {
    EXPECT_EQ(errflag, KESTAV_EIGEN_FAILURE);
    EXPECT_EQ(eigmax, -1.0);
  }
}

// One observation, one predictor with pfl1 = −1, no quadratic factor: the coordinate-
// descent objective has no lower bound and the coefficient grew by the same step in every
// pass, for ever. A negative L1 factor or caller's lambda is now rejected up front.
TEST(FuzzFindings, NegativeL1WeightsAreRejectedByTheFirstPathEngine) {
  for (bool negative_lambda : {false, true}) {
    SCOPED_TRACE(negative_lambda ? "negative lambda" : "negative pfl1");
    int nobs = 1, nvars = 1, usable = 1, maxdf = 1, maxvars = 1, nlambda = 1, maxiter = 40;
    int nfit = -7, betaidx = -7, betacnt = -7, niter = -7, errflag = 0, intflag = 0;
    int lamonly = 0, trace = 0;
    double tau = 0.5, lam2 = 0.0, x = 0.0625, y = 1.0, lminratio = 0.1, lambda = 0.1;
    double pfl1 = -1.0, pfl2 = 1.0, eps[2] = {1e-4, 1e-4}, b0 = -7.0, beta = -7.0;
    double lamout = -7.0, sigma = 1.0, maj = x * x, epscd = 1e-7;
    if (negative_lambda) {
      pfl1 = 1.0;
      lminratio = 1.0;
      lambda = -1.0;
    }
    qraenetpath_(&tau, &lam2, &nobs, &nvars, &x, &y, &usable, &pfl1, &pfl2, &maxdf, &maxvars,
                 &nlambda, &lminratio, &lambda, eps, &maxiter, &nfit, &b0, &beta, &betaidx,
                 &betacnt, &lamout, &niter, &errflag, &intflag, &sigma, &lamonly, &maj, &epscd,
                 &trace);
    EXPECT_EQ(errflag, KESTAV_INVALID_ARGUMENT);
    EXPECT_EQ(nfit, -7);
    EXPECT_EQ(niter, -7);
    EXPECT_EQ(beta, -7.0);
  }
}

// Predictors of size 1e-150 against a response of size 1e8, unscaled: coefficients of 1e158
// whose changes of 1e141 per pass vanish in the residual update (r of 1e8 has an ulp of
// 1.5e-8, the change of r is 1e-9), so the coordinate-descent loop never met epscd.
TEST(FuzzFindings, ChangesLostInTheResidualEndTheCoordinateDescent) {
  int nobs = 6, nvars = 3, maxdf = 3, maxvars = 3, nlambda = 2, stdflag = 0, intflag = 0;
  int maxiter = 16, nfit = 0, niter = 0, errflag = 0, lamonly = 0, trace = 0;
  int exclude = 0;
  std::vector<double> x{6.8125,  -2.9375, -7.9375, 1.1875,  3.9375, -6.625,
                        3.8125,  4.75,    -4.75,   -2.0625, 7.6875, -1.3125,
                        -5.0,    1.5625,  3.4375,  -7.0625, -2.3125, -5.0625};
  for (double& v : x) v *= 1e-150;
  std::vector<double> y{6.25e7, 5.3125e8, -2.5e7, -9.375e7, -4.25e8, 7.5625e8};
  std::vector<double> pfl1(3, 1.0), pfl2{2.0, 0.5, 0.5}, lambdas(2, 0.0), sigma(2, 0.1);
  std::vector<double> b0(2), beta(6), lamout(2);
  std::vector<int> betaidx(3), betacnt(2);
  double tau = 0.75, lam2 = 0.0, lminratio = 0.1, eps[2] = {1e-6, 1e-3}, epscd = 1e-7;
  qraenet_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(), &exclude, pfl1.data(), pfl2.data(),
           &maxdf, &maxvars, &nlambda, &lminratio, lambdas.data(), eps, &stdflag, &intflag,
           &maxiter, &nfit, b0.data(), beta.data(), betaidx.data(), betacnt.data(),
           lamout.data(), &niter, &errflag, sigma.data(), &lamonly, &epscd, &trace);
  // It returns: a documented code, within the iteration limit.
  EXPECT_TRUE(errflag == 0 || errflag == -1 || errflag == -2) << errflag;
  EXPECT_LE(niter, nlambda * (maxiter + 1));
}

}  // namespace findings

// What the fuzzer found in kestav_path_, as plain calls.
namespace extended_findings {

// One call of kestav_path_ on an n × p design with every output array sized for nlambda
// fits and filled with a mark, so that writes show.
struct ExtendedCall {
  int nobs, nvars, nlambda = 1;
  double tau = 0.5, lam2 = 0.0;
  std::vector<double> x, y, pfl1, pfl2, lambdas, sigma, ropt;
  std::vector<int> iopt, exclude{0};
  int nfit = -7, errflag = 0;
  std::vector<double> b0, beta, lamout, fit_real, info;
  std::vector<int> betaidx, betacnt, fit_int;

  ExtendedCall(int n, int p) : nobs(n), nvars(p) {
    for (int k = 0; k < n * p; ++k) x.push_back(((k * 7) % 11) / 4.0 - 1.0);
    for (int i = 0; i < n; ++i) y.push_back(((i * 5) % 9) / 2.0 - 2.0);
    pfl1.assign(p, 1.0);
    pfl2.assign(p, 1.0);
    // The caller's lambdas (lminratio 2), the crossover on, working sets off.
    OptionArrays o = default_options(p + 1, nlambda, 2.0);
    iopt = o.iopt;
    ropt = o.ropt;
    iopt[KESTAV_IOPT_MAXDF] = p + 1;
    iopt[KESTAV_IOPT_MAXITER] = 2000;
    iopt[KESTAV_IOPT_MAX_PIVOTS] = 500;
    iopt[KESTAV_IOPT_SCREEN] = 0;
    ropt[KESTAV_ROPT_EPS_ABS] = ropt[KESTAV_ROPT_EPS_REL] = 1e-6;
    ropt[KESTAV_ROPT_EPSCD] = 1e-10;
  }

  void run() {
    iopt[KESTAV_IOPT_NLAMBDA] = nlambda;
    lambdas.resize(nlambda, 0.1);
    sigma.resize(nlambda, 1.0);
    const int mv = std::max(iopt[KESTAV_IOPT_MAXVARS], 0);
    b0.assign(nlambda, -7.0);
    lamout.assign(nlambda, -7.0);
    beta.assign(static_cast<std::size_t>(mv) * nlambda, -7.0);
    betaidx.assign(mv, -7);
    betacnt.assign(nlambda, -7);
    fit_real.assign(KESTAV_FIT_REAL * nlambda, -7.0);
    fit_int.assign(KESTAV_FIT_INT * nlambda, -7);
    info.assign(KESTAV_INFO_COUNT, -7.0);
    kestav_path_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(), nullptr, exclude.data(),
                 pfl1.data(), pfl2.data(), iopt.data(), ropt.data(), lambdas.data(),
                 sigma.data(), &nfit, b0.data(), beta.data(), betaidx.data(), betacnt.data(),
                 lamout.data(), fit_real.data(), fit_int.data(), info.data(), &errflag);
  }
};

// An option out of range replaced a nonzero errflag on entry by 9999; every other routine,
// and kestav_path_ with valid options, leaves such a call alone.
TEST(FuzzFindings, NonzeroErrflagOnEntrySurvivesAnInvalidOption) {
  for (int which = 0; which < 3; ++which) {
    ExtendedCall c(6, 2);
    if (which == 0) c.iopt[KESTAV_IOPT_SOLVER] = 2;
    if (which == 1) c.iopt[KESTAV_IOPT_CROSSOVER] = -1;
    if (which == 2) c.ropt[KESTAV_ROPT_GAP_TOL] = 0.0;
    c.errflag = 1;
    const std::vector<double> x0 = c.x;
    c.run();
    EXPECT_EQ(c.errflag, 1) << which;
    EXPECT_EQ(c.nfit, -7) << which;
    EXPECT_EQ(c.info[0], -7.0) << which;
    EXPECT_EQ(c.x, x0) << which;
  }
}

// maxvars < 0: the plain solver ends its first fit with −10001 (0 entered is already more
// than maxvars), but a first fit the crossover certified at once, with no predictor
// entered, was stored with betacnt 0 > maxvars. Both now end the same way.
TEST(FuzzFindings, NegativeMaxvarsEndsTheFirstFitAlsoWithTheCrossover) {
  for (int crossover : {0, 1}) {
    for (int solver : {0, 1}) {
      ExtendedCall c(10, 2);
      c.iopt[KESTAV_IOPT_MAXVARS] = -1;
      c.iopt[KESTAV_IOPT_CROSSOVER] = crossover;
      c.iopt[KESTAV_IOPT_SOLVER] = solver;
      c.ropt[KESTAV_ROPT_LMINRATIO] = 0.01;  // a computed path: 9.9e30 first
      c.nlambda = 4;
      c.run();
      EXPECT_EQ(c.errflag, KESTAV_MAXVARS_EXCEEDED_BASE - 1) << crossover << solver;
      // The extended routines write nfit also when they store no fit.
      EXPECT_EQ(c.nfit, 0) << crossover << solver;
    }
  }
}

// Without a quadratic penalty (lam2 = 0) the reported objective summed pfl2 β² anyway: an
// unpenalized predictor (pfl1 = 0) with pfl2 = 1e300 overflowed that sum, and 0 · ∞ made
// the objective of an exact fit NaN.
TEST(FuzzFindings, ObjectiveWithoutQuadraticPenaltyIgnoresLargeQuadraticFactors) {
  ExtendedCall c(12, 3);
  c.pfl1[1] = 0.0;
  c.pfl2[1] = 1e300;
  for (int i = 0; i < 12; ++i) c.y[i] += 1e6 * c.x[12 + i];  // 1e300 · (1e6)² = ∞
  c.iopt[KESTAV_IOPT_STDFLAG] = 0;
  c.nlambda = 2;
  c.run();
  ASSERT_EQ(c.errflag, 0);
  ASSERT_EQ(c.nfit, 2);
  for (int m = 0; m < 2; ++m) {
    EXPECT_TRUE(std::isfinite(c.fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_OBJECTIVE])) << m;
  }
}

// λ_max = 0 (the only penalized predictor has pfl1 = 1e300) makes every computed lambda 0,
// while the unpenalized coefficients of a design of size 1e-150 grow to 1e147: the sum of
// pfl1 |β| overflowed, and λ · ∞ = 0 · ∞ made the objective NaN (crossover off, so these
// are qraenet_'s fits).
TEST(FuzzFindings, ObjectiveAtLambdaZeroIgnoresLargeL1Factors) {
  ExtendedCall c(14, 2);
  const double x[28] = {-2, 3, 2, -3, 3, 2, 1, 3, -2, 1, -1, 3, 2, 3,
                        -2, -1, 2, 3, -1, -2, 3, -1, 3, 1, 0, -2, 0, 1};
  for (int k = 0; k < 28; ++k) c.x[k] = x[k] * 1e-150;
  c.tau = 0.25;
  c.pfl1 = {1e300, 0.0};
  c.pfl2 = {1.0, 0.5};
  c.iopt[KESTAV_IOPT_STDFLAG] = 0;
  c.iopt[KESTAV_IOPT_INTFLAG] = 0;
  c.iopt[KESTAV_IOPT_MAXITER] = 16;
  c.iopt[KESTAV_IOPT_CROSSOVER] = 0;
  c.ropt[KESTAV_ROPT_LMINRATIO] = 1e-4;
  c.sigma.assign(4, 5.0);
  c.nlambda = 4;
  c.run();
  ASSERT_EQ(c.errflag, 0);
  ASSERT_EQ(c.nfit, 4);
  for (int m = 0; m < 4; ++m) {
    EXPECT_TRUE(std::isfinite(c.fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_OBJECTIVE])) << m;
  }
}

// Factors of 1e300 on every predictor make λ_max about 1e-303; the fits of a response of
// size 1e16 on a design of size 1e-3 then have coefficients near 1e17, whose penalty
// λ pfl1 |β| is of ordinary size, but pfl1 |β| alone overflowed before λ weighted it: an
// exact fit with an infinite objective (found on the read-only design, the same in place).
TEST(FuzzFindings, LargeFactorsTimesTinyLambdasGiveFiniteObjectives) {
  ExtendedCall c(17, 3);
  for (double& v : c.x) v *= 1e-3;
  for (double& v : c.y) v *= 1e16;
  c.pfl1.assign(3, 1e300);
  c.iopt[KESTAV_IOPT_STDFLAG] = 0;
  c.iopt[KESTAV_IOPT_INTFLAG] = 0;
  c.ropt[KESTAV_ROPT_LMINRATIO] = 0.01;
  c.nlambda = 5;
  c.run();
  ASSERT_EQ(c.errflag, 0);
  ASSERT_EQ(c.nfit, 5);
  int entered = 0;
  for (int m = 0; m < 5; ++m) {
    entered += c.betacnt[m];
    EXPECT_TRUE(std::isfinite(c.fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_OBJECTIVE])) << m;
  }
  EXPECT_GT(entered, 0);
}

}  // namespace extended_findings
