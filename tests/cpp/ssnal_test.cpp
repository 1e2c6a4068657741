// The semismooth Newton augmented Lagrangian fit (solvers/ssnal/ssnal.h). Its gap is
// checked here without the library's certificate: the test evaluates the objective and
// the dual value of the returned point in long double and checks the dual point's
// feasibility itself (weak duality then bounds the distance to the optimum), and on tiny
// data without a quadratic penalty compares with the optimum found by enumerating every
// vertex of the linear program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/workspace.h"
#include "path/dense_design.h"
#include "path/design.h"
#include "solvers/ssnal/ssnal.h"

namespace {

struct Data {
  int n = 0, p = 0;
  std::vector<double> x, y, w, q, v;  // v: observation weights (empty: all 1)
  std::vector<int> usable;
  double tau = 0.5, lam2 = 0.0;
  bool intercept = true;
  // The design a view reads, reset by every view.
  mutable kestav::DenseDesign dense{0, 0, nullptr};

  double at(int i, int j) const { return x[static_cast<std::size_t>(j) * n + i]; }
  double weight(int i) const { return v.empty() ? 1.0 : v[i]; }
  double loss_scale() const {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += weight(i);
    return s;
  }
  kestav::Problem view() const {
    kestav::Problem pb;
    pb.nobs = n;
    pb.nvars = p;
    dense = kestav::DenseDesign(n, p, x.data());
    pb.design = &dense;
    pb.y = y.data();
    pb.usable = usable.data();
    pb.pfl1 = w.data();
    pb.pfl2 = q.data();
    pb.tau = tau;
    pb.lam2 = lam2;
    pb.intercept = intercept;
    if (!v.empty()) {
      pb.weights = v.data();
      pb.weight_sum = loss_scale();
    }
    return pb;
  }
};

// A design with a sparse pattern (about half the entries 0) so that the same data serve
// the sparse read-only layout too.
Data random_data(int n, int p, double tau, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> unit;
  Data d;
  d.n = n;
  d.p = p;
  d.tau = tau;
  d.x.resize(static_cast<std::size_t>(n) * p);
  for (double& e : d.x) e = unit(gen) < 0.5 ? 0.0 : normal(gen);
  d.y.resize(n);
  for (int i = 0; i < n; ++i) {
    d.y[i] = 0.3 + normal(gen);
    for (int j = 0; j < p && j < 4; ++j) d.y[i] += (j % 2 == 0 ? 1.5 : -1.0) * d.at(i, j);
  }
  d.w.assign(p, 1.0);
  d.q.assign(p, 1.0);
  d.usable.assign(p, 1);
  return d;
}

long double fitted_residual(const Data& d, const std::vector<double>& b, int i) {
  long double r = d.y[i] - (d.intercept ? b[0] : 0.0);
  for (int j = 0; j < d.p; ++j) {
    if (d.usable[j]) r -= static_cast<long double>(d.at(i, j)) * b[j + 1];
  }
  return r;
}

double objective(const Data& d, double lambda, const std::vector<double>& b) {
  long double loss = 0.0L, pen = 0.0L;
  for (int i = 0; i < d.n; ++i) {
    const long double r = fitted_residual(d, b, i);
    loss += d.weight(i) * (r < 0 ? r * (d.tau - 1.0) : r * d.tau);
  }
  for (int j = 0; j < d.p; ++j) {
    if (!d.usable[j]) continue;
    const long double bj = b[j + 1];
    pen += lambda * d.w[j] * std::fabs(bj) + 0.5L * d.lam2 * d.q[j] * bj * bj;
  }
  return static_cast<double>(loss / d.loss_scale() + pen);
}

// D(u) after checking that u is dual feasible: in its box, Σu = 0 with an intercept, and
// |x_jᵀu| / L ≤ λ w_j wherever the penalty has no quadratic part.
double dual_value(const Data& d, double lambda, const std::vector<double>& u) {
  const long double scale = d.loss_scale();
  long double total = 0.0L, size = 0.0L, value = 0.0L;
  for (int i = 0; i < d.n; ++i) {
    EXPECT_LE(u[i], d.weight(i) * d.tau * (1 + 1e-14)) << "observation " << i;
    EXPECT_GE(u[i], d.weight(i) * (d.tau - 1.0) * (1 + 1e-14)) << "observation " << i;
    total += u[i];
    size += std::fabs(u[i]);
    value += static_cast<long double>(d.y[i]) * u[i];
  }
  if (d.intercept) {
    EXPECT_LE(std::fabs(static_cast<double>(total)), 1e-12 * static_cast<double>(size) + 1e-300);
  }
  value /= scale;
  for (int j = 0; j < d.p; ++j) {
    if (!d.usable[j]) continue;
    long double product = 0.0L;
    for (int i = 0; i < d.n; ++i) product += static_cast<long double>(d.at(i, j)) * u[i];
    const long double v = std::fabs(product) / scale, bound = lambda * d.w[j];
    if (d.lam2 * d.q[j] > 0.0) {
      if (v > bound) value -= (v - bound) * (v - bound) / (2.0L * d.lam2 * d.q[j]);
    } else {
      EXPECT_LE(static_cast<double>(v), static_cast<double>(bound) * (1 + 1e-12) + 1e-15)
          << "predictor " << j;
    }
  }
  return static_cast<double>(value);
}

// Gaussian elimination in long double; false when a pivot is tiny.
bool solve(int m, std::vector<long double> a, std::vector<long double>& rhs) {
  for (int k = 0; k < m; ++k) {
    int piv = k;
    for (int i = k + 1; i < m; ++i) {
      if (std::fabs(a[i * m + k]) > std::fabs(a[piv * m + k])) piv = i;
    }
    if (!(std::fabs(a[piv * m + k]) > 1e-12L)) return false;
    for (int c = 0; c < m; ++c) std::swap(a[k * m + c], a[piv * m + c]);
    std::swap(rhs[k], rhs[piv]);
    for (int i = k + 1; i < m; ++i) {
      const long double f = a[i * m + k] / a[k * m + k];
      for (int c = k; c < m; ++c) a[i * m + c] -= f * a[k * m + c];
      rhs[i] -= f * rhs[k];
    }
  }
  for (int k = m - 1; k >= 0; --k) {
    for (int c = k + 1; c < m; ++c) rhs[k] -= a[k * m + c] * rhs[c];
    rhs[k] /= a[k * m + k];
  }
  return true;
}

// Without a quadratic penalty the problem is a linear program whose optimum is a vertex:
// some support S, the intercept, and |S| + 1 observations fitted exactly. Every such point
// is feasible, so the least objective over all of them is the optimum.
double lp_optimum(const Data& d, double lambda) {
  double best = HUGE_VAL;
  const int ic = d.intercept ? 1 : 0;
  for (unsigned support = 0; support < (1u << d.p); ++support) {
    std::vector<int> cols;
    for (int j = 0; j < d.p; ++j) {
      if ((support >> j & 1u) && d.usable[j]) cols.push_back(j);
    }
    const int m = ic + static_cast<int>(cols.size());
    if (m == 0) {
      best = std::fmin(best, objective(d, lambda, std::vector<double>(d.p + 1, 0.0)));
      continue;
    }
    for (unsigned rows = 0; rows < (1u << d.n); ++rows) {
      std::vector<int> z;
      for (int i = 0; i < d.n; ++i) {
        if (rows >> i & 1u) z.push_back(i);
      }
      if (static_cast<int>(z.size()) != m) continue;
      std::vector<long double> a(static_cast<std::size_t>(m) * m), rhs(m);
      for (int k = 0; k < m; ++k) {
        if (ic) a[k * m] = 1.0L;
        for (std::size_t c = 0; c < cols.size(); ++c) a[k * m + ic + c] = d.at(z[k], cols[c]);
        rhs[k] = d.y[z[k]];
      }
      if (!solve(m, a, rhs)) continue;
      std::vector<double> b(d.p + 1, 0.0);
      if (ic) b[0] = static_cast<double>(rhs[0]);
      for (std::size_t c = 0; c < cols.size(); ++c) b[cols[c] + 1] = static_cast<double>(rhs[ic + c]);
      best = std::fmin(best, objective(d, lambda, b));
    }
  }
  return best;
}

// The largest useful lambda of the data, max_j |x_jᵀu₀| / (L w_j) for the dual point of the
// zero fit, as a scale for the cases' lambdas.
double lambda_scale(const Data& d) {
  double s = 0.0;
  for (int j = 0; j < d.p; ++j) {
    double l1 = 0.0;
    for (int i = 0; i < d.n; ++i) l1 += std::fabs(d.at(i, j)) * d.weight(i);
    s = std::fmax(s, l1 / d.loss_scale());
  }
  return s;
}

struct Fit {
  kestav::SsnalResult result;
  std::vector<double> b, r, u;
};

// max_direct as SsnalSettings' (0: every Newton system by conjugate gradients).
Fit fit(const kestav::Problem& pb, double lambda, std::vector<double> start,
        const std::vector<double>* dual_start = nullptr, int max_direct = 2000) {
  Fit f;
  f.b = std::move(start);
  f.r.assign(pb.nobs, 0.0);
  f.u.assign(pb.nobs, 0.0);
  kestav::Allocator alloc;
  int errflag = 0;
  kestav::Workspace ws(alloc, errflag);
  kestav::SsnalSettings settings;
  settings.max_direct = max_direct;
  f.result = kestav::ssnal_fit(pb, lambda, settings, f.b.data(), f.r.data(), f.u.data(),
                               dual_start != nullptr ? dual_start->data() : nullptr, ws);
  EXPECT_EQ(errflag, 0);
  return f;
}

// The reported gap is honest: the test's own P(b) − D(u) is within it (to rounding) and
// within the tolerance of P(b); and the optimum lies between D(u) and P(b).
void expect_certified(const Data& d, double lambda, const Fit& f, double optimum) {
  ASSERT_TRUE(f.result.certified) << "gap " << f.result.certificate.relative_gap << " after "
                                  << f.result.steps << " steps, " << f.result.newton
                                  << " Newton iterations, " << f.result.cg << " CG";
  const double primal = objective(d, lambda, f.b), dual = dual_value(d, lambda, f.u);
  const double slack = 1e-12 * (1.0 + std::fabs(primal));
  EXPECT_NEAR(f.result.certificate.primal, primal, slack);
  EXPECT_LE(primal - dual, f.result.certificate.gap + slack);
  EXPECT_LE(primal - dual, 1e-6 * std::fabs(primal) + slack);
  if (std::isfinite(optimum)) {
    EXPECT_GE(primal, optimum - slack);
    EXPECT_LE(dual, optimum + slack);
  }
}

// Tiny linear programs: against the enumerated optimum, with and without an intercept,
// weights (one of them 0), an unusable predictor, a predictor without an L1 factor, and
// lambdas from near the zero fit down to an almost unpenalized one.
TEST(Ssnal, ReachesTheLinearProgramsOptimumWithAnHonestGap) {
  struct Case {
    double tau;
    bool intercept, weighted, unusable, free_predictor;
  } cases[] = {{0.5, true, false, false, false}, {0.25, true, true, false, false},
               {0.8, false, false, true, false}, {0.6, true, false, false, true},
               {0.35, false, true, false, false}};
  for (const Case& c : cases) {
    for (double fraction : {0.6, 0.15, 0.01}) {
      for (unsigned seed : {1u, 2u}) {
        for (int max_direct : {2000, 0}) {
          SCOPED_TRACE(testing::Message() << "tau " << c.tau << ", intercept " << c.intercept
                                          << ", weighted " << c.weighted << ", fraction "
                                          << fraction << ", seed " << seed << ", max_direct "
                                          << max_direct);
          Data d = random_data(9, 4, c.tau, seed);
          d.intercept = c.intercept;
          if (c.weighted) d.v = {1.0, 0.5, 2.0, 0.0, 1.0, 3.0, 0.7, 1.0, 1.5};
          if (c.unusable) d.usable[2] = 0;
          if (c.free_predictor) d.w[1] = 0.0;
          const double lambda = fraction * lambda_scale(d);
          const Fit f =
              fit(d.view(), lambda, std::vector<double>(d.p + 1, 0.0), nullptr, max_direct);
          expect_certified(d, lambda, f, lp_optimum(d, lambda));
          // Each route is the one asked for: every Newton system factored, or none.
          EXPECT_EQ(f.result.direct, max_direct > 0 ? f.result.newton : 0);
        }
      }
    }
  }
}

// With a quadratic penalty (and factors that differ), on wider data than enumeration can
// do, from a zero start and from the certified fit of a larger lambda, as a path warm-
// starts it; the warm start that already meets the tolerance is returned as it is.
TEST(Ssnal, ElasticNetAndWarmStartsOnLargerData) {
  for (double lam2 : {0.0, 0.05}) {
    for (double tau : {0.5, 0.2}) {
      SCOPED_TRACE(testing::Message() << "lam2 " << lam2 << ", tau " << tau);
      Data d = random_data(120, 60, tau, 7);
      d.lam2 = lam2;
      for (int j = 0; j < d.p; ++j) d.q[j] = 0.5 + (j % 3);
      const double top = lambda_scale(d);
      const Fit first = fit(d.view(), 0.1 * top, std::vector<double>(d.p + 1, 0.0));
      expect_certified(d, 0.1 * top, first, HUGE_VAL);
      const Fit next = fit(d.view(), 0.02 * top, first.b);
      expect_certified(d, 0.02 * top, next, HUGE_VAL);
      // The iterative route from the same warm start reaches the same optimum.
      const Fit iterated = fit(d.view(), 0.02 * top, first.b, nullptr, 0);
      expect_certified(d, 0.02 * top, iterated, HUGE_VAL);
      EXPECT_EQ(iterated.result.direct, 0);
      EXPECT_NEAR(iterated.result.certificate.primal, next.result.certificate.primal,
                  iterated.result.certificate.gap + next.result.certificate.gap + 1e-12);
      const Fit again = fit(d.view(), 0.02 * top, next.b, &next.u);
      expect_certified(d, 0.02 * top, again, HUGE_VAL);
      EXPECT_EQ(again.result.steps, 0);
      EXPECT_EQ(again.b, next.b);
    }
  }
}

// The same problem read from a sparse design, centred and scaled implicitly, certifies
// the same optimum: the test forms the prepared columns densely to judge the fit.
TEST(Ssnal, FitsASparseReadOnlyDesignWithoutFormingIt) {
  const Data raw = random_data(80, 30, 0.4, 11);
  std::vector<int> start{0}, row;
  std::vector<double> value, mean(raw.p), sd(raw.p);
  for (int j = 0; j < raw.p; ++j) {
    double m = 0.0, s = 0.0;
    for (int i = 0; i < raw.n; ++i) {
      const double e = raw.at(i, j);
      if (e != 0.0) {
        row.push_back(i);
        value.push_back(e);
      }
      m += e;
    }
    m /= raw.n;
    for (int i = 0; i < raw.n; ++i) s += (raw.at(i, j) - m) * (raw.at(i, j) - m);
    mean[j] = m;
    sd[j] = std::sqrt(s / raw.n);
    start.push_back(static_cast<int>(row.size()));
  }
  kestav::ReadOnlyDesign design;
  design.nobs = raw.n;
  design.nvars = raw.p;
  design.col_start = start.data();
  design.row = row.data();
  design.value = value.data();
  const std::vector<double> abs_sum(raw.p, 0.0);
  const kestav::ImplicitDesign implicit(design, 1, 1, mean.data(), sd.data(), abs_sum.data());
  Data prepared = raw;
  for (int j = 0; j < raw.p; ++j) {
    for (int i = 0; i < raw.n; ++i) {
      prepared.x[static_cast<std::size_t>(j) * raw.n + i] = (raw.at(i, j) - mean[j]) / sd[j];
    }
  }
  kestav::Problem pb = prepared.view();
  pb.design = &implicit;
  const double lambda = 0.05 * lambda_scale(prepared);
  const Fit sparse = fit(pb, lambda, std::vector<double>(raw.p + 1, 0.0));
  expect_certified(prepared, lambda, sparse, HUGE_VAL);
  const Fit dense = fit(prepared.view(), lambda, std::vector<double>(raw.p + 1, 0.0));
  expect_certified(prepared, lambda, dense, HUGE_VAL);
  EXPECT_NEAR(sparse.result.certificate.primal, dense.result.certificate.primal,
              sparse.result.certificate.gap + dense.result.certificate.gap + 1e-12);
  // The same iteration up to rounding: the sparse layout's Gram matrix over the stored
  // entries (the zeros through the centres) is the dense columns' one.
  EXPECT_EQ(sparse.result.direct, sparse.result.newton);
  EXPECT_NEAR(sparse.result.newton, dense.result.newton, 2);
}

}  // namespace
