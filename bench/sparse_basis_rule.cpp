// The dense and the sparse factors of polish's basis B = [1 X̃_{Z,A}] side by side, by the
// share of stored entries of M = [1 X_{Z,A} S⁻¹] (path/sparse_basis.h): for each order m
// and density, one factorization and the solves of one refresh cycle (96 pivots of about
// four solves each), with the dense LU of B (linalg/lu.h) and KLU of M with the centring's
// triangular factor (linalg/sparse_lu.h). The rule in src/path/basis_factors.cpp
// (VertexSettings::sparse_basis_density) is where the sparse factors stop being cheaper.
//
//   kestav_bench_sparse_basis
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "linalg/lu.h"
#include "linalg/sparse_lu.h"

namespace {

constexpr int kSolves = 384;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct Timing {
  double factor = 0.0, solves = 0.0;
};

void run(int m, double density, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  // M column-major dense (for B) and in compressed columns; column 0 the intercept's ones,
  // each other column a large diagonal entry and `density` of its rows at random.
  std::vector<double> dense(static_cast<std::size_t>(m) * m, 0.0), centre(m, 0.0);
  std::vector<int> start{0}, row;
  std::vector<double> value;
  for (int c = 0; c < m; ++c) {
    for (int k = 0; k < m; ++k) {
      const bool stored = c == 0 || k == c || uniform(gen) < density;
      if (!stored) continue;
      const double v = c == 0 ? 1.0 : (k == c ? 3.0 + uniform(gen) : normal(gen));
      dense[static_cast<std::size_t>(c) * m + k] = v;
      row.push_back(k);
      value.push_back(v);
    }
    start.push_back(static_cast<int>(row.size()));
    centre[c] = c == 0 ? 0.0 : 0.1 * normal(gen);
  }
  // B = M·T: column c ≥ 1 of B is M's less c_c times the ones.
  std::vector<double> b = dense;
  for (int c = 1; c < m; ++c) {
    for (int k = 0; k < m; ++k) b[static_cast<std::size_t>(c) * m + k] -= centre[c];
  }
  std::vector<double> rhs(m);
  for (double& v : rhs) v = normal(gen);
  Timing dt, st;
  std::vector<int> perm(m);
  auto t = std::chrono::steady_clock::now();
  if (!kestav::lu_factor(b.data(), m, perm.data())) std::printf("dense singular\n");
  dt.factor = seconds_since(t);
  std::vector<double> x = rhs;
  t = std::chrono::steady_clock::now();
  for (int s = 0; s < kSolves; ++s) {
    x = rhs;
    if (s % 2 == 0) {
      kestav::lu_solve(b.data(), perm.data(), m, x.data());
    } else {
      kestav::lu_solve_transposed(b.data(), perm.data(), m, x.data());
    }
  }
  dt.solves = seconds_since(t);
  const double dense_check = x[0];
  kestav::SparseLu lu;
  t = std::chrono::steady_clock::now();
  if (lu.factor(m, start.data(), row.data(), value.data(), 1e300) != kestav::SparseLu::Result::factored) {
    std::printf("sparse singular\n");
  }
  st.factor = seconds_since(t);
  t = std::chrono::steady_clock::now();
  for (int s = 0; s < kSolves; ++s) {
    x = rhs;
    if (s % 2 == 0) {  // B⁻¹ = T⁻¹M⁻¹
      lu.solve(x.data());
      double shift = 0.0;
      for (int c = 1; c < m; ++c) shift += centre[c] * x[c];
      x[0] += shift;
    } else {  // B⁻ᵀ = M⁻ᵀT⁻ᵀ
      for (int c = 1; c < m; ++c) x[c] += centre[c] * x[0];
      lu.solve_transposed(x.data());
    }
  }
  st.solves = seconds_since(t);
  const double stored = static_cast<double>(row.size()) / (static_cast<double>(m) * m);
  const double dense_total = dt.factor + dt.solves, sparse_total = st.factor + st.solves;
  std::printf("m %5d  M stored %6.3f  factor entries/m^2 %6.3f  dense %8.2f ms + %8.2f ms  "
              "sparse %8.2f ms + %8.2f ms  dense/sparse %6.2f  (|x0 diff| %.1e)\n",
              m, stored, static_cast<double>(lu.factor_nonzeros()) / (static_cast<double>(m) * m),
              1e3 * dt.factor, 1e3 * dt.solves, 1e3 * st.factor, 1e3 * st.solves,
              dense_total / sparse_total, std::fabs(x[0] - dense_check));
}

}  // namespace

int main() {
  std::printf("one factorization + %d solves (half of them transposed)\n", kSolves);
  for (int m : {64, 256, 1024, 2048}) {
    for (double density : {0.002, 0.01, 0.03, 0.06, 0.1, 0.2, 0.3}) run(m, density, 7);
  }
  return 0;
}
