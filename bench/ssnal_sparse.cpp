// The semismooth Newton augmented Lagrangian fit (solvers/ssnal) along a lambda path on a
// large sparse design read in place, each fit warm-started from the previous one: time,
// Newton and CG counts, nonzeros and certified gap per lambda.
//
//   kestav_bench_ssnal [nobs nvars density nlambda ratio threads exact budget max_direct]
//
// Defaults: 20000 15000 5e-4 50 0.05 4 1. The design has standard normal entries at random
// positions (density 1: a dense design); y = five columns with coefficients 3, -2, 2.5,
// -3, 2 plus t_3 noise, scaled to unit mean absolute deviation about its median as kestav()
// scales it; tau 0.5, intercept, standardized predictors (the defaults of kestav()).
// With exact = 1 the engine's exact path (kestav_path_design_ at kestav()'s defaults:
// crossover, working sets, the coordinate-descent ADMM) fits the same lambdas of the same
// design afterwards in the same process: its time, pivots, exact fits, and each fit's
// objective against the Newton fit's. The Newton fits stop (the exact path still fits every
// lambda) once they have taken `budget` seconds (default 600); max_direct sets
// SsnalSettings::max_direct.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/parallel.h"
#include "kestav.h"
#include "path/design.h"
#include "prepare/prepare.h"
#include "solvers/ssnal/ssnal.h"

namespace {

// The engine's exact path on the same lambdas, at kestav()'s defaults.
void exact_path(const kestav::ReadOnlyDesign& design, std::vector<double> y,
                std::vector<double> lambdas, const std::vector<double>& objectives,
                int threads) {
  int nobs = static_cast<int>(design.nobs), nvars = design.nvars;
  const int nlambda = static_cast<int>(lambdas.size());
  int xtype = design.sparse() ? 1 : 0;
  std::vector<double> x(design.sparse() ? design.value : design.dense,
                        (design.sparse() ? design.value : design.dense) +
                            (design.sparse() ? design.col_start[nvars]
                                             : static_cast<std::int64_t>(nobs) * nvars));
  std::vector<int> start(design.sparse() ? design.col_start : nullptr,
                         design.sparse() ? design.col_start + nvars + 1 : nullptr);
  std::vector<int> row(design.sparse() ? design.row : nullptr,
                       design.sparse() ? design.row + design.col_start[nvars] : nullptr);
  if (!design.sparse()) {
    start.assign(nvars + 1, 0);
    row.assign(1, 0);
  }
  std::vector<int> exclude{0}, iopt(KESTAV_IOPT_COUNT, 0);
  std::vector<double> pfl1(nvars, 1.0), pfl2(nvars, 1.0), sigma(nlambda, 3.0 / nobs);
  std::vector<double> ropt(KESTAV_ROPT_COUNT, 0.0);
  iopt[KESTAV_IOPT_MAXDF] = nvars;
  iopt[KESTAV_IOPT_MAXVARS] = nvars;
  iopt[KESTAV_IOPT_NLAMBDA] = nlambda;
  iopt[KESTAV_IOPT_STDFLAG] = 1;
  iopt[KESTAV_IOPT_INTFLAG] = 1;
  iopt[KESTAV_IOPT_MAXITER] = 100000;
  iopt[KESTAV_IOPT_CROSSOVER] = 1;
  iopt[KESTAV_IOPT_MAX_PIVOTS] = 10000;
  iopt[KESTAV_IOPT_SCREEN] = 1;
  iopt[KESTAV_IOPT_THREADS] = threads;
  ropt[KESTAV_ROPT_LMINRATIO] = 1.0;
  ropt[KESTAV_ROPT_EPS_ABS] = 3e-6;
  ropt[KESTAV_ROPT_EPS_REL] = 3e-6;
  ropt[KESTAV_ROPT_EPSCD] = 1e-10;
  ropt[KESTAV_ROPT_GAMMA] = 1.0;
  ropt[KESTAV_ROPT_GAP_TOL] = 1e-9;
  int nfit = 0, errflag = 0;
  double tau = 0.5, lam2 = 0.0;
  std::vector<double> b0(nlambda), beta(static_cast<std::size_t>(nvars) * nlambda),
      lamout(nlambda), fit_real(KESTAV_FIT_REAL * nlambda), info(KESTAV_INFO_COUNT);
  std::vector<int> betaidx(nvars), betacnt(nlambda), fit_int(KESTAV_FIT_INT * nlambda);
  const auto t0 = std::chrono::steady_clock::now();
  kestav_path_design_(&tau, &lam2, &nobs, &nvars, &xtype, x.data(), start.data(), row.data(),
                      y.data(), nullptr, exclude.data(), pfl1.data(), pfl2.data(), iopt.data(),
                      ropt.data(), lambdas.data(), sigma.data(), &nfit, b0.data(), beta.data(),
                      betaidx.data(), betacnt.data(), lamout.data(), fit_real.data(),
                      fit_int.data(), info.data(), &errflag);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("exact path: %.2f s, errflag %d, %d fits\n", s, errflag, nfit);
  std::printf("%4s %8s %6s %8s %10s %14s %14s\n", "m", "pivots", "exact", "nonzero",
              "rel_gap", "objective", "newton-exact");
  for (int m = 0; m < nfit; ++m) {
    const double obj = fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_OBJECTIVE];
    const double gap = fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_GAP];
    std::printf("%4d %8d %6d %8d %10.3g %14.10g %14.3g\n", m + 1,
                fit_int[KESTAV_FIT_INT * m + KESTAV_FIT_PIVOTS],
                fit_int[KESTAV_FIT_INT * m + KESTAV_FIT_EXACT], betacnt[m],
                gap / std::fabs(obj), obj, (objectives[m] - obj) / std::fabs(obj));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int p = argc > 2 ? std::atoi(argv[2]) : 15000;
  const double density = argc > 3 ? std::atof(argv[3]) : 5e-4;
  const int nlambda = argc > 4 ? std::atoi(argv[4]) : 50;
  const double ratio = argc > 5 ? std::atof(argv[5]) : 0.05;
  const int threads = argc > 6 ? std::atoi(argv[6]) : 4;
  const bool exact = argc > 7 ? std::atoi(argv[7]) != 0 : true;
  const bool dense = density >= 1.0;
  const double budget = argc > 8 ? std::atof(argv[8]) : 600.0;
  kestav::SsnalSettings settings;
  if (argc > 9) settings.max_direct = std::atoi(argv[9]);
  std::mt19937_64 gen(20270102);
  std::normal_distribution<double> normal;
  std::uniform_int_distribution<int> row_of(0, n - 1);
  std::vector<int> start{0}, row;
  std::vector<double> value;
  const int per_column =
      dense ? n : std::max(1, static_cast<int>(std::lround(density * n)));
  for (int j = 0; j < p; ++j) {
    std::vector<int> rows;
    if (dense) {
      for (int i = 0; i < n; ++i) rows.push_back(i);
    }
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
  if (dense) {
    design.dense = value.data();
  } else {
    design.col_start = start.data();
    design.row = row.data();
    design.value = value.data();
  }
  std::vector<double> y(n);
  std::chi_squared_distribution<double> chi(3.0);
  for (int i = 0; i < n; ++i) y[i] = normal(gen) / std::sqrt(chi(gen) / 3.0);
  const double beta[5] = {3, -2, 2.5, -3, 2};
  for (int j = 0; j < 5; ++j) {
    for (int k = start[j]; k < start[j + 1]; ++k) y[row[k]] += beta[j] * value[k];
  }
  {
    std::vector<double> sorted_y = y;
    std::nth_element(sorted_y.begin(), sorted_y.begin() + n / 2, sorted_y.end());
    double mad = 0.0;
    for (int i = 0; i < n; ++i) mad += std::fabs(y[i] - sorted_y[n / 2]) / n;
    for (int i = 0; i < n; ++i) y[i] /= mad;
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
  std::printf("%4s %10s %8s %6s %6s %6s %8s %10s %10s\n", "m", "lambda", "seconds", "steps",
              "direct", "newton", "cg", "nonzero", "rel_gap");
  double total = 0.0;
  int certified = 0;
  std::vector<double> dual, lambdas, objectives;
  for (int m = 0; m < nlambda; ++m) {
    const double lambda =
        lambda_max * std::pow(ratio, static_cast<double>(m) / std::max(1, nlambda - 1));
    lambdas.push_back(lambda);
    if (total > budget) {
      objectives.push_back(NAN);
      continue;
    }
    kestav::Allocator alloc;
    int errflag = 0;
    kestav::Workspace ws(alloc, errflag);
    const auto t0 = std::chrono::steady_clock::now();
    const kestav::SsnalResult res =
        kestav::ssnal_fit(pb, lambda, settings, b.data(), r.data(), u.data(),
                          dual.empty() ? nullptr : dual.data(), ws);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    total += s;
    certified += res.certified;
    objectives.push_back(res.certificate.primal);
    dual = u;
    int nonzero = 0;
    for (int j = 0; j < p; ++j) nonzero += b[j + 1] != 0.0;
    std::printf("%4d %10.4g %8.3f %6d %6d %6d %8d %10d %10.3g\n", m + 1, lambda, s, res.steps,
                res.direct, res.newton, res.cg, nonzero, res.certificate.relative_gap);
    std::fflush(stdout);
  }
  std::printf("total %.2f s, %d of %d certified within 1e-6 (%zu lambdas fitted)\n", total,
              certified, nlambda,
              objectives.size() - static_cast<std::size_t>(
                                      std::count_if(objectives.begin(), objectives.end(),
                                                    [](double o) { return std::isnan(o); })));
  if (exact) exact_path(design, y, lambdas, objectives, threads);
  return 0;
}
