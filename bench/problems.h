// Fixed-seed benchmark problems and the fixed solver settings, shared by the benchmark driver
// and the instrumented sweep counter. The generator is written out here (xoshiro256** and
// Box–Muller) so that every machine and standard library draws the same numbers.
#ifndef KESTAV_BENCH_PROBLEMS_H
#define KESTAV_BENCH_PROBLEMS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kestav.h"

namespace bench {

// Each problem carries the solver settings it is benchmarked with. lminratio follows the R
// interface (1e-3 when nobs > nvars, else 0.05). sigma_cd (the first solver's penalty) and
// sigma_lin (the second solver's proximal weight s, penalty s / eigmax) are the fastest of a
// coarse scan (about 2/nobs and 2·eigmax/nobs) among values whose path converges.
struct ProblemRecipe {
  const char* name;
  int nobs, nvars;
  double rho;  // correlation of neighbouring columns (AR(1) across the predictors)
  std::uint64_t seed;
  double lminratio, sigma_cd, sigma_lin;
};

inline const std::vector<ProblemRecipe>& problem_recipes() {
  static const std::vector<ProblemRecipe> recipes = {
      {"small", 200, 50, 0.0, 11, 1e-3, 0.01, 4.0},
      {"tall", 5000, 200, 0.0, 12, 1e-3, 0.0005, 2.5},
      {"wide", 500, 2000, 0.8, 13, 0.05, 0.005, 80.0},
      {"large", 1000, 10000, 0.0, 14, 0.05, 0.002, 70.0},
  };
  return recipes;
}

// The non-empty items of a comma-separated list ("small,tall").
inline std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

inline const ProblemRecipe* find_problem(const std::string& name) {
  for (const ProblemRecipe& s : problem_recipes()) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

class Rng {
 public:
  explicit Rng(std::uint64_t seed) {
    for (auto& w : s_) w = splitmix(seed);
  }
  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  // Uniform on (0, 1).
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53; }
  double normal() {
    if (have_spare_) {
      have_spare_ = false;
      return spare_;
    }
    const double rad = std::sqrt(-2.0 * std::log(uniform()));
    const double ang = 6.283185307179586 * uniform();
    spare_ = rad * std::sin(ang);
    have_spare_ = true;
    return rad * std::cos(ang);
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint64_t s_[4];
  double spare_ = 0.0;
  bool have_spare_ = false;
};

struct Problem {
  ProblemRecipe recipe;
  std::string name;
  int nobs = 0, nvars = 0;
  std::vector<double> x, y;  // x column-major, raw (not standardized)
};

// x: standard normal columns, AR(1)-correlated across j with coefficient rho. y: an intercept
// of 1, ten nonzero coefficients spread over the predictors, standard normal noise with 5 %
// gross outliers (scale 10), so that the median fit and the mean fit differ.
inline Problem make_problem(const ProblemRecipe& recipe) {
  Problem pr;
  pr.recipe = recipe;
  pr.name = recipe.name;
  pr.nobs = recipe.nobs;
  pr.nvars = recipe.nvars;
  const std::int64_t n = recipe.nobs;
  Rng rng(recipe.seed);
  pr.x.resize(static_cast<std::size_t>(n) * recipe.nvars);
  const double innov = std::sqrt(1.0 - recipe.rho * recipe.rho);
  for (int j = 0; j < recipe.nvars; ++j) {
    double* col = pr.x.data() + j * n;
    for (std::int64_t i = 0; i < n; ++i) {
      const double e = rng.normal();
      col[i] = j == 0 ? e : recipe.rho * col[i - n] + innov * e;
    }
  }
  pr.y.assign(n, 1.0);
  const int support = 10;
  for (int k = 0; k < support; ++k) {
    const int j = static_cast<int>(static_cast<std::int64_t>(k) * recipe.nvars / support);
    const double beta = (k % 2 == 0 ? 1.0 : -1.0) * (2.0 - 0.15 * k);
    for (std::int64_t i = 0; i < n; ++i) pr.y[i] += beta * pr.x[j * n + i];
  }
  for (std::int64_t i = 0; i < n; ++i) {
    const double e = rng.normal();
    pr.y[i] += rng.uniform() < 0.05 ? 10.0 * e : e;
  }
  return pr;
}

// The settings shared by every benchmark fit; a positive lminratio, sigma_cd or sigma_lin
// replaces the problem's own value (for experiments from the command line).
struct Settings {
  double tau = 0.5;
  double lam2 = 0.0;
  int nlambda = 100;
  double eps_abs = 1e-4, eps_rel = 1e-4;
  int maxiter = 100000;
  double epscd = 1e-10;  // first solver: coordinate-descent tolerance
  double gamma = 1.0;    // second solver: dual step factor
  double lminratio = 0.0, sigma_cd = 0.0, sigma_lin = 0.0;

  double lminratio_for(const ProblemRecipe& p) const {
    return lminratio > 0 ? lminratio : p.lminratio;
  }
  double sigma_cd_for(const ProblemRecipe& p) const { return sigma_cd > 0 ? sigma_cd : p.sigma_cd; }
  double sigma_lin_for(const ProblemRecipe& p) const {
    return sigma_lin > 0 ? sigma_lin : p.sigma_lin;
  }
};

struct Fit {
  int nfit = 0, niter = 0, errflag = 0;
  double eigmax = 0.0;
  std::vector<double> b0, beta, lamout;
  std::vector<int> betaidx, betacnt;
  int maxvars = 0;
};

// Work copies of everything an entry point changes in place, prepared outside any timing.
struct CallInputs {
  std::vector<double> x, y, pfl1, pfl2, eps, sigma, lambdas;
  std::vector<int> exclude{0};
  double lminratio = 0.0;
};

inline CallInputs make_inputs(const Problem& pr, const Settings& s, bool linearized) {
  CallInputs in;
  in.x = pr.x;
  in.y = pr.y;
  in.pfl1.assign(pr.nvars, 1.0);
  in.pfl2.assign(pr.nvars, 1.0);
  in.eps = {s.eps_abs, s.eps_rel};
  const double sig = linearized ? s.sigma_lin_for(pr.recipe) : s.sigma_cd_for(pr.recipe);
  in.sigma.assign(s.nlambda, sig);
  in.lambdas.assign(s.nlambda, 0.0);
  in.lminratio = s.lminratio_for(pr.recipe);
  return in;
}

inline Fit make_outputs(const Problem& pr, const Settings& s) {
  Fit f;
  f.maxvars = pr.nvars;
  f.b0.assign(s.nlambda, 0.0);
  f.beta.assign(static_cast<std::size_t>(f.maxvars) * s.nlambda, 0.0);
  f.lamout.assign(s.nlambda, 0.0);
  f.betaidx.assign(f.maxvars, 0);
  f.betacnt.assign(s.nlambda, 0);
  return f;
}

// One call of an entry point with stdflag = 1 and intflag = 1 on the prepared inputs.
inline void run_entry(const Problem& pr, const Settings& s, bool linearized, CallInputs& in,
                      Fit& f) {
  double tau = s.tau, lam2 = s.lam2;
  int nobs = pr.nobs, nvars = pr.nvars, maxdf = pr.nvars, maxvars = f.maxvars;
  int nlambda = s.nlambda, stdflag = 1, intflag = 1, maxiter = s.maxiter, lamonly = 0, trace = 0;
  f.errflag = 0;
  if (!linearized) {
    double epscd = s.epscd;
    qraenet_(&tau, &lam2, &nobs, &nvars, in.x.data(), in.y.data(), in.exclude.data(),
             in.pfl1.data(), in.pfl2.data(), &maxdf, &maxvars, &nlambda, &in.lminratio,
             in.lambdas.data(), in.eps.data(), &stdflag, &intflag, &maxiter, &f.nfit,
             f.b0.data(), f.beta.data(), f.betaidx.data(), f.betacnt.data(), f.lamout.data(),
             &f.niter, &f.errflag, in.sigma.data(), &lamonly, &epscd, &trace);
  } else {
    double gamma = s.gamma;
    qraenetv_(&tau, &lam2, &nobs, &nvars, in.x.data(), in.y.data(), in.exclude.data(),
              in.pfl1.data(), in.pfl2.data(), &maxdf, &maxvars, &nlambda, &in.lminratio,
              in.lambdas.data(), in.eps.data(), &stdflag, &intflag, &maxiter, &f.nfit,
              f.b0.data(), f.beta.data(), f.betaidx.data(), f.betacnt.data(), f.lamout.data(),
              &f.niter, &f.errflag, in.sigma.data(), &gamma, &lamonly, &f.eigmax, &trace);
  }
}

}  // namespace bench

#endif
