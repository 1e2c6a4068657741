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
#include "routine_call.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using kestav_test::Routine;
const Routine kRoutines[] = {Routine::kQraenet, Routine::kQraenetpath, Routine::kQraenetv,
                             Routine::kQraenetvpath};

const char* name(Routine r) {
  switch (r) {
    case Routine::kQraenet: return "qraenet_";
    case Routine::kQraenetpath: return "qraenetpath_";
    case Routine::kQraenetv: return "qraenetv_";
    case Routine::kQraenetvpath: return "qraenetvpath_";
    default: return "";
  }
}

// Every argument of the four routines, a computed path of 5 lambdas by default. The path
// engines get the raw design (a valid if unprepared input) with all predictors usable.
struct Args : kestav_test::RoutineCall {
  explicit Args(const kestav_test::Problem& d) {
    lam2 = 0.0;
    epscd = 1e-14;
    eigmax = 50.0;
    nobs = d.nobs;
    nvars = d.nvars;
    maxdf = 100;
    nlambda = 5;
    maxiter = 20000;
    nfit = niter = -1;
    x = d.x;
    y = d.y;
    pfl1.assign(nvars, 1.0);
    pfl2.assign(nvars, 1.0);
    usable.assign(nvars, 1);
    maj.assign(nvars, 1.0);
    b0.assign(nlambda, -1.0);
    beta.assign(nvars * nlambda, -1.0);
    lamout.assign(nlambda, -1.0);
    sigma.assign(nlambda, 0.5);
    lambdas.assign(nlambda, 0.0);
    eps = {1e-7, 1e-7};
    betaidx.assign(nvars, -1);
    betacnt.assign(nlambda, -1);
  }

  void run(Routine r) {
    maxvars = nvars;
    routine = r;
    RoutineCall::run();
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
    const bool linearized = r == Routine::kQraenetv || r == Routine::kQraenetvpath;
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
  for (Routine r : {Routine::kQraenet, Routine::kQraenetv}) {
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
