// Sums of prepared columns over a sparse design (path/sparse_columns.h) against the same
// sums over the dense prepared columns the design gives one at a time, for each
// preparation: centred and scaled, centred only, scaled only, neither.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixtures.h"
#include "path/design.h"
#include "path/sparse_columns.h"

namespace {

TEST(SparseColumns, SumsOverSparseColumnsAreThoseOfThePreparedColumns) {
  const int n = 30, p = 6;
  kestav_test::Rng rng(4);
  std::vector<int> start{0}, row;
  std::vector<double> value;
  for (int j = 0; j < p; ++j) {
    for (int i = 0; i < n; ++i) {
      if (rng.uniform() < 0.3) {
        row.push_back(i);
        value.push_back(rng.normal());
      }
    }
    start.push_back(static_cast<int>(row.size()));
  }
  kestav::ReadOnlyDesign raw;
  raw.nobs = n;
  raw.nvars = p;
  raw.col_start = start.data();
  raw.row = row.data();
  raw.value = value.data();
  std::vector<double> mean(p), norm(p), abs_sum(p, 1.0);
  for (int j = 0; j < p; ++j) {
    mean[j] = 0.1 * (j + 1);
    norm[j] = 0.5 + 0.25 * j;
  }
  const int columns[] = {4, 0, 2};
  const double coef[] = {1.5, -0.75, 2.0};
  for (int stdflag : {0, 1}) {
    for (int intflag : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "stdflag " << stdflag << ", intflag " << intflag);
      const kestav::ImplicitDesign design(raw, stdflag, intflag, mean.data(), norm.data(),
                                          abs_sum.data());
      std::vector<double> want(n, 0.25), col(n), got(n, -99.0);
      for (int k = 0; k < 3; ++k) {
        design.column(columns[k], col.data());
        for (int i = 0; i < n; ++i) want[i] -= coef[k] * col[i];
      }
      kestav::subtract_prepared_columns(design, 0.25, columns, coef, 3, got.data());
      for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], want[i], 1e-13) << "row " << i;
      design.column(5, col.data());
      kestav::add_prepared_column(design, 5, -0.6, got.data());
      for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], want[i] - 0.6 * col[i], 1e-13) << "row " << i;
    }
  }
}

}  // namespace
