// The screening and preparation of a sparse read-only design, which read only the stored
// entries, against the same steps on the dense layout of the same values (which form every
// column): the same usable flags, and centres, scales, mean squares and absolute sums equal
// to rounding.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "fixtures.h"
#include "path/entry.h"
#include "prepare/prepare.h"

namespace {

using kestav::ReadOnlyDesign;

// Dense column-major values and their compressed columns (exact zeros left out, except
// where `stored_zero` asks for one).
struct Layouts {
  int nobs = 0, nvars = 0;
  std::vector<double> dense;
  std::vector<int> start{0}, row;
  std::vector<double> value;

  ReadOnlyDesign as_dense() const {
    ReadOnlyDesign d;
    d.nobs = nobs;
    d.nvars = nvars;
    d.dense = dense.data();
    return d;
  }
  ReadOnlyDesign as_sparse() const {
    ReadOnlyDesign d;
    d.nobs = nobs;
    d.nvars = nvars;
    d.col_start = start.data();
    d.row = row.data();
    d.value = value.data();
    return d;
  }
};

Layouts layouts(int nobs, const std::vector<std::vector<double>>& columns, int stored_zero = -1) {
  Layouts l;
  l.nobs = nobs;
  l.nvars = static_cast<int>(columns.size());
  for (int j = 0; j < l.nvars; ++j) {
    for (int i = 0; i < nobs; ++i) {
      const double v = columns[j][i];
      l.dense.push_back(v);
      if (v != 0.0 || (j == stored_zero && i == 0)) {
        l.row.push_back(i);
        l.value.push_back(v);
      }
    }
    l.start.push_back(static_cast<int>(l.row.size()));
  }
  return l;
}

std::vector<int> screened(const Layouts& l, const ReadOnlyDesign& d,
                          const std::vector<double>* weights, bool resolvable) {
  std::vector<int> usable(l.nvars, -1), exclude{0};
  std::vector<double> pfl(l.nvars, 1.0), y(l.nobs, 0.0), scratch(l.nobs);
  kestav::RawProblem raw;
  raw.nobs = l.nobs;
  raw.nvars = l.nvars;
  raw.y = y.data();
  raw.exclude = exclude.data();
  raw.pfl1 = pfl.data();
  raw.pfl2 = pfl.data();
  raw.weights = weights != nullptr ? weights->data() : nullptr;
  raw.design = &d;
  int errflag = 0;
  kestav::screen_predictors(raw, usable.data(), errflag, scratch.data(), resolvable);
  return usable;
}

// Columns that the screening must tell apart by what their zeros add: all zero, stored
// zeros only, one nonzero, a constant stored in every row, a nonzero only where the weight
// is 0, values apart only by subnormal amounts (stored in full, and with zeros), a column
// of 1e-170 with zeros (its spread's squares underflow), and ordinary sparse columns.
TEST(SparsePreparation, ScreensAsTheFormedColumns) {
  const int n = 6;
  const double tiny = 4.0 * DBL_TRUE_MIN;
  const std::vector<std::vector<double>> columns{
      {0, 0, 0, 0, 0, 0},       {0, 0, 0, 0, 0, 0},        {0, 0, 3, 0, 0, 0},
      {2, 2, 2, 2, 2, 2},       {0, 5, 0, 0, 0, 0},        {1, 1 + 2e-16, 1, 1, 1, 1},
      {tiny, 0, 0, tiny, 0, 0}, {2 * tiny, tiny, tiny, tiny, tiny, tiny},
      {1e-170, 0, 0, 0, 2e-170, 0}, {0.5, 0, -1, 0, 0, 2}};
  const Layouts l = layouts(n, columns, /*stored_zero=*/1);
  const std::vector<double> weights{1, 0, 2, 1, 0.5, 1};
  for (const std::vector<double>* w : {static_cast<const std::vector<double>*>(nullptr),
                                       &weights}) {
    for (bool resolvable : {false, true}) {
      SCOPED_TRACE(testing::Message() << "weighted " << (w != nullptr) << ", resolvable "
                                      << resolvable);
      const std::vector<int> want = screened(l, l.as_dense(), w, resolvable);
      EXPECT_EQ(screened(l, l.as_sparse(), w, resolvable), want);
      // The cases mean what they say: column 5 (index 4) varies only where weights are 0.
      EXPECT_EQ(want[4], w == nullptr ? 1 : 0);
      EXPECT_EQ(want[6], resolvable ? 0 : 1);
    }
  }
}

struct Prepared {
  std::vector<double> xmean, xnorm, maj, abs_sum;
};

Prepared prepared(const Layouts& l, const ReadOnlyDesign& d, const std::vector<int>& usable,
                  int stdflag, int intflag, const std::vector<double>* unit,
                  const std::vector<double>* loss) {
  Prepared p{std::vector<double>(l.nvars, -7.0), std::vector<double>(l.nvars, -7.0),
             std::vector<double>(l.nvars, -7.0), std::vector<double>(l.nvars, -7.0)};
  std::vector<double> scratch(l.nobs);
  kestav::standardize(d, usable.data(), stdflag, intflag, p.xmean.data(), p.xnorm.data(),
                      p.maj.data(), unit != nullptr ? unit->data() : nullptr,
                      loss != nullptr ? loss->data() : nullptr, p.abs_sum.data(),
                      scratch.data());
  return p;
}

void expect_close(const std::vector<double>& got, const std::vector<double>& want,
                  const char* what) {
  for (std::size_t j = 0; j < want.size(); ++j) {
    EXPECT_NEAR(got[j], want[j], 1e-13 * std::fabs(want[j])) << what << " of column " << j;
  }
}

// Every branch of the rule (centred or not, scaled or not, weighted or not) on random
// sparse columns with large means, and a column whose spread underflows, which the sparse
// rule hands to the dense one. Unusable columns are never written.
TEST(SparsePreparation, PreparesAsTheFormedColumns) {
  const int n = 40, p = 7;
  kestav_test::Rng rng(5);
  std::vector<std::vector<double>> columns(p, std::vector<double>(n, 0.0));
  for (int j = 0; j < p - 1; ++j) {
    for (int i = 0; i < n; ++i) {
      if (rng.uniform() < 0.2 + 0.1 * j) columns[j][i] = 50.0 * j + rng.normal();
    }
  }
  columns[p - 1][3] = 1e-170;
  columns[p - 1][17] = -3e-170;
  const Layouts l = layouts(n, columns, /*stored_zero=*/2);
  std::vector<int> usable(p, 1);
  usable[1] = 0;
  std::vector<double> unit(n), loss(n);
  double total = 0.0;
  for (int i = 0; i < n; ++i) total += (unit[i] = i % 7 == 0 ? 0.0 : rng.uniform());
  for (int i = 0; i < n; ++i) {
    unit[i] /= total;
    loss[i] = unit[i] * n;
  }
  for (bool weighted : {false, true}) {
    for (int intflag : {0, 1}) {
      for (int stdflag : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "weighted " << weighted << ", intflag " << intflag
                                        << ", stdflag " << stdflag);
        const std::vector<double>* u = weighted ? &unit : nullptr;
        const std::vector<double>* v = weighted ? &loss : nullptr;
        const Prepared want = prepared(l, l.as_dense(), usable, stdflag, intflag, u, v);
        const Prepared got = prepared(l, l.as_sparse(), usable, stdflag, intflag, u, v);
        expect_close(got.xmean, want.xmean, "centre");
        expect_close(got.xnorm, want.xnorm, "scale");
        expect_close(got.maj, want.maj, "mean square");
        expect_close(got.abs_sum, want.abs_sum, "absolute sum");
        EXPECT_EQ(got.xmean[1], -7.0);
        EXPECT_EQ(got.abs_sum[1], -7.0);
        if (stdflag == 1) {
          EXPECT_GT(got.xnorm[p - 1], 0.0);
        }
      }
    }
  }
}

}  // namespace
