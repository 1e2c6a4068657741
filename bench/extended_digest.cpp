// The extended engine on the benchmark problems (bench/problems.h), for checking that a
// change of its code leaves every result as it was: per problem and configuration the
// stored fits, total ADMM iterations and vertex pivots, the fits certified exact, the sum of
// the certified gaps, the path time, and a digest (FNV-1a) of every output bit (b0, beta,
// betaidx, betacnt, lamout, the per-fit arrays and info). Two builds whose digests agree
// computed the same bits.
//
//   kestav_extended_digest [--problems small,tall,wide] [--nlambda k] [--threads t]
//                          [--schedules 1]
//
// Configurations: kestav_path_ with the crossover alone, with working sets, with working sets
// and a quadratic penalty, with observation weights; kestav_path_design_ over the dense
// design and over a sparse copy of it (every entry of |x_ij| < 1 set to 0, about 68 %), with
// and without a quadratic penalty; and kestav_path_ without the crossover. With
// --schedules 1 instead the penalty schedules (iopt pfl1_schedule, lam2_schedule): a level
// ratio of 0.25 with the crossover, with working sets and without the crossover, a level
// per lambda, a column of L1 factors per lambda, both with weights, and factors with a
// ratio over the sparse design.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kestav.h"
#include "problems.h"

namespace {

struct Digest {
  std::uint64_t h = 1469598103934665603ULL;
  template <class T>
  void add(const std::vector<T>& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    for (std::size_t k = 0; k < v.size() * sizeof(T); ++k) {
      h ^= p[k];
      h *= 1099511628211ULL;
    }
  }
};

struct Config {
  const char* name;
  int design;  // -1: kestav_path_, 0: kestav_path_design_ dense, 1: sparse
  bool screen;
  double lam2;
  bool weighted;
  bool crossover = true;
  int factors = 0;  // 1: a column of L1 factors per lambda
  int levels = 0;   // lam2_schedule
};

const Config kConfigs[] = {
    {"path cross", -1, false, 0.0, false},  {"path screen", -1, true, 0.0, false},
    {"path screen en", -1, true, 0.01, false}, {"path cross wt", -1, false, 0.0, true},
    {"design dense", 0, true, 0.0, false},  {"design sparse", 1, true, 0.0, false},
    {"design sparse en", 1, true, 0.01, false}, {"path plain", -1, false, 0.0, false, false},
};
const Config kScheduled[] = {
    {"cross ratio", -1, false, 0.25, false, true, 0, 2},
    {"screen ratio", -1, true, 0.25, false, true, 0, 2},
    {"screen levels", -1, true, 0.0, false, true, 0, 1},
    {"screen factors", -1, true, 0.0, false, true, 1, 0},
    {"cross fac+lev wt", -1, false, 0.0, true, true, 1, 1},
    {"sparse fac+ratio", 1, true, 0.25, false, true, 1, 2},
    {"plain fac+ratio", -1, false, 0.25, false, false, 1, 2},
};

void run(const bench::Problem& pr, const Config& c, int nlambda, int threads) {
  const int n = pr.nobs, p = pr.nvars;
  std::vector<double> x = pr.x, y = pr.y;
  std::vector<int> start, row;
  if (c.design == 1) {
    std::vector<double> values;
    start.push_back(0);
    for (int j = 0; j < p; ++j) {
      for (int i = 0; i < n; ++i) {
        const double v = pr.x[static_cast<std::size_t>(j) * n + i];
        if (std::fabs(v) >= 1.0) {
          values.push_back(v);
          row.push_back(i);
        }
      }
      start.push_back(static_cast<int>(values.size()));
    }
    x = values;
  } else {
    start.assign(p + 1, 0);
    row.assign(1, 0);
  }
  std::vector<double> w(n);
  for (int i = 0; i < n; ++i) w[i] = 0.5 + (i % 7) * 0.25;
  std::vector<int> exclude{0};
  std::vector<double> pfl1(c.factors ? static_cast<std::size_t>(p) * nlambda : p, 1.0),
      pfl2(p, 1.0), lambdas(nlambda, 0.0), lam2(nlambda, c.lam2);
  for (std::size_t k = 0; c.factors && k < pfl1.size(); ++k) {
    pfl1[k] = 0.5 + static_cast<double>((k * 7919) % 13) * 0.1;
  }
  for (int m = 0; c.levels == 1 && m < nlambda; ++m) lam2[m] = 0.002 * (m % 5);
  std::vector<double> sigma(nlambda, pr.recipe.sigma_cd);
  std::vector<int> iopt(KESTAV_IOPT_COUNT, 0);
  std::vector<double> ropt(KESTAV_ROPT_COUNT, 0.0);
  iopt[KESTAV_IOPT_MAXDF] = p;
  iopt[KESTAV_IOPT_MAXVARS] = p;
  iopt[KESTAV_IOPT_NLAMBDA] = nlambda;
  iopt[KESTAV_IOPT_STDFLAG] = 1;
  iopt[KESTAV_IOPT_INTFLAG] = 1;
  iopt[KESTAV_IOPT_MAXITER] = 100000;
  iopt[KESTAV_IOPT_CROSSOVER] = c.crossover ? 1 : 0;
  iopt[KESTAV_IOPT_MAX_PIVOTS] = 5000;
  iopt[KESTAV_IOPT_SCREEN] = c.screen ? 1 : 0;
  iopt[KESTAV_IOPT_WEIGHTED] = c.weighted ? 1 : 0;
  iopt[KESTAV_IOPT_THREADS] = threads;
  iopt[KESTAV_IOPT_PFL1_SCHEDULE] = c.factors;
  iopt[KESTAV_IOPT_LAM2_SCHEDULE] = c.levels;
  ropt[KESTAV_ROPT_LMINRATIO] = pr.recipe.lminratio;
  ropt[KESTAV_ROPT_EPS_ABS] = 1e-4;
  ropt[KESTAV_ROPT_EPS_REL] = 1e-4;
  ropt[KESTAV_ROPT_EPSCD] = 1e-10;
  ropt[KESTAV_ROPT_GAMMA] = 1.0;
  ropt[KESTAV_ROPT_GAP_TOL] = 1e-6;
  int nfit = 0, errflag = 0;
  std::vector<double> b0(nlambda), beta(static_cast<std::size_t>(p) * nlambda), lamout(nlambda);
  std::vector<int> betaidx(p), betacnt(nlambda);
  std::vector<double> fit_real(KESTAV_FIT_REAL * nlambda);
  std::vector<int> fit_int(KESTAV_FIT_INT * nlambda);
  std::vector<double> info(KESTAV_INFO_COUNT);
  double tau = 0.5;
  int nobs = n, nvars = p, xtype = c.design == 1 ? 1 : 0;
  double* wp = c.weighted ? w.data() : nullptr;
  const auto t0 = std::chrono::steady_clock::now();
  if (c.design < 0) {
    kestav_path_(&tau, lam2.data(), &nobs, &nvars, x.data(), y.data(), wp, exclude.data(),
                 pfl1.data(), pfl2.data(), iopt.data(), ropt.data(), lambdas.data(),
                 sigma.data(), &nfit, b0.data(), beta.data(), betaidx.data(), betacnt.data(),
                 lamout.data(), fit_real.data(), fit_int.data(), info.data(), &errflag);
  } else {
    kestav_path_design_(&tau, lam2.data(), &nobs, &nvars, &xtype, x.data(), start.data(), row.data(),
                        y.data(), wp, exclude.data(), pfl1.data(), pfl2.data(), iopt.data(),
                        ropt.data(), lambdas.data(), sigma.data(), &nfit, b0.data(),
                        beta.data(), betaidx.data(), betacnt.data(), lamout.data(),
                        fit_real.data(), fit_int.data(), info.data(), &errflag);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  long pivots = 0, iterations = 0;
  int exact = 0;
  double gaps = 0.0;
  for (int m = 0; m < nfit; ++m) {
    pivots += fit_int[KESTAV_FIT_INT * m + KESTAV_FIT_PIVOTS];
    iterations += fit_int[KESTAV_FIT_INT * m + KESTAV_FIT_ITERATIONS];
    exact += fit_int[KESTAV_FIT_INT * m + KESTAV_FIT_EXACT];
    const double g = fit_real[KESTAV_FIT_REAL * m + KESTAV_FIT_GAP];
    if (std::isfinite(g)) gaps += g;
  }
  Digest d;
  d.add(b0);
  d.add(beta);
  d.add(betaidx);
  d.add(betacnt);
  d.add(lamout);
  d.add(fit_real);
  d.add(fit_int);
  d.add(info);
  d.add(std::vector<int>{nfit, errflag});
  std::printf("%-6s %-17s nfit %3d err %6d iter %7ld pivots %7ld exact %3d gaps %.6e  %8.3f s  %016llx\n",
              pr.name.c_str(), c.name, nfit, errflag, iterations, pivots, exact, gaps, seconds,
              static_cast<unsigned long long>(d.h));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> problems{"small", "tall", "wide"};
  int nlambda = 50, threads = 1, schedules = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--problems") {
      problems = bench::split_list(argv[i + 1]);
    } else if (k == "--nlambda") {
      nlambda = std::atoi(argv[i + 1]);
    } else if (k == "--threads") {
      threads = std::atoi(argv[i + 1]);
    } else if (k == "--schedules") {
      schedules = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  for (const std::string& name : problems) {
    const bench::ProblemRecipe* recipe = bench::find_problem(name);
    if (recipe == nullptr) {
      std::fprintf(stderr, "unknown problem %s\n", name.c_str());
      return 2;
    }
    const bench::Problem pr = bench::make_problem(*recipe);
    if (schedules != 0) {
      for (const Config& c : kScheduled) run(pr, c, nlambda, threads);
    } else {
      for (const Config& c : kConfigs) run(pr, c, nlambda, threads);
    }
  }
  return 0;
}
