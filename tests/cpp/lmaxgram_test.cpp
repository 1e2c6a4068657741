// normalize and lmaxgram: the prepared columns, the largest Gram eigenvalue against an
// eigenvalue computed without LAPACK, the eigenvalue driver's arguments and failures, and the
// accounting of refused work arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "eigen_reference.h"
#include "fixtures.h"
#include "core/codes.h"
#include "linalg/gram.h"
#include "prepare/prepare.h"

namespace {

using kestav_test::driver_log;
using kestav_test::Guarded;
using kestav_test::kUnsetReal;
using kestav_test::largest_gram_eigenvalue;
using kestav_test::recording_context;

// Two observations of one column: the preparation and eigenvalue worked out by hand.
struct TwoRowCase {
  double x1, x2;
  int intflag, stdflag;
  double mean;          // expected xmean(1)
  double p1, p2;        // expected prepared column
  double sd;            // expected xnorm(1), or kUnsetReal when it must not be written
  double eigmax;
};

TEST(Normalize, TwoObservationsByHand) {
  const TwoRowCase cases[] = {
      // Column (1, 3): centred (−1, 1), s = 1, Z = [1 −1; 1 1], Z'Z = diag(2, 2).
      {1, 3, 1, 1, 2.0, -1, 1, 1.0, 2.0},
      // No intercept: s = sqrt(10/2 − 2²) = 1, the column keeps its mean, Z'Z = (10).
      {1, 3, 0, 1, 0.0, 1, 3, 1.0, 10.0},
      // Column (1, 5): s = 2, prepared (−1, 1), Z'Z = diag(2, 2).
      {1, 5, 1, 1, 3.0, -1, 1, 2.0, 2.0},
      // Any nonzero intflag centres and adds the column of ones.
      {1, 5, 2, 1, 3.0, -1, 1, 2.0, 2.0},
      // Only stdflag = 1 scales: centred (−2, 2), Z'Z = diag(2, 8); xnorm untouched.
      {1, 5, 1, 2, 3.0, -2, 2, kUnsetReal, 8.0},
      {1, 5, 1, 0, 3.0, -2, 2, kUnsetReal, 8.0},
      // No intercept, scaled by s = 2: (0.5, 2.5), Z'Z = (6.5).
      {1, 5, 0, 1, 0.0, 0.5, 2.5, 2.0, 6.5},
      // Neither: the column is untouched, Z'Z = (26).
      {1, 5, 0, 0, 0.0, 1, 5, kUnsetReal, 26.0},
  };
  for (const TwoRowCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "x = (" << c.x1 << ", " << c.x2 << "), intflag "
                                    << c.intflag << ", stdflag " << c.stdflag);
    kestav::Context ctx = recording_context();
    double x[2] = {c.x1, c.x2};
    const int usable[1] = {1};
    Guarded<double> xmean(1, kUnsetReal), xnorm(1, kUnsetReal);
    double eigmax = kUnsetReal;
    int errflag = 0;
    kestav::normalize(2, 1, x, usable, c.stdflag, c.intflag, xmean.data(), xnorm.data(),
                      &eigmax, &errflag, ctx);
    EXPECT_EQ(errflag, 0);
    EXPECT_DOUBLE_EQ(xmean[0], c.mean);
    EXPECT_DOUBLE_EQ(x[0], c.p1);
    EXPECT_DOUBLE_EQ(x[1], c.p2);
    EXPECT_EQ(xnorm[0], c.sd);
    EXPECT_TRUE(xmean.intact() && xnorm.intact());
    EXPECT_NEAR(eigmax, c.eigmax, 1e-12 * c.eigmax);
    // Ones column and one predictor with an intercept, the predictor alone without.
    ASSERT_EQ(driver_log().calls, 2);
    EXPECT_EQ(driver_log().n[0], c.intflag != 0 ? 2 : 1);
  }
}

// Flags other than exactly 1 leave the column out entirely: untouched in x, no centre or
// scale written, absent from z, and z holds no column that was never filled.
TEST(Normalize, OnlyFlagOneTakesPart) {
  const kestav_test::Problem d = kestav_test::random_problem(9, 4, 11, 2.0);
  for (int intflag : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "intflag " << intflag);
    kestav::Context ctx = recording_context();
    std::vector<double> x = d.x;
    const int usable[4] = {1, 0, 2, -1};
    Guarded<double> xmean(4, kUnsetReal), xnorm(4, kUnsetReal);
    double eigmax = kUnsetReal;
    int errflag = 0;
    kestav::normalize(d.nobs, 4, x.data(), usable, 1, intflag, xmean.data(), xnorm.data(),
                      &eigmax, &errflag, ctx);
    ASSERT_EQ(errflag, 0);

    const std::vector<double> col0(d.x.begin(), d.x.begin() + d.nobs);
    const kestav_test::PreparedColumn ref =
        kestav_test::prepare_reference(col0, intflag != 0, true);
    for (int i = 0; i < d.nobs; ++i) EXPECT_NEAR(x[i], ref.values[i], 1e-14);
    for (std::size_t k = d.nobs; k < x.size(); ++k) EXPECT_EQ(x[k], d.x[k]);
    EXPECT_NEAR(xmean[0], ref.mean, 1e-14);
    EXPECT_NEAR(xnorm[0], ref.sd, 1e-14);
    for (int j = 1; j < 4; ++j) EXPECT_TRUE(xmean.untouched(j) && xnorm.untouched(j));

    std::vector<double> z;
    if (intflag != 0) z.assign(d.nobs, 1.0);
    z.insert(z.end(), ref.values.begin(), ref.values.end());
    const int ncol = intflag != 0 ? 2 : 1;
    EXPECT_NEAR(eigmax, largest_gram_eigenvalue(d.nobs, ncol, z), 1e-12 * eigmax);
    EXPECT_EQ(driver_log().n[0], ncol);
  }
}

// With an intercept the centred predictors are orthogonal to the ones column, so the
// eigenvalue is max(nobs, largest eigenvalue of the predictors alone); with no usable
// predictor at all the ones column alone gives nobs.
TEST(Normalize, InterceptColumnContributesNobs) {
  const kestav_test::Problem d = kestav_test::random_problem(7, 3, 5, 1.0);
  for (int nk : {0, 3}) {
    kestav::Context ctx = recording_context();
    std::vector<double> x = d.x;
    const std::vector<int> usable(3, nk == 3 ? 1 : 0);
    std::vector<double> xmean(3), xnorm(3);
    double eigmax = kUnsetReal;
    int errflag = 0;
    kestav::normalize(d.nobs, 3, x.data(), usable.data(), 1, 1, xmean.data(), xnorm.data(),
                      &eigmax, &errflag, ctx);
    ASSERT_EQ(errflag, 0);
    const double predictors = nk == 0 ? 0.0 : largest_gram_eigenvalue(d.nobs, 3, x);
    EXPECT_NEAR(eigmax, std::fmax(7.0, predictors), 1e-12 * eigmax) << "nk " << nk;
  }
}

// Shapes on both sides of nobs = ncol: the driver works on the smaller Gram matrix, asks
// for the largest eigenvalue only, and the value equals that of the ncol × ncol A'A.
TEST(Lmaxgram, LargestEigenvalueOnTheSmallerGram) {
  struct Shape { int nobs, ncol; };
  for (const Shape s : {Shape{7, 3}, Shape{4, 4}, Shape{3, 6}, Shape{5, 1}, Shape{1, 4},
                        Shape{2, 9}}) {
    SCOPED_TRACE(testing::Message() << s.nobs << " x " << s.ncol);
    const kestav_test::Problem d = kestav_test::random_problem(s.nobs, s.ncol, 17, 0.7);
    const std::vector<double> a = d.x;
    kestav::Context ctx = recording_context();
    double eigmax = kUnsetReal;
    int errflag = 0;
    kestav::lmaxgram(s.nobs, s.ncol, a.data(), &eigmax, &errflag, ctx);
    ASSERT_EQ(errflag, 0);
    EXPECT_EQ(a, d.x);
    const double ref = largest_gram_eigenvalue(s.nobs, s.ncol, a);
    EXPECT_NEAR(eigmax, ref, 1e-12 * ref);

    const kestav_test::DriverLog& log = driver_log();
    const int n = std::min(s.nobs, s.ncol);
    ASSERT_EQ(log.calls, 2);
    EXPECT_EQ(log.letters, "NILNIL");
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(log.n[call], n);
      EXPECT_EQ(log.il[call], n);
      EXPECT_EQ(log.iu[call], n);
    }
    EXPECT_EQ(log.lwork[0], -1);
    EXPECT_EQ(log.liwork[0], -1);
    EXPECT_GT(log.lwork[1], 0);
    EXPECT_GT(log.liwork[1], 0);
  }
}

// The computation gets the workspace sizes the query reported (the real size truncated
// toward zero); a reported size beyond a 32-bit byte count is a refused work array.
TEST(Lmaxgram, WorkspaceSizedByTheQuery) {
  const double a[6] = {1, 2, 3, 4, 5, 7};
  {
    kestav::Context ctx = recording_context();
    driver_log().fixed = true;
    driver_log().fixed_lwork = 37.9;
    driver_log().fixed_liwork = 11;
    driver_log().fixed_eigenvalue = 42.0;
    double eigmax = kUnsetReal;
    int errflag = 0;
    kestav::lmaxgram(3, 2, a, &eigmax, &errflag, ctx);
    EXPECT_EQ(errflag, 0);
    EXPECT_EQ(eigmax, 42.0);
    ASSERT_EQ(driver_log().calls, 2);
    EXPECT_EQ(driver_log().lwork[1], 37);
    EXPECT_EQ(driver_log().liwork[1], 11);
  }
  {
    kestav::Context ctx = recording_context();
    driver_log().fixed = true;
    driver_log().fixed_lwork = 1e12;
    driver_log().fixed_liwork = 11;
    double eigmax = kUnsetReal;
    int errflag = 0;
    kestav::lmaxgram(3, 2, a, &eigmax, &errflag, ctx);
    EXPECT_EQ(errflag, kestav::kAllocFailure);
    EXPECT_EQ(eigmax, kUnsetReal);
    EXPECT_EQ(driver_log().calls, 1);
  }
}

// INFO > 0 in either call gives 88888 and leaves eigmax unwritten; through normalize the
// design is prepared all the same.
TEST(Lmaxgram, DriverFailureGives88888) {
  for (int fail_on : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "failing call " << fail_on);
    const double a[6] = {1, 2, 3, 4, 5, 7};
    kestav::Context ctx = recording_context();
    driver_log().fail_on = fail_on;
    double eigmax = kUnsetReal;
    int errflag = 0;
    kestav::lmaxgram(3, 2, a, &eigmax, &errflag, ctx);
    EXPECT_EQ(errflag, kestav::kEigenFailure);
    EXPECT_EQ(eigmax, kUnsetReal);
    EXPECT_EQ(driver_log().calls, fail_on);

    kestav::Context ctx2 = recording_context();
    driver_log().fail_on = fail_on;
    double x[2] = {1, 3};
    const int usable[1] = {1};
    double xmean = kUnsetReal, xnorm = kUnsetReal;
    errflag = 0;
    kestav::normalize(2, 1, x, usable, 1, 1, &xmean, &xnorm, &eigmax, &errflag, ctx2);
    EXPECT_EQ(errflag, kestav::kEigenFailure);
    EXPECT_EQ(eigmax, kUnsetReal);
    EXPECT_EQ(x[0], -1.0);
    EXPECT_EQ(xmean, 2.0);
  }
}

// Requests of lmaxgram: gram, eigenvalues, z, isuppz, then work and iwork after the query.
// Each refusal adds 5014 and leaves eigmax unwritten; a refusal in the first group stops
// before the driver is called; two refusals within a group add twice.
TEST(Lmaxgram, RefusedWorkArrays) {
  const double a[6] = {1, 2, 3, 4, 5, 7};
  {
    kestav::Context ctx = recording_context();
    double eigmax = kUnsetReal;
    int errflag = 0;
    kestav::lmaxgram(3, 2, a, &eigmax, &errflag, ctx);
    ASSERT_EQ(errflag, 0);
    ASSERT_EQ(ctx.alloc.requests(), 6);
  }
  struct Refusal { unsigned long long mask; int errflag, calls; };
  for (const Refusal r : {Refusal{1u << 0, 5014, 0}, Refusal{1u << 1, 5014, 0},
                          Refusal{1u << 2, 5014, 0}, Refusal{1u << 3, 5014, 0},
                          Refusal{1u << 4, 5014, 1}, Refusal{1u << 5, 5014, 1},
                          Refusal{(1u << 0) | (1u << 3), 10028, 0},
                          Refusal{(1u << 4) | (1u << 5), 10028, 1}}) {
    SCOPED_TRACE(testing::Message() << "refused mask " << r.mask);
    kestav::Context ctx = recording_context(r.mask);
    double eigmax = kUnsetReal;
    int errflag = 0;
    kestav::lmaxgram(3, 2, a, &eigmax, &errflag, ctx);
    EXPECT_EQ(errflag, r.errflag);
    EXPECT_EQ(eigmax, kUnsetReal);
    EXPECT_EQ(driver_log().calls, r.calls);
  }
}

// normalize requests z, then lmaxgram its own; a refused z leaves everything untouched, as
// does a nonzero errflag on entry (for both routines).
TEST(Normalize, RefusalOrNonzeroErrflagChangesNothing) {
  const kestav_test::Problem d = kestav_test::random_problem(5, 2, 3);
  struct Case { unsigned long long mask; int entry, expected; };
  for (const Case c : {Case{1, 0, 5014}, Case{0, 3, 3}, Case{1, 3, 3 + 5014}}) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << ", errflag on entry " << c.entry);
    kestav::Context ctx = recording_context(c.mask);
    std::vector<double> x = d.x;
    const int usable[2] = {1, 1};
    Guarded<double> xmean(2, kUnsetReal), xnorm(2, kUnsetReal);
    double eigmax = kUnsetReal;
    int errflag = c.entry;
    kestav::normalize(d.nobs, 2, x.data(), usable, 1, 1, xmean.data(), xnorm.data(), &eigmax,
                      &errflag, ctx);
    EXPECT_EQ(errflag, c.expected);
    EXPECT_EQ(x, d.x);
    EXPECT_TRUE(xmean.untouched() && xnorm.untouched());
    EXPECT_EQ(eigmax, kUnsetReal);
    EXPECT_EQ(driver_log().calls, 0);
  }
  for (int entry : {3, -2}) {
    kestav::Context ctx = recording_context();
    double eigmax = kUnsetReal;
    int errflag = entry;
    kestav::lmaxgram(d.nobs, 2, d.x.data(), &eigmax, &errflag, ctx);
    EXPECT_EQ(errflag, entry);
    EXPECT_EQ(eigmax, kUnsetReal);
    EXPECT_EQ(driver_log().calls, 0);
  }
}

// No observation or no column: 9999, eigmax unwritten, and the driver is never handed an
// invalid order.
TEST(Lmaxgram, EmptyMatrixIsAnInvalidArgument) {
  const double a[6] = {1, 2, 3, 4, 5, 7};
  struct Size { int nobs, ncol; };
  for (const Size s : {Size{0, 3}, Size{3, 0}, Size{-2, 3}, Size{3, -1}, Size{0, 0}}) {
    SCOPED_TRACE(testing::Message() << s.nobs << " x " << s.ncol);
    kestav::Context ctx = recording_context();
    double eigmax = kUnsetReal;
    int errflag = 0;
    kestav::lmaxgram(s.nobs, s.ncol, a, &eigmax, &errflag, ctx);
    EXPECT_EQ(errflag, kestav::kInvalidArgument);
    EXPECT_EQ(eigmax, kUnsetReal);
    EXPECT_EQ(driver_log().calls, 0);
  }
  struct NormalizeCase { int nobs, usable, intflag; };
  for (const NormalizeCase c : {NormalizeCase{0, 1, 1}, NormalizeCase{-1, 1, 0},
                                NormalizeCase{3, 0, 0}, NormalizeCase{3, 2, 0}}) {
    SCOPED_TRACE(testing::Message() << "normalize: nobs " << c.nobs << ", usable " << c.usable
                                    << ", intflag " << c.intflag);
    kestav::Context ctx = recording_context();
    double x[3] = {1, 2, 4};
    const int usable[1] = {c.usable};
    double xmean = kUnsetReal, xnorm = kUnsetReal, eigmax = kUnsetReal;
    int errflag = 0;
    kestav::normalize(c.nobs, 1, x, usable, 1, c.intflag, &xmean, &xnorm, &eigmax, &errflag,
                      ctx);
    EXPECT_EQ(errflag, kestav::kInvalidArgument);
    EXPECT_EQ(eigmax, kUnsetReal);
    EXPECT_EQ(xmean, kUnsetReal);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(driver_log().calls, 0);
  }
}

}  // namespace
