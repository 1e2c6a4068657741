// Screening of constant predictors and standardization (chkvars_, standardize_), through the
// exported symbols. Reference values are worked by hand or computed here in long double
// with two-pass formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "fixtures.h"
#include "kestav.h"
#include "core/workspace.h"

namespace {

using kestav_test::Guarded;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<int> chkvars(int nobs, const std::vector<std::vector<double>>& columns) {
  int nvars = static_cast<int>(columns.size());
  std::vector<double> x;
  for (const auto& c : columns) x.insert(x.end(), c.begin(), c.end());
  Guarded<int> usable(nvars, 5);
  chkvars_(&nobs, &nvars, x.data(), usable.data());
  EXPECT_TRUE(usable.intact());
  return usable.values();
}

TEST(Chkvars, FlagsColumnsThatVary) {
  struct Case {
    const char* what;
    std::vector<double> column;
    int usable;
  };
  const Case cases[] = {
      {"constant", {3, 3, 3}, 0},
      {"varies only at the last entry", {5, 5, 7}, 1},
      {"varies at the second entry", {5, 7, 7}, 1},
      {"first entry not a number", {kNaN, 1, 1}, 1},
      {"later entry not a number", {1, 1, kNaN}, 1},
      {"all not a number", {kNaN, kNaN, kNaN}, 1},
      {"signed zeros compare equal", {0.0, -0.0, 0.0}, 0},
      {"constant infinity", {kInf, kInf, kInf}, 0},
      {"infinities of both signs", {kInf, kInf, -kInf}, 1},
  };
  std::vector<std::vector<double>> columns;
  for (const Case& c : cases) columns.push_back(c.column);
  const std::vector<int> usable = chkvars(3, columns);
  for (std::size_t j = 0; j < std::size(cases); ++j)
    EXPECT_EQ(usable[j], cases[j].usable) << cases[j].what;
}

TEST(Chkvars, WithoutTwoObservationsEveryFlagIsZero) {
  EXPECT_EQ(chkvars(1, {{1.0}, {kNaN}, {-2.0}}), (std::vector<int>{0, 0, 0}));

  // With no observation x is never read: a null x must be safe.
  int nobs = 0, nvars = 3;
  Guarded<int> usable(nvars, 5);
  chkvars_(&nobs, &nvars, nullptr, usable.data());
  EXPECT_EQ(usable.values(), (std::vector<int>{0, 0, 0}));
  EXPECT_TRUE(usable.intact());

  nvars = 0;  // no predictor: nothing is written
  Guarded<int> none(0, 5);
  nobs = 3;
  std::vector<double> x{1, 2, 3};
  chkvars_(&nobs, &nvars, x.data(), none.data());
  EXPECT_TRUE(none.untouched());
}

// Population moments of a column, in long double with the mean removed first.
struct Moments {
  double mean, var, mean_square;
};
Moments moments(const double* col, int n) {
  long double s = 0, q = 0;
  for (int i = 0; i < n; ++i) s += col[i], q += static_cast<long double>(col[i]) * col[i];
  const long double mu = s / n;
  long double v = 0;
  for (int i = 0; i < n; ++i) v += (col[i] - mu) * (col[i] - mu);
  return {static_cast<double>(mu), static_cast<double>(v / n), static_cast<double>(q / n)};
}

struct Standardized {
  std::vector<double> x;
  Guarded<double> xmean, xnorm, maj;
};

Standardized standardize(int nobs, std::vector<double> x, std::vector<int> usable, int stdflag,
                         int intflag) {
  int nvars = static_cast<int>(usable.size());
  Standardized s{std::move(x), Guarded<double>(nvars, -1.5), Guarded<double>(nvars, -1.5),
                 Guarded<double>(nvars, -1.5)};
  standardize_(&nobs, &nvars, s.x.data(), usable.data(), &stdflag, &intflag, s.xmean.data(),
               s.xnorm.data(), s.maj.data());
  EXPECT_TRUE(s.xmean.intact() && s.xnorm.intact() && s.maj.intact());
  return s;
}

// Every branch on a random design whose column means are far from 0, with one predictor
// marked unusable: it and its entries must stay as they were.
TEST(Standardize, EachBranchPreparesTheUsableColumns) {
  const int n = 9, p = 3;
  const kestav_test::Problem d = kestav_test::random_problem(n, p, 11, 4.0);
  const std::vector<int> usable{1, 0, 1};
  for (int intflag : {0, 1}) {
    for (int stdflag : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "intflag " << intflag << " stdflag " << stdflag);
      const Standardized s = standardize(n, d.x, usable, stdflag, intflag);
      for (int j = 0; j < p; ++j) {
        const double* raw = d.x.data() + j * n;
        const double* out = s.x.data() + j * n;
        if (usable[j] != 1) {
          for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], raw[i]);
          EXPECT_TRUE(s.xmean.untouched(j) && s.xnorm.untouched(j) && s.maj.untouched(j));
          continue;
        }
        const Moments in = moments(raw, n);
        const Moments prepared = moments(out, n);
        const double sd = std::sqrt(in.var);
        EXPECT_NEAR(s.xmean[j], intflag == 1 ? in.mean : 0.0, 1e-14 * std::fabs(in.mean));
        if (stdflag == 1) {
          EXPECT_NEAR(s.xnorm[j], sd, 1e-13 * sd);
        } else {
          EXPECT_TRUE(s.xnorm.untouched(j)) << "xnorm written without scaling";
        }
        const double centre = intflag == 1 ? in.mean : 0.0;
        const double scale = stdflag == 1 ? sd : 1.0;
        for (int i = 0; i < n; ++i)
          EXPECT_NEAR(out[i], (raw[i] - centre) / scale, 1e-12 * (1.0 + std::fabs(out[i])));
        // maj is the mean square of the prepared column, exactly 1 when centred and scaled.
        if (intflag == 1 && stdflag == 1) {
          EXPECT_EQ(s.maj[j], 1.0);
          EXPECT_NEAR(prepared.mean, 0.0, 1e-14);
          EXPECT_NEAR(prepared.var, 1.0, 1e-13);
        } else {
          EXPECT_NEAR(s.maj[j], prepared.mean_square, 1e-12 * prepared.mean_square);
        }
      }
    }
  }
}

TEST(Standardize, WorkedColumnWithoutIntercept) {
  // (1, 2, 3): μ = 2, q = 14/3, v = 2/3, s = √(2/3), maj = μ²/v + 1 = 7.
  const double s = std::sqrt(2.0 / 3.0);
  const Standardized scaled = standardize(3, {1, 2, 3}, {1}, 1, 0);
  EXPECT_EQ(scaled.xmean[0], 0.0);
  EXPECT_NEAR(scaled.xnorm[0], s, 1e-15);
  EXPECT_NEAR(scaled.maj[0], 7.0, 1e-14);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(scaled.x[i], (i + 1) / s, 1e-15);

  // Without scaling x is left bit for bit, maj = 14/3 and xnorm is not written.
  const Standardized plain = standardize(3, {1, 2, 3}, {1}, 0, 0);
  EXPECT_EQ(plain.x, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(plain.xmean[0], 0.0);
  EXPECT_NEAR(plain.maj[0], 14.0 / 3.0, 1e-15);
  EXPECT_TRUE(plain.xnorm.untouched());
}

TEST(Standardize, SkipsEveryFlagOtherThanOne) {
  const std::vector<double> x{1, 2, 4, 1, 2, 4, 1, 2, 4, 1, 2, 4};
  for (int intflag : {0, 1}) {
    const Standardized s = standardize(3, x, {0, 2, -1, 1}, 1, intflag);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(s.x[i], x[i]);
    for (int j = 0; j < 3; ++j)
      EXPECT_TRUE(s.xmean.untouched(j) && s.xnorm.untouched(j) && s.maj.untouched(j));
    EXPECT_FALSE(s.maj.untouched(3));
  }
}

// A large mean with a tiny spread: q − μ² loses every digit (here it is off by orders of
// magnitude), the spread about the mean does not. The scale must be the population standard
// deviation of the values as stored.
TEST(Standardize, SpreadWithoutInterceptSurvivesLargeMeans) {
  std::vector<double> col;
  for (int i = 0; i < 4; ++i) col.push_back(1e9 + i * 1e-3);
  const Moments m = moments(col.data(), 4);
  double q = 0, mu = 0;
  for (double v : col) q += v * v, mu += v;
  q /= 4, mu /= 4;
  ASSERT_GT(std::fabs(q - mu * mu - m.var), m.var) << "the case no longer shows the cancellation";

  const Standardized s = standardize(4, col, {1}, 1, 0);
  const double sd = std::sqrt(m.var);
  ASSERT_TRUE(std::isfinite(s.xnorm[0]));
  // The mean rounded to a double shifts the spread about it by a relative ~1e-9.
  EXPECT_NEAR(s.xnorm[0], sd, 1e-7 * sd);
  EXPECT_NEAR(sd, std::sqrt(1.25) * 1e-3, 1e-6);  // the spread of (0, 1, 2, 3)·1e-3
  const double maj = m.mean * m.mean / m.var + 1.0;
  EXPECT_NEAR(s.maj[0], maj, 2e-7 * maj);
  EXPECT_EQ(s.xmean[0], 0.0);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.x[i], col[i] / sd, 1e-7 * col[i] / sd);
}

// Deviations whose squares underflow still give a positive scale and a unit-variance column.
TEST(Standardize, SpreadSurvivesUnderflowingSquares) {
  for (int intflag : {0, 1}) {
    const Standardized s = standardize(3, {0.0, 1e-170, 2e-170}, {1}, 1, intflag);
    const double sd = std::sqrt(2.0 / 3.0) * 1e-170;
    EXPECT_NEAR(s.xnorm[0], sd, 1e-12 * sd);
    const Moments prepared = moments(s.x.data(), 3);
    EXPECT_NEAR(prepared.var, 1.0, 1e-12);
    EXPECT_TRUE(std::isfinite(s.maj[0]));
  }
}

TEST(WorkArrays, RefuseSizesBeyondASigned32BitByteCount) {
  kestav::Allocator alloc;
  int errflag = 0;
  kestav::Workspace ws(alloc, errflag);
  kestav::WorkArray<double> fits = ws.get<double>(1000);
  EXPECT_EQ(errflag, 0);
  EXPECT_NE(fits.data(), nullptr);
  // 8·(2^31 − 1)/8 + 8 bytes: one element more than a signed 32-bit byte count holds.
  kestav::WorkArray<double> too_big = ws.get<double>(INT32_MAX / 8 + 1);
  EXPECT_EQ(too_big.data(), nullptr);
  EXPECT_EQ(errflag, 5014);
  kestav::WorkArray<int> empty = ws.get<int>(0);  // nothing to obtain is no failure
  EXPECT_EQ(errflag, 5014);
  kestav::WorkArray<int> huge = ws.get<int>(std::int64_t{1} << 40);
  EXPECT_EQ(errflag, 10028);
}

}  // namespace
