// Every implementation of the engine's design (path/design.h) against the same operations
// done by hand on the prepared matrix x̃_ij = (x_ij − μ_j) / s_j formed entry by entry: a
// read-only dense and a read-only sparse design for each preparation (centred and scaled,
// centred only, scaled only, neither), the dense prepared columns, a buffer of prepared
// columns in a column table with slots, and a working set's slots over a sparse source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "fixtures.h"
#include "path/dense_design.h"
#include "path/design.h"
#include "path/sparse_columns.h"

namespace {

constexpr int kRows = 37, kCols = 5;

struct Reference {
  std::vector<double> x;  // prepared, column-major
  double at(int i, int j) const { return x[static_cast<std::size_t>(j) * kRows + i]; }
};

// Checks each operation of `d` against the reference (entries and columns bit for bit,
// sums to rounding).
void expect_operations(const kestav::Design& d, const Reference& ref, kestav::ThreadPool* pool) {
  kestav_test::Rng rng(17);
  std::vector<double> u(kRows), v(kRows);
  for (int i = 0; i < kRows; ++i) {
    u[i] = rng.normal();
    v[i] = rng.uniform();
  }
  ASSERT_EQ(d.nobs(), kRows);
  ASSERT_EQ(d.nvars(), kCols);
  const std::vector<int> usable{1, 0, 1, 1, 1};
  std::vector<double> products(kCols, -7.0);
  d.products(usable.data(), u.data(), products.data(), pool);
  std::vector<double> alone(kCols, -7.0);
  d.products(usable.data(), u.data(), alone.data(), nullptr);
  EXPECT_EQ(products, alone);  // the same bits on any pool
  const int rows[] = {3, 0, 36, 12};
  const double weights[] = {0.5, -2.0, 1.25, 3.0};
  std::vector<double> added(kCols, 1.0), gathered_row(3 * kCols, -1.0);
  d.add_gathered_products(usable.data(), rows, weights, 4, added.data(), pool);
  d.gather_row(12, usable.data(), gathered_row.data(), 3);
  // Every row and one of them twice: enough rows that a sparse design takes them scattered.
  std::vector<int> many_rows;
  std::vector<double> many_weights;
  for (int i = 0; i <= kRows; ++i) {
    many_rows.push_back(i < kRows ? i : 5);
    many_weights.push_back(rng.normal());
  }
  std::vector<double> added_many(kCols, -1.0);
  d.add_gathered_products(usable.data(), many_rows.data(), many_weights.data(), kRows + 1,
                          added_many.data(), pool);
  std::vector<double> col(kRows);
  for (int j = 0; j < kCols; ++j) {
    SCOPED_TRACE(testing::Message() << "column " << j);
    double dot = 0.0, gathered = 0.0, l1 = 0.0, weighted = 0.0, largest = 0.0;
    for (int i = 0; i < kRows; ++i) {
      EXPECT_EQ(d.entry(i, j), ref.at(i, j)) << "row " << i;
      dot += ref.at(i, j) * u[i];
      l1 += std::fabs(ref.at(i, j));
      weighted += std::fabs(ref.at(i, j) * v[i]);
      largest = std::fmax(largest, std::fabs(ref.at(i, j)));
    }
    for (int k = 0; k < 4; ++k) gathered += ref.at(rows[k], j) * weights[k];
    double gathered_many = 0.0;
    for (int k = 0; k <= kRows; ++k) gathered_many += ref.at(many_rows[k], j) * many_weights[k];
    d.column(j, col.data());
    for (int i = 0; i < kRows; ++i) EXPECT_EQ(col[i], ref.at(i, j)) << "row " << i;
    EXPECT_NEAR(d.dot(j, u.data()), dot, 1e-12);
    if (usable[j] != 0) {
      EXPECT_NEAR(added[j], 1.0 + gathered, 1e-12);
      EXPECT_NEAR(added_many[j], gathered_many - 1.0, 1e-12);
      EXPECT_EQ(gathered_row[3 * d.slot(j)], ref.at(12, j));
    } else {
      EXPECT_EQ(added[j], 1.0);
      EXPECT_EQ(added_many[j], -1.0);
    }
    EXPECT_NEAR(d.abs_dot(j, nullptr), l1, 1e-12);
    EXPECT_NEAR(d.abs_dot(j, v.data()), weighted, 1e-12);
    EXPECT_EQ(d.max_abs(j), largest);
    // The rounding scale of a product bounds the absolute sum it is a scale of.
    double total = 0.0;
    for (int i = 0; i < kRows; ++i) total += v[i];
    EXPECT_GE(d.product_scale(j, v.data(), total) * (1.0 + 1e-12), weighted);
    std::vector<double> scratch(kRows, -5.0);
    const double* view = d.column_view(j, scratch.data());
    EXPECT_EQ(view == scratch.data(), !d.holds_columns());
    for (int i = 0; i < kRows; ++i) EXPECT_EQ(view[i], ref.at(i, j)) << "row " << i;
    if (usable[j] != 0) {
      EXPECT_NEAR(products[j], dot, 1e-12);
    } else {
      EXPECT_EQ(products[j], -7.0);
    }
    // A column's stored entries, where the design gives them, are the prepared column.
    kestav::SparseColumn stored;
    if (d.sparse_column(j, stored)) {
      std::vector<double> rebuilt(kRows, (0.0 - stored.centre) / stored.scale);
      for (int k = 0; k < stored.count; ++k) {
        rebuilt[stored.row[k]] = (stored.value[k] - stored.centre) / stored.scale;
      }
      for (int i = 0; i < kRows; ++i) EXPECT_EQ(rebuilt[i], ref.at(i, j)) << "row " << i;
      double u_total = 0.0;
      for (int i = 0; i < kRows; ++i) u_total += u[i];
      EXPECT_NEAR(kestav::sparse_dot(stored, u.data(), u_total), dot, 1e-12);
    } else {
      EXPECT_FALSE(d.sparse());
    }
    // axpy on rows [5, 20) only.
    std::vector<double> y(kRows, 1.0);
    d.axpy(j, -0.5, y.data(), 5, 20);
    for (int i = 0; i < kRows; ++i) {
      EXPECT_NEAR(y[i], i >= 5 && i < 20 ? 1.0 - 0.5 * ref.at(i, j) : 1.0, 1e-14) << i;
    }
  }
  // shift − Σ_k coef_k x̃_{columns_k} (+ extra_coef x̃_extra).
  const int columns[] = {4, 0, 2};
  const double coef[] = {1.5, -0.75, 2.0};
  for (int extra : {-1, 3}) {
    std::vector<double> out(kRows, -99.0);
    d.combination(0.25, columns, coef, 3, extra, -1.0, out.data(), pool);
    for (int i = 0; i < kRows; ++i) {
      double want = 0.25;
      for (int k = 0; k < 3; ++k) want -= coef[k] * ref.at(i, columns[k]);
      if (extra >= 0) want -= ref.at(i, extra);
      EXPECT_NEAR(out[i], want, 1e-13) << "extra " << extra << ", row " << i;
    }
  }
}

struct Data {
  std::vector<double> dense;  // raw, column-major, about 60 % zeros
  std::vector<int> start{0}, row;
  std::vector<double> value;
  std::vector<double> mean, norm, abs_sum;
  Data() : mean(kCols), norm(kCols), abs_sum(kCols, 1.0) {
    kestav_test::Rng rng(5);
    dense.assign(static_cast<std::size_t>(kRows) * kCols, 0.0);
    for (int j = 0; j < kCols; ++j) {
      for (int i = 0; i < kRows; ++i) {
        if (rng.uniform() < 0.4) {
          dense[static_cast<std::size_t>(j) * kRows + i] = rng.normal();
          row.push_back(i);
          value.push_back(dense[static_cast<std::size_t>(j) * kRows + i]);
        }
      }
      start.push_back(static_cast<int>(row.size()));
      mean[j] = 0.1 * (j + 1);
      norm[j] = 0.5 + 0.25 * j;
    }
  }
  kestav::ReadOnlyDesign raw(bool sparse) const {
    kestav::ReadOnlyDesign r;
    r.nobs = kRows;
    r.nvars = kCols;
    if (sparse) {
      r.col_start = start.data();
      r.row = row.data();
      r.value = value.data();
    } else {
      r.dense = dense.data();
    }
    return r;
  }
  // The preparation in place, entry by entry.
  Reference prepared(int stdflag, int intflag) const {
    Reference ref{dense};
    for (int j = 0; j < kCols; ++j) {
      for (int i = 0; i < kRows; ++i) {
        double& e = ref.x[static_cast<std::size_t>(j) * kRows + i];
        if (intflag != 0) e -= mean[j];
        if (stdflag == 1) e /= norm[j];
      }
    }
    return ref;
  }
};

TEST(Design, ReadOnlyDesignsGiveThePreparedColumnsOperations) {
  const Data data;
  kestav::ThreadPool pool(3, 1);
  for (bool sparse : {false, true}) {
    for (int stdflag : {0, 1}) {
      for (int intflag : {0, 1}) {
        SCOPED_TRACE(testing::Message() << (sparse ? "sparse" : "dense") << ", stdflag "
                                        << stdflag << ", intflag " << intflag);
        const kestav::ReadOnlyDesign raw = data.raw(sparse);
        const kestav::ImplicitDesign d(raw, stdflag, intflag, data.mean.data(),
                                       data.norm.data(), data.abs_sum.data());
        EXPECT_EQ(d.sparse(), sparse);
        EXPECT_EQ(d.slot_count(), 0);
        expect_operations(d, data.prepared(stdflag, intflag), &pool);
      }
    }
  }
}

TEST(Design, PreparedColumnsInPlaceAndInABufferGiveTheirOperations) {
  const Data data;
  const Reference ref = data.prepared(1, 1);
  kestav::ThreadPool pool(3, 1);
  {
    SCOPED_TRACE("in place");
    const kestav::DenseDesign d(kRows, kCols, ref.x.data());
    EXPECT_FALSE(d.sparse());
    EXPECT_EQ(d.slot(3), 3);
    expect_operations(d, ref, &pool);
    expect_operations(d, ref, nullptr);
  }
  // The columns in a buffer of slots in another order, and the same slots over the sparse
  // design the columns were prepared from, read in place.
  const kestav::ReadOnlyDesign raw = data.raw(true);
  const kestav::ImplicitDesign source(raw, 1, 1, data.mean.data(), data.norm.data(),
                                      data.abs_sum.data());
  const int slots[kCols] = {2, 4, 0, 1, 3};
  std::vector<double> buffer(static_cast<std::size_t>(kRows) * kCols);
  std::vector<const double*> table(kCols);
  for (int j = 0; j < kCols; ++j) {
    double* col = buffer.data() + static_cast<std::size_t>(slots[j]) * kRows;
    source.column(j, col);
    table[j] = col;
  }
  {
    SCOPED_TRACE("buffer");
    const kestav::DenseDesign d(kRows, kCols, table.data(), slots, kCols);
    EXPECT_FALSE(d.sparse());
    EXPECT_EQ(d.slot_count(), kCols);
    for (int j = 0; j < kCols; ++j) EXPECT_EQ(d.slot(j), slots[j]);
    expect_operations(d, ref, &pool);
  }
  {
    // A working set's members over the sparse source, read in place by slot.
    SCOPED_TRACE("members in place");
    const kestav::SparseSetDesign d(source, slots, kCols);
    EXPECT_TRUE(d.sparse());
    EXPECT_FALSE(d.holds_columns());
    EXPECT_EQ(d.slot_count(), kCols);
    for (int j = 0; j < kCols; ++j) EXPECT_EQ(d.slot(j), slots[j]);
    expect_operations(d, ref, &pool);
  }
}

// The norms of the ADMM stopping rule from the stored entries (a design that does not hold
// its columns) against linalg's over the columns prepared by hand, with and without the
// intercept's row of ones, for each preparation.
TEST(Design, ProductNormsOverStoredEntriesAreThoseOfThePreparedColumns) {
  const Data data;
  kestav_test::Rng rng(23);
  std::vector<double> u(kRows), v(kRows), w(kRows);
  for (int i = 0; i < kRows; ++i) {
    u[i] = rng.normal();
    v[i] = u[i] + 1e-3 * rng.normal();
    w[i] = rng.uniform() - 0.5;
  }
  const std::vector<int> usable{1, 1, 0, 1, 1};
  const kestav::ReadOnlyDesign raw = data.raw(true);
  for (int stdflag : {0, 1}) {
    for (int intflag : {0, 1}) {
      for (bool ones : {false, true}) {
        SCOPED_TRACE(testing::Message() << "stdflag " << stdflag << ", intflag " << intflag
                                        << ", ones " << ones);
        const kestav::ImplicitDesign d(raw, stdflag, intflag, data.mean.data(),
                                       data.norm.data(), data.abs_sum.data());
        const Reference ref = data.prepared(stdflag, intflag);
        const kestav::ProductNorms want = kestav::column_product_norms(
            ref.x.data(), kRows, kCols, usable.data(), ones, u.data(), v.data(), w.data());
        const kestav::ProductNorms got =
            kestav::design_product_norms(d, usable.data(), ones, u.data(), v.data(), w.data());
        EXPECT_NEAR(got.diff, want.diff, 1e-13 * want.diff);
        EXPECT_NEAR(got.w, want.w, 1e-13 * want.w);
        EXPECT_GT(want.diff, 0.0);
      }
    }
  }
}

}  // namespace
