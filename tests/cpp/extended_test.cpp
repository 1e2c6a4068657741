// The extended path routine kestav_path_: with its extensions off it fits exactly what the
// entry points fit, it reports what they leave for the caller to derive (λ_max, the ratio
// and tolerances used, eigmax, iterations per fit), and it refuses options without meaning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.h"
#include "kestav.h"

namespace {

// One path through kestav_path_ and the same path through qraenet_ or qraenetv_.
struct Both {
  Both(const kestav_test::Problem& d, int solver_, double lminratio_)
      : data(d), solver(solver_), lminratio(lminratio_) {}

  kestav_test::Problem data;
  int solver;
  double lminratio;
  double tau = 0.3, lam2 = 0.0, epscd = 1e-14, gamma = 1.0;
  int nlambda = 8, maxdf = 100, stdflag = 1, intflag = 1, maxiter = 50000, lamonly = 0;
  int crossover = 0, max_pivots = 20;
  std::vector<double> eps{1e-7, 1e-7};

  struct Result {
    std::vector<double> b0, beta, lamout, x, fit_real, info;
    std::vector<int> betaidx, betacnt, fit_int;
    int nfit = 0, niter = 0, errflag = 0;
    double lminratio = 0.0, eigmax = 0.0;
    std::vector<double> eps;
  };

  Result arrays() const {
    Result r;
    const int p = data.nvars;
    r.b0.assign(nlambda, 0.0);
    r.beta.assign(p * nlambda, 0.0);
    r.lamout.assign(nlambda, 0.0);
    r.betaidx.assign(p, 0);
    r.betacnt.assign(nlambda, 0);
    r.x = data.x;
    r.fit_real.assign(KESTAV_FIT_REAL * nlambda, 0.0);
    r.fit_int.assign(KESTAV_FIT_INT * nlambda, 0);
    r.info.assign(KESTAV_INFO_COUNT, 0.0);
    r.lminratio = lminratio;
    r.eps = eps;
    return r;
  }

  // The option arrays of these settings.
  void options(std::vector<int>& iopt, std::vector<double>& ropt) const {
    iopt.assign(KESTAV_IOPT_COUNT, 0);
    iopt[KESTAV_IOPT_SOLVER] = solver;
    iopt[KESTAV_IOPT_MAXDF] = maxdf;
    iopt[KESTAV_IOPT_MAXVARS] = data.nvars;
    iopt[KESTAV_IOPT_NLAMBDA] = nlambda;
    iopt[KESTAV_IOPT_STDFLAG] = stdflag;
    iopt[KESTAV_IOPT_INTFLAG] = intflag;
    iopt[KESTAV_IOPT_MAXITER] = maxiter;
    iopt[KESTAV_IOPT_LAMONLY] = lamonly;
    iopt[KESTAV_IOPT_CROSSOVER] = crossover;
    iopt[KESTAV_IOPT_MAX_PIVOTS] = max_pivots;
    ropt.assign(KESTAV_ROPT_COUNT, 0.0);
    ropt[KESTAV_ROPT_LMINRATIO] = lminratio;
    ropt[KESTAV_ROPT_EPS_ABS] = eps[0];
    ropt[KESTAV_ROPT_EPS_REL] = eps[1];
    ropt[KESTAV_ROPT_EPSCD] = epscd;
    ropt[KESTAV_ROPT_GAMMA] = gamma;
    ropt[KESTAV_ROPT_GAP_TOL] = 1e-9;
  }

  Result extended(std::vector<int>* iopt_in = nullptr, std::vector<double>* ropt_in = nullptr) {
    Result r = arrays();
    std::vector<int> iopt;
    std::vector<double> ropt;
    options(iopt, ropt);
    if (iopt_in != nullptr) iopt = *iopt_in;
    if (ropt_in != nullptr) ropt = *ropt_in;
    std::vector<double> pfl1(data.nvars, 1.0), pfl2(data.nvars, 1.0), lambdas(nlambda, 0.0);
    std::vector<double> sigma(nlambda, solver == 0 ? 0.2 : 0.2 * data.nobs);
    std::vector<int> exclude{0};
    kestav_path_(&tau, &lam2, &data.nobs, &data.nvars, r.x.data(), data.y.data(),
                 exclude.data(), pfl1.data(), pfl2.data(), iopt.data(), ropt.data(),
                 lambdas.data(), sigma.data(), &r.nfit, r.b0.data(), r.beta.data(),
                 r.betaidx.data(), r.betacnt.data(), r.lamout.data(), r.fit_real.data(),
                 r.fit_int.data(), r.info.data(), &r.errflag);
    return r;
  }

  Result plain() {
    Result r = arrays();
    std::vector<double> pfl1(data.nvars, 1.0), pfl2(data.nvars, 1.0), lambdas(nlambda, 0.0);
    std::vector<double> sigma(nlambda, solver == 0 ? 0.2 : 0.2 * data.nobs);
    std::vector<int> exclude{0};
    int maxvars = data.nvars, trace = 0;
    if (solver == 0) {
      qraenet_(&tau, &lam2, &data.nobs, &data.nvars, r.x.data(), data.y.data(), exclude.data(),
               pfl1.data(), pfl2.data(), &maxdf, &maxvars, &nlambda, &r.lminratio,
               lambdas.data(), r.eps.data(), &stdflag, &intflag, &maxiter, &r.nfit, r.b0.data(),
               r.beta.data(), r.betaidx.data(), r.betacnt.data(), r.lamout.data(), &r.niter,
               &r.errflag, sigma.data(), &lamonly, &epscd, &trace);
    } else {
      qraenetv_(&tau, &lam2, &data.nobs, &data.nvars, r.x.data(), data.y.data(),
                exclude.data(), pfl1.data(), pfl2.data(), &maxdf, &maxvars, &nlambda,
                &r.lminratio, lambdas.data(), r.eps.data(), &stdflag, &intflag, &maxiter,
                &r.nfit, r.b0.data(), r.beta.data(), r.betaidx.data(), r.betacnt.data(),
                r.lamout.data(), &r.niter, &r.errflag, sigma.data(), &gamma, &lamonly,
                &r.eigmax, &trace);
    }
    return r;
  }
};

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

TEST(Extended, ExtensionsOffFitWhatTheEntryPointsFit) {
  for (int solver : {0, 1}) {
    for (double ratio : {0.05, 1e-9}) {
      SCOPED_TRACE(testing::Message() << "solver " << solver << ", lminratio " << ratio);
      Both both(kestav_test::random_problem(30, 4, 21 + solver), solver, ratio);
      const Both::Result e = both.extended();
      const Both::Result p = both.plain();
      ASSERT_EQ(p.errflag, 0);
      EXPECT_EQ(e.errflag, 0);
      EXPECT_EQ(e.nfit, p.nfit);
      EXPECT_TRUE(same_bits(e.b0, p.b0));
      EXPECT_TRUE(same_bits(e.beta, p.beta));
      EXPECT_TRUE(same_bits(e.betaidx, p.betaidx));
      EXPECT_TRUE(same_bits(e.betacnt, p.betacnt));
      EXPECT_TRUE(same_bits(e.x, p.x)) << "the prepared design";
      // What the entry points write back into their inputs comes back as information.
      EXPECT_EQ(e.info[KESTAV_INFO_LMINRATIO], p.lminratio);
      EXPECT_EQ(e.info[KESTAV_INFO_EPS_ABS], p.eps[0]);
      EXPECT_EQ(e.info[KESTAV_INFO_EPS_REL], p.eps[1]);
      EXPECT_EQ(e.info[KESTAV_INFO_NITER], p.niter);
      if (solver == 1) {
        EXPECT_EQ(e.info[KESTAV_INFO_EIGMAX], p.eigmax);
      } else {
        EXPECT_TRUE(std::isnan(e.info[KESTAV_INFO_EIGMAX]));
      }
      // λ_2 = α λ_max, and the fits' iterations add up to the path's.
      const double alpha = std::pow(p.lminratio, 1.0 / (both.nlambda - 1));
      EXPECT_EQ(e.lamout[1], alpha * e.info[KESTAV_INFO_LAMBDA_MAX]);
      EXPECT_GE(e.info[KESTAV_INFO_LAMBDA_BOUND], e.info[KESTAV_INFO_LAMBDA_MAX]);
      int total = 0;
      for (int m = 0; m < e.nfit; ++m) total += e.fit_int[KESTAV_FIT_INT * m];
      EXPECT_EQ(total, p.niter);
      EXPECT_EQ(e.info[KESTAV_INFO_REFUSED_BYTES], 0.0);
    }
  }
}

// λ_max as the lambda-only mode of the entry point reports it.
TEST(Extended, LambdaMaxIsTheEntryPointsOwn) {
  for (int solver : {0, 1}) {
    Both both(kestav_test::random_problem(25, 3, 5), solver, 0.1);
    both.lamonly = 1;
    const Both::Result p = both.plain();
    both.lamonly = 0;
    const Both::Result e = both.extended();
    EXPECT_EQ(e.info[KESTAV_INFO_LAMBDA_MAX], p.lamout[0]) << "solver " << solver;
  }
}

TEST(Extended, OptionsWithoutMeaningAreRefused) {
  struct Case {
    const char* what;
    int iopt_index, iopt_value, ropt_index;
    double ropt_value;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"solver -1", KESTAV_IOPT_SOLVER, -1, -1, 0.0},
      {"solver 2", KESTAV_IOPT_SOLVER, 2, -1, 0.0},
      {"crossover 2", KESTAV_IOPT_CROSSOVER, 2, -1, 0.0},
      {"pivot cap -1", KESTAV_IOPT_MAX_PIVOTS, -1, -1, 0.0},
      {"gap tolerance 0", -1, 0, KESTAV_ROPT_GAP_TOL, 0.0},
      {"gap tolerance -1", -1, 0, KESTAV_ROPT_GAP_TOL, -1.0},
      {"gap tolerance NaN", -1, 0, KESTAV_ROPT_GAP_TOL, nan},
      {"gap tolerance Inf", -1, 0, KESTAV_ROPT_GAP_TOL, std::numeric_limits<double>::infinity()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Both both(kestav_test::random_problem(10, 2, 3), 0, 0.1);
    both.crossover = 1;
    std::vector<int> iopt;
    std::vector<double> ropt;
    both.options(iopt, ropt);
    if (k.iopt_index >= 0) iopt[k.iopt_index] = k.iopt_value;
    if (k.ropt_index >= 0) ropt[k.ropt_index] = k.ropt_value;
    const Both::Result before = both.arrays();
    const Both::Result e = both.extended(&iopt, &ropt);
    EXPECT_EQ(e.errflag, KESTAV_INVALID_ARGUMENT);
    EXPECT_TRUE(same_bits(e.x, before.x) && same_bits(e.b0, before.b0) &&
                same_bits(e.info, before.info) && same_bits(e.fit_real, before.fit_real) &&
                e.nfit == 0);
  }
}

// An ADMM iterate of a wide design can have more nonzero coefficients than a vertex has
// room for (the linearized solver's are dense); polish must cut its starting basis down
// rather than write past it (the sanitizer builds watch this), and the path completes.
TEST(Extended, CrossoverFromDenseIteratesOfWideDesigns) {
  for (int solver : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "solver " << solver);
    Both both(kestav_test::random_problem(40, 160, 11, 0.0), solver, 0.05);
    both.crossover = 1;
    both.nlambda = 12;
    const Both::Result e = both.extended();
    EXPECT_EQ(e.errflag, 0);
    EXPECT_EQ(e.nfit, both.nlambda);
    for (int m = 0; m < e.nfit; ++m) {
      // A certified gap is P − D: at an exact fit that is 0 up to the rounding of the sums.
      const double gap = e.fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_GAP];
      const double objective = e.fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_OBJECTIVE];
      EXPECT_TRUE(gap >= -1e-12 * std::fmax(1.0, std::fabs(objective)) || std::isnan(gap))
          << "fit " << m + 1 << ": gap " << gap;
    }
  }
}

TEST(Extended, CodesAreTheHeadersOwn) {
  std::vector<int> codes(7, 0);
  kestav_codes_(codes.data());
  EXPECT_EQ(codes, (std::vector<int>{KESTAV_ALLOC_FAILURE, KESTAV_NO_USABLE_PREDICTOR,
                                     KESTAV_INVALID_ARGUMENT, KESTAV_NO_POSITIVE_FACTOR,
                                     KESTAV_EIGEN_FAILURE, KESTAV_MAXVARS_EXCEEDED_BASE,
                                     KESTAV_INTERRUPTED}));
}

}  // namespace
