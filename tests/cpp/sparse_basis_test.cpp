// The sparse factors of polish's basis (path/sparse_basis.h, chosen by path/basis_factors.h)
// against the basis itself: B = [1 X̃_{Z,A}] written out entry by entry from the copy of Z's
// rows, and every solve with the factors checked as B x = v and Bᵀ x = v, after the
// factorization and after each update of a long run of them (rows and columns replaced,
// the basis grown and shrunk) until the updates are refused and it is factored again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/workspace.h"
#include "fixtures.h"
#include "linalg/lu.h"
#include "path/basis_factors.h"
#include "path/design.h"
#include "path/polish_state.h"
#include "path/vertex.h"

namespace {

using kestav::vertex_detail::BasisFactors;
using kestav::vertex_detail::PolishState;
using kestav::vertex_detail::SparseRowSelection;

// A polish state whose Z and A the test sets, as the simplex does around its updates.
class TestBasis : public PolishState {
 public:
  using PolishState::PolishState;
  void start(const std::vector<int>& rows, const std::vector<int>& columns) {
    clear_sets();
    for (int j : columns) add_column(j, 1);
    for (int i : rows) add_row(i);
    ASSERT_TRUE(reserve_rows(nz_));
    load_rows();
  }
  // As the simplex before BasisFactors::grow: a row and a column at the end.
  void grow(int i, int j) {
    ASSERT_TRUE(reserve_rows(nz_ + 1));
    add_row(i);
    load_row(nz_ - 1);
    add_column(j, 1);
  }
  // As the simplex after BasisFactors::shrink(pos, column).
  void shrink(int pos, int column) {
    remove_row_at(pos);
    if (pos < nz_) load_row(pos);
    remove_column_at(column - icpt_);
  }
  void replace_row(int pos, int i) {
    w_.row_pos[w_.rows[pos]] = 0;
    w_.rows[pos] = i;
    w_.row_pos[i] = pos + 1;
    load_row(pos);
  }
  void replace_column(int pos, int j) {
    w_.col_pos[w_.active[pos]] = 0;
    w_.active[pos] = j;
    w_.col_pos[j] = pos + 1;
  }
  using PolishState::z_dot;
  bool in_rows(int i) const { return in_z(i); }
  int row(int k) const { return w_.rows[k]; }
  bool in_columns(int j) const { return w_.col_pos[j] != 0; }
};

struct SparseData {
  int n = 0, p = 0;
  std::vector<int> start{0}, row;
  std::vector<double> value, mean, norm, abs_sum, y, w, q;
  std::vector<int> usable;
  kestav::ReadOnlyDesign raw;
};

// The stored entries of the n × p column-major `dense` (its nonzeros), with random centres,
// scales and response.
SparseData from_dense(int n, int p, const std::vector<double>& dense, kestav_test::Rng& rng) {
  SparseData d;
  d.n = n;
  d.p = p;
  for (int j = 0; j < p; ++j) {
    for (int i = 0; i < n; ++i) {
      const double v = dense[static_cast<std::size_t>(j) * n + i];
      if (v == 0.0) continue;
      d.row.push_back(i);
      d.value.push_back(v);
    }
    d.start.push_back(static_cast<int>(d.row.size()));
    d.mean.push_back(0.3 * rng.normal());
    d.norm.push_back(0.5 + rng.uniform());
  }
  d.abs_sum.assign(p, 1.0);
  d.y.resize(n);
  for (double& v : d.y) v = rng.normal();
  d.w.assign(p, 1.0);
  d.q.assign(p, 1.0);
  d.usable.assign(p, 1);
  d.raw.nobs = n;
  d.raw.nvars = p;
  d.raw.col_start = d.start.data();
  d.raw.row = d.row.data();
  d.raw.value = d.value.data();
  return d;
}

// Column j holds a large entry at row j (so that bases on the first rows are regular) and
// others at random, `density` of the rows.
SparseData sparse_data(int n, int p, double density, std::uint64_t seed) {
  kestav_test::Rng rng(seed);
  std::vector<double> dense(static_cast<std::size_t>(n) * p, 0.0);
  for (int j = 0; j < p; ++j) {
    for (int i = 0; i < n; ++i) {
      if (i == j || rng.uniform() < density) {
        dense[static_cast<std::size_t>(j) * n + i] = i == j ? 4.0 + rng.uniform() : rng.normal();
      }
    }
  }
  return from_dense(n, p, dense, rng);
}

// The design prepared implicitly, its problem and a polish state over it whose Z and A
// the test sets.
struct Rig {
  Rig(const SparseData& d, int standardize, int intercept)
      : design(d.raw, standardize, intercept, d.mean.data(), d.norm.data(), d.abs_sum.data()),
        problem(problem_of(d, design, intercept)), ws(alloc, errflag), work(ws, problem),
        b(d.p + 1, 0.0), basis(problem, 0.1, settings, work, b.data(), nullptr) {}

  static kestav::Problem problem_of(const SparseData& d, const kestav::Design& x, int intercept) {
    kestav::Problem problem;
    problem.nobs = d.n;
    problem.nvars = d.p;
    problem.design = &x;
    problem.y = d.y.data();
    problem.usable = d.usable.data();
    problem.pfl1 = d.w.data();
    problem.pfl2 = d.q.data();
    problem.intercept = intercept != 0;
    return problem;
  }

  kestav::ImplicitDesign design;
  kestav::Problem problem;
  kestav::Allocator alloc;
  int errflag = 0;
  kestav::Workspace ws;
  kestav::VertexWork work;
  const kestav::VertexSettings settings;
  std::vector<double> b;
  TestBasis basis;
};

// max |B x − v| / (max |v| + max|B| max|x|) for B from the state's zentry, or Bᵀ.
double residual(const TestBasis& basis, const std::vector<double>& x,
                const std::vector<double>& v, bool transposed) {
  const int m = basis.size();
  double worst = 0.0, bmax = 0.0, xmax = 0.0, vmax = 0.0;
  for (int k = 0; k < m; ++k) {
    xmax = std::max(xmax, std::fabs(x[k]));
    vmax = std::max(vmax, std::fabs(v[k]));
  }
  for (int k = 0; k < m; ++k) {
    double s = 0.0;
    for (int c = 0; c < m; ++c) {
      const double b = transposed ? basis.zentry(c, k) : basis.zentry(k, c);
      bmax = std::max(bmax, std::fabs(b));
      s += b * x[c];
    }
    worst = std::max(worst, std::fabs(s - v[k]));
  }
  return worst / (vmax + bmax * xmax);
}

void expect_solves(BasisFactors& f, const TestBasis& basis, kestav_test::Rng& rng,
                   double tolerance) {
  for (bool transposed : {false, true}) {
    std::vector<double> v(f.order()), x;
    for (int k = 0; k < basis.size(); ++k) v[k] = rng.normal();
    x = v;
    if (transposed) {
      f.solve_transposed(x.data());
    } else {
      f.solve(x.data());
    }
    EXPECT_LT(residual(basis, x, v, transposed), tolerance) << (transposed ? "Bᵀ" : "B");
  }
}

TEST(SparseBasis, SolvesWithTheBasisThroughUpdatesAndRefactorizations) {
  struct Case {
    int intercept, standardize;
    double density;
    bool sparse;  // whether the sparse factors are to serve
  } cases[] = {{1, 1, 0.01, true}, {0, 1, 0.01, true}, {1, 0, 0.02, true},
               {0, 0, 0.005, true}, {1, 1, 0.3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "intercept " << c.intercept << ", standardize "
                                    << c.standardize << ", density " << c.density);
    const int n = 260, p = 150;
    const SparseData d = sparse_data(n, p, c.density, 11 + static_cast<std::uint64_t>(c.standardize));
    Rig rig(d, c.standardize, c.intercept);
    ASSERT_TRUE(rig.work.ready());
    TestBasis& basis = rig.basis;
    BasisFactors f(basis, rig.settings, rig.work);
    kestav_test::Rng rng(5);
    // Z = the first rows with A = the first columns (less one for the intercept's).
    const int na = 100;
    std::vector<int> rows, columns;
    for (int k = 0; k < na + c.intercept; ++k) rows.push_back(k);
    for (int j = 0; j < na; ++j) columns.push_back(j);
    basis.start(rows, columns);
    // The products with Z's rows from the stored entries, against the prepared entries.
    kestav_test::Rng draw(9);
    std::vector<double> v(rows.size());
    double total = 0.0;
    for (double& x : v) total += (x = draw.normal());
    for (int j = 0; j < p; ++j) {
      double want = 0.0, size = 0.0;
      for (std::size_t k = 0; k < v.size(); ++k) {
        want += rig.design.entry(basis.row(static_cast<int>(k)), j) * v[k];
        size += std::fabs(rig.design.entry(basis.row(static_cast<int>(k)), j) * v[k]);
      }
      EXPECT_NEAR(basis.z_dot(j, v.data(), total), want, 1e-13 * size) << "column " << j;
    }
    ASSERT_TRUE(f.factor());
    EXPECT_EQ(f.sparse(), c.sparse);
    expect_solves(f, basis, rng, 1e-10);
    // The dense factors' updates are linalg/lu.h's, tested there.
    if (!c.sparse) continue;
    int refused = 0, refactored = 0;
    for (int step = 0; step < 400 && refactored < 3; ++step) {
      const int kind = step % 4;
      bool updated = false;
      // Rows and columns from outside the basis; the diagonal entries keep it regular.
      const auto outside_row = [&](int from) {
        for (int i = from;; i = (i + 1) % n) {
          if (!basis.in_rows(i)) return i;
        }
      };
      const auto outside_column = [&](int from) {
        for (int j = from;; j = (j + 1) % p) {
          if (!basis.in_columns(j)) return j;
        }
      };
      if (kind == 0 && basis.size() < f.order()) {
        const int j = outside_column(static_cast<int>(rng.uniform() * p));
        basis.grow(outside_row(j), j);
        updated = f.grow();
      } else if (kind == 1) {
        const int pos = static_cast<int>(rng.uniform() * basis.size());
        basis.replace_row(pos, outside_row(static_cast<int>(rng.uniform() * n)));
        updated = f.replace_row(pos);
      } else if (kind == 2) {
        const int pos = static_cast<int>(rng.uniform() * na);
        basis.replace_column(pos, outside_column(static_cast<int>(rng.uniform() * p)));
        updated = f.replace_column(c.intercept + pos);
      } else {
        const int pos = static_cast<int>(rng.uniform() * basis.size());
        const int column = c.intercept + static_cast<int>(rng.uniform() * (basis.size() - c.intercept));
        updated = f.shrink(pos, column);
        basis.shrink(pos, column);
      }
      if (!updated) {
        ++refused;
        if (!f.factor()) {
          // A random exchange may make the basis singular: start again from a regular one.
          basis.start(rows, columns);
          ASSERT_TRUE(f.factor());
        }
        ++refactored;
        EXPECT_EQ(f.sparse(), c.sparse);
      }
      expect_solves(f, basis, rng, 1e-10);
    }
    EXPECT_GT(refused, 0) << "the updates never ran out";
  }
}

// The sparse greedy choice of rows takes the rows the dense orthogonal test (RowBasis, over
// the prepared rows [1 x̃_{i,A}]) takes, in a candidate order with exact dependencies:
// repeated rows, rows that combine others and rows empty on A.
TEST(SparseBasis, RowSelectionTakesTheRowsOfTheDenseTest) {
  for (int intercept : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "intercept " << intercept);
    const int n = 90, p = 40, na = 30;
    kestav_test::Rng rng(17);
    // Raw rows 0–49 at random (density 0.06), 50–59 repeat rows 0–9, 60–69 are
    // x_a + x_b − x_c of rows from 0–49 (a combination whose coefficients sum to 1, so that
    // it depends also with the intercept's ones), 70–89 have no entries.
    std::vector<double> dense(static_cast<std::size_t>(n) * p, 0.0);
    const auto at = [&](int i, int j) -> double& { return dense[static_cast<std::size_t>(j) * n + i]; };
    for (int i = 0; i < 50; ++i) {
      for (int j = 0; j < p; ++j) {
        if (rng.uniform() < 0.06) at(i, j) = rng.normal();
      }
    }
    for (int i = 50; i < 60; ++i) {
      for (int j = 0; j < p; ++j) at(i, j) = at(i - 50, j);
    }
    for (int i = 60; i < 70; ++i) {
      const int a = 3 * (i - 60), b = a + 1, c = a + 2;
      for (int j = 0; j < p; ++j) at(i, j) = at(a, j) + at(b, j) - at(c, j);
    }
    const SparseData d = from_dense(n, p, dense, rng);
    Rig rig(d, 1, intercept);
    ASSERT_TRUE(rig.work.ready());
    TestBasis& basis = rig.basis;
    const kestav::ImplicitDesign& design = rig.design;
    std::vector<int> columns;
    for (int j = 0; j < na; ++j) columns.push_back(j);
    basis.start({}, columns);
    const int m = basis.size();
    SparseRowSelection sparse;
    ASSERT_TRUE(sparse.start(basis, rig.work, 1.0));
    std::vector<double> q(static_cast<std::size_t>(m) * m), scratch(m), row(m);
    kestav::RowBasis dense_test{q.data(), scratch.data(), m, 0};
    // The repeats and combinations come first, then their sources, then the rest.
    std::vector<int> order;
    for (int i = 50; i < 70; ++i) order.push_back(i);
    for (int i = 0; i < 50; ++i) order.push_back(i);
    for (int i = 70; i < n; ++i) order.push_back(i);
    int taken = 0, refused = 0;
    for (int i : order) {
      for (int c = 0; c < m; ++c) row[c] = c < intercept ? 1.0 : design.entry(i, columns[c - intercept]);
      const bool want = dense_test.accept(row.data(), 1e-6);
      EXPECT_EQ(sparse.accept(i, 1e-6), want) << "row " << i;
      taken += want;
      refused += !want;
    }
    EXPECT_GT(refused, 20) << "the case should have dependent rows";
    EXPECT_GT(taken, na / 2);
  }
}

}  // namespace
