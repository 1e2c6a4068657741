// Counts the coordinate-descent sweeps of one qraenet_ path on a benchmark problem, with the
// counting kernels of counting_matprod.cpp. Prints "sweeps=… coordinate_steps=… niter=…".
//
//   kestav_bench_counts problem [the settings options of kestav_bench]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "problems.h"

namespace bench {
extern std::int64_t augmented_dots;
extern std::int64_t augmented_sums;
}  // namespace bench

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bench::ProblemRecipe* recipe = bench::find_problem(argv[1]);
  if (recipe == nullptr) return 2;
  bench::Settings s;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    const double v = std::atof(argv[i + 1]);
    if (k == "--sigma-cd") s.sigma_cd = v;
    if (k == "--sigma-lin") s.sigma_lin = v;
    if (k == "--eps") s.eps_abs = s.eps_rel = v;
    if (k == "--epscd") s.epscd = v;
    if (k == "--lminratio") s.lminratio = v;
    if (k == "--maxiter") s.maxiter = static_cast<int>(v);
    if (k == "--nlambda") s.nlambda = static_cast<int>(v);
  }
  const bench::Problem pr = bench::make_problem(*recipe);
  bench::CallInputs in = bench::make_inputs(pr, s, false);
  bench::Fit f = bench::make_outputs(pr, s);
  bench::run_entry(pr, s, false, in, f);
  // With intflag = 1 and maxvars = nvars every sweep visits all predictors and ends with one
  // intercept step, so both counts give the number of sweeps.
  const long long steps = static_cast<long long>(bench::augmented_dots);
  const long long sweeps = static_cast<long long>(bench::augmented_sums);
  const bool consistent = steps == sweeps * pr.nvars;
  std::printf("sweeps=%lld coordinate_steps=%lld niter=%d errflag=%d consistent=%d\n", sweeps,
              steps, f.niter, f.errflag, consistent ? 1 : 0);
  return 0;
}
