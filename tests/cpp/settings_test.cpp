// Settings that define no problem are refused by all four path routines with 9999 before
// anything is written; a fit is never reported as converged (errflag 0) unless it is
// finite; and the intercept switch means the same in preparation and path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.h"
#include "kestav.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Routine { qraenet, qraenetpath, qraenetv, qraenetvpath };
const Routine kRoutines[] = {Routine::qraenet, Routine::qraenetpath, Routine::qraenetv,
                             Routine::qraenetvpath};

const char* name(Routine r) {
  switch (r) {
    case Routine::qraenet: return "qraenet_";
    case Routine::qraenetpath: return "qraenetpath_";
    case Routine::qraenetv: return "qraenetv_";
    case Routine::qraenetvpath: return "qraenetvpath_";
  }
  return "";
}

// Every argument of the four routines, a computed path of 5 lambdas by default. The path
// engines get the raw design (a valid if unprepared input) with all predictors usable.
struct Args {
  explicit Args(const kestav_test::Problem& d)
      : nobs(d.nobs), nvars(d.nvars), x(d.x), y(d.y), pfl1(nvars, 1.0), pfl2(nvars, 1.0),
        usable(nvars, 1), maj(nvars, 1.0), b0(nlambda, -1.0), beta(nvars * nlambda, -1.0),
        lamout(nlambda, -1.0), sigma(nlambda, 0.5), lambdas(nlambda, 0.0),
        betaidx(nvars, -1), betacnt(nlambda, -1) {}

  double tau = 0.5, lam2 = 0.0, lminratio = 0.05, epscd = 1e-14, gamma = 1.0, eigmax = 50.0;
  int nobs, nvars, maxdf = 100, maxvars = 100, nlambda = 5, stdflag = 1, intflag = 1;
  int maxiter = 20000, nfit = -1, niter = -1, errflag = 0, lamonly = 0, trace = 0;
  std::vector<double> x, y, pfl1, pfl2;
  std::vector<int> usable, exclude{0};
  std::vector<double> maj, b0, beta, lamout, sigma, lambdas, eps{1e-7, 1e-7};
  std::vector<int> betaidx, betacnt;

  void run(Routine r) {
    maxvars = nvars;
    switch (r) {
      case Routine::qraenet:
        qraenet_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(), exclude.data(), pfl1.data(),
                 pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio, lambdas.data(),
                 eps.data(), &stdflag, &intflag, &maxiter, &nfit, b0.data(), beta.data(),
                 betaidx.data(), betacnt.data(), lamout.data(), &niter, &errflag, sigma.data(),
                 &lamonly, &epscd, &trace);
        break;
      case Routine::qraenetpath:
        qraenetpath_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(), usable.data(), pfl1.data(),
                     pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio, lambdas.data(),
                     eps.data(), &maxiter, &nfit, b0.data(), beta.data(), betaidx.data(),
                     betacnt.data(), lamout.data(), &niter, &errflag, &intflag, sigma.data(),
                     &lamonly, maj.data(), &epscd, &trace);
        break;
      case Routine::qraenetv:
        qraenetv_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(), exclude.data(), pfl1.data(),
                  pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio, lambdas.data(),
                  eps.data(), &stdflag, &intflag, &maxiter, &nfit, b0.data(), beta.data(),
                  betaidx.data(), betacnt.data(), lamout.data(), &niter, &errflag,
                  sigma.data(), &gamma, &lamonly, &eigmax, &trace);
        break;
      case Routine::qraenetvpath:
        qraenetvpath_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(), usable.data(),
                      pfl1.data(), pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio,
                      lambdas.data(), eps.data(), &maxiter, &nfit, b0.data(), beta.data(),
                      betaidx.data(), betacnt.data(), lamout.data(), &niter, &errflag,
                      &intflag, &eigmax, sigma.data(), &gamma, &lamonly, &trace);
        break;
    }
  }

  // Every byte a call could write, to compare before and after.
  std::string bytes() const {
    std::string s;
    auto add = [&s](const void* p, std::size_t n) { s.append(static_cast<const char*>(p), n); };
    for (const std::vector<double>* v : {&x, &pfl1, &pfl2, &maj, &b0, &beta, &lamout, &sigma,
                                         &eps, &lambdas}) {
      add(v->data(), v->size() * sizeof(double));
    }
    for (const std::vector<int>* v : {&betaidx, &betacnt}) add(v->data(), v->size() * sizeof(int));
    for (const double* d : {&lminratio, &eigmax}) add(d, sizeof(double));
    for (const int* i : {&nfit, &niter}) add(i, sizeof(int));
    return s;
  }

  // Stored fits 1 … nfit of the current call, all finite.
  bool finite_fits() const {
    for (int m = 0; m < nfit; ++m) {
      if (!std::isfinite(b0[m])) return false;
      for (int k = 0; k < betacnt[m]; ++k) {
        if (!std::isfinite(beta[m * maxvars + k])) return false;
      }
    }
    return true;
  }
};

TEST(Settings, UndefinedProblemIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    double tau, lam2, gamma;
    bool linearized_only;
  };
  const Case cases[] = {
      {"tau 0", 0.0, 0.0, 1.0, false},      {"tau 1", 1.0, 0.0, 1.0, false},
      {"tau -0.2", -0.2, 0.0, 1.0, false},  {"tau 1.5", 1.5, 0.0, 1.0, false},
      {"tau NaN", kNaN, 0.0, 1.0, false},   {"lam2 -1", 0.5, -1.0, 1.0, false},
      {"lam2 NaN", 0.5, kNaN, 1.0, false},  {"gamma 0", 0.5, 0.0, 0.0, true},
      {"gamma -1", 0.5, 0.0, -1.0, true},   {"gamma NaN", 0.5, 0.0, kNaN, true},
  };
  const kestav_test::Problem d = kestav_test::random_problem(15, 3, 4);
  for (Routine r : kRoutines) {
    const bool linearized = r == Routine::qraenetv || r == Routine::qraenetvpath;
    for (const Case& k : cases) {
      if (k.linearized_only && !linearized) continue;
      SCOPED_TRACE(std::string(name(r)) + ", " + k.what);
      Args a(d);
      a.tau = k.tau;
      a.lam2 = k.lam2;
      a.gamma = k.gamma;
      const std::string before = a.bytes();
      a.run(r);
      EXPECT_EQ(a.errflag, KESTAV_INVALID_ARGUMENT);
      EXPECT_TRUE(a.bytes() == before) << "an argument was written";
    }
  }
}

// Non-finite data and extreme settings: whatever the routine reports, errflag 0 means every
// stored fit is finite (a norm that is not a number never counts as converged).
TEST(Settings, SuccessMeansFiniteFits) {
  struct Case {
    const char* what;
    int i, col;  // col −1: the response
    double value;
  };
  const Case cases[] = {{"NaN in y", 2, -1, kNaN},
                        {"Inf in y", 0, -1, kInf},
                        {"-Inf in y", 5, -1, -kInf},
                        {"NaN in x", 3, 1, kNaN},
                        {"Inf in x", 1, 0, kInf},
                        {"1e300 in y", 4, -1, 1e300}};
  for (Routine r : kRoutines) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(name(r)) + ", " + k.what);
      kestav_test::Problem d = kestav_test::random_problem(12, 2, 8);
      if (k.col < 0) d.y[k.i] = k.value;
      else d.at(k.i, k.col) = k.value;
      Args a(d);
      a.maxiter = 2000;
      a.run(r);
      if (a.errflag <= 0) {
        EXPECT_TRUE(a.finite_fits()) << "errflag " << a.errflag;
      }
    }
  }
}

// An intflag other than 0 and 1 fits no intercept, in the preparation as in the path: the
// entry points then give exactly the fits of intflag = 0 (before, the design was centred
// for an intercept that the path never fitted).
TEST(Settings, InterceptSwitchHasOneMeaning) {
  const kestav_test::Problem d = kestav_test::random_problem(20, 3, 13, 2.0);
  for (Routine r : {Routine::qraenet, Routine::qraenetv}) {
    SCOPED_TRACE(name(r));
    Args zero(d), two(d);
    zero.intflag = 0;
    two.intflag = 2;
    zero.run(r);
    two.run(r);
    ASSERT_EQ(zero.errflag, 0);
    EXPECT_EQ(two.errflag, 0);
    EXPECT_TRUE(two.bytes() == zero.bytes());
  }
}

}  // namespace
