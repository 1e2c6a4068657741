// kestav_path_design_: a design read in place, dense or in compressed sparse columns, must
// give the certified path that kestav_path_ gives on the same values prepared in place
// (same fits to rounding: the same objective, exactness and support), write nothing into
// the design, catch what its working set misses through the implicit optimality check, keep
// within a small buffer of prepared columns by dropping members at 0 (or end the path with
// its code), and refuse what it cannot fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "fixtures.h"
#include "kestav.h"
#include "options.h"

namespace {

// A design with exact zeros (about two thirds of the entries), an all-zero column, a
// constant column stored in full, a varying column stored in full, an explicitly stored
// zero, and its compressed columns.
struct Design {
  kestav_test::Problem data;
  std::vector<int> start, row;
  std::vector<double> value;
};

Design sparse_design(int nobs, int nvars, std::uint64_t seed) {
  Design d;
  d.data = kestav_test::random_problem(nobs, nvars, seed, 0.0);
  kestav_test::Rng rng(seed + 100);
  for (int j = 0; j < nvars; ++j) {
    for (int i = 0; i < nobs; ++i) {
      // Column 4 keeps every entry: a usable column stored in full.
      if (rng.uniform() < 0.65 && j != 4) d.data.at(i, j) = 0.0;
    }
  }
  for (int i = 0; i < nobs; ++i) {
    d.data.at(i, 3) = 0.0;
    d.data.at(i, 5) = 2.0;
  }
  // y leans on sparse predictors, so the path has something to find.
  for (int i = 0; i < nobs; ++i) {
    d.data.y[i] += 2.0 * d.data.at(i, 0) - 1.5 * d.data.at(i, 1) + d.data.at(i, 7);
  }
  d.start.push_back(0);
  for (int j = 0; j < nvars; ++j) {
    for (int i = 0; i < nobs; ++i) {
      // Row 0 of column 2 is stored although it is 0, as a dgCMatrix may hold it.
      if (d.data.at(i, j) != 0.0 || (j == 2 && i == 0)) {
        d.row.push_back(i);
        d.value.push_back(d.data.at(i, j));
      }
    }
    d.start.push_back(static_cast<int>(d.row.size()));
  }
  d.data.at(0, 2) = 0.0;
  d.value[d.start[2]] = 0.0;
  return d;
}

struct Path {
  int nfit = 0, errflag = 0, nvars = 0;
  std::vector<double> b0, beta, lamout, fit_real, info, pfl1;
  std::vector<int> betaidx, betacnt, fit_int;

  int fit_int_at(int m, int k) const { return fit_int[KESTAV_FIT_INT * m + k]; }
  double objective(int m) const { return fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_OBJECTIVE]; }
  double gap(int m) const { return fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_GAP]; }
  std::vector<double> coefficients(int m) const {
    std::vector<double> b(nvars, 0.0);
    for (int k = 0; k < betacnt[m]; ++k) b[betaidx[k] - 1] = beta[m * nvars + k];
    return b;
  }
};

enum class Mode { in_place, dense, sparse };

struct Call {
  Design design;
  double tau = 0.5, lam2 = 0.0;
  int intercept = 1, standardize = 1, solver = 0, crossover = 1, screen = 1, buffer = 0;
  int nlambda = 12, xtype_override = -1, max_pivots = 5000;
  double lminratio = 0.01, epscd = 1e-13, first_factor = 1.0, gap_tol = 1e-9;
  std::vector<double> lambdas, weights;

  Path run(Mode mode) const {
    Path p;
    const int n = design.data.nobs, nv = design.data.nvars;
    p.nvars = nv;
    std::vector<double> x = mode == Mode::sparse ? design.value : design.data.x;
    std::vector<int> start = design.start, row = design.row;
    std::vector<double> y = design.data.y, w = weights;
    std::vector<double> pfl1(nv, 1.0), pfl2(nv, 1.0), lam = lambdas;
    pfl1[0] = first_factor;
    lam.resize(nlambda, 0.0);
    std::vector<double> sigma(nlambda, 3.0 / n);
    std::vector<int> exclude{0};
    auto [iopt, ropt] =
        kestav_test::default_options(nv, nlambda, lambdas.empty() ? lminratio : 1.0);
    iopt[KESTAV_IOPT_SOLVER] = solver;
    iopt[KESTAV_IOPT_MAXDF] = nv + 1;
    iopt[KESTAV_IOPT_STDFLAG] = standardize;
    iopt[KESTAV_IOPT_INTFLAG] = intercept;
    iopt[KESTAV_IOPT_MAXITER] = 200000;
    iopt[KESTAV_IOPT_CROSSOVER] = crossover;
    iopt[KESTAV_IOPT_MAX_PIVOTS] = max_pivots;
    iopt[KESTAV_IOPT_SCREEN] = screen;
    iopt[KESTAV_IOPT_WEIGHTED] = w.empty() ? 0 : 1;
    iopt[KESTAV_IOPT_BUFFER_COLUMNS] = buffer;
    ropt[KESTAV_ROPT_EPSCD] = epscd;
    ropt[KESTAV_ROPT_GAP_TOL] = gap_tol;
    p.b0.assign(nlambda, 0.0);
    p.beta.assign(static_cast<std::size_t>(nv) * nlambda, 0.0);
    p.lamout.assign(nlambda, 0.0);
    p.betaidx.assign(nv, 0);
    p.betacnt.assign(nlambda, 0);
    p.fit_real.assign(KESTAV_FIT_REAL * nlambda, 0.0);
    p.fit_int.assign(KESTAV_FIT_INT * nlambda, 0);
    p.info.assign(KESTAV_INFO_COUNT, -1.0);
    double t = tau, l2 = lam2;
    int nobs = n, nvars = nv;
    int xtype = xtype_override >= 0 ? xtype_override : mode == Mode::sparse ? 1 : 0;
    double* wp = w.empty() ? nullptr : w.data();
    if (mode == Mode::in_place) {
      kestav_path_(&t, &l2, &nobs, &nvars, x.data(), y.data(), wp, exclude.data(), pfl1.data(),
                   pfl2.data(), iopt.data(), ropt.data(), lam.data(), sigma.data(), &p.nfit,
                   p.b0.data(), p.beta.data(), p.betaidx.data(), p.betacnt.data(),
                   p.lamout.data(), p.fit_real.data(), p.fit_int.data(), p.info.data(),
                   &p.errflag);
      p.pfl1 = pfl1;
      return p;
    }
    kestav_path_design_(&t, &l2, &nobs, &nvars, &xtype, x.data(), start.data(), row.data(),
                        y.data(), wp, exclude.data(), pfl1.data(), pfl2.data(), iopt.data(),
                        ropt.data(), lam.data(), sigma.data(), &p.nfit, p.b0.data(),
                        p.beta.data(), p.betaidx.data(), p.betacnt.data(), p.lamout.data(),
                        p.fit_real.data(), p.fit_int.data(), p.info.data(), &p.errflag);
    p.pfl1 = pfl1;
    // Read in place: not one bit of the design changes.
    const std::vector<double>& given = mode == Mode::sparse ? design.value : design.data.x;
    EXPECT_EQ(0, std::memcmp(x.data(), given.data(), x.size() * sizeof(double)));
    EXPECT_EQ(start, design.start);
    EXPECT_EQ(row, design.row);
    return p;
  }
};

// The certified fits of `got` are those of `want`: each within both gaps of the same optimum
// (1e-9 relative for exact vertices), the same exactness, and for exact vertices without a
// quadratic penalty the same support. Returns the fits that needed more than one check.
int expect_same_fits(const Path& want, const Path& got, const Call& call, int count) {
  int missed = 0;
  for (int m = 0; m < count; ++m) {
    SCOPED_TRACE(testing::Message() << "fit " << m + 1);
    const double obj = want.objective(m), scale = std::fmax(std::fabs(obj), 1e-12);
    const double bound = std::fmax(want.gap(m), 0.0) + std::fmax(got.gap(m), 0.0);
    EXPECT_NEAR(got.objective(m), obj, bound + 1e-9 * scale);
    EXPECT_EQ(got.fit_int_at(m, KESTAV_FIT_EXACT), want.fit_int_at(m, KESTAV_FIT_EXACT));
    EXPECT_NEAR(got.lamout[m], want.lamout[m], 1e-9 * want.lamout[m]);
    if (want.fit_int_at(m, KESTAV_FIT_EXACT) == 1 && call.lam2 == 0.0) {
      const std::vector<double> a = want.coefficients(m), b = got.coefficients(m);
      for (std::size_t j = 0; j < a.size(); ++j) {
        EXPECT_EQ(a[j] != 0.0, b[j] != 0.0) << "predictor " << j + 1;
      }
    }
    missed += got.fit_int_at(m, KESTAV_FIT_KKT_ROUNDS) > 1;
  }
  return missed;
}

int expect_same_path(const Path& want, const Path& got, const Call& call) {
  EXPECT_EQ(want.errflag, 0);
  EXPECT_EQ(got.errflag, want.errflag);
  EXPECT_EQ(got.nfit, want.nfit);
  EXPECT_GT(want.nfit, 0);
  int exact = 0;
  for (int m = 0; m < want.nfit; ++m) exact += want.fit_int_at(m, KESTAV_FIT_EXACT);
  EXPECT_GE(exact, want.nfit / 2) << "the comparison rests on certified fits";
  return expect_same_fits(want, got, call, std::min(want.nfit, got.nfit));
}

TEST(ReadOnlyDesign, SparseAndDenseGiveTheCertifiedPathOfTheDesignPreparedInPlace) {
  struct Case {
    int nobs, nvars;
    double tau, lam2;
    int intercept, standardize;
    bool weighted;
  } cases[] = {{40, 25, 0.5, 0.0, 1, 1, false}, {30, 60, 0.3, 0.0, 1, 1, false},
               {40, 25, 0.7, 0.0, 0, 1, false}, {35, 20, 0.5, 0.0, 1, 0, false},
               {30, 40, 0.5, 0.05, 1, 1, false}, {40, 30, 0.4, 0.0, 1, 1, true},
               {40, 25, 0.6, 0.0, 0, 0, true},
               // A quadratic penalty leaves polish's warm starts short of the optimum more
               // often, so that the coordinate steps run over the stored entries too.
               {40, 30, 0.4, 0.05, 0, 1, true}, {35, 25, 0.6, 0.05, 1, 0, true}};
  for (const Case& c : cases) {
    for (std::uint64_t seed = 1; seed <= 2; ++seed) {
      SCOPED_TRACE(testing::Message() << c.nobs << " x " << c.nvars << ", tau " << c.tau
                                      << ", lam2 " << c.lam2 << ", intercept " << c.intercept
                                      << ", standardize " << c.standardize << ", weighted "
                                      << c.weighted << ", seed " << seed);
      Call call;
      call.design = sparse_design(c.nobs, c.nvars, seed);
      call.tau = c.tau;
      call.lam2 = c.lam2;
      call.intercept = c.intercept;
      call.standardize = c.standardize;
      if (c.weighted) {
        kestav_test::Rng rng(seed + 7);
        for (int i = 0; i < c.nobs; ++i) call.weights.push_back(i % 9 == 0 ? 0.0 : rng.uniform() * 3);
      }
      const Path in_place = call.run(Mode::in_place);
      const Path dense = call.run(Mode::dense), sparse = call.run(Mode::sparse);
      expect_same_path(in_place, dense, call);
      expect_same_path(in_place, sparse, call);
      if (c.lam2 > 0.0) {
        int iterations = 0;
        for (int m = 0; m < sparse.nfit; ++m) iterations += sparse.fit_int_at(m, KESTAV_FIT_ITERATIONS);
        EXPECT_GT(iterations, 0) << "the sparse path never iterated";
      }
      // The constant columns never enter.
      for (const Path* p : {&dense, &sparse}) {
        for (int k = 0; k < p->betacnt[p->nfit - 1]; ++k) {
          EXPECT_NE(p->betaidx[k], 4);
          EXPECT_NE(p->betaidx[k], 6);
        }
        EXPECT_NEAR(p->info[KESTAV_INFO_LAMBDA_MAX], in_place.info[KESTAV_INFO_LAMBDA_MAX],
                    1e-9 * in_place.info[KESTAV_INFO_LAMBDA_MAX]);
        EXPECT_NEAR(p->info[KESTAV_INFO_LAMBDA_BOUND], in_place.info[KESTAV_INFO_LAMBDA_BOUND],
                    1e-12 * in_place.info[KESTAV_INFO_LAMBDA_BOUND]);
      }
    }
  }
}

// The coordinate steps over a sparse design's stored entries (the centring kept as one
// offset of the residual) are those over its prepared columns: with polish allowed no
// pivot and any gap accepted, each fit is the iterate after the first ten ADMM iterations,
// which must agree between the sparse and the dense read-only design to rounding, with
// and without intercept, scaling, weights and a quadratic penalty.
TEST(ReadOnlyDesign, CoordinateStepsOverStoredEntriesAreThoseOverPreparedColumns) {
  struct Case {
    int intercept, standardize;
    bool weighted;
    double lam2;
  } cases[] = {{1, 1, false, 0.0}, {0, 1, false, 0.0}, {1, 0, true, 0.0}, {1, 1, true, 0.05}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "intercept " << c.intercept << ", standardize "
                                    << c.standardize << ", weighted " << c.weighted
                                    << ", lam2 " << c.lam2);
    Call call;
    call.design = sparse_design(45, 30, 11);
    call.intercept = c.intercept;
    call.standardize = c.standardize;
    call.lam2 = c.lam2;
    call.max_pivots = 0;
    call.gap_tol = 1e300;
    call.nlambda = 8;
    if (c.weighted) {
      kestav_test::Rng rng(4);
      for (int i = 0; i < 45; ++i) call.weights.push_back(i % 7 == 0 ? 0.0 : 0.5 + rng.uniform());
    }
    const Path dense = call.run(Mode::dense), sparse = call.run(Mode::sparse);
    ASSERT_EQ(dense.errflag, 0);
    ASSERT_EQ(sparse.errflag, 0);
    ASSERT_EQ(sparse.nfit, dense.nfit);
    int iterations = 0, moved = 0;
    for (int m = 0; m < dense.nfit; ++m) {
      SCOPED_TRACE(testing::Message() << "fit " << m + 1);
      iterations += sparse.fit_int_at(m, KESTAV_FIT_ITERATIONS);
      EXPECT_EQ(sparse.fit_int_at(m, KESTAV_FIT_ITERATIONS),
                dense.fit_int_at(m, KESTAV_FIT_ITERATIONS));
      EXPECT_NEAR(sparse.b0[m], dense.b0[m], 1e-9 * (1.0 + std::fabs(dense.b0[m])));
      const std::vector<double> a = dense.coefficients(m), b = sparse.coefficients(m);
      for (std::size_t j = 0; j < a.size(); ++j) {
        EXPECT_NEAR(b[j], a[j], 1e-9 * (1.0 + std::fabs(a[j]))) << "predictor " << j + 1;
        moved += a[j] != 0.0;
      }
    }
    EXPECT_GT(iterations, 0);
    EXPECT_GT(moved, 0);
  }
}

TEST(ReadOnlyDesign, TheImplicitCheckCatchesWhatTheWorkingSetMisses) {
  // A first lambda far below λ_max starts from a set without penalized predictors: every
  // active one must come from the check's products on the raw design.
  Call call;
  call.design = sparse_design(40, 50, 3);
  call.nlambda = 3;
  call.lambdas = {0.02, 0.012, 0.008};
  const Path in_place = call.run(Mode::in_place);
  for (Mode mode : {Mode::dense, Mode::sparse}) {
    const Path p = call.run(mode);
    ASSERT_EQ(p.errflag, 0);
    ASSERT_EQ(p.nfit, 3);
    EXPECT_GE(p.fit_int_at(0, KESTAV_FIT_KKT_ROUNDS), 2);
    EXPECT_GT(p.betacnt[0], 0);
    EXPECT_GT(expect_same_path(in_place, p, call), 0);
  }
}

TEST(ReadOnlyDesign, ASmallBufferDropsMembersAtZeroOrEndsThePathWithItsCode) {
  Call call;
  call.design = sparse_design(40, 60, 5);
  call.nlambda = 15;
  call.lminratio = 0.05;
  const Path in_place = call.run(Mode::in_place);
  ASSERT_EQ(in_place.errflag, 0);
  int widest = 0, largest_set = 0;
  for (int m = 0; m < in_place.nfit; ++m) {
    int nonzero = 0;
    for (double b : in_place.coefficients(m)) nonzero += b != 0.0;
    widest = std::max(widest, nonzero);
    largest_set = std::max(largest_set, in_place.fit_int_at(m, KESTAV_FIT_WORKING_SET));
  }
  // A buffer smaller than the sets the unbuffered path used but with room for every
  // support gives the same path, the strong rule's extra candidates dropped.
  ASSERT_GT(largest_set, widest + 3);
  call.buffer = widest + 3;
  const Path roomy = call.run(Mode::sparse);
  expect_same_path(in_place, roomy, call);
  for (int m = 0; m < roomy.nfit; ++m) {
    EXPECT_LE(roomy.fit_int_at(m, KESTAV_FIT_WORKING_SET), call.buffer);
  }
  // A buffer too small for the support of a later fit ends the path there with
  // −20000 − m, the fits before it stored as the unbuffered path has them.
  call.buffer = 2;
  const Path small = call.run(Mode::sparse);
  ASSERT_LT(small.errflag, KESTAV_SET_CAPACITY_EXCEEDED_BASE);
  ASSERT_GT(small.errflag, KESTAV_SET_CAPACITY_EXCEEDED_BASE - call.nlambda - 1);
  const int m = KESTAV_SET_CAPACITY_EXCEEDED_BASE - small.errflag;
  EXPECT_EQ(small.nfit, m - 1);
  EXPECT_GE(small.nfit, 1);
  expect_same_fits(in_place, small, call, small.nfit);
}

TEST(ReadOnlyDesign, RefusesWhatItCannotFitBeforeWritingAnything) {
  struct Case {
    const char* what;
    void (*change)(Call&);
  } cases[] = {
      {"NaN stored value", [](Call& c) { c.design.value[4] = std::numeric_limits<double>::quiet_NaN(); }},
      {"infinite stored value", [](Call& c) { c.design.value[0] = HUGE_VAL; }},
      {"row out of range", [](Call& c) { c.design.row[c.design.start[1]] = c.design.data.nobs; }},
      {"negative row", [](Call& c) { c.design.row[0] = -1; }},
      {"rows not increasing",
       [](Call& c) { std::swap(c.design.row[c.design.start[1]], c.design.row[c.design.start[1] + 1]); }},
      {"the same row twice in a column",
       [](Call& c) { c.design.row[c.design.start[1] + 1] = c.design.row[c.design.start[1]]; }},
      {"first start not 0", [](Call& c) { c.design.start[0] = 1; }},
      {"decreasing starts", [](Call& c) { std::swap(c.design.start[2], c.design.start[3]); }},
      // A start past every stored entry, the starts after it falling back: the check must
      // see the starts before it reads a row (the arrays hold start[nvars] entries exactly).
      {"a start beyond the entries", [](Call& c) { c.design.start[1] = c.design.start.back() + 5; }},
      {"more entries claimed than stored",
       [](Call& c) { c.design.start.back() += 3; }},
      {"epscd below its floor", [](Call& c) { c.epscd = 1e-31; }},
      {"infinite lam2", [](Call& c) { c.lam2 = HUGE_VAL; }},
      {"linearized solver on constant columns",
       [](Call& c) {
         c.solver = 1;
         for (double& v : c.design.value) v = 2.0;
         c.design.data.x.assign(c.design.data.x.size(), 2.0);
       }},
      {"design type 2", [](Call& c) { c.xtype_override = 2; }},
      {"linearized solver", [](Call& c) { c.solver = 1; }},
      {"crossover off", [](Call& c) { c.crossover = 0; }},
      {"screening off", [](Call& c) { c.screen = 0; }},
      {"negative buffer", [](Call& c) { c.buffer = -1; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Call call;
    call.design = sparse_design(20, 10, 9);
    call.nlambda = 4;
    call.first_factor = -0.5;  // would be set to 0 by a call that went ahead
    k.change(call);
    // The arrays exactly as long as the starts say (a copy of a vector that grew by
    // push_back may have room beyond its end, where a read is no overrun).
    const std::size_t said = static_cast<std::size_t>(std::max(call.design.start.back(), 0));
    call.design.row.resize(said, 0);
    call.design.value.resize(said, 1.0);
    call.design.row.shrink_to_fit();
    call.design.value.shrink_to_fit();
    const Path p = call.run(Mode::sparse);
    EXPECT_EQ(p.errflag, KESTAV_INVALID_ARGUMENT);
    EXPECT_EQ(p.nfit, 0);
    EXPECT_EQ(p.info, std::vector<double>(KESTAV_INFO_COUNT, -1.0));
    EXPECT_EQ(p.pfl1[0], -0.5);
  }
}

// A buffer of a column or two makes the set drop a member at 0 for each violator; when the
// newcomer stays at 0 and the dropped one violates again, the rounds of a lambda value come
// back to a set they had. Designs of small whole numbers, a constant column and a gaussian
// one, with responses 0, 1 or 2 (ties everywhere), do this often. Each call returns: with
// the fit of the path without a buffer (within both certified gaps), or with −20001 where
// the buffer is too small for the one lambda value.
TEST(ReadOnlyDesign, RoundsOfASmallBufferEndWithTheCapacityCode) {
  struct Case {
    int nobs, nvars, buffer;
    double tau, lam2, lambda;
  } cases[] = {
      {10, 4, 1, 0.3, 0.0, 0.01},   {11, 4, 1, 0.95, 0.0, 0.01}, {12, 4, 2, 0.3, 0.0, 0.02},
      {13, 6, 2, 0.11, 0.0, 0.03},  {14, 4, 1, 0.11, 0.0, 0.02}, {12, 6, 2, 0.9, 1e10, 0.01},
      {16, 6, 3, 0.5, 0.0, 0.02},
  };
  int ended = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.nobs << " x " << k.nvars << ", buffer " << k.buffer
                                    << ", tau " << k.tau << ", lam2 " << k.lam2);
    Call call;
    kestav_test::Rng rng(static_cast<std::uint64_t>(k.nobs * 100 + k.nvars));
    kestav_test::Problem& d = call.design.data;
    d.nobs = k.nobs;
    d.nvars = k.nvars;
    d.x.assign(static_cast<std::size_t>(k.nobs) * k.nvars, 2.5);
    d.y.assign(k.nobs, 0.0);
    for (int j = 0; j < k.nvars; ++j) {
      for (int i = 0; i < k.nobs; ++i) {
        if (j % 2 == 0) d.at(i, j) = std::floor(7.0 * rng.uniform()) - 3.0;
        if (j % 2 == 1 && j > 1) d.at(i, j) = rng.normal();
      }
    }
    for (int i = 0; i < k.nobs; ++i) d.y[i] = std::floor(3.0 * rng.uniform());
    call.tau = k.tau;
    call.lam2 = k.lam2;
    call.nlambda = 1;
    call.lambdas = {k.lambda};
    const Path whole = call.run(Mode::in_place);
    ASSERT_EQ(whole.errflag, 0);
    call.buffer = k.buffer;
    const Path small = call.run(Mode::dense);
    if (small.errflag == 0) {
      EXPECT_EQ(small.nfit, 1);
      expect_same_fits(whole, small, call, 1);
    } else {
      ++ended;
      EXPECT_EQ(small.errflag, KESTAV_SET_CAPACITY_EXCEEDED_BASE - 1);
      EXPECT_EQ(small.nfit, 0);
    }
  }
  EXPECT_GT(ended, 0);
}

// λ_max of a first fit that polish did not certify (no pivots allowed, and a loose gap
// tolerance that ends it short of its vertex) comes from its residuals, over a design read
// in place as over one prepared in place (bit for bit from a dense one); a certified one
// from its dual point, to rounding.
TEST(ReadOnlyDesign, LambdaMaxIsThatOfTheDesignPreparedInPlace) {
  int uncertified = 0;
  for (int pivots : {0, 5000}) {
    for (double tau : {0.5, 0.2}) {
      SCOPED_TRACE(testing::Message() << "pivots " << pivots << ", tau " << tau);
      Call call;
      call.design = sparse_design(30, 12, 41);
      call.max_pivots = pivots;
      call.gap_tol = pivots == 0 ? 0.5 : 1e-9;
      call.tau = tau;
      call.nlambda = 3;
      const Path in_place = call.run(Mode::in_place);
      ASSERT_EQ(in_place.errflag, 0);
      const double want = in_place.info[KESTAV_INFO_LAMBDA_MAX];
      uncertified += in_place.fit_int_at(0, KESTAV_FIT_EXACT) == 0;
      for (Mode mode : {Mode::dense, Mode::sparse}) {
        const Path p = call.run(mode);
        ASSERT_EQ(p.errflag, 0);
        ASSERT_EQ(p.fit_int_at(0, KESTAV_FIT_EXACT), in_place.fit_int_at(0, KESTAV_FIT_EXACT));
        // A sparse design is prepared from sums over its stored entries, whose centres and
        // scales agree with the formed column's to rounding; a dense one bit for bit.
        if (in_place.fit_int_at(0, KESTAV_FIT_EXACT) == 0 && mode == Mode::dense) {
          EXPECT_EQ(p.info[KESTAV_INFO_LAMBDA_MAX], want);
        } else {
          EXPECT_NEAR(p.info[KESTAV_INFO_LAMBDA_MAX], want, 1e-12 * want);
        }
      }
    }
  }
  EXPECT_GT(uncertified, 0);
}

}  // namespace
