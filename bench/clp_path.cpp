// The lambda path of the check-loss + weighted L1 problem as COIN-OR CLP solves it: a
// textbook primal simplex, each lambda started from the previous lambda's optimal basis with
// CLP's default pricing. It measures pivots per lambda, time and each optimum, next to
// KESTAV's on the same LP (bench/clp_peers.R drives both).
//
// The LP, scaled by n (observation weights 1, penalty factors 1):
//   min  Σ_i τ r⁺_i + (1 − τ) r⁻_i + nλ Σ_j (β⁺_j + β⁻_j)
//   s.t. b0 + Σ_j x_ij (β⁺_j − β⁻_j) + r⁺_i − r⁻_i = y_i,   r, β± ≥ 0, b0 free.
// Between lambdas only the costs of β± change, so the previous optimal basis stays primal
// feasible and the primal simplex starts from it.
//
//   kestav_clp prefix nobs nvars nlambda tau [pricing]
// pricing: default (CLP's own choice between Devex and steepest edge), dantzig, devex
// (exact Devex) or steepest (full steepest edge). prefix.x (nvars × nobs doubles, column after column), prefix.y (nobs), prefix.lambda
// (nlambda, in path order). Writes one line per lambda: index, lambda, pivots, seconds, P.
#include <ClpPrimalColumnDantzig.hpp>
#include <ClpPrimalColumnSteepest.hpp>
#include <ClpSimplex.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool read_doubles(const std::string& path, std::vector<double>& out, std::size_t count) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out.resize(count);
  const std::size_t got = std::fread(out.data(), sizeof(double), count, f);
  std::fclose(f);
  return got == count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: %s prefix nobs nvars nlambda tau [pricing]\n", argv[0]);
    return 2;
  }
  const std::string prefix = argv[1];
  const int n = std::atoi(argv[2]);
  const int p = std::atoi(argv[3]);
  const int nlambda = std::atoi(argv[4]);
  const double tau = std::atof(argv[5]);
  std::vector<double> x, y, lambda;
  if (n <= 0 || p <= 0 || nlambda <= 0 ||
      !read_doubles(prefix + ".x", x, static_cast<std::size_t>(n) * p) ||
      !read_doubles(prefix + ".y", y, n) || !read_doubles(prefix + ".lambda", lambda, nlambda)) {
    std::fprintf(stderr, "cannot read %s.{x,y,lambda} for %d x %d, %d lambdas\n",
                 prefix.c_str(), n, p, nlambda);
    return 1;
  }
  // Columns: b0, β⁺_1 … β⁺_p, β⁻_1 … β⁻_p, r⁺_1 … r⁺_n, r⁻_1 … r⁻_n.
  const int ncols = 1 + 2 * p + 2 * n;
  std::vector<CoinBigIndex> start;
  std::vector<int> index;
  std::vector<double> value;
  const std::int64_t nnz = static_cast<std::int64_t>(n) * (1 + 2 * p) + 2 * n;
  start.reserve(ncols + 1);
  index.reserve(nnz);
  value.reserve(nnz);
  const auto column = [&](const double* entries, double scale) {
    start.push_back(static_cast<CoinBigIndex>(index.size()));
    for (int i = 0; i < n; ++i) {
      const double v = entries != nullptr ? scale * entries[i] : scale;
      if (v != 0.0) {
        index.push_back(i);
        value.push_back(v);
      }
    }
  };
  column(nullptr, 1.0);
  for (int sign = 1; sign >= -1; sign -= 2) {
    for (int j = 0; j < p; ++j) column(x.data() + static_cast<std::int64_t>(j) * n, sign);
  }
  for (int sign = 1; sign >= -1; sign -= 2) {
    for (int i = 0; i < n; ++i) {
      start.push_back(static_cast<CoinBigIndex>(index.size()));
      index.push_back(i);
      value.push_back(sign);
    }
  }
  start.push_back(static_cast<CoinBigIndex>(index.size()));
  std::vector<double> collb(ncols, 0.0), colub(ncols, COIN_DBL_MAX), cost(ncols, 0.0);
  collb[0] = -COIN_DBL_MAX;
  for (int i = 0; i < n; ++i) {
    cost[1 + 2 * p + i] = tau;
    cost[1 + 2 * p + n + i] = 1.0 - tau;
  }
  ClpSimplex model;
  model.setLogLevel(0);
  const std::string pricing = argc == 7 ? argv[6] : "default";
  if (pricing == "dantzig") {
    ClpPrimalColumnDantzig rule;
    model.setPrimalColumnPivotAlgorithm(rule);
  } else if (pricing == "devex" || pricing == "steepest") {
    ClpPrimalColumnSteepest rule(pricing == "devex" ? 0 : 1);
    model.setPrimalColumnPivotAlgorithm(rule);
  } else if (pricing != "default") {
    std::fprintf(stderr, "unknown pricing %s\n", pricing.c_str());
    return 2;
  }
  const auto set_lambda = [&](double lam) {
    for (int j = 0; j < 2 * p; ++j) cost[1 + j] = n * lam;
  };
  set_lambda(lambda[0]);
  model.loadProblem(ncols, n, start.data(), index.data(), value.data(), collb.data(),
                    colub.data(), cost.data(), y.data(), y.data());
  std::vector<double>().swap(value);
  std::vector<int>().swap(index);
  // Knobs of the measurement (not of the LP): KESTAV_CLP_SCALING (CLP's scaling mode, 0 off),
  // KESTAV_CLP_PERTURBATION (CLP's perturbation, 100 off), KESTAV_CLP_START (the
  // startFinishOptions of each primal() after the first, as ClpSimplex.hpp documents them)
  // and KESTAV_CLP_FRESH (a new ClpPrimalColumnSteepest of that mode before each lambda, so
  // that no pricing weights carry over). On 500 x 2000 AR(1): 5,171 pivots as is, 5,420
  // unscaled, 5,171 without perturbation, 6,031 with START=7, 5,171 with FRESH=0 or 3.
  if (const char* v = std::getenv("KESTAV_CLP_SCALING")) model.scaling(std::atoi(v));
  if (const char* v = std::getenv("KESTAV_CLP_PERTURBATION")) model.setPerturbation(std::atoi(v));
  const int start_options = std::getenv("KESTAV_CLP_START") != nullptr
                                ? std::atoi(std::getenv("KESTAV_CLP_START")) : 0;
  double total = 0.0, total_warm = 0.0;
  long pivots_warm = 0, pivots_all = 0;
  for (int k = 0; k < nlambda; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    if (k > 0) {
      for (int j = 0; j < 2 * p; ++j) model.setObjectiveCoefficient(1 + j, n * lambda[k]);
    }
    if (std::getenv("KESTAV_CLP_FRESH") != nullptr) {
      ClpPrimalColumnSteepest fresh(std::atoi(std::getenv("KESTAV_CLP_FRESH")));
      model.setPrimalColumnPivotAlgorithm(fresh);
    }
    model.primal(0, k > 0 ? start_options : 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int pivots = model.numberIterations();
    if (model.status() != 0) {
      std::fprintf(stderr, "lambda %d: CLP status %d\n", k + 1, model.status());
      return 1;
    }
    total += seconds;
    pivots_all += pivots;
    if (k > 0) {
      total_warm += seconds;
      pivots_warm += pivots;
    }
    std::printf("%d %.17g %d %.6f %.17g\n", k + 1, lambda[k], pivots, seconds,
                model.objectiveValue() / n);
  }
  std::fprintf(stderr, "CLP: %ld pivots (%ld for lambdas 2..%d), %.3f s (%.3f s)\n", pivots_all,
               pivots_warm, nlambda, total, total_warm);
  return 0;
}
