// Exact polishing (path/vertex.h), the certificate (path/certificate.h) and the small dense
// solver (linalg/lu.h). References are computed here, independently of the library: the
// objective in long double, brute-force enumeration of every vertex on tiny data (lam2 = 0),
// enumeration of every zero set and sign pattern solving its optimality equations
// (lam2 > 0), and a subgradient check of the returned primal-dual pair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "linalg/lu.h"
#include "path/certificate.h"
#include "path/crossover.h"
#include "path/design.h"
#include "path/dense_design.h"
#include "path/state.h"
#include "path/vertex.h"

namespace {

using kestav::Problem;
using kestav::VertexOutcome;
using kestav::VertexSettings;
using kestav::VertexStatus;
using kestav::VertexWork;

struct Data {
  int n = 0, p = 0;
  std::vector<double> x, y, w, q;
  std::vector<double> obs_weight;  // empty: every observation weight 1
  std::vector<int> usable;
  double tau = 0.5, lam2 = 0.0;
  bool intercept = true;

  double& at(int i, int j) { return x[static_cast<std::size_t>(j) * n + i]; }
  double at(int i, int j) const { return x[static_cast<std::size_t>(j) * n + i]; }
  // The dense design of the latest view (every view reads the same columns).
  mutable kestav::DenseDesign design{0, 0, nullptr};
  Problem view() const {
    Problem v;
    v.nobs = n;
    v.nvars = p;
    design = kestav::DenseDesign(n, p, x.data());
    v.design = &design;
    v.y = y.data();
    v.usable = usable.data();
    v.pfl1 = w.data();
    v.pfl2 = q.data();
    v.tau = tau;
    v.lam2 = lam2;
    v.intercept = intercept;
    if (!obs_weight.empty()) {
      v.weights = obs_weight.data();
      v.weight_sum = 0.0;
      for (double wi : obs_weight) v.weight_sum += wi;
    }
    return v;
  }
};

Data random_data(int n, int p, double tau, bool intercept, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal;
  Data d;
  d.n = n;
  d.p = p;
  d.tau = tau;
  d.intercept = intercept;
  d.x.resize(static_cast<std::size_t>(n) * p);
  for (double& v : d.x) v = normal(gen);
  d.y.resize(n);
  for (int i = 0; i < n; ++i) {
    d.y[i] = 0.5 + normal(gen);
    for (int j = 0; j < p; ++j) d.y[i] += (j % 2 == 0 ? 1.0 : -0.5) * d.at(i, j);
  }
  d.w.assign(p, 1.0);
  d.q.assign(p, 1.0);
  d.usable.assign(p, 1);
  return d;
}

// P(b) in long double, with its own residual (and the observation weights, if any: the
// weighted loss over their sum).
double objective(const Data& d, double lambda, const std::vector<double>& b) {
  long double loss = 0.0L, pen = 0.0L, total = 0.0L;
  for (int i = 0; i < d.n; ++i) {
    long double r = d.y[i] - (d.intercept ? b[0] : 0.0);
    for (int j = 0; j < d.p; ++j) {
      if (d.usable[j]) r -= static_cast<long double>(d.at(i, j)) * b[j + 1];
    }
    const long double wi = d.obs_weight.empty() ? 1.0L : d.obs_weight[i];
    loss += wi * (r < 0 ? r * (d.tau - 1.0) : r * d.tau);
    total += wi;
  }

  for (int j = 0; j < d.p; ++j) {
    if (!d.usable[j]) continue;
    const long double bj = b[j + 1];
    pen += lambda * d.w[j] * std::fabs(bj) + 0.5L * d.lam2 * d.q[j] * bj * bj;
  }
  return static_cast<double>(loss / total + pen);
}

// Gaussian elimination with partial pivoting in long double; false when a pivot is tiny.
bool gauss_solve(int m, std::vector<long double> a, std::vector<long double>& rhs) {
  long double scale = 0.0L;
  for (long double v : a) scale = std::fmax(scale, std::fabs(v));
  for (int k = 0; k < m; ++k) {
    int piv = k;
    for (int i = k + 1; i < m; ++i) {
      if (std::fabs(a[i * m + k]) > std::fabs(a[piv * m + k])) piv = i;
    }
    if (!(std::fabs(a[piv * m + k]) > 1e-11L * scale)) return false;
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

std::vector<int> members(unsigned mask, int count) {
  std::vector<int> out;
  for (int k = 0; k < count; ++k) {
    if (mask >> k & 1u) out.push_back(k);
  }
  return out;
}

// lam2 = 0: the smallest objective over every basic point — every support A, every set Z of
// observations as large as the free unknowns, interpolating y on Z. The LP optimum is one of
// them; every one is a feasible point, so the minimum is exactly the optimum.
struct Reference {
  double value = HUGE_VAL;
  std::vector<double> b;
};

Reference brute_force_vertex(const Data& d, double lambda) {
  Reference best;
  std::vector<int> cols;
  for (int j = 0; j < d.p; ++j) {
    if (d.usable[j]) cols.push_back(j);
  }
  const int pu = static_cast<int>(cols.size());
  for (unsigned amask = 0; amask < (1u << pu); ++amask) {
    const std::vector<int> act = members(amask, pu);
    for (int with_b0 = 0; with_b0 <= (d.intercept ? 1 : 0); ++with_b0) {
      const int m = with_b0 + static_cast<int>(act.size());
      for (unsigned zmask = 0; zmask < (1u << d.n); ++zmask) {
        const std::vector<int> z = members(zmask, d.n);
        if (static_cast<int>(z.size()) != m) continue;
        std::vector<long double> a(static_cast<std::size_t>(m) * m), rhs(m);
        for (int k = 0; k < m; ++k) {
          if (with_b0) a[k * m] = 1.0L;
          for (std::size_t c = 0; c < act.size(); ++c) a[k * m + with_b0 + c] = d.at(z[k], cols[act[c]]);
          rhs[k] = d.y[z[k]];
        }
        if (!gauss_solve(m, a, rhs)) continue;
        std::vector<double> b(d.p + 1, 0.0);
        if (with_b0) b[0] = static_cast<double>(rhs[0]);
        for (std::size_t c = 0; c < act.size(); ++c) b[cols[act[c]] + 1] = static_cast<double>(rhs[with_b0 + c]);
        const double v = objective(d, lambda, b);
        if (v < best.value) best = Reference{v, b};
      }
    }
  }
  return best;
}

// lam2 > 0: every zero set Z, every sign of the other residuals and every sign state
// (−, 0, +) of each coefficient fixes a smooth piece of P; its stationary point under r_Z = 0
// solves a linear system. The optimum is the stationary point of its own piece, and every
// candidate is feasible, so the smallest objective over all candidates is the optimum.
Reference enumerate_elastic_net(const Data& d, double lambda) {
  Reference best;
  int states = 1;
  for (int j = 0; j < d.p; ++j) states *= 3;
  int patterns = 1;
  for (int i = 0; i < d.n; ++i) patterns *= 3;
  for (int pat = 0; pat < patterns; ++pat) {
    std::vector<int> z;
    std::vector<double> u(d.n, 0.0);
    for (int i = 0, code = pat; i < d.n; ++i, code /= 3) {
      if (code % 3 == 0) z.push_back(i);
      u[i] = code % 3 == 1 ? d.tau : (code % 3 == 2 ? d.tau - 1.0 : 0.0);
    }
    for (int st = 0; st < states; ++st) {
      std::vector<int> act, sgn;
      for (int j = 0, code = st; j < d.p; ++j, code /= 3) {
        if (code % 3 != 0) {
          act.push_back(j);
          sgn.push_back(code % 3 == 1 ? 1 : -1);
        }
      }
      const int ic = d.intercept ? 1 : 0, na = static_cast<int>(act.size());
      const int nz = static_cast<int>(z.size()), m = ic + na + nz;
      // Unknowns (b0, β_A, μ_Z); rows: stationarity in b0 and β_A, then r_Z = 0.
      std::vector<long double> a(static_cast<std::size_t>(m) * m, 0.0L), rhs(m, 0.0L);
      if (ic) {
        for (int i = 0; i < d.n; ++i) rhs[0] -= u[i];
        for (int k = 0; k < nz; ++k) a[ic + na + k] = 1.0L;
      }
      for (int c = 0; c < na; ++c) {
        const int j = act[c], row = ic + c;
        a[row * m + ic + c] = -static_cast<long double>(d.n) * d.lam2 * d.q[j];
        rhs[row] = static_cast<long double>(d.n) * lambda * d.w[j] * sgn[c];
        for (int i = 0; i < d.n; ++i) rhs[row] -= d.at(i, j) * u[i];
        for (int k = 0; k < nz; ++k) a[row * m + ic + na + k] = d.at(z[k], j);
      }
      for (int k = 0; k < nz; ++k) {
        const int row = ic + na + k;
        if (ic) a[row * m] = 1.0L;
        for (int c = 0; c < na; ++c) a[row * m + ic + c] = d.at(z[k], act[c]);
        rhs[row] = d.y[z[k]];
      }
      if (!gauss_solve(m, a, rhs)) continue;
      std::vector<double> b(d.p + 1, 0.0);
      if (ic) b[0] = static_cast<double>(rhs[0]);
      for (int c = 0; c < na; ++c) b[act[c] + 1] = static_cast<double>(rhs[ic + c]);
      const double v = objective(d, lambda, b);
      if (v < best.value) best = Reference{v, b};
    }
  }
  return best;
}

// A lambda above which the zero fit is optimal: max_j ‖x_j‖₁ / (n w_j).
double lambda_scale(const Data& d) {
  double s = 0.0;
  for (int j = 0; j < d.p; ++j) {
    double l1 = 0.0;
    for (int i = 0; i < d.n; ++i) l1 += std::fabs(d.at(i, j));
    if (d.w[j] > 0.0) s = std::fmax(s, l1 / (d.n * d.w[j]));
  }
  return s;
}

// Subgradient optimality of b with the multiplier u, coded from the definitions: u_i is the
// derivative of ρ_τ where r_i ≠ 0 and in its box where r_i = 0; Σu = 0; and x_jᵀu / n is in
// the subdifferential λ w_j ∂|β_j| + lam2 q_j β_j.
void expect_subgradient_optimal(const Data& d, double lambda, const std::vector<double>& b,
                                const std::vector<double>& u) {
  const double tol = 1e-8;
  double total = 0.0;
  for (int i = 0; i < d.n; ++i) {
    double r = d.y[i] - (d.intercept ? b[0] : 0.0);
    for (int j = 0; j < d.p; ++j) r -= d.usable[j] ? d.at(i, j) * b[j + 1] : 0.0;
    EXPECT_LE(u[i], d.tau + 1e-12) << i;
    EXPECT_GE(u[i], d.tau - 1.0 - 1e-12) << i;
    if (r > 1e-9) {
      EXPECT_NEAR(u[i], d.tau, tol) << i;
    } else if (r < -1e-9) {
      EXPECT_NEAR(u[i], d.tau - 1.0, tol) << i;
    }
    total += u[i];
  }
  if (d.intercept) {
    EXPECT_NEAR(total, 0.0, 1e-10);
  }
  for (int j = 0; j < d.p; ++j) {
    if (!d.usable[j]) continue;
    double v = 0.0;
    for (int i = 0; i < d.n; ++i) v += d.at(i, j) * u[i];
    v /= d.n;
    const double bj = b[j + 1], quad = d.lam2 * d.q[j] * bj;
    if (bj != 0.0) {
      EXPECT_NEAR(v, lambda * d.w[j] * (bj > 0 ? 1 : -1) + quad, tol) << "coefficient " << j;
    } else {
      EXPECT_LE(std::fabs(v), lambda * d.w[j] + tol) << "coefficient " << j;
    }
  }
}

struct PolishRun {
  VertexOutcome outcome;
  std::vector<double> b, r, u;
};

std::vector<double> residual_of(const Data& d, const std::vector<double>& b) {
  std::vector<double> r(d.n);
  kestav::residuals(d.view(), b.data(), r.data());
  return r;
}

PolishRun run_polish(const Data& d, double lambda, const std::vector<double>& start,
               const VertexSettings& settings = VertexSettings(), const double* hint = nullptr) {
  kestav::Allocator alloc;
  int errflag = 0;
  kestav::Workspace ws(alloc, errflag);
  VertexWork work(ws, d.view());
  EXPECT_TRUE(work.ready());
  PolishRun run{VertexOutcome(), start, residual_of(d, start), std::vector<double>(d.n, 7.0)};
  run.outcome = kestav::polish(d.view(), lambda, settings, run.b.data(), run.r.data(),
                               run.u.data(), work, hint);
  return run;
}

std::vector<double> perturbed(std::vector<double> b, double size, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> noise(-size, size);
  for (double& v : b) v += noise(gen);
  return b;
}

// A certified run must be the optimum: its objective, the library's account of it, its
// certified gap against the true gap, and its primal-dual pair.
void expect_exact(const Data& d, double lambda, const PolishRun& run, const Reference& ref) {
  const double value = objective(d, lambda, run.b);
  const double scale = std::fmax(1.0, std::fabs(ref.value));
  EXPECT_NEAR(value, ref.value, 1e-9 * scale);
  EXPECT_NEAR(run.outcome.primal, value, 1e-12 * scale);
  EXPECT_GE(run.outcome.gap, value - ref.value - 1e-12 * scale);
  EXPECT_LE(run.outcome.dual, ref.value + 1e-12 * scale);
  expect_subgradient_optimal(d, lambda, run.b, run.u);
  const std::vector<double> r = residual_of(d, run.b);
  for (int i = 0; i < d.n; ++i) EXPECT_NEAR(run.r[i], r[i], 1e-12) << i;
}

TEST(VertexLu, SolvesWithTheMatrixAndItsTranspose) {
  std::mt19937 gen(3);
  std::normal_distribution<double> normal;
  for (int n : {1, 2, 5}) {
    std::vector<double> a(n * n), f, x(n), bx(n, 0.0), btx(n, 0.0);
    for (double& v : a) v = normal(gen);
    for (double& v : x) v = normal(gen);
    for (int c = 0; c < n; ++c) {
      for (int i = 0; i < n; ++i) {
        bx[i] += a[c * n + i] * x[c];   // A·x
        btx[c] += a[c * n + i] * x[i];  // Aᵀ·x
      }
    }
    f = a;
    std::vector<int> perm(n);
    ASSERT_TRUE(kestav::lu_factor(f.data(), n, perm.data()));
    kestav::lu_solve(f.data(), perm.data(), n, bx.data());
    kestav::lu_solve_transposed(f.data(), perm.data(), n, btx.data());
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(bx[i], x[i], 1e-12) << n;
      EXPECT_NEAR(btx[i], x[i], 1e-12) << n;
    }
    EXPECT_GT(kestav::lu_pivot_ratio(f.data(), n), 0.0);
  }
  // A repeated row is singular; a nearly repeated one shows in the pivot ratio.
  std::vector<double> singular = {1, 1, 2, 2}, near = {1, 1, 2, 2 + 1e-13};
  std::vector<int> perm(2);
  EXPECT_FALSE(kestav::lu_factor(singular.data(), 2, perm.data()));
  ASSERT_TRUE(kestav::lu_factor(near.data(), 2, perm.data()));
  EXPECT_LT(kestav::lu_pivot_ratio(near.data(), 2), 1e-12);
}

// B·x and Bᵀ·x for a column-major n × n matrix, to check solves against.
std::vector<double> times(const std::vector<double>& a, int n, const std::vector<double>& x,
                          bool transposed) {
  std::vector<double> out(n, 0.0);
  for (int c = 0; c < n; ++c) {
    for (int i = 0; i < n; ++i) {
      if (transposed) {
        out[c] += a[c * n + i] * x[i];
      } else {
        out[i] += a[c * n + i] * x[c];
      }
    }
  }
  return out;
}

// Both solves of the factors f must invert the n × n matrix a, on a random right side.
void expect_solves_invert(const kestav::UpdatedLu& f, const std::vector<double>& a, int n,
                          std::mt19937& gen, const testing::Message& what) {
  std::normal_distribution<double> normal;
  std::vector<double> x(n);
  for (double& v : x) v = normal(gen);
  std::vector<double> bx = times(a, n, x, false), btx = times(a, n, x, true);
  f.solve(bx.data());
  f.solve_transposed(btx.data());
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(bx[i], x[i], 1e-10) << what;
    EXPECT_NEAR(btx[i], x[i], 1e-10) << what;
  }
}

TEST(VertexLu, UpdatesSolveWithTheReplacedMatrix) {
  // A sequence of row and column replacements, mixed; after each one both solves must
  // invert the explicitly replaced matrix. A replacement that makes it singular (a row equal
  // to another row, a column equal to another column) is refused and changes nothing.
  const int n = 6, capacity = 12;
  std::mt19937 gen(17);
  std::normal_distribution<double> normal;
  std::vector<double> a(n * n);
  for (double& v : a) v = normal(gen);
  std::vector<double> lu = a, eta(capacity * n);
  std::vector<int> perm(n), pos(capacity), kind(capacity);
  kestav::UpdatedLu f{lu.data(), perm.data(), eta.data(), pos.data(), kind.data(), capacity, 0, 0};
  ASSERT_TRUE(f.factor(n));
  const auto expect_inverts = [&](const char* what, int step) {
    expect_solves_invert(f, a, n, gen, testing::Message() << what << " step " << step);
  };
  expect_inverts("factored", 0);
  for (int step = 1; step <= capacity; ++step) {
    const int k = static_cast<int>(gen() % n);
    std::vector<double> v(n);
    for (double& e : v) e = normal(gen);
    if (step % 3 == 0) {
      ASSERT_TRUE(f.replace_column(k, v.data(), 1e-8)) << step;
      for (int i = 0; i < n; ++i) a[k * n + i] = v[i];
    } else {
      ASSERT_TRUE(f.replace_row(k, v.data(), 1e-8)) << step;
      for (int c = 0; c < n; ++c) a[c * n + k] = v[c];
    }
    EXPECT_EQ(f.count, step);
    expect_inverts("updated", step);
    if (step == 4) {
      std::vector<double> copy(n);
      for (int c = 0; c < n; ++c) copy[c] = a[c * n + (k + 1) % n];
      EXPECT_FALSE(f.replace_row(k, copy.data(), 1e-8));
      std::vector<double> col(a.begin() + ((k + 2) % n) * n, a.begin() + ((k + 2) % n + 1) * n);
      EXPECT_FALSE(f.replace_column(k, col.data(), 1e-8));
      EXPECT_EQ(f.count, step);
      expect_inverts("after refusals", step);
    }
  }
  std::vector<double> v(n, 1.0);
  EXPECT_FALSE(f.replace_row(0, v.data(), 1e-8)) << "no room is left";
  // A fresh factorization forgets the updates.
  lu = a;
  ASSERT_TRUE(f.factor(n));
  EXPECT_EQ(f.count, 0);
  expect_inverts("refactored", 0);
}

// An update whose vector the caller solved itself (next_vector, then commit_row or
// commit_column) is the update replace_row or replace_column makes, to the bit; a column's
// solve may come from the negated column (the simplex's edge), negated back. A full store
// offers no slot, and a commit with a pivot too small is refused like a replacement.
TEST(VertexLu, UpdatesFromTheCallersSolveAreTheSameBits) {
  const int n = 7, capacity = 6;
  std::mt19937 gen(23);
  std::normal_distribution<double> normal;
  std::vector<double> a(n * n);
  for (double& v : a) v = normal(gen);
  std::vector<double> lu1 = a, lu2 = a, eta1(capacity * n), eta2(capacity * n);
  std::vector<int> perm1(n), perm2(n), pos1(capacity), pos2(capacity), kind1(capacity),
      kind2(capacity);
  kestav::UpdatedLu f1{lu1.data(), perm1.data(), eta1.data(), pos1.data(), kind1.data(),
                       capacity, 0, 0};
  kestav::UpdatedLu f2{lu2.data(), perm2.data(), eta2.data(), pos2.data(), kind2.data(),
                       capacity, 0, 0};
  ASSERT_TRUE(f1.factor(n) && f2.factor(n));
  for (int step = 0; step < capacity; ++step) {
    const int k = static_cast<int>(gen() % n);
    const bool column = step % 2 == 1;
    std::vector<double> v(n), g(n);
    for (double& e : v) e = normal(gen);
    double* slot = f2.next_vector();
    ASSERT_NE(slot, nullptr);
    if (column) {
      ASSERT_TRUE(f1.replace_column(k, v.data(), 1e-8));
      for (int i = 0; i < n; ++i) g[i] = -v[i];
      f2.solve(g.data());
      for (int i = 0; i < n; ++i) slot[i] = -g[i];
      ASSERT_TRUE(f2.commit_column(k, 1e-8));
    } else {
      ASSERT_TRUE(f1.replace_row(k, v.data(), 1e-8));
      g = v;
      f2.solve_transposed(g.data());
      std::copy(g.begin(), g.end(), slot);
      ASSERT_TRUE(f2.commit_row(k, 1e-8));
    }
    EXPECT_EQ(std::memcmp(eta1.data(), eta2.data(), eta1.size() * sizeof(double)), 0) << step;
    EXPECT_EQ(pos1, pos2);
    EXPECT_EQ(kind1, kind2);
  }
  EXPECT_EQ(f2.next_vector(), nullptr);
  EXPECT_FALSE(f2.commit_row(0, 1e-8));
  // A vector whose entry at k is zero is no update of a regular matrix.
  ASSERT_TRUE(f2.factor(n));
  double* slot = f2.next_vector();
  for (int i = 0; i < n; ++i) slot[i] = i == 2 ? 0.0 : 1.0;
  EXPECT_FALSE(f2.commit_row(2, 1e-8));
  EXPECT_EQ(f2.count, 0);
}

TEST(VertexLu, ExchangesAndAPaddedBasisThatGrowsAndShrinks) {
  // B ⊕ I of order 7 with B 5 × 5: growing replaces row and then column 5 of the identity
  // part; shrinking exchanges a row and a column with the last of B and replaces them by the
  // identity's. After every update both solves must invert the explicitly changed matrix.
  const int n = 7, capacity = 16;
  std::mt19937 gen(23);
  std::normal_distribution<double> normal;
  std::vector<double> a(n * n, 0.0);
  for (int c = 0; c < n; ++c)
    for (int i = 0; i < n; ++i) a[c * n + i] = c < 5 && i < 5 ? normal(gen) : (c == i ? 1.0 : 0.0);
  std::vector<double> lu = a, eta(capacity * n);
  std::vector<int> perm(n), pos(capacity), kind(capacity);
  kestav::UpdatedLu f{lu.data(), perm.data(), eta.data(), pos.data(), kind.data(), capacity, 0, 0};
  ASSERT_TRUE(f.factor(n));
  const auto expect_inverts = [&](const char* what) {
    expect_solves_invert(f, a, n, gen, testing::Message() << what);
  };
  const auto set_row = [&](int k, const std::vector<double>& v) {
    for (int c = 0; c < n; ++c) a[c * n + k] = v[c];
  };
  const auto set_column = [&](int k, const std::vector<double>& v) {
    for (int i = 0; i < n; ++i) a[k * n + i] = v[i];
  };
  // Grow to 6 × 6.
  std::vector<double> row(n, 0.0), col(n, 0.0);
  for (int c = 0; c < 5; ++c) row[c] = normal(gen);
  row[5] = 1.0;
  ASSERT_TRUE(f.replace_row(5, row.data(), 1e-8));
  set_row(5, row);
  expect_inverts("grown row");
  for (int i = 0; i < 6; ++i) col[i] = normal(gen);
  ASSERT_TRUE(f.replace_column(5, col.data(), 1e-8));
  set_column(5, col);
  expect_inverts("grown column");
  // Shrink: row 1 and column 3 leave; the last row and column of B take their places.
  ASSERT_TRUE(f.swap_rows(1, 5));
  for (int c = 0; c < n; ++c) std::swap(a[c * n + 1], a[c * n + 5]);
  expect_inverts("rows exchanged");
  ASSERT_TRUE(f.swap_columns(3, 5));
  for (int i = 0; i < n; ++i) std::swap(a[3 * n + i], a[5 * n + i]);
  expect_inverts("columns exchanged");
  std::vector<double> unit(n, 0.0);
  unit[5] = 1.0;
  ASSERT_TRUE(f.replace_row(5, unit.data(), 1e-8));
  set_row(5, unit);
  ASSERT_TRUE(f.replace_column(5, unit.data(), 1e-8));
  set_column(5, unit);
  expect_inverts("shrunk");
  EXPECT_TRUE(f.swap_rows(2, 2)) << "an exchange with itself is nothing";
  EXPECT_EQ(f.count, 6);
}

TEST(VertexLu, RowBasisPassesOverDependentRows) {
  std::vector<double> q(9), scratch(3);
  kestav::RowBasis basis{q.data(), scratch.data(), 3, 0};
  const double rows[][3] = {{1, 2, 0}, {2, 4, 0}, {0, 0, 0}, {1, 2, 1e-9}, {0, 1, 1}, {1, 3, 1}, {5, 0, 1}};
  const bool accepted[] = {true, false, false, false, true, false, true};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(basis.accept(rows[k], 1e-6), accepted[k]) << k;
  EXPECT_EQ(basis.count, 3);
}

TEST(CertificateTest, HandWorkedDualPoints) {
  // y = (1, 2, 4), one predictor x = (1, 0, −1), τ = 0.5, intercept; the fit b0 = 2, β = 0.
  Data d;
  d.n = 3;
  d.p = 1;
  d.x = {1, 0, -1};
  d.y = {1, 2, 4};
  d.w = {1.0};
  d.q = {1.0};
  d.usable = {1};
  struct Case {
    const char* what;
    double lambda, lam2;
    std::vector<double> candidate, feasible;
    double dual;
  };
  // Clipped to (−.5, .3, .5), sum .3 removed in proportion to the room above −.5
  // (0, .8, 1): u = (−.5, 1/6, 1/3); x'u/3 = −5/18.
  const double c1 = 1.0 / 6.0, c2 = 1.0 / 3.0, f = 0.05 / (5.0 / 18.0);
  const Case cases[] = {
      {"optimal dual, gap 0", 1.0, 0.0, {-0.5, 0.0, 0.5}, {-0.5, 0.0, 0.5}, 0.5},
      {"clipped and shifted", 1.0, 0.0, {-1.0, 0.3, 0.9}, {-0.5, c1, c2}, 7.0 / 18.0},
      {"scaled to the hard constraint", 0.05, 0.0, {-1.0, 0.3, 0.9}, {-0.5 * f, c1 * f, c2 * f},
       7.0 / 18.0 * f},
      {"soft constraint: conjugate penalty", 0.05, 2.0, {-1.0, 0.3, 0.9}, {-0.5, c1, c2},
       7.0 / 18.0 - (5.0 / 18.0 - 0.05) * (5.0 / 18.0 - 0.05) / 4.0},
  };
  const std::vector<double> b = {2.0, 0.0};
  const std::vector<double> r = {-1.0, 0.0, 2.0};
  for (const Case& c : cases) {
    d.lam2 = c.lam2;
    std::vector<double> u = c.candidate;
    const kestav::Certificate cert = kestav::certify(d.view(), c.lambda, b.data(), r.data(), u.data());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(u[i], c.feasible[i], 1e-14) << c.what;
    EXPECT_NEAR(cert.primal, 0.5, 1e-15) << c.what;
    EXPECT_NEAR(cert.dual, c.dual, 1e-14) << c.what;
    EXPECT_NEAR(cert.gap, 0.5 - c.dual, 1e-14) << c.what;
  }
}

TEST(CertificateTest, GapBoundsTheTrueGapForAnyCandidate) {
  struct Case {
    int n, p;
    double tau, lam2;
    bool intercept;
  };
  const Case cases[] = {{6, 2, 0.5, 0.0, true}, {5, 3, 0.2, 0.0, false}, {5, 2, 0.7, 0.4, true},
                        {5, 2, 0.3, 1.5, false}};
  unsigned seed = 11;
  for (const Case& c : cases) {
    Data d = random_data(c.n, c.p, c.tau, c.intercept, ++seed);
    d.lam2 = c.lam2;
    const double lambda = 0.2 * lambda_scale(d);
    const Reference ref = c.lam2 > 0 ? enumerate_elastic_net(d, lambda) : brute_force_vertex(d, lambda);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> wide(-2.0, 2.0);
    for (int trial = 0; trial < 20; ++trial) {
      const std::vector<double> b = perturbed(ref.b, trial < 10 ? 0.3 : 1e-6, seed * 100 + trial);
      const std::vector<double> r = residual_of(d, b);
      std::vector<double> u(d.n);
      for (double& v : u) v = trial % 2 ? wide(gen) : 0.1 * wide(gen);
      if (trial == 3) u[0] = std::numeric_limits<double>::quiet_NaN();
      const kestav::Certificate cert = kestav::certify(d.view(), lambda, b.data(), r.data(), u.data());
      const double true_gap = objective(d, lambda, b) - ref.value;
      EXPECT_GE(cert.gap, true_gap - 1e-12) << c.n << " " << trial;
      EXPECT_LE(cert.dual, ref.value + 1e-12) << c.n << " " << trial;
      double total = 0.0;
      for (int i = 0; i < d.n; ++i) {
        EXPECT_TRUE(u[i] >= d.tau - 1.0 && u[i] <= d.tau) << i;
        total += u[i];
      }
      if (c.intercept) {
        EXPECT_NEAR(total, 0.0, 1e-13);
      }
      for (int j = 0; j < d.p && c.lam2 == 0.0; ++j) {
        double v = 0.0;
        for (int i = 0; i < d.n; ++i) v += d.at(i, j) * u[i];
        EXPECT_LE(std::fabs(v) / d.n, lambda * d.w[j] * (1 + 1e-13));
      }
    }
  }
}

TEST(VertexPolish, MatchesBruteForceOnRandomTinyProblems) {
  struct Case {
    int n, p;
    double tau;
    bool intercept;
  };
  const Case cases[] = {{7, 3, 0.5, true}, {7, 2, 0.25, true}, {6, 3, 0.8, false},
                        {5, 1, 0.5, true},  {7, 3, 0.1, true},  {4, 3, 0.6, true}};
  unsigned seed = 40;
  for (const Case& c : cases) {
    for (int rep = 0; rep < 3; ++rep) {
      const Data d = random_data(c.n, c.p, c.tau, c.intercept, ++seed);
      std::vector<double> previous(d.p + 1, 0.0);  // the fit at the previous lambda
      for (double frac : {1.2, 0.5, 0.2, 0.05, 0.0}) {
        const double lambda = frac * lambda_scale(d);
        const Reference ref = brute_force_vertex(d, lambda);
        const std::vector<double> starts[] = {std::vector<double>(d.p + 1, 0.0), previous,
                                              perturbed(ref.b, 1e-4, seed)};
        for (const std::vector<double>& start : starts) {
          const PolishRun run = run_polish(d, lambda, start);
          ASSERT_TRUE(run.outcome.certified)
              << c.n << "x" << c.p << " lambda " << frac << " status " << static_cast<int>(run.outcome.status);
          expect_exact(d, lambda, run, ref);
        }
        previous = ref.b;
      }
    }
  }
}

TEST(VertexPolish, UpdatedPivotsReachTheOptimumOfFreshOnes) {
  // Larger problems than brute force can do, many pivots from a zero start: with the
  // updates (refreshed every 32 or 7 pivots) and with everything formed afresh after each
  // pivot, the certified fits must be optimal by the independent subgradient check and
  // agree in objective.
  struct Case {
    int n, p;
    double tau;
    bool intercept;
  };
  const Case cases[] = {{300, 12, 0.5, true}, {260, 10, 0.2, true}, {160, 14, 0.75, false},
                        {400, 15, 0.4, true}};
  unsigned seed = 70;
  for (const Case& c : cases) {
    const Data d = random_data(c.n, c.p, c.tau, c.intercept, ++seed);
    for (double frac : {0.3, 0.005}) {
      const double lambda = frac * lambda_scale(d);
      double value[3] = {0.0, 0.0, 0.0};
      int pivots = 0;
      const int every[3] = {1, 7, 32};
      for (int k = 0; k < 3; ++k) {
        VertexSettings s;
        s.refresh_every = every[k];
        const PolishRun run = run_polish(d, lambda, std::vector<double>(d.p + 1, 0.0), s);
        ASSERT_TRUE(run.outcome.certified) << c.n << "x" << c.p << " every " << every[k]
                                           << " status " << static_cast<int>(run.outcome.status);
        expect_subgradient_optimal(d, lambda, run.b, run.u);
        value[k] = objective(d, lambda, run.b);
        EXPECT_NEAR(run.outcome.primal, value[k], 1e-12 * std::fmax(1.0, value[k]));
        const std::vector<double> r = residual_of(d, run.b);
        for (int i = 0; i < d.n; ++i) EXPECT_NEAR(run.r[i], r[i], 1e-12) << i;
        pivots = std::max(pivots, run.outcome.pivots);
      }
      EXPECT_NEAR(value[1], value[0], 1e-12 * std::fmax(1.0, value[0]));
      EXPECT_NEAR(value[2], value[0], 1e-12 * std::fmax(1.0, value[0]));
      if (frac < 0.1) {
        EXPECT_GT(pivots, 32) << c.n << "x" << c.p << ": the case should span several refreshes";
      }
    }
  }
}

// The data of `d` read from compressed sparse columns: a raw design with `zeros` of its
// entries zero, whose implicit preparation (centred when d has an intercept, scaled)
// gives the columns that replace d's own, bit for bit. Polish over it may take the sparse
// basis factors (path/sparse_basis.h); sparse_settings() makes it take them everywhere.
struct SparseCopy {
  std::vector<int> start{0}, row;
  std::vector<double> value, mean, norm, abs_sum;
  kestav::ReadOnlyDesign raw;
  std::unique_ptr<kestav::ImplicitDesign> design;

  Problem view(const Data& d) const {
    Problem v = d.view();
    v.design = design.get();
    return v;
  }
};

// With `twin` ≥ 0 the last column is a copy of column twin, stored entries and all.
void make_sparse(Data& d, SparseCopy& s, double zeros, unsigned seed, int twin = -1) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  s.mean.assign(d.p, 0.0);
  s.norm.assign(d.p, 1.0);
  s.abs_sum.assign(d.p, 0.0);
  std::vector<char> stored(static_cast<std::size_t>(d.n) * d.p);
  for (int j = 0; j < d.p; ++j) {
    for (int i = 0; i < d.n; ++i) {
      const bool copy = twin >= 0 && j == d.p - 1;
      if (copy) d.at(i, j) = d.at(i, twin);
      const std::size_t at = static_cast<std::size_t>(j) * d.n + i;
      stored[at] = copy ? stored[static_cast<std::size_t>(twin) * d.n + i] : uniform(gen) >= zeros;
      if (!stored[at]) continue;
      s.row.push_back(i);
      s.value.push_back(d.at(i, j));
      if (d.intercept) s.mean[j] += d.at(i, j) / d.n;
    }
    s.start.push_back(static_cast<int>(s.row.size()));
    s.norm[j] = 0.5 + uniform(gen);
  }
  s.raw.nobs = d.n;
  s.raw.nvars = d.p;
  s.raw.col_start = s.start.data();
  s.raw.row = s.row.data();
  s.raw.value = s.value.data();
  s.design = std::make_unique<kestav::ImplicitDesign>(s.raw, 1, d.intercept ? 1 : 0,
                                                      s.mean.data(), s.norm.data(),
                                                      s.abs_sum.data());
  for (int j = 0; j < d.p; ++j) {
    for (int i = 0; i < d.n; ++i) {
      d.at(i, j) = s.design->entry(i, j);
      s.abs_sum[j] += std::fabs(d.at(i, j));
    }
  }
}

VertexSettings sparse_settings() {
  VertexSettings s;
  s.sparse_basis_order = 1;
  s.sparse_basis_density = 1.0;
  return s;
}

PolishRun run_sparse_polish(const Data& d, const SparseCopy& s, double lambda,
                            const std::vector<double>& start, const VertexSettings& settings) {
  kestav::Allocator alloc;
  int errflag = 0;
  kestav::Workspace ws(alloc, errflag);
  const Problem problem = s.view(d);
  VertexWork work(ws, problem);
  EXPECT_TRUE(work.ready());
  PolishRun run{VertexOutcome(), start, residual_of(d, start), std::vector<double>(d.n, 7.0)};
  run.outcome = kestav::polish(problem, lambda, settings, run.b.data(), run.r.data(),
                               run.u.data(), work, nullptr);
  return run;
}

// Every basis factored from a sparse design's stored entries, the centring a triangular
// factor beside them, updated and refactored as the dense factors are, and the starting
// rows chosen by their stored entries (with a column that repeats another, whose
// coefficient a perturbed start holds beside its twin's): the vertices are the enumerated
// optima of the prepared columns.
TEST(VertexPolish, SparseFactorsMatchBruteForceOnTinySparseData) {
  struct Case {
    int n, p;
    double tau;
    bool intercept;
    int twin;
  };
  const Case cases[] = {{7, 3, 0.5, true, -1}, {7, 2, 0.25, true, -1}, {6, 3, 0.8, false, -1},
                        {5, 1, 0.5, true, -1},  {7, 3, 0.1, true, -1},  {7, 3, 0.5, true, 0},
                        {6, 3, 0.3, false, 1}};
  unsigned seed = 240;
  for (const Case& c : cases) {
    for (int rep = 0; rep < 3; ++rep) {
      Data d = random_data(c.n, c.p, c.tau, c.intercept, ++seed);
      SparseCopy s;
      make_sparse(d, s, 0.5, seed, c.twin);
      for (double frac : {0.5, 0.2, 0.05, 0.0}) {
        const double lambda = frac * lambda_scale(d);
        const Reference ref = brute_force_vertex(d, lambda);
        for (const std::vector<double>& start :
             {std::vector<double>(d.p + 1, 0.0), perturbed(ref.b, 1e-4, seed)}) {
          const PolishRun run = run_sparse_polish(d, s, lambda, start, sparse_settings());
          ASSERT_TRUE(run.outcome.certified) << c.n << "x" << c.p << " lambda " << frac
                                             << " status " << static_cast<int>(run.outcome.status);
          expect_exact(d, lambda, run, ref);
        }
      }
    }
  }
}

// Many pivots through refreshes every 1, 7 and 32 of them, on the sparse factors: the
// certified fits are optimal by the subgradient check and agree in objective with the
// dense factors' over the dense prepared columns.
TEST(VertexPolish, SparseFactorsAgreeWithTheDenseOnesThroughManyPivots) {
  struct Case {
    int n, p;
    double tau;
    bool intercept;
  };
  const Case cases[] = {{300, 12, 0.5, true}, {160, 14, 0.75, false}, {400, 15, 0.4, true}};
  unsigned seed = 170;
  for (const Case& c : cases) {
    Data d = random_data(c.n, c.p, c.tau, c.intercept, ++seed);
    SparseCopy s;
    make_sparse(d, s, 0.5, seed);
    for (double frac : {0.3, 0.002}) {
      const double lambda = frac * lambda_scale(d);
      const std::vector<double> zero(d.p + 1, 0.0);
      const PolishRun dense = run_polish(d, lambda, zero);
      ASSERT_TRUE(dense.outcome.certified);
      const double want = objective(d, lambda, dense.b);
      int pivots = 0;
      for (int every : {1, 7, 32}) {
        VertexSettings settings = sparse_settings();
        settings.refresh_every = every;
        const PolishRun run = run_sparse_polish(d, s, lambda, zero, settings);
        ASSERT_TRUE(run.outcome.certified) << c.n << "x" << c.p << " every " << every
                                           << " status " << static_cast<int>(run.outcome.status);
        expect_subgradient_optimal(d, lambda, run.b, run.u);
        EXPECT_NEAR(objective(d, lambda, run.b), want, 1e-12 * std::fmax(1.0, want));
        pivots = std::max(pivots, run.outcome.pivots);
      }
      if (frac < 0.1) {
        EXPECT_GT(pivots, 32) << c.n << "x" << c.p << ": the case should span several refreshes";
      }
    }
  }
}

Data degenerate_data(int kind, unsigned seed) {
  Data d = random_data(7, 3, 0.5, true, seed);
  switch (kind) {
    case 0:  // tied responses: y on a coarse grid
      for (double& v : d.y) v = std::round(v);
      break;
    case 1:  // duplicated observations, and one more with the same row but another response
      for (int j = 0; j < d.p; ++j) d.at(1, j) = d.at(2, j) = d.at(3, j) = d.at(0, j);
      d.y[1] = d.y[0];
      d.y[3] = d.y[0] + 1.0;
      break;
    case 2:  // duplicated column with equal factors
      for (int i = 0; i < d.n; ++i) d.at(i, 2) = d.at(i, 0);
      break;
    case 3:  // n = p + 1, no intercept ... and with one
      d = random_data(4, 3, 0.4, true, seed);
      break;
    case 4:  // integer design and response: many exact ties and zero coefficients
      for (double& v : d.x) v = std::round(v);
      for (double& v : d.y) v = std::round(v);
      break;
    case 5:  // an unpenalized predictor and an unusable one
      d.w[1] = 0.0;
      d.usable[2] = 0;
      break;
    default:  // τ close to 0 with ties
      d.tau = 0.02;
      for (double& v : d.y) v = std::round(2.0 * v) / 2.0;
      break;
  }
  return d;
}

TEST(VertexPolish, SurvivesDegenerateData) {
  const char* names[] = {"tied y", "duplicated rows", "duplicated column", "n = p + 1",
                         "integer data", "unpenalized and unusable", "small tau with ties"};
  for (int kind = 0; kind < 7; ++kind) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      const Data d = degenerate_data(kind, 100 * kind + seed);
      for (double frac : {0.6, 0.15, 0.02}) {
        const double lambda = frac * lambda_scale(d);
        const Reference ref = brute_force_vertex(d, lambda);
        for (const std::vector<double>& start :
             {std::vector<double>(d.p + 1, 0.0), perturbed(ref.b, 1e-3, seed), ref.b}) {
          const PolishRun run = run_polish(d, lambda, start);
          ASSERT_TRUE(run.outcome.certified) << names[kind] << " seed " << seed << " lambda "
                                             << frac << " status " << static_cast<int>(run.outcome.status);
          expect_exact(d, lambda, run, ref);
        }
      }
    }
  }
}

// A path in one VertexWork, as the crossover polishes it: each lambda from the previous
// lambda's optimum, the pricing's weights carried over from call to call. Every fit must be
// the enumerated optimum (with observation weights, one of them 0, and on tied and
// duplicated data too), and polishing an optimum again must cost no pivot.
TEST(VertexPolish, PathInOneWorkMatchesBruteForceAndAnOptimumCostsNoPivot) {
  struct Case {
    const char* name;
    Data d;
  };
  std::vector<Case> cases;
  cases.push_back({"random", random_data(7, 3, 0.5, true, 501)});
  cases.push_back({"no intercept, tau 0.3", random_data(7, 3, 0.3, false, 502)});
  Data weighted = random_data(7, 3, 0.6, true, 503);
  weighted.obs_weight = {1.0, 2.5, 0.0, 0.5, 1.0, 3.0, 1.5};
  cases.push_back({"observation weights with a zero", weighted});
  cases.push_back({"tied y", degenerate_data(0, 504)});
  cases.push_back({"duplicated rows", degenerate_data(1, 505)});
  cases.push_back({"integer data", degenerate_data(4, 506)});
  Data tied_weighted = degenerate_data(4, 507);
  tied_weighted.obs_weight = {2.0, 1.0, 1.0, 0.0, 4.0, 1.0, 0.5};
  cases.push_back({"integer data with weights", tied_weighted});
  for (const Case& c : cases) {
    const Data& d = c.d;
    kestav::Allocator alloc;
    int errflag = 0;
    kestav::Workspace ws(alloc, errflag);
    VertexWork work(ws, d.view());
    ASSERT_TRUE(work.ready());
    std::vector<double> b(d.p + 1, 0.0), u(d.n, 0.0);
    std::vector<double> r = residual_of(d, b);
    for (double frac : {1.5, 0.6, 0.3, 0.12, 0.04, 0.01, 0.0}) {
      const double lambda = frac * lambda_scale(d);
      const Reference ref = brute_force_vertex(d, lambda);
      const double scale = std::fmax(1.0, std::fabs(ref.value));
      const VertexOutcome fit = kestav::polish(d.view(), lambda, VertexSettings(), b.data(),
                                               r.data(), u.data(), work, r.data());
      ASSERT_TRUE(fit.certified) << c.name << " lambda " << frac << " status "
                                 << static_cast<int>(fit.status);
      EXPECT_NEAR(objective(d, lambda, b), ref.value, 1e-9 * scale) << c.name << " " << frac;
      const std::vector<double> optimum = b;
      const VertexOutcome again = kestav::polish(d.view(), lambda, VertexSettings(), b.data(),
                                                 r.data(), u.data(), work, r.data());
      ASSERT_TRUE(again.certified) << c.name << " lambda " << frac;
      EXPECT_EQ(again.pivots, 0) << c.name << " lambda " << frac;
      for (int j = 0; j <= d.p; ++j) {
        EXPECT_NEAR(b[j], optimum[j], 1e-12 * std::fmax(1.0, std::fabs(optimum[j]))) << c.name;
      }
    }
  }
}

TEST(VertexPolish, DualConstraintAtItsBound) {
  // At λ = λ_max the zero coefficients' dual constraint holds with equality: just above it
  // the zero fit is optimal, just below a coefficient enters.
  for (unsigned seed = 1; seed <= 5; ++seed) {
    const Data d = random_data(7, 2, 0.5, true, 300 + seed);
    const double big = 10.0 * lambda_scale(d);
    const PolishRun top = run_polish(d, big, std::vector<double>(d.p + 1, 0.0));
    ASSERT_TRUE(top.outcome.certified);
    double lambda_max = 0.0;
    for (int j = 0; j < d.p; ++j) {
      double v = 0.0;
      for (int i = 0; i < d.n; ++i) v += d.at(i, j) * top.u[i];
      lambda_max = std::fmax(lambda_max, std::fabs(v) / (d.n * d.w[j]));
    }
    for (double factor : {1.0 + 1e-10, 1.0, 1.0 - 1e-10, 1.0 - 1e-6}) {
      const double lambda = factor * lambda_max;
      const Reference ref = brute_force_vertex(d, lambda);
      const PolishRun run = run_polish(d, lambda, top.b);
      if (run.outcome.certified) {
        expect_exact(d, lambda, run, ref);
      } else {
        EXPECT_EQ(run.b, top.b);  // a refusal leaves the start alone
      }
      if (factor != 1.0) {
        EXPECT_TRUE(run.outcome.certified) << factor;
      }
    }
  }
}

TEST(VertexPolish, RefusalLeavesTheCallerArraysUnchanged) {
  const Data d = random_data(7, 3, 0.5, true, 77);
  const double lambda = 0.1 * lambda_scale(d);
  struct Case {
    const char* what;
    int max_pivots;
    double min_pivot_ratio, gap_tol;
    VertexStatus status;
  };
  const Case cases[] = {
      {"no pivots allowed", 0, 1e-12, 1e-9, VertexStatus::pivot_limit},
      {"every basis refused", 1000, 2.0, 1e-9, VertexStatus::ill_conditioned},
      {"no gap small enough", 1000, 1e-12, -1.0, VertexStatus::gap_too_large},
  };
  const std::vector<double> start(d.p + 1, 0.0);
  for (const Case& c : cases) {
    VertexSettings s;
    s.max_pivots = c.max_pivots;
    s.min_pivot_ratio = c.min_pivot_ratio;
    s.gap_tol = c.gap_tol;
    const PolishRun run = run_polish(d, lambda, start, s);
    EXPECT_FALSE(run.outcome.certified) << c.what;
    EXPECT_EQ(run.outcome.status, c.status) << c.what;
    EXPECT_EQ(run.b, start) << c.what;
    EXPECT_EQ(run.r, residual_of(d, start)) << c.what;
    EXPECT_EQ(run.u, std::vector<double>(d.n, 7.0)) << c.what;
  }
  // Refused memory: every request of the work holder in turn.
  kestav::Allocator probe;
  int flag = 0;
  kestav::Workspace probe_ws(probe, flag);
  VertexWork sized(probe_ws, d.view());
  for (int k = 0; k < probe.requests(); ++k) {
    kestav::Allocator alloc(std::uint64_t{1} << k);
    int errflag = 0;
    kestav::Workspace ws(alloc, errflag);
    VertexWork work(ws, d.view());
    EXPECT_FALSE(work.ready());
    EXPECT_EQ(errflag, kestav::kAllocFailure);
    std::vector<double> b = start, r = residual_of(d, start), u(d.n, 7.0);
    const VertexOutcome out = kestav::polish(d.view(), lambda, VertexSettings(), b.data(), r.data(), u.data(), work);
    EXPECT_EQ(out.status, VertexStatus::unusable_work);
    EXPECT_EQ(b, start);
  }
}

TEST(VertexPolish, NoObservationsIsRefusedWithoutTouchingTheCaller) {
  // Direct calls of the path engines may pass nobs ≤ 0; polish must neither read x nor write
  // the caller's arrays then, and the certificate must see an empty loss.
  Data d = random_data(5, 2, 0.5, true, 91);
  for (std::int64_t nobs : {std::int64_t{0}, std::int64_t{-3}}) {
    Problem pr = d.view();
    pr.nobs = nobs;
    const kestav::DenseDesign none(nobs, pr.nvars, d.x.data());
    EXPECT_EQ(none.data(1), d.x.data());
    pr.design = &none;
    kestav::Allocator alloc;
    int errflag = 0;
    kestav::Workspace ws(alloc, errflag);
    VertexWork work(ws, pr);
    std::vector<double> b = {0.5, 1.0, -2.0}, r(5, 3.0), u(5, 7.0);
    const VertexOutcome out = kestav::polish(pr, 0.1, VertexSettings(), b.data(), r.data(), u.data(), work);
    EXPECT_FALSE(out.certified) << nobs;
    EXPECT_EQ(out.status, VertexStatus::unusable_work) << nobs;
    EXPECT_EQ(b, (std::vector<double>{0.5, 1.0, -2.0}));
    EXPECT_EQ(r, std::vector<double>(5, 3.0));
    EXPECT_EQ(u, std::vector<double>(5, 7.0));
    const kestav::Certificate c = kestav::certify(pr, 0.1, b.data(), r.data(), u.data());
    EXPECT_DOUBLE_EQ(c.primal, 0.1 * (1.0 + 2.0));  // the penalty alone
    EXPECT_DOUBLE_EQ(c.dual, 0.0);
  }
}

TEST(VertexElasticNet, MatchesEnumerationFromANearbyStart) {
  struct Case {
    int n, p;
    double tau, lam2;
    bool intercept;
  };
  const Case cases[] = {{6, 2, 0.5, 0.5, true}, {5, 3, 0.3, 0.1, true}, {6, 2, 0.7, 2.0, false},
                        {5, 2, 0.5, 1e-3, true}};
  unsigned seed = 500;
  for (const Case& c : cases) {
    for (int rep = 0; rep < 2; ++rep) {
      Data d = random_data(c.n, c.p, c.tau, c.intercept, ++seed);
      d.lam2 = c.lam2;
      if (rep == 1) d.q[0] = 0.0;  // one predictor without the quadratic part
      for (double frac : {0.5, 0.1, 0.01}) {
        const double lambda = frac * lambda_scale(d);
        const Reference ref = enumerate_elastic_net(d, lambda);
        const PolishRun near = run_polish(d, lambda, perturbed(ref.b, 1e-10, seed));
        ASSERT_TRUE(near.outcome.certified) << c.n << "x" << c.p << " lambda " << frac
                                            << " status " << static_cast<int>(near.outcome.status);
        expect_exact(d, lambda, near, ref);
        for (int j = 0; j <= d.p; ++j) EXPECT_NEAR(near.b[j], ref.b[j], 1e-7);
        // A start with the wrong support or zero set: any certified answer must be exact.
        const PolishRun far = run_polish(d, lambda, perturbed(ref.b, 0.05, seed + 1));
        if (far.outcome.certified) {
          expect_exact(d, lambda, far, ref);
        }
      }
    }
  }
}

TEST(VertexElasticNet, WarmStartsAndZeroHintsReachTheOptimum) {
  // Along a lambda sequence, from the previous lambda's optimum (its zero set and support
  // are off by the change of lambda), polish must correct its sets to the optimum. From an
  // ADMM-like start, residuals only 1e-5 near zero and the zero coefficients exact, the hint
  // of the true zero set must suffice; a hint naming every observation is wrong and may fail, but never certify a
  // point that is not the optimum. Hints without a quadratic penalty order the starting rows.
  struct Case {
    int n, p;
    double tau, lam2;
    bool intercept;
  };
  const Case cases[] = {{6, 2, 0.5, 0.5, true}, {5, 3, 0.3, 0.1, true}, {6, 2, 0.7, 2.0, false},
                        {6, 2, 0.4, 0.05, true}, {6, 2, 0.5, 0.0, true}, {5, 3, 0.6, 0.0, false}};
  unsigned seed = 900;
  for (const Case& c : cases) {
    Data d = random_data(c.n, c.p, c.tau, c.intercept, ++seed);
    d.lam2 = c.lam2;
    std::vector<double> previous(d.p + 1, 0.0);
    for (double frac : {0.8, 0.4, 0.2, 0.1, 0.05, 0.01}) {
      const double lambda = frac * lambda_scale(d);
      const Reference ref = c.lam2 > 0 ? enumerate_elastic_net(d, lambda) : brute_force_vertex(d, lambda);
      const std::string where = std::to_string(c.n) + "x" + std::to_string(c.p) + " lam2 " +
                                std::to_string(c.lam2) + " lambda " + std::to_string(frac);
      const PolishRun warm = run_polish(d, lambda, previous);
      ASSERT_TRUE(warm.outcome.certified) << where << " status " << static_cast<int>(warm.outcome.status);
      expect_exact(d, lambda, warm, ref);
      std::vector<double> hint(d.n, 1.0), everything(d.n, 0.0);
      const std::vector<double> r = residual_of(d, ref.b);
      for (int i = 0; i < d.n; ++i) {
        if (std::fabs(r[i]) < 1e-9) hint[i] = 0.0;
      }
      // ADMM's soft thresholding leaves the zero coefficients exactly 0: only the others move.
      std::vector<double> near = perturbed(ref.b, 1e-5, seed);
      for (int j = 0; j <= d.p; ++j) {
        if (ref.b[j] == 0.0) near[j] = 0.0;
      }
      const PolishRun hinted = run_polish(d, lambda, near, VertexSettings(), hint.data());
      ASSERT_TRUE(hinted.outcome.certified) << where << " status " << static_cast<int>(hinted.outcome.status);
      expect_exact(d, lambda, hinted, ref);
      const PolishRun wrong = run_polish(d, lambda, near, VertexSettings(), everything.data());
      if (wrong.outcome.certified) {
        expect_exact(d, lambda, wrong, ref);
      } else {
        EXPECT_EQ(wrong.b, near) << where;
      }
      previous = ref.b;
    }
  }
}

// Tiny problems whose optimum enumeration finds, for the tests of bounds that do not come
// from a certified vertex: lam2 = 0 (vertices) and lam2 > 0 (every smooth piece).
struct Bounded {
  Data d;
  double lambda = 0.0;
  Reference ref;
  std::string where;
};

std::vector<Bounded> bounded_cases() {
  std::vector<Bounded> out;
  unsigned seed = 500;
  for (double lam2 : {0.0, 0.3}) {
    for (double tau : {0.3, 0.5, 0.8}) {
      for (double frac : {0.03, 0.15, 0.4}) {
        ++seed;
        Bounded c;
        c.d = random_data(lam2 > 0.0 ? 6 : 8, 2, tau, seed % 4 != 0, seed);
        c.d.lam2 = lam2;
        c.lambda = frac * lambda_scale(c.d);
        c.ref = lam2 > 0.0 ? enumerate_elastic_net(c.d, c.lambda) : brute_force_vertex(c.d, c.lambda);
        c.where = "seed " + std::to_string(seed) + " lam2 " + std::to_string(lam2) + " tau " +
                  std::to_string(tau) + " lambda " + std::to_string(frac);
        out.push_back(c);
      }
    }
  }
  return out;
}

// The point a refused polish reports bounds the optimum from both sides: its b is a primal
// point (objective ≥ the enumerated optimum) with its own fresh residual, and its dual
// candidate, once made feasible, has a value ≤ the optimum; the caller's arrays stay as
// they were.
TEST(VertexPolish, ThePointOfARefusalBoundsTheOptimum) {
  int refused = 0;
  for (const Bounded& c : bounded_cases()) {
    const Data& d = c.d;
    const double scale = std::fmax(1.0, std::fabs(c.ref.value));
    for (int max_pivots : {0, 1, 3}) {
      for (unsigned k = 0; k < 3; ++k) {
        const std::vector<double> start = perturbed(c.ref.b, 0.5, 77 + k);
        VertexSettings s;
        s.max_pivots = max_pivots;
        kestav::Allocator alloc;
        int errflag = 0;
        kestav::Workspace ws(alloc, errflag);
        VertexWork work(ws, d.view());
        std::vector<double> b = start, r = residual_of(d, start), u(d.n, 7.0);
        std::vector<double> lb(d.p + 1, -9.0), lr(d.n, -9.0), lu(d.n, -9.0);
        kestav::VertexPoint last{lb.data(), lr.data(), lu.data(), false};
        const VertexOutcome out =
            kestav::polish(d.view(), c.lambda, s, b.data(), r.data(), u.data(), work, nullptr, &last);
        SCOPED_TRACE(c.where + " max_pivots " + std::to_string(max_pivots));
        if (out.certified) {
          ASSERT_TRUE(last.reached);
          EXPECT_EQ(lb, b);
          continue;
        }
        EXPECT_EQ(b, start);
        EXPECT_EQ(r, residual_of(d, start));
        EXPECT_EQ(u, std::vector<double>(d.n, 7.0));
        if (!last.reached) continue;
        ++refused;
        const std::vector<double> fresh = residual_of(d, lb);
        for (int i = 0; i < d.n; ++i) EXPECT_NEAR(lr[i], fresh[i], 1e-12) << i;
        EXPECT_GE(objective(d, c.lambda, lb), c.ref.value - 1e-12 * scale);
        kestav::make_dual_feasible(d.view(), c.lambda, lu.data());
        EXPECT_LE(kestav::dual_objective(d.view(), c.lambda, lu.data()), c.ref.value + 1e-12 * scale);
      }
    }
  }
  EXPECT_GT(refused, 20) << "too few refusals to exercise the reported point";
}

// A stand-in for an ADMM solver: each call moves b halfway toward the optimum from a fixed
// offset (holding coefficient `hold` of b at 0 when it is ≥ 0), with the residual's signs as
// its multiplier (or none: θ = 0), and reports the residual rule met on call `converge_at`
// (never when 0, then the iteration limit on call 40).
struct NudgingSolver {
  const Data& d;
  kestav::PathState& state;
  std::vector<double> target, offset;
  bool multiplier = true;
  int converge_at = 0;
  int hold = -1;
  int calls = 0;
  std::vector<double> b{}, theta{};  // the last iterate

  kestav::Outcome solve(int, double, int& count, int budget) {
    ++calls;
    count += budget;
    const double f = std::ldexp(1.0, -calls);
    for (int j = 0; j <= d.p; ++j) state.b[j] = j == hold ? 0.0 : target[j] + f * offset[j];
    kestav::residuals(d.view(), state.b.data(), state.r.data());
    for (int i = 0; i < d.n; ++i) {
      state.z[i] = state.oldz[i] = state.r[i];
      state.theta[i] = multiplier ? (state.r[i] > 0.0 ? d.tau : d.tau - 1.0) / d.n : 0.0;
    }
    for (int j = 0; j < d.p; ++j) {
      if (state.b[j + 1] != 0.0 && !state.enter(j, d.p, betaidx)) return kestav::Outcome::maxvars_exceeded;
    }
    b.assign(state.b.data(), state.b.data() + d.p + 1);
    theta.assign(state.theta.data(), state.theta.data() + d.n);
    if (calls == converge_at) return kestav::Outcome::converged;
    return calls >= 40 ? kestav::Outcome::iteration_limit : kestav::Outcome::budget_spent;
  }
  double penalty(int) const { return 1.0; }
  int* betaidx = nullptr;
};

struct CrossoverRun {
  kestav::Outcome outcome = kestav::Outcome::iteration_limit;
  kestav::FitReport report;
  std::vector<double> b, r, z, theta;
  std::vector<int> mm;
  std::vector<double> solver_b, solver_theta;  // the solver's last iterate
};

CrossoverRun run_crossover(const Data& d, double lambda, const std::vector<double>& target,
                           bool multiplier, int converge_at, double gap_tol,
                           int max_pivots = 0, int hold = -1) {
  kestav::Allocator alloc;
  int errflag = 0;
  kestav::Workspace ws(alloc, errflag);
  const Problem pr = d.view();
  kestav::PathSettings path;
  path.nlambda = 1;
  path.maxvars = d.p;
  path.ext.crossover = true;
  // Few pivots or none: polish certifies only from a start near the optimal vertex.
  path.ext.max_pivots = max_pivots;
  path.ext.gap_tol = gap_tol;
  kestav::PathState state(pr, ws);
  kestav::Crossover cx(pr, path, ws);
  EXPECT_EQ(errflag, 0);
  std::vector<int> betaidx(d.p, 0);
  int nfit = 0, niter = 0;
  kestav::PathOutput out;
  out.nfit = &nfit;
  out.niter = &niter;
  out.betaidx = betaidx.data();
  state.start(pr, path, out);
  std::vector<double> offset(d.p + 1);
  for (int j = 0; j <= d.p; ++j) offset[j] = (j % 2 == 0 ? 0.6 : -0.4) * (1.0 + std::fabs(target[j]));
  NudgingSolver solver{d, state, target, offset};
  solver.multiplier = multiplier;
  solver.converge_at = converge_at;
  solver.hold = hold;
  solver.betaidx = betaidx.data();
  CrossoverRun run;
  kestav::Context ctx;
  int count = 0;
  run.outcome = kestav::crossover_solve(pr, path, state, out, cx, solver, 1, lambda, run.report,
                                        ctx, count);
  run.b.assign(state.b.data(), state.b.data() + d.p + 1);
  run.r.assign(state.r.data(), state.r.data() + d.n);
  run.z.assign(state.z.data(), state.z.data() + d.n);
  run.theta.assign(state.theta.data(), state.theta.data() + d.n);
  run.mm.assign(state.mm.data(), state.mm.data() + d.p);
  run.solver_b = solver.b;
  run.solver_theta = solver.theta;
  return run;
}

// The fit's state is one the walk can store and go on from: r its residual, every nonzero
// coefficient entered, and (when the fit is not the solver's iterate) z = r.
void expect_consistent_fit(const Data& d, const CrossoverRun& run) {
  const std::vector<double> r = residual_of(d, run.b);
  for (int i = 0; i < d.n; ++i) EXPECT_NEAR(run.r[i], r[i], 1e-12) << i;
  for (int j = 0; j < d.p; ++j) {
    if (run.b[j + 1] != 0.0) {
      EXPECT_NE(run.mm[j], 0) << "coefficient " << j << " not entered";
    }
  }
  if (run.b != run.solver_b) {
    for (int i = 0; i < d.n; ++i) EXPECT_EQ(run.z[i], run.r[i]) << i;
  }
}

// The objective of a fit after expect_consistent_fit; an exact fit must be the optimum.
double checked_fit(const Bounded& c, const CrossoverRun& run) {
  expect_consistent_fit(c.d, run);
  const double value = objective(c.d, c.lambda, run.b);
  if (run.report.exact) {
    EXPECT_NEAR(value, c.ref.value, 1e-9 * std::fmax(1.0, std::fabs(c.ref.value)));
  }
  return value;
}

// A fit that does not certify ends on the residual rule with a gap that bounds its true
// distance to the enumerated optimum, and that is no larger than the gap of the solver's
// iterate with its own multiplier; the fit is never worse than that iterate. Holding a
// coefficient at 0 in the solver lets polish's pivots move it, so that an adopted vertex
// has a predictor to enter.
TEST(Crossover, GapOfAnUncertifiedFitBoundsItsTrueGap) {
  int uncertified = 0, entered_by_vertex = 0;
  for (const Bounded& c : bounded_cases()) {
    const Data& d = c.d;
    const Problem pr = d.view();
    const double scale = std::fmax(1.0, std::fabs(c.ref.value));
    for (int variant = 0; variant < 3; ++variant) {
      const int converge_at = variant == 0 ? 1 : 3;
      const int hold = variant == 2 ? 2 : -1;
      SCOPED_TRACE(c.where + " variant " + std::to_string(variant));
      const CrossoverRun run =
          run_crossover(d, c.lambda, c.ref.b, true, converge_at, 0.0, hold < 0 ? 0 : 2, hold);
      entered_by_vertex += hold >= 0 && run.b[hold] != 0.0 && !run.report.exact;
      ASSERT_EQ(run.outcome, kestav::Outcome::converged);
      const double value = checked_fit(c, run);
      if (run.report.exact) continue;
      ++uncertified;
      EXPECT_GE(run.report.gap, value - c.ref.value - 1e-12 * scale);
      const std::vector<double> sr = residual_of(d, run.solver_b);
      std::vector<double> u(run.solver_theta);
      for (double& v : u) v *= d.n;
      const kestav::Certificate own = kestav::certify(pr, c.lambda, run.solver_b.data(), sr.data(), u.data());
      EXPECT_LE(run.report.gap, own.gap + 1e-12 * scale);
      EXPECT_LE(value, objective(d, c.lambda, run.solver_b) + 1e-12 * scale);
    }
  }
  EXPECT_GT(uncertified, 15) << "too few uncertified fits to exercise the bound";
  EXPECT_GT(entered_by_vertex, 0) << "no adopted vertex moved a held coefficient";
}

// Without a multiplier (θ = 0, whose dual value 0 leaves a relative gap of 1) the solver
// alone can never end a fit on a gap_tol below 1, and this one never meets the residual
// rule: a fit that ends before the iteration limit ended on the gap of polish's points,
// which must then be within gap_tol and still bound the true gap.
TEST(Crossover, EndsOnTheGapOfPolishsPoints) {
  int ended = 0;
  for (const Bounded& c : bounded_cases()) {
    const Data& d = c.d;
    const double scale = std::fmax(1.0, std::fabs(c.ref.value));
    SCOPED_TRACE(c.where);
    const CrossoverRun run = run_crossover(d, c.lambda, c.ref.b, false, 0, 0.5);
    if (run.outcome == kestav::Outcome::iteration_limit) continue;
    ASSERT_EQ(run.outcome, kestav::Outcome::converged);
    const double value = checked_fit(c, run);
    if (run.report.exact) continue;
    ++ended;
    EXPECT_LE(run.report.gap, 0.5 * std::fabs(value) + 1e-12 * scale);
    EXPECT_GE(run.report.gap, value - c.ref.value - 1e-12 * scale);
  }
  EXPECT_GT(ended, 5) << "too few fits ended on the gap";
}

}  // namespace
