// The threads of the extended routines: a path's fits must be the same, bit for bit, for
// every thread count, on designs prepared in place, read in place and sparse; the loops cut
// into ranges must give the serial results even when every range is a single column (a
// pool that splits any work); and the pool itself must run every item exactly once. The
// suite is named Concurrency so that the ThreadSanitizer build (preset tsan) runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "core/workspace.h"
#include "fixtures.h"
#include "kestav.h"
#include "linalg/lu.h"
#include "options.h"
#include "path/certificate.h"
#include "path/dense_design.h"
#include "path/design.h"
#include "path/vertex.h"
#include "prepare/design.h"

namespace {

template <class T>
std::string bytes(const std::vector<T>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

enum class Layout { in_place, dense, sparse };

// A design of mostly independent columns, two thirds of the entries 0 (so that the sparse
// layout has something to skip), and y leaning on a few of them.
struct Data {
  kestav_test::Problem p;
  std::vector<int> start, row;
  std::vector<double> value;
};

Data sparse_data(int n, int nv, std::uint64_t seed) {
  Data d;
  d.p = kestav_test::random_problem(n, nv, seed, 0.0);
  kestav_test::Rng rng(seed + 1);
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < n; ++i) {
      if (rng.uniform() < 0.65) d.p.at(i, j) = 0.0;
    }
  }
  for (int i = 0; i < n; ++i) d.p.y[i] += 1.5 * d.p.at(i, 2) - d.p.at(i, 5) + d.p.at(i, 9);
  d.start.push_back(0);
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < n; ++i) {
      if (d.p.at(i, j) == 0.0) continue;
      d.row.push_back(i);
      d.value.push_back(d.p.at(i, j));
    }
    d.start.push_back(static_cast<int>(d.row.size()));
  }
  return d;
}

// Every output of one path call, as bytes.
std::string run_path(const Data& d, Layout layout, int threads, double lam2, bool weighted,
                     int nlambda = 8, double lminratio = 0.1) {
  const int n = d.p.nobs, nv = d.p.nvars;
  std::vector<double> x = layout == Layout::sparse ? d.value : d.p.x;
  std::vector<int> start = d.start, row = d.row;
  std::vector<double> y = d.p.y, w(n);
  for (int i = 0; i < n; ++i) w[i] = 0.5 + (i % 5) * 0.25;
  std::vector<double> pfl1(nv, 1.0), pfl2(nv, 1.0), lambdas(nlambda, 0.0),
      sigma(nlambda, 3.0 / n);
  std::vector<int> exclude{0};
  // The defaults: the crossover and working sets on, 100000 iterations per lambda.
  auto [iopt, ropt] = kestav_test::default_options(nv, nlambda, lminratio);
  iopt[KESTAV_IOPT_MAXDF] = nv;  // the whole path, past the default end of wide data
  iopt[KESTAV_IOPT_MAX_PIVOTS] = 5000;
  iopt[KESTAV_IOPT_WEIGHTED] = weighted ? 1 : 0;
  iopt[KESTAV_IOPT_THREADS] = threads;
  ropt[KESTAV_ROPT_EPSCD] = 1e-13;
  std::vector<double> b0(nlambda), beta(static_cast<std::size_t>(nv) * nlambda),
      lamout(nlambda), fit_real(KESTAV_FIT_REAL * nlambda), info(KESTAV_INFO_COUNT);
  std::vector<int> betaidx(nv), betacnt(nlambda), fit_int(KESTAV_FIT_INT * nlambda);
  int nfit = 0, errflag = 0, nobs = n, nvars = nv;
  int xtype = layout == Layout::sparse ? 1 : 0;
  double tau = 0.3, l2 = lam2;
  if (layout == Layout::in_place) {
    kestav_path_(&tau, &l2, &nobs, &nvars, x.data(), y.data(), w.data(), exclude.data(),
                 pfl1.data(), pfl2.data(), iopt.data(), ropt.data(), lambdas.data(),
                 sigma.data(), &nfit, b0.data(), beta.data(), betaidx.data(), betacnt.data(),
                 lamout.data(), fit_real.data(), fit_int.data(), info.data(), &errflag);
  } else {
    kestav_path_design_(&tau, &l2, &nobs, &nvars, &xtype, x.data(), start.data(), row.data(),
                        y.data(), w.data(), exclude.data(), pfl1.data(), pfl2.data(),
                        iopt.data(), ropt.data(), lambdas.data(), sigma.data(), &nfit,
                        b0.data(), beta.data(), betaidx.data(), betacnt.data(), lamout.data(),
                        fit_real.data(), fit_int.data(), info.data(), &errflag);
  }
  EXPECT_EQ(errflag, 0);
  EXPECT_EQ(nfit, nlambda);
  int exact = 0;
  for (int m = 0; m < nfit; ++m) exact += fit_int[KESTAV_FIT_INT * m + KESTAV_FIT_EXACT];
  // The comparison means something only if the path did the work: every fit certified.
  if (lam2 == 0.0) {
    EXPECT_EQ(exact, nfit);
  }
  return std::to_string(nfit) + std::to_string(errflag) + bytes(b0) + bytes(beta) +
         bytes(lamout) + bytes(betaidx) + bytes(betacnt) + bytes(fit_real) + bytes(fit_int) +
         bytes(info);
}

TEST(Concurrency, PathFitsAreBitIdenticalForAnyThreadCount) {
  // 200 × 400 takes a path deep into its lambdas (its loops are below the work worth a
  // second thread: the plumbing of every setting); on 1000 × 1000 (the head of a path) the
  // full check is cut into several ranges.
  const Data d = sparse_data(200, 400, 41);
  const Data large = sparse_data(1000, 1000, 43);
  // (A sparse design's products are cut into ranges in the test of the loops below.)
  for (const Layout layout : {Layout::in_place, Layout::dense}) {
    const std::string serial = run_path(large, layout, 1, 0.0, false, 3, 0.7);
    for (const int threads : {2, 3, 7}) {
      EXPECT_TRUE(run_path(large, layout, threads, 0.0, false, 3, 0.7) == serial)
          << "1000 x 1000, layout " << static_cast<int>(layout) << ", threads " << threads;
    }
  }
  // (A quadratic penalty, whose paths need ADMM and are slow here, is left to the test of
  // the loops below.)
  struct Case {
    Layout layout;
    bool weighted;
  };
  for (const Case c : {Case{Layout::in_place, false}, Case{Layout::dense, true},
                       Case{Layout::sparse, false}, Case{Layout::sparse, true}}) {
    const std::string serial = run_path(d, c.layout, 1, 0.0, c.weighted);
    for (const int threads : {2, 3, 7, 0}) {
      EXPECT_TRUE(run_path(d, c.layout, threads, 0.0, c.weighted) == serial)
          << "layout " << static_cast<int>(c.layout) << ", weighted " << c.weighted
          << ", threads " << threads;
    }
  }
}

// With and without the spin before a worker sleeps, so that both hand-offs are run (and
// seen by the ThreadSanitizer build).
TEST(Concurrency, PoolRunsEveryItemOnceInContiguousRanges) {
  for (const std::int64_t spin : {std::int64_t{0}, kestav::kSpinMicroseconds}) {
    for (const int threads : {1, 2, 3, 7}) {
      kestav::ThreadPool pool(threads, 1, spin);
      EXPECT_EQ(pool.threads(), threads);
      for (const std::int64_t count : {0, 1, 2, 6, 7, 8, 1000}) {
        std::vector<int> hits(static_cast<std::size_t>(count), 0);
        std::vector<std::int64_t> first(static_cast<std::size_t>(threads), -1);
        const int parts = kestav::parallel_parts(&pool, count, 1);
        EXPECT_LE(parts, threads);
        kestav::run_parts(&pool, parts, count, [&](int part, std::int64_t b, std::int64_t e) {
          first[part] = b;
          for (std::int64_t j = b; j < e; ++j) ++hits[j];
        });
        for (std::int64_t j = 0; j < count; ++j) EXPECT_EQ(hits[j], 1) << count << " " << j;
        // Ranges in part order: part k starts where k − 1 ended.
        for (int k = 1; k < parts; ++k) EXPECT_GT(first[k], first[k - 1]);
      }
    }
  }
}

// A loop is cut into one part per grain of work up to kNarrowParts, beyond that into one
// per kWideWork grains, never more than the pool's threads nor its items.
TEST(Concurrency, PartsGrowWithTheWorkAndNarrowBeyondEight) {
  const std::int64_t grain = 1000;
  kestav::ThreadPool pool(15, grain, 0);
  const struct {
    std::int64_t count, cost;
    int parts;
  } cases[] = {{1, 100 * grain, 1},  {10, grain / 2, 5},  {3, grain, 3},
               {20, grain, 8},       {64, grain, 8},      {80, grain, 10},
               {200, grain, 15},     {4, 100 * grain, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(kestav::parallel_parts(&pool, c.count, c.cost), c.parts)
        << c.count << " x " << c.cost;
  }
}

// A problem of the path layer over the fixture's columns.
struct View {
  kestav_test::Problem p;
  std::vector<int> usable;
  std::vector<double> pfl1, pfl2;
  mutable kestav::DenseDesign design{0, 0, nullptr};
  kestav::Problem problem(kestav::ThreadPool* pool, double lam2) const {
    kestav::Problem v;
    v.nobs = p.nobs;
    v.nvars = p.nvars;
    design = kestav::DenseDesign(p.nobs, p.nvars, p.x.data());
    v.design = &design;
    v.y = p.y.data();
    v.usable = usable.data();
    v.pfl1 = pfl1.data();
    v.pfl2 = pfl2.data();
    v.tau = 0.4;
    v.lam2 = lam2;
    v.pool = pool;
    return v;
  }
};

// Polish, the dual point's feasibility scaling and the products of a read-only sparse
// design with a pool that gives every column a range of its own where it can.
std::string polish_image(const View& v, kestav::ThreadPool* pool, double lam2, double lambda) {
  const kestav::Problem pr = v.problem(pool, lam2);
  kestav::Allocator alloc;
  int errflag = 0;
  kestav::Workspace ws(alloc, errflag);
  kestav::VertexWork work(ws, pr);
  EXPECT_TRUE(work.ready());
  std::vector<double> b(pr.nvars + 1, 0.0), r(pr.nobs), u(pr.nobs, 0.0);
  kestav::residuals(pr, b.data(), r.data());
  const kestav::VertexOutcome out =
      kestav::polish(pr, lambda, kestav::VertexSettings(), b.data(), r.data(), u.data(), work);
  if (lam2 == 0.0) {
    EXPECT_TRUE(out.certified);
  }
  std::vector<double> scaled(pr.nobs);
  for (std::int64_t i = 0; i < pr.nobs; ++i) scaled[i] = 3.0 * (r[i] > 0 ? 0.4 : -0.6);
  kestav::make_dual_feasible(pr, lambda * 0.5, scaled.data());
  std::vector<double> values{out.primal, out.dual, out.gap, static_cast<double>(out.pivots)};
  return bytes(b) + bytes(r) + bytes(u) + bytes(scaled) + bytes(values);
}

TEST(Concurrency, LoopsCutIntoSingleColumnsGiveTheSerialResults) {
  View v;
  v.p = kestav_test::random_problem(600, 30, 7, 0.0);
  v.usable.assign(30, 1);
  v.usable[4] = 0;
  v.pfl1.assign(30, 1.0);
  v.pfl2.assign(30, 1.0);
  const Data d = sparse_data(120, 30, 9);
  kestav::ReadOnlyDesign design;
  design.nobs = 120;
  design.nvars = 30;
  design.col_start = d.start.data();
  design.row = d.row.data();
  design.value = d.value.data();
  std::vector<double> mean(30, 0.1), norm(30, 2.0), abs_sum(30, 1.0);
  const kestav::ImplicitDesign implicit(design, 1, 1, mean.data(), norm.data(), abs_sum.data());
  std::vector<double> u(120);
  for (int i = 0; i < 120; ++i) u[i] = std::sin(0.7 * i);
  for (const double lam2 : {0.0, 0.1}) {
    const std::string serial = polish_image(v, nullptr, lam2, 0.02);
    std::vector<double> serial_products(30, 0.0);
    implicit.products(v.usable.data(), u.data(), serial_products.data());
    for (const int threads : {2, 3, 7}) {
      kestav::ThreadPool pool(threads, 1);
      EXPECT_TRUE(polish_image(v, &pool, lam2, 0.02) == serial) << threads;
      std::vector<double> products(30, 0.0);
      implicit.products(v.usable.data(), u.data(), products.data(), &pool);
      EXPECT_TRUE(bytes(products) == bytes(serial_products)) << threads;
    }
  }
}

// The factorization and the solves with B₀ shared among threads cut into single columns
// and row blocks give the serial bits, and those solve the system (A·x against b).
TEST(Concurrency, SharedFactorsAndSolvesGiveTheSerialBits) {
  for (const int n : {5, 301}) {
    std::vector<double> a(static_cast<std::size_t>(n) * n);
    for (int c = 0; c < n; ++c) {
      for (int k = 0; k < n; ++k) {
        a[static_cast<std::size_t>(c) * n + k] =
            std::sin(1.3 * k + 0.7 * c * c) + (k == c ? 3.0 : 0.0);
      }
    }
    std::vector<double> b(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) b[k] = std::cos(0.3 * k);
    std::vector<double> lu = a, x = b;
    std::vector<int> perm(static_cast<std::size_t>(n));
    ASSERT_TRUE(kestav::lu_factor(lu.data(), n, perm.data()));
    kestav::lu_solve(lu.data(), perm.data(), n, x.data());
    for (int k = 0; k < n; ++k) {
      double ax = 0.0;
      for (int c = 0; c < n; ++c) ax += a[static_cast<std::size_t>(c) * n + k] * x[c];
      EXPECT_NEAR(ax, b[k], 1e-10) << n << " " << k;
    }
    for (const int threads : {2, 3, 7}) {
      kestav::ThreadPool pool(threads, 1);
      std::vector<double> shared_lu = a, shared_x = b;
      std::vector<int> shared_perm(static_cast<std::size_t>(n));
      ASSERT_TRUE(kestav::lu_factor(shared_lu.data(), n, shared_perm.data(), &pool));
      kestav::lu_solve(shared_lu.data(), shared_perm.data(), n, shared_x.data(), &pool);
      EXPECT_TRUE(bytes(shared_lu) == bytes(lu) && shared_perm == perm) << n << " " << threads;
      EXPECT_TRUE(bytes(shared_x) == bytes(x)) << n << " " << threads;
      // A right side with zeros (a unit vector and a gap), whose zero multipliers the
      // serial solve's four-column sweeps pass over as one column at a time does.
      std::vector<double> sparse(static_cast<std::size_t>(n), 0.0);
      sparse[static_cast<std::size_t>(n / 3)] = 1.0;
      sparse[static_cast<std::size_t>(n - 1)] = -2.0;
      std::vector<double> alone = sparse;
      kestav::lu_solve(lu.data(), perm.data(), n, alone.data());
      kestav::lu_solve(shared_lu.data(), shared_perm.data(), n, sparse.data(), &pool);
      EXPECT_TRUE(bytes(sparse) == bytes(alone)) << n << " " << threads;
    }
  }
}

}  // namespace
