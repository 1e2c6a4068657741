// The default end of a computed path on wide or sparse data: after the first fit with more
// nonzero coefficients than the support limit of path/path_end.h, unless the caller gave
// a maxdf of its own or the lambdas themselves, and the same fit for a dense and a sparse
// layout of the same data.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixtures.h"
#include "kestav.h"
#include "options.h"
#include "path/path_end.h"

namespace {

struct Fits {
  int nfit = 0, errflag = 0;
  std::vector<double> beta, lamout, fit_real;
  std::vector<int> betacnt, betaidx;
  int nvars = 0;

  int nonzeros(int m) const {
    int k = 0;
    for (int i = 0; i < betacnt[m]; ++i) k += beta[m * nvars + i] != 0.0;
    return k;
  }
  double objective(int m) const { return fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_OBJECTIVE]; }
};

enum class Layout { in_place, dense, sparse };

// The extended path of data (x column-major), with maxdf and either a computed sequence
// (lambdas empty) or the caller's lambdas.
Fits run(const kestav_test::Problem& data, Layout layout, int maxdf, int nlambda,
         std::vector<double> lambdas = {}) {
  Fits f;
  const int n = data.nobs, nv = data.nvars;
  f.nvars = nv;
  std::vector<double> x = data.x, y = data.y, pfl1(nv, 1.0), pfl2(nv, 1.0);
  std::vector<int> start{0}, row;
  std::vector<double> value;
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < n; ++i) {
      if (data.at(i, j) != 0.0) {
        row.push_back(i);
        value.push_back(data.at(i, j));
      }
    }
    start.push_back(static_cast<int>(row.size()));
  }
  const bool computed = lambdas.empty();
  lambdas.resize(nlambda, 0.0);
  std::vector<double> sigma(nlambda, 3.0 / n);
  std::vector<int> exclude{0};
  // The defaults: the crossover and working sets on, 10000 pivots per attempt.
  auto [iopt, ropt] = kestav_test::default_options(nv, nlambda, computed ? 0.05 : 1.0);
  iopt[KESTAV_IOPT_MAXDF] = maxdf;
  iopt[KESTAV_IOPT_MAXITER] = 200000;
  ropt[KESTAV_ROPT_EPSCD] = 1e-13;
  std::vector<double> b0(nlambda), info(KESTAV_INFO_COUNT);
  std::vector<int> fit_int(KESTAV_FIT_INT * nlambda);
  f.beta.assign(static_cast<std::size_t>(nv) * nlambda, 0.0);
  f.lamout.assign(nlambda, 0.0);
  f.fit_real.assign(KESTAV_FIT_REAL * nlambda, 0.0);
  f.betacnt.assign(nlambda, 0);
  f.betaidx.assign(nv, 0);
  double tau = 0.5, lam2 = 0.0;
  int nobs = n, nvars = nv;
  if (layout == Layout::in_place) {
    kestav_path_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(), nullptr, exclude.data(),
                 pfl1.data(), pfl2.data(), iopt.data(), ropt.data(), lambdas.data(),
                 sigma.data(), &f.nfit, b0.data(), f.beta.data(), f.betaidx.data(),
                 f.betacnt.data(), f.lamout.data(), f.fit_real.data(), fit_int.data(),
                 info.data(), &f.errflag);
  } else {
    int xtype = layout == Layout::sparse ? 1 : 0;
    double* values = layout == Layout::sparse ? value.data() : x.data();
    kestav_path_design_(&tau, &lam2, &nobs, &nvars, &xtype, values, start.data(), row.data(),
                        y.data(), nullptr, exclude.data(), pfl1.data(), pfl2.data(),
                        iopt.data(), ropt.data(), lambdas.data(), sigma.data(), &f.nfit,
                        b0.data(), f.beta.data(), f.betaidx.data(), f.betacnt.data(),
                        f.lamout.data(), f.fit_real.data(), fit_int.data(), info.data(),
                        &f.errflag);
  }
  return f;
}

// The first fit m ≥ 2 (1-based) of the whole path with more than cap nonzeros, or 0.
int first_fit_above(const Fits& whole, int cap) {
  for (int m = 1; m < whole.nfit; ++m) {
    if (whole.nonzeros(m) > cap) return m + 1;
  }
  return 0;
}

// The limited path is the whole path's fits up to the first fit above the limit (certified
// fits: the same objective and support to rounding, whichever layout).
void expect_prefix(const Fits& limited, const Fits& whole, int end) {
  ASSERT_EQ(limited.errflag, 0);
  ASSERT_EQ(limited.nfit, end);
  for (int m = 0; m < end; ++m) {
    EXPECT_NEAR(limited.lamout[m], whole.lamout[m], 1e-9 * whole.lamout[m]);
    EXPECT_EQ(limited.nonzeros(m), whole.nonzeros(m));
    EXPECT_NEAR(limited.objective(m), whole.objective(m), 1e-9 * std::fabs(whole.objective(m)));
  }
}

TEST(PathEnd, TheSupportLimitFollowsTheShapeAndDensityOfTheData) {
  kestav::PathSettings path;
  path.ext.default_end = true;
  path.lminratio = 0.05;
  struct Case {
    long nobs;
    int nvars, usable;
    double density;
    int maxdf, want;
  } cases[] = {
      {2000, 5000, 5000, 1.0, 5001, 117},     // ⌊2000 / (2 ln 5000)⌋
      {20000, 15000, 15000, 5e-4, 15001, 1039},  // sparse, more rows than columns
      {20000, 15000, 15000, 0.5, 15001, -1},  // dense and tall: the whole path
      {2000, 5000, 5000, 1.0, 5000, -1},      // maxdf = nvars: the caller's whole path
      {2000, 5000, 5000, 1.0, 300, -1},       // the caller's own limit
      {150, 400, 400, 1.0, 401, 50},          // small data: the smallest limit
      {150, 400, 40, 1.0, 401, -1},           // 40 usable predictors: cannot exceed 50
      {10, 2, 2, 0.01, 3, -1},                // too few predictors for the bound
  };
  for (const Case& c : cases) {
    path.maxdf = c.maxdf;
    EXPECT_EQ(kestav::default_support_cap(c.nobs, c.nvars, c.usable, c.density, path), c.want)
        << c.nobs << " x " << c.nvars << ", density " << c.density << ", maxdf " << c.maxdf;
  }
  path.maxdf = 5001;
  path.lminratio = 1.0;  // the caller's lambdas
  EXPECT_EQ(kestav::default_support_cap(2000, 5000, 5000, 1.0, path), -1);
  path.lminratio = 0.05;
  path.ext.default_end = false;  // the eight routines
  EXPECT_EQ(kestav::default_support_cap(2000, 5000, 5000, 1.0, path), -1);

  // Density over the usable columns only; stored zeros of a sparse layout do not count.
  const double x[] = {0, 1, 0, 2, 0, 0, 3, 4, 5};
  const int usable[] = {1, 0, 1};
  EXPECT_DOUBLE_EQ(kestav::nonzero_fraction(x, nullptr, 3, 3, usable), 4.0 / 6.0);
  kestav::ReadOnlyDesign d;
  const int start[] = {0, 2, 3, 6};
  const int row[] = {1, 2, 0, 0, 1, 2};
  const double value[] = {1, 0, 2, 3, 4, 5};
  d.nobs = 3;
  d.nvars = 3;
  d.col_start = start;
  d.row = row;
  d.value = value;
  EXPECT_DOUBLE_EQ(kestav::nonzero_fraction(nullptr, &d, 3, 3, usable), 4.0 / 6.0);
}

TEST(PathEnd, AWideComputedPathEndsAfterItsFirstFitAboveTheLimit) {
  // 150 × 400: the limit is the smallest one, 50 nonzeros, below the interpolating fits.
  const kestav_test::Problem data = kestav_test::random_problem(150, 400, 7, 0.0);
  const int cap = kestav::kSmallestSupportCap;
  const int nlambda = 40;
  const Fits whole = run(data, Layout::in_place, data.nvars, nlambda);
  ASSERT_EQ(whole.errflag, 0);
  ASSERT_EQ(whole.nfit, nlambda);
  const int end = first_fit_above(whole, cap);
  ASSERT_GT(end, 2) << "the whole path must pass the limit for the test to mean anything";
  ASSERT_LT(end, nlambda);
  for (const Layout layout : {Layout::in_place, Layout::dense}) {
    SCOPED_TRACE(layout == Layout::in_place ? "in place" : "read only");
    expect_prefix(run(data, layout, data.nvars + 1, nlambda), whole, end);
  }
  // The same lambdas given by the caller are fitted in full.
  std::vector<double> lambdas(whole.lamout.begin(), whole.lamout.end());
  lambdas[0] = 2.0 * lambdas[1];  // in place of the placeholder of a computed first value
  const Fits given = run(data, Layout::in_place, data.nvars + 1, nlambda, lambdas);
  EXPECT_EQ(given.errflag, 0);
  EXPECT_EQ(given.nfit, nlambda);
}

TEST(PathEnd, ASparseTallDesignEndsAtTheSameFitInEitherLayout) {
  // 1200 × 500 with 5 % of its entries nonzero: sparse by its entries, so its limit is
  // ⌊1200 / (2 ln 500)⌋ = 96, as a dense matrix or in compressed columns.
  kestav_test::Problem data = kestav_test::random_problem(1200, 500, 3, 0.0);
  kestav_test::Rng rng(33);
  for (int j = 0; j < data.nvars; ++j) {
    for (int i = 0; i < data.nobs; ++i) {
      if (rng.uniform() >= 0.05) data.at(i, j) = 0.0;
    }
  }
  for (int i = 0; i < data.nobs; ++i) {
    data.y[i] += 3.0 * data.at(i, 0) - 2.0 * data.at(i, 1) + 2.0 * data.at(i, 2);
  }
  const int cap = 96;
  const int nlambda = 30;
  const Fits whole = run(data, Layout::in_place, data.nvars, nlambda);
  ASSERT_EQ(whole.errflag, 0);
  const int end = first_fit_above(whole, cap);
  ASSERT_GT(end, 2);
  ASSERT_LT(end, whole.nfit);
  for (const Layout layout : {Layout::in_place, Layout::dense, Layout::sparse}) {
    SCOPED_TRACE(static_cast<int>(layout));
    expect_prefix(run(data, layout, data.nvars + 1, nlambda), whole, end);
  }
}

}  // namespace
