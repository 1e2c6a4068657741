// The semismooth Newton augmented Lagrangian fit (solvers/ssnal) along a lambda path on a
// large sparse design read in place, each fit warm-started from the previous one: time,
// Newton and CG counts, nonzeros and certified gap per lambda.
//
//   kestav_bench_ssnal [nobs nvars density nlambda ratio threads]
//
// Defaults: 20000 15000 5e-4 50 0.05 4. The design has standard normal entries at random
// positions; y = five columns with coefficients 3, -2, 2.5, -3, 2 plus t_3 noise; tau 0.5,
// intercept, standardized predictors (the defaults of kestav()).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/parallel.h"
#include "path/design.h"
#include "prepare/prepare.h"
#include "solvers/ssnal/ssnal.h"

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int p = argc > 2 ? std::atoi(argv[2]) : 15000;
  const double density = argc > 3 ? std::atof(argv[3]) : 5e-4;
  const int nlambda = argc > 4 ? std::atoi(argv[4]) : 50;
  const double ratio = argc > 5 ? std::atof(argv[5]) : 0.05;
  const int threads = argc > 6 ? std::atoi(argv[6]) : 4;
  std::mt19937_64 gen(20270102);
  std::normal_distribution<double> normal;
  std::uniform_int_distribution<int> row_of(0, n - 1);
  std::vector<int> start{0}, row;
  std::vector<double> value;
  const int per_column = std::max(1, static_cast<int>(std::lround(density * n)));
  for (int j = 0; j < p; ++j) {
    std::vector<int> rows;
    while (static_cast<int>(rows.size()) < per_column) {
      const int i = row_of(gen);
      if (std::find(rows.begin(), rows.end(), i) == rows.end()) rows.push_back(i);
    }
    std::sort(rows.begin(), rows.end());
    for (int i : rows) {
      row.push_back(i);
      value.push_back(normal(gen));
    }
    start.push_back(static_cast<int>(row.size()));
  }
  kestav::ReadOnlyDesign design;
  design.nobs = n;
  design.nvars = p;
  design.col_start = start.data();
  design.row = row.data();
  design.value = value.data();
  std::vector<double> y(n);
  std::chi_squared_distribution<double> chi(3.0);
  for (int i = 0; i < n; ++i) y[i] = normal(gen) / std::sqrt(chi(gen) / 3.0);
  const double beta[5] = {3, -2, 2.5, -3, 2};
  for (int j = 0; j < 5; ++j) {
    for (int k = start[j]; k < start[j + 1]; ++k) y[row[k]] += beta[j] * value[k];
  }
  std::vector<int> usable(p);
  for (int j = 0; j < p; ++j) usable[j] = start[j + 1] > start[j] ? 1 : 0;
  std::vector<double> xmean(p), xnorm(p, 1.0), maj(p), abs_sum(p), scratch(n);
  kestav::standardize(design, usable.data(), 1, 1, xmean.data(), xnorm.data(), maj.data(),
                      nullptr, nullptr, abs_sum.data(), scratch.data());
  kestav::ThreadPool pool(threads);
  const kestav::ImplicitDesign implicit(design, 1, 1, xmean.data(), xnorm.data(),
                                        abs_sum.data());
  std::vector<double> pfl1(p, 1.0), pfl2(p, 1.0);
  kestav::Problem pb;
  pb.nobs = n;
  pb.nvars = p;
  pb.design = &implicit;
  pb.y = y.data();
  pb.usable = usable.data();
  pb.pfl1 = pfl1.data();
  pb.pfl2 = pfl2.data();
  pb.tau = 0.5;
  pb.pool = &pool;
  // λ_max from the intercept-only fit: the median, and the residual signs as the dual.
  std::vector<double> sorted = y;
  std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.end());
  std::vector<double> b(p + 1, 0.0), r(n), u(n), products(p);
  b[0] = sorted[n / 2];
  for (int i = 0; i < n; ++i) u[i] = y[i] > b[0] ? 0.5 : (y[i] < b[0] ? -0.5 : 0.0);
  implicit.products(usable.data(), u.data(), products.data(), &pool);
  double lambda_max = 0.0;
  for (int j = 0; j < p; ++j) {
    if (usable[j] != 0) lambda_max = std::fmax(lambda_max, std::fabs(products[j]) / n);
  }
  std::printf("%d x %d, %zu nonzeros, lambda_max %.4g, %d threads\n", n, p, value.size(),
              lambda_max, threads);
  std::printf("%4s %10s %8s %6s %6s %6s %8s %10s %10s\n", "m", "lambda", "seconds", "steps", "direct",
              "newton", "cg", "nonzero", "rel_gap");
  double total = 0.0;
  int certified = 0;
  std::vector<double> dual;
  for (int m = 0; m < nlambda; ++m) {
    const double lambda =
        lambda_max * std::pow(ratio, static_cast<double>(m) / std::max(1, nlambda - 1));
    kestav::Allocator alloc;
    int errflag = 0;
    kestav::Workspace ws(alloc, errflag);
    const auto t0 = std::chrono::steady_clock::now();
    const kestav::SsnalResult res = kestav::ssnal_fit(
        pb, lambda, kestav::SsnalSettings{}, b.data(), r.data(), u.data(),
        dual.empty() ? nullptr : dual.data(), ws);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    total += s;
    certified += res.certified;
    dual = u;
    int nonzero = 0;
    for (int j = 0; j < p; ++j) nonzero += b[j + 1] != 0.0;
    std::printf("%4d %10.4g %8.3f %6d %6d %6d %8d %10d %10.3g\n", m + 1, lambda, s, res.steps, res.direct,
                res.newton, res.cg, nonzero, res.certificate.relative_gap);
    std::fflush(stdout);
  }
  std::printf("total %.2f s, %d of %d certified within 1e-6\n", total, certified, nlambda);
  return 0;
}
