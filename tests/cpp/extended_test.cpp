// The extended path routine kestav_path_: with its extensions off it fits exactly what the
// entry points fit, it reports what they leave for the caller to derive (λ_max, the ratio
// and tolerances used, eigmax, iterations per fit), it refuses options without meaning, and
// it fits observation weights (the weighted LP checks are tests/python/test_exact.py's).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.h"
#include "kestav.h"
#include "options.h"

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
  double first_factor = 1.0;  // pfl1 of predictor 1 (the others are 1)
  std::vector<double> eps{1e-7, 1e-7};
  std::vector<double> weights;  // read only when not empty (the weighted switch)

  struct Result {
    std::vector<double> b0, beta, lamout, x, fit_real, info, pfl1;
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
    kestav_test::OptionArrays o = kestav_test::default_options(data.nvars, nlambda, lminratio);
    iopt = o.iopt;
    ropt = o.ropt;
    iopt[KESTAV_IOPT_SOLVER] = solver;
    iopt[KESTAV_IOPT_MAXDF] = maxdf;
    iopt[KESTAV_IOPT_STDFLAG] = stdflag;
    iopt[KESTAV_IOPT_INTFLAG] = intflag;
    iopt[KESTAV_IOPT_MAXITER] = maxiter;
    iopt[KESTAV_IOPT_LAMONLY] = lamonly;
    iopt[KESTAV_IOPT_CROSSOVER] = crossover;
    iopt[KESTAV_IOPT_MAX_PIVOTS] = max_pivots;
    iopt[KESTAV_IOPT_SCREEN] = 0;  // working sets off: the crossover over every predictor
    iopt[KESTAV_IOPT_WEIGHTED] = weights.empty() ? 0 : 1;
    ropt[KESTAV_ROPT_EPS_ABS] = eps[0];
    ropt[KESTAV_ROPT_EPS_REL] = eps[1];
    ropt[KESTAV_ROPT_EPSCD] = epscd;
    ropt[KESTAV_ROPT_GAMMA] = gamma;
  }

  Result extended(std::vector<int>* iopt_in = nullptr, std::vector<double>* ropt_in = nullptr) {
    Result r = arrays();
    std::vector<int> iopt;
    std::vector<double> ropt;
    options(iopt, ropt);
    if (iopt_in != nullptr) iopt = *iopt_in;
    if (ropt_in != nullptr) ropt = *ropt_in;
    std::vector<double> pfl1(data.nvars, 1.0), pfl2(data.nvars, 1.0), lambdas(nlambda, 0.0);
    pfl1[0] = first_factor;
    // A schedule the options ask for reads a column of factors, or a level, per lambda:
    // the same one at each.
    const std::size_t nl = static_cast<std::size_t>(std::max(nlambda, 1));
    if (iopt[KESTAV_IOPT_PFL1_SCHEDULE] == 1) {
      std::vector<double> column = pfl1;
      for (std::size_t m = 1; m < nl; ++m) pfl1.insert(pfl1.end(), column.begin(), column.end());
    }
    std::vector<double> levels(iopt[KESTAV_IOPT_LAM2_SCHEDULE] == 1 ? nl : 1, lam2);
    std::vector<double> sigma(nlambda, solver == 0 ? 0.2 : 0.2 * data.nobs);
    std::vector<int> exclude{0};
    std::vector<double> w = weights;
    kestav_path_(&tau, levels.data(), &data.nobs, &data.nvars, r.x.data(), data.y.data(),
                 w.empty() ? nullptr : w.data(), exclude.data(), pfl1.data(), pfl2.data(),
                 iopt.data(), ropt.data(), lambdas.data(), sigma.data(), &r.nfit, r.b0.data(),
                 r.beta.data(), r.betaidx.data(), r.betacnt.data(), r.lamout.data(),
                 r.fit_real.data(), r.fit_int.data(), r.info.data(), &r.errflag);
    r.pfl1 = pfl1;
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
    // A sequence of one value has the same first fit and finds the same λ_max after it,
    // which lambda-only mode gives as that value; with the crossover too.
    for (int crossover : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "solver " << solver << ", crossover " << crossover);
      Both two = both, one = both;
      two.crossover = one.crossover = crossover;
      two.nlambda = 2;
      one.nlambda = 1;
      const Both::Result r2 = two.extended(), r1 = one.extended();
      ASSERT_EQ(r1.errflag, 0);
      ASSERT_EQ(r1.nfit, 1);
      EXPECT_EQ(r1.b0[0], r2.b0[0]);
      EXPECT_EQ(r1.info[KESTAV_INFO_LAMBDA_MAX], r2.info[KESTAV_INFO_LAMBDA_MAX]);
      EXPECT_EQ(r1.info[KESTAV_INFO_LAMBDA_BOUND], r2.info[KESTAV_INFO_LAMBDA_BOUND]);
      EXPECT_GT(r1.info[KESTAV_INFO_LAMBDA_MAX], 0.0);
      one.lamonly = 1;
      const Both::Result l1 = one.extended();
      EXPECT_EQ(l1.nfit, 1);
      EXPECT_EQ(l1.lamout[0], r2.info[KESTAV_INFO_LAMBDA_MAX]);
      EXPECT_EQ(l1.b0[0], r1.b0[0]) << "the fit is kept, converted";
    }
  }
}

// Every setting is checked before anything is written: a refused call leaves the design,
// the factors (here a negative one, which a call that went ahead sets to 0), the outputs
// and the info array as they were.
TEST(Extended, OptionsWithoutMeaningAreRefused) {
  struct Case {
    const char* what;
    int solver, iopt_index, iopt_value, ropt_index;
    double ropt_value, lam2;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"solver -1", 0, KESTAV_IOPT_SOLVER, -1, -1, 0.0, 0.0},
      {"solver 2", 0, KESTAV_IOPT_SOLVER, 2, -1, 0.0, 0.0},
      {"crossover 2", 0, KESTAV_IOPT_CROSSOVER, 2, -1, 0.0, 0.0},
      {"pivot cap -1", 0, KESTAV_IOPT_MAX_PIVOTS, -1, -1, 0.0, 0.0},
      {"stdflag 2", 0, KESTAV_IOPT_STDFLAG, 2, -1, 0.0, 0.0},
      {"intflag -1", 1, KESTAV_IOPT_INTFLAG, -1, -1, 0.0, 0.0},
      {"lamonly 7", 0, KESTAV_IOPT_LAMONLY, 7, -1, 0.0, 0.0},
      {"trace 2", 1, KESTAV_IOPT_TRACE, 2, -1, 0.0, 0.0},
      {"gap tolerance 0", 0, -1, 0, KESTAV_ROPT_GAP_TOL, 0.0, 0.0},
      {"gap tolerance -1", 0, -1, 0, KESTAV_ROPT_GAP_TOL, -1.0, 0.0},
      {"gap tolerance NaN", 0, -1, 0, KESTAV_ROPT_GAP_TOL, nan, 0.0},
      {"gap tolerance Inf", 0, -1, 0, KESTAV_ROPT_GAP_TOL, inf, 0.0},
      {"epscd below its floor", 0, -1, 0, KESTAV_ROPT_EPSCD, 1e-31, 0.0},
      {"gamma Inf", 1, -1, 0, KESTAV_ROPT_GAMMA, inf, 0.0},
      {"gamma 0", 1, -1, 0, KESTAV_ROPT_GAMMA, 0.0, 0.0},
      {"negative eps_abs", 1, -1, 0, KESTAV_ROPT_EPS_ABS, -1e-6, 0.0},
      {"eps_rel NaN", 0, -1, 0, KESTAV_ROPT_EPS_REL, nan, 0.0},
      {"lminratio NaN", 0, -1, 0, KESTAV_ROPT_LMINRATIO, nan, 0.0},
      {"lam2 Inf", 0, -1, 0, -1, 0.0, inf},
      {"lam2 NaN", 1, -1, 0, -1, 0.0, nan},
      {"lam2 -1", 0, -1, 0, -1, 0.0, -1.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Both both(kestav_test::random_problem(10, 2, 3), k.solver, 0.1);
    both.crossover = 1;
    both.first_factor = -0.5;
    both.lam2 = k.lam2;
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
    EXPECT_EQ(e.pfl1[0], -0.5);
  }
}

// The exported option table draws each line where kestav_path_ draws it: for every finite
// bound of every option that kestav_path_ reads, the value at the bound (or, for an open
// bound, the next double inside) is accepted and the next value beyond is refused with
// 9999; an option that only kestav_path_design_ reads is not checked by kestav_path_.
TEST(Extended, OptionTableBoundsAreTheRoutinesOwn) {
  const std::vector<kestav_test::OptionRow> rows = kestav_test::option_table();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(KESTAV_OPTION_COUNT));
  int checked = 0;
  for (const kestav_test::OptionRow& row : rows) {
    SCOPED_TRACE(row.name);
    const bool integer = row.kind == KESTAV_OPTION_INTEGER;
    // The defaults lie within the bounds (NaN: none, the caller's choice).
    if (!std::isnan(row.default_value)) {
      EXPECT_GE(row.default_value, row.lowest);
      EXPECT_LE(row.default_value, row.highest);
    }
    const int solver = (row.flags & KESTAV_OPTION_SOLVER1) != 0 ? 1 : 0;
    const auto run = [&](double value) {
      Both both(kestav_test::random_problem(10, 2, 3), solver, 0.1);
      both.nlambda = 3;
      std::vector<int> iopt;
      std::vector<double> ropt;
      both.options(iopt, ropt);
      if (integer) {
        iopt[row.index] = static_cast<int>(value);
      } else {
        ropt[row.index] = value;
      }
      return both.extended(&iopt, &ropt).errflag;
    };
    for (const int side : {-1, 1}) {
      const double bound = side < 0 ? row.lowest : row.highest;
      const bool open = (row.flags & (side < 0 ? KESTAV_OPTION_OPEN_LOW
                                               : KESTAV_OPTION_OPEN_HIGH)) != 0;
      if (std::isinf(bound) && !open) continue;  // no value beyond it
      if (integer && (bound <= INT_MIN || bound >= INT_MAX)) continue;  // any value
      const double outward = side < 0 ? -std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::infinity();
      const double inside = integer ? bound
                            : open  ? std::nextafter(bound, -outward)
                                    : bound;
      const double beyond = integer ? bound + side : open ? bound : std::nextafter(bound, outward);
      EXPECT_NE(run(inside), KESTAV_INVALID_ARGUMENT) << "at " << inside;
      const bool read = (row.flags & KESTAV_OPTION_DESIGN_ONLY) == 0;
      EXPECT_EQ(run(beyond) == KESTAV_INVALID_ARGUMENT, read) << "at " << beyond;
      ++checked;
    }
  }
  EXPECT_GE(checked, 20);  // every switch, count and tolerance with a bound
}

// The code table: kestav_codes_'s codes first, in its order, then the iteration limit's base;
// the codes that keep their fits are the negative ones and the interrupt, as kestav.h says.
TEST(Extended, CodeTableHoldsEveryCodeAndTheRuleOfKeptFits) {
  int sizes[2] = {0, 0};
  kestav_code_table_(sizes, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(sizes[0], KESTAV_CODE_TABLE_COUNT);
  const std::size_t n = static_cast<std::size_t>(sizes[0]);
  std::vector<char> names(n * static_cast<std::size_t>(sizes[1]));
  std::vector<int> value(n), kind(n), keeps(n), codes(KESTAV_CODE_COUNT);
  kestav_code_table_(sizes, names.data(), value.data(), kind.data(), keeps.data());
  kestav_codes_(codes.data());
  EXPECT_EQ(std::vector<int>(value.begin(), value.begin() + KESTAV_CODE_COUNT), codes);
  EXPECT_EQ(value.back(), KESTAV_ITERATION_LIMIT_BASE);
  for (std::size_t r = 0; r < n; ++r) {
    const std::string name(names.data() + r * static_cast<std::size_t>(sizes[1]));
    SCOPED_TRACE(name);
    EXPECT_EQ(keeps[r] == 1, value[r] <= 0 || value[r] == KESTAV_INTERRUPTED);
    EXPECT_EQ(kind[r] == KESTAV_CODE_BASE, value[r] <= 0);
    EXPECT_EQ(kind[r] == KESTAV_CODE_ADDED, value[r] == KESTAV_ALLOC_FAILURE);
  }
}

// The objective of fit m recomputed on the caller's data from the returned intercept and
// coefficients (unit factors, standardized coefficients β_j s_j in the penalty, s_j the
// population standard deviation of column j).
double objective_of_returned_fit(const kestav_test::Problem& d, const Both::Result& r, int m,
                                 double tau, double lam2) {
  const int n = d.nobs, p = d.nvars;
  std::vector<double> b(p, 0.0);
  for (int k = 0; k < r.betacnt[m]; ++k) b[r.betaidx[k] - 1] = r.beta[m * p + k];
  double loss = 0.0, penalty = 0.0;
  for (int i = 0; i < n; ++i) {
    double res = d.y[i] - r.b0[m];
    for (int j = 0; j < p; ++j) res -= d.at(i, j) * b[j];
    loss += res < 0.0 ? (tau - 1.0) * res : tau * res;
  }
  for (int j = 0; j < p; ++j) {
    double mean = 0.0, square = 0.0;
    for (int i = 0; i < n; ++i) mean += d.at(i, j) / n;
    for (int i = 0; i < n; ++i) square += (d.at(i, j) - mean) * (d.at(i, j) - mean) / n;
    const double bs = b[j] * std::sqrt(square);
    penalty += r.lamout[m] * std::fabs(bs) + 0.5 * lam2 * bs * bs;
  }
  return loss / n + penalty;
}

// Every fit the extended routine returns is on the caller's scale and finite:
//   - lambda-only mode asked for with the caller's own lambdas (where it has nothing to
//     compute) returns the fits it would return without it, converted;
//   - a predictor that varies only by subnormal amounts (scale about 1e-310, whose
//     reciprocal overflows) is unusable, so it never enters;
//   - a fit whose coefficients overflow the doubles on the caller's scale (a predictor of
//     size 1e-150 for a response of size 1e200 needs a coefficient near 1e350) ends the
//     path with −30000 − m, the fits before it stored and finite.
// Each returned fit reproduces its reported objective on the caller's data.
TEST(Extended, EveryReturnedFitIsConvertedAndFinite) {
  enum class Expect { same_as_without_lamonly, second_never_enters, ends_not_finite };
  struct Case {
    const char* what;
    double x2_scale, y_scale;
    int lamonly;
    Expect expect;
  } cases[] = {
      {"lamonly with the caller's lambdas", 10.0, 1.0, 1, Expect::same_as_without_lamonly},
      {"subnormal predictor", 1e-310, 1.0, 0, Expect::second_never_enters},
      {"predictor of 1e-160 for a response of 1e150", 1e-160, 1e150, 0,
       Expect::ends_not_finite},
  };
  for (const Case& k : cases) {
    for (int solver : {0, 1}) {
      SCOPED_TRACE(testing::Message() << k.what << ", solver " << solver);
      kestav_test::Problem d = kestav_test::random_problem(24, 2, 8, 3.0);
      for (int i = 0; i < d.nobs; ++i) {
        d.at(i, 1) = k.x2_scale * static_cast<double>((i * 5) % 4);
        d.y[i] = k.y_scale * (d.y[i] + static_cast<double>((i * 5) % 4));
      }
      Both both(d, solver, 1.0);  // the caller's lambdas: below
      both.crossover = 1;
      both.max_pivots = 1000;
      both.nlambda = 3;
      both.lamonly = k.lamonly;
      std::vector<int> iopt;
      std::vector<double> ropt;
      both.options(iopt, ropt);
      Both::Result e = both.arrays();
      {
        // The caller's sequence (lambda does not scale with the response: the dual box
        // of the check loss does not).
        std::vector<double> pfl1(2, 1.0), pfl2(2, 1.0), sigma(3, solver == 0 ? 0.2 : 4.8);
        std::vector<double> lambdas{0.5, 0.05, 1e-4};
        std::vector<int> exclude{0};
        kestav_path_(&both.tau, &both.lam2, &d.nobs, &d.nvars, e.x.data(), d.y.data(), nullptr,
                     exclude.data(), pfl1.data(), pfl2.data(), iopt.data(), ropt.data(),
                     lambdas.data(), sigma.data(), &e.nfit, e.b0.data(), e.beta.data(),
                     e.betaidx.data(), e.betacnt.data(), e.lamout.data(), e.fit_real.data(),
                     e.fit_int.data(), e.info.data(), &e.errflag);
      }
      switch (k.expect) {
        case Expect::same_as_without_lamonly:
          EXPECT_EQ(e.errflag, 0);
          EXPECT_EQ(e.nfit, 3);
          break;
        case Expect::second_never_enters:
          EXPECT_EQ(e.errflag, 0);
          EXPECT_EQ(e.nfit, 3);
          for (int j : e.betaidx) EXPECT_NE(j, 2);
          break;
        case Expect::ends_not_finite:
          ASSERT_LT(e.errflag, KESTAV_FIT_NOT_FINITE_BASE);
          EXPECT_EQ(e.nfit, KESTAV_FIT_NOT_FINITE_BASE - e.errflag - 1);
          EXPECT_GE(e.nfit, 1);
          break;
      }
      for (int m = 0; m < e.nfit; ++m) {
        SCOPED_TRACE(testing::Message() << "fit " << m + 1);
        ASSERT_TRUE(std::isfinite(e.b0[m]));
        for (int c = 0; c < e.betacnt[m]; ++c) ASSERT_TRUE(std::isfinite(e.beta[m * 2 + c]));
        const double reported = e.fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_OBJECTIVE];
        EXPECT_NEAR(objective_of_returned_fit(d, e, m, both.tau, both.lam2), reported,
                    1e-9 * std::fabs(reported));
      }
      for (int m = e.nfit; m < 3; ++m) {
        EXPECT_EQ(e.fit_int[KESTAV_FIT_INT * m + KESTAV_FIT_EXACT], 0) << "an unstored fit";
      }
    }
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

// Weights that do not define a loss are refused before anything is written, the caller's
// design and the info array included; so is a switch other than 0 and 1.
TEST(ExtendedWeights, InvalidWeightsAreRefusedWritingNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double big = std::numeric_limits<double>::max();
  struct Case {
    const char* what;
    std::vector<double> weights;  // of the 6 observations
    int switch_value;
  };
  const Case cases[] = {
      {"all zero", {0, 0, 0, 0, 0, 0}, 1},
      {"a negative weight", {1, 1, -1, 1, 1, 1}, 1},
      {"a negative subnormal", {1, 1, -4.9e-324, 1, 1, 1}, 1},
      {"NaN", {1, nan, 1, 1, 1, 1}, 1},
      {"infinite", {1, 1, 1, inf, 1, 1}, 1},
      {"minus infinity", {-inf, 1, 1, 1, 1, 1}, 1},
      {"a sum beyond the doubles", {big, big, 1, 1, 1, 1}, 1},
      {"the switch at 2", {1, 1, 1, 1, 1, 1}, 2},
      {"the switch at -1", {1, 1, 1, 1, 1, 1}, -1},
  };
  for (const Case& k : cases) {
    for (int solver : {0, 1}) {
      SCOPED_TRACE(testing::Message() << k.what << ", solver " << solver);
      Both both(kestav_test::random_problem(6, 2, 3), solver, 0.1);
      both.crossover = 1;
      both.weights = k.weights;
      std::vector<int> iopt;
      std::vector<double> ropt;
      both.options(iopt, ropt);
      iopt[KESTAV_IOPT_WEIGHTED] = k.switch_value;
      const Both::Result before = both.arrays();
      const Both::Result e = both.extended(&iopt, &ropt);
      EXPECT_EQ(e.errflag, KESTAV_INVALID_ARGUMENT);
      EXPECT_TRUE(same_bits(e.x, before.x) && same_bits(e.b0, before.b0) &&
                  same_bits(e.info, before.info) && same_bits(e.fit_real, before.fit_real) &&
                  same_bits(e.fit_int, before.fit_int) && e.nfit == 0);
    }
  }
}

// Worked by hand: at the first lambda value every penalized coefficient is 0 and the fit is
// the intercept alone, the weighted τ-quantile of y. For y = 1, 2, 3, 4 with weights
// 1, 1, 1, 5 (W = 8) the cumulative weights are 1, 2, 3, 8: the 0.5-quantile is 4 (W/2 = 4
// is first reached there) with loss (3 + 2 + 1)·0.5/8 = 0.375, the 0.3-quantile is 3
// (2.4 first reached at cumulative weight 3) with loss (0.7·2 + 0.7·1 + 5·0.3·1)/8 = 0.45.
// Both quantiles are unique, where the unweighted 0.5-quantile is any point of [2, 3].
TEST(ExtendedWeights, FirstFitIsTheWeightedQuantile) {
  struct Case {
    double tau, b0, loss;
  };
  for (const Case k : {Case{0.5, 4.0, 0.375}, Case{0.3, 3.0, 0.45}}) {
    for (int solver : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "tau " << k.tau << ", solver " << solver);
      kestav_test::Problem d;
      d.nobs = 4;
      d.nvars = 1;
      d.x = {0.3, -1.0, 2.0, 0.5};
      d.y = {1.0, 2.0, 3.0, 4.0};
      Both both(d, solver, 0.5);
      both.tau = k.tau;
      both.crossover = 1;
      both.nlambda = 2;
      both.weights = {1.0, 1.0, 1.0, 5.0};
      const Both::Result e = both.extended();
      ASSERT_EQ(e.errflag, 0);
      ASSERT_GE(e.nfit, 1);
      EXPECT_EQ(e.fit_int[KESTAV_FIT_EXACT], 1);
      EXPECT_NEAR(e.b0[0], k.b0, 1e-12);
      EXPECT_NEAR(e.fit_real[KESTAV_FIT_OBJECTIVE], k.loss, 1e-12);
      EXPECT_GE(e.fit_real[KESTAV_FIT_GAP], -1e-15);
      EXPECT_LE(e.fit_real[KESTAV_FIT_GAP], 1e-12);
    }
  }
}

// The loss is (1/W) Σ w_i ρ(r_i): unit weights are the unweighted problem, and multiplying
// every weight by one constant changes nothing, however large or small the constant. Compared
// to rounding (the weighted arithmetic is not the unweighted one), with the crossover on and
// off.
TEST(ExtendedWeights, UnitAndRescaledWeightsFitTheUnweightedProblem) {
  for (int solver : {0, 1}) {
    for (int crossover : {0, 1}) {
      for (double lam2 : {0.0, 0.1}) {
        SCOPED_TRACE(testing::Message() << "solver " << solver << ", crossover " << crossover
                                        << ", lam2 " << lam2);
        // 31 observations: 0.3·31 is not a whole count, so the first fit's quantile is unique.
        Both both(kestav_test::random_problem(31, 4, 61 + solver), solver, 0.05);
        both.crossover = crossover;
        both.lam2 = lam2;
        const Both::Result plain = both.extended();
        ASSERT_EQ(plain.errflag, 0);
        // Weights near the ends of the double range too, whose dual box and sums would
        // overflow or underflow unless the weights are rescaled.
        for (double unit : {1.0, 1e3, 1e-3, 1e300, 1e-300}) {
          SCOPED_TRACE(testing::Message() << "weights " << unit);
          both.weights.assign(31, unit);
          const Both::Result w = both.extended();
          both.weights.clear();
          ASSERT_EQ(w.errflag, 0);
          ASSERT_EQ(w.nfit, plain.nfit);
          EXPECT_NEAR(w.info[KESTAV_INFO_LAMBDA_MAX], plain.info[KESTAV_INFO_LAMBDA_MAX],
                      1e-12 * plain.info[KESTAV_INFO_LAMBDA_MAX]);
          // ADMM alone stops on its residual rule, which rounding may meet an iteration
          // sooner or later: its fits agree to its tolerance, certified ones to rounding.
          const double tol = crossover == 1 ? 1e-9 : 1e-5;
          for (int m = 0; m < w.nfit; ++m) {
            const double f = plain.fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_OBJECTIVE];
            EXPECT_NEAR(w.fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_OBJECTIVE], f,
                        tol * std::fabs(f))
                << "fit " << m + 1;
            EXPECT_NEAR(w.b0[m], plain.b0[m], 1e3 * tol) << "fit " << m + 1;
          }
        }
      }
    }
  }
}

// A fit is reported exact only when its certified gap is within gap_tol relative to its
// objective (or to 1e-6 of the mean |y|, the floor of an interpolating fit), and never
// looser than 1e-9: a tighter gap_tol makes fewer vertices exact, none that misses it.
TEST(Extended, ExactMeansWithinTheGapTolerance) {
  const kestav_test::Problem d = kestav_test::random_problem(40, 6, 12);
  double floor = 0.0;
  for (double v : d.y) floor += 1e-6 * std::fabs(v) / d.nobs;
  int exact_at_default = -1, tighter = 0;
  for (double tol : {1e-9, 1e-3, 1e-15, 1e-17}) {
    SCOPED_TRACE(testing::Message() << "gap_tol " << tol);
    Both both(d, 0, 0.01);
    both.crossover = 1;
    both.max_pivots = 1000;
    both.nlambda = 12;
    std::vector<int> iopt;
    std::vector<double> ropt;
    both.options(iopt, ropt);
    ropt[KESTAV_ROPT_GAP_TOL] = tol;
    const Both::Result e = both.extended(&iopt, &ropt);
    ASSERT_EQ(e.errflag, 0);
    int exact = 0;
    for (int m = 0; m < e.nfit; ++m) {
      if (e.fit_int[KESTAV_FIT_INT * m + KESTAV_FIT_EXACT] != 1) continue;
      ++exact;
      const double gap = e.fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_GAP];
      const double obj = e.fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_OBJECTIVE];
      EXPECT_LE(gap, std::fmin(tol, 1e-9) * std::fmax(std::fabs(obj), floor)) << "fit " << m + 1;
    }
    if (tol == 1e-9) exact_at_default = exact;
    if (tol == 1e-3) {
      EXPECT_EQ(exact, exact_at_default) << "a looser gap_tol made more exact";
    }
    if (tol < 1e-9) tighter += exact < exact_at_default;
  }
  EXPECT_GT(exact_at_default, 0);
  EXPECT_GT(tighter, 0) << "no vertex had a gap between 1e-17 and 1e-9";
}

// Factors that need no clamping are only read, so that calls on several threads may share
// them: here they lie in a read-only page, where a write (even of the same value) faults.
TEST(Extended, FactorsThatNeedNoClampingAreOnlyRead) {
  const long page = sysconf(_SC_PAGESIZE);
  void* mem = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  double* factors = static_cast<double*>(mem);
  for (int j = 0; j < 6; ++j) factors[j] = j == 4 ? 0.0 : 1.0;
  ASSERT_EQ(mprotect(mem, static_cast<std::size_t>(page), PROT_READ), 0);
  for (int solver : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "solver " << solver);
    Both both(kestav_test::random_problem(15, 3, 4), solver, 0.1);
    both.crossover = 1;
    std::vector<int> iopt;
    std::vector<double> ropt;
    both.options(iopt, ropt);
    Both::Result r = both.arrays();
    std::vector<double> lambdas(both.nlambda, 0.0), sigma(both.nlambda, solver == 0 ? 0.2 : 3.0);
    std::vector<int> exclude{0};
    kestav_path_(&both.tau, &both.lam2, &both.data.nobs, &both.data.nvars, r.x.data(),
                 both.data.y.data(), nullptr, exclude.data(), factors, factors + 3, iopt.data(),
                 ropt.data(), lambdas.data(), sigma.data(), &r.nfit, r.b0.data(), r.beta.data(),
                 r.betaidx.data(), r.betacnt.data(), r.lamout.data(), r.fit_real.data(),
                 r.fit_int.data(), r.info.data(), &r.errflag);
    EXPECT_EQ(r.errflag, 0);
    if (solver == 1) continue;
    Both::Result d = both.arrays();
    int xtype = 0, none = 0;
    std::vector<double> x = both.data.x;
    iopt[KESTAV_IOPT_SCREEN] = 1;  // which the read-only design needs
    kestav_path_design_(&both.tau, &both.lam2, &both.data.nobs, &both.data.nvars, &xtype,
                        x.data(), &none, &none, both.data.y.data(), nullptr, exclude.data(),
                        factors, factors + 3, iopt.data(), ropt.data(), lambdas.data(),
                        sigma.data(), &d.nfit, d.b0.data(), d.beta.data(), d.betaidx.data(),
                        d.betacnt.data(), d.lamout.data(), d.fit_real.data(), d.fit_int.data(),
                        d.info.data(), &d.errflag);
    EXPECT_EQ(d.errflag, 0);
  }
  munmap(mem, static_cast<std::size_t>(page));
}

TEST(Extended, CodesAreTheHeadersOwn) {
  std::vector<int> codes(KESTAV_CODE_COUNT, 0);
  kestav_codes_(codes.data());
  EXPECT_EQ(codes, (std::vector<int>{KESTAV_ALLOC_FAILURE, KESTAV_NO_USABLE_PREDICTOR,
                                     KESTAV_INVALID_ARGUMENT, KESTAV_NO_POSITIVE_FACTOR,
                                     KESTAV_EIGEN_FAILURE, KESTAV_MAXVARS_EXCEEDED_BASE,
                                     KESTAV_INTERRUPTED, KESTAV_SET_CAPACITY_EXCEEDED_BASE,
                                     KESTAV_FIT_NOT_FINITE_BASE}));
}

}  // namespace
