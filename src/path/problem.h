// The types the shared path layer works with, all of them views of caller memory:
//
//   Problem         the prepared data and the objective (read only),
//   PathSettings    the lambda sequence and the limits of the walk,
//   SolverSettings  what the per-lambda iteration is tuned by,
//   PathOutput      the caller's result arrays (compressed coefficient layout),
//   PathInfo        what the walk found out and used, for the caller to report.
//
// Every lambda value λ minimizes, over the intercept b0 and the usable coefficients b_j,
//
//   (1/n) Σ_i ρ_τ(y_i − b0 − Σ_j x_ij b_j) + λ Σ_j pfl1_j |b_j| + (lam2/2) Σ_j pfl2_j b_j²,
//
// ρ_τ(u) = u (τ − 1[u < 0]), on the prepared (centred, possibly scaled) design x.
//
// Compressed coefficient layout: betaidx(k) is the k-th predictor to enter along the path,
// betacnt(m) the entered count when fit m was stored, beta(k, m) (leading dimension
// max(maxvars, 0)) the coefficient of betaidx(k) in fit m for k ≤ betacnt(m); b0(m) and
// lamout(m) are its intercept and lambda, nfit the number of stored fits.
//
// Nothing here is changed by the path layer: what the exported routines promise to write
// back into their inputs (a raised lminratio, scaled tolerances, the penalties used) is
// reported in PathInfo and written back by host/.
#ifndef KESTAV_PATH_PROBLEM_H
#define KESTAV_PATH_PROBLEM_H

#include <cstdint>

#include "path/check_loss.h"
#include "path/penalty.h"

namespace kestav {

class Design;
class ThreadPool;

struct Problem {
  // As the caller gave it; loops run over max(nobs, 0) observations (PathState::n).
  std::int64_t nobs = 0;
  int nvars = 0;
  // The prepared design (path/design.h), set by whoever builds the problem: the solvers,
  // polish, the certificates, the working sets and λ_max read it through its operations
  // alone, whatever holds it (a design prepared in place, a working set's buffer of prepared
  // columns, a read-only design, or a working set's members of a sparse one). The ADMM
  // iterations' fused kernels read the columns in memory (Design::dense_layout) where the
  // design holds them; over a sparse design they read its stored entries
  // (Design::sparse_column).
  const Design* design = nullptr;
  const double* y = nullptr;
  const int* usable = nullptr;  // predictor j takes part when usable[j] ≠ 0
  const double* pfl1 = nullptr;
  const double* pfl2 = nullptr;
  double tau = 0.5;
  double lam2 = 0.0;
  bool intercept = true;
  // Observation weights w_i ≥ 0 (null: every weight 1) and their positive sum W; with them
  // the loss is (1/W) Σ_i w_i ρ_τ(r_i), so the dual box of observation i is
  // [w_i (τ − 1), w_i τ] and every 1/n of the objective, its dual and ADMM becomes 1/W.
  const double* weights = nullptr;
  double weight_sum = 0.0;
  // The threads that loops over independent columns may use (core/parallel.h); null: the
  // calling thread alone. Not part of the data: every result is the same with any pool.
  ThreadPool* pool = nullptr;

  // The check loss and the penalty of this problem (path/check_loss.h, path/penalty.h),
  // the only places that tell the weighted loss from the unweighted one and that know the
  // penalty's form.
  CheckLoss loss() const { return CheckLoss(tau, weights, weight_sum, nobs); }
  ElasticNet penalty() const { return ElasticNet(pfl1, pfl2, lam2, usable, nvars); }
  // The divisor of the loss: W, or n without weights.
  double loss_scale() const { return loss().scale(); }
  double weight(std::int64_t i) const { return loss().weight(i); }

  // The number of usable predictors.
  int usable_count() const {
    int p = 0;
    for (int j = 0; j < nvars; ++j) p += (usable[j] != 0);
    return p;
  }

  const Design& matrix() const { return *design; }
  // Whether the penalty of predictor j has no quadratic part (its dual constraint is hard).
  bool hard_dual(int j) const { return penalty().hard(j); }
};

// What the extended engine adds to a path; all off for the eight routines.
struct Extensions {
  bool crossover = false;  // certify each fit at its optimal vertex
  int max_pivots = 0;      // per certification attempt
  double gap_tol = 1e-9;   // relative certified gap that ends a fit short of its vertex
  bool screen = false;     // solve on working sets, checked against every predictor
  bool early_stop = false;  // end a computed path where the fits stop changing
  // End a computed path on wide or sparse data by its default support limit when the
  // caller set none (path/path_end.h); the entry sets support_cap (−1: no such limit).
  bool default_end = false;
  int support_cap = -1;
  int buffer_columns = 0;   // read-only designs: the working set's buffer (0: default)
  PenaltySchedule schedule;  // off: one penalty for the whole path
  // The extended routines' contract (path/entry.h's run_entry): every stored fit is
  // converted and finite, nfit is written whenever the path ran, and predictors that vary
  // only by subnormal amounts are unusable.
  bool extended = false;
};

struct PathSettings {
  int nlambda = 0;
  // Below 1: a computed sequence 9.9e30, λ_max·α, λ_max·α², … with α the ratio's
  // (nlambda − 1)-th root (the ratio raised to at least 1e-6 first); otherwise `lambdas`.
  double lminratio = 1.0;
  const double* lambdas = nullptr;
  int maxdf = 0;    // more nonzero coefficients end a computed path (from fit min(6, nlambda))
  int maxvars = 0;  // limit on the entered count
  int maxiter = 0;  // iteration limit per lambda value
  double eps_abs = 0.0, eps_rel = 0.0;  // tolerances of the residual stopping rule
  bool lambda_only = false;
  bool trace = false;
  Extensions ext;
};

enum class SolverKind { coordinate_admm, linearized_admm };

struct SolverSettings {
  SolverKind kind = SolverKind::coordinate_admm;
  const double* sigma = nullptr;  // per lambda value: the ADMM penalty, or proximal weight
  // Coordinate-descent ADMM: the mean square of every prepared column, and the tolerance
  // on the largest squared change of a coordinate-descent pass.
  const double* mean_squares = nullptr;
  double epscd = 0.0;
  // Linearized ADMM: the largest eigenvalue of the prepared design's Gram matrix (with the
  // intercept's column of ones) and the step factor of the dual update.
  double eigmax = 0.0;
  double gamma = 1.0;
};

struct PathOutput {
  int* nfit = nullptr;
  double* b0 = nullptr;
  double* beta = nullptr;
  int* betaidx = nullptr;
  int* betacnt = nullptr;
  double* lamout = nullptr;
  int* niter = nullptr;
  // Optional (null when the caller does not ask), per stored fit: its ADMM iterations,
  // vertex pivots, whether it is a certified optimal vertex (1) or not (0), its certified
  // duality gap (NaN when none was computed) and its objective.
  int* fit_iterations = nullptr;
  int* fit_pivots = nullptr;
  int* fit_exact = nullptr;
  double* fit_gap = nullptr;
  double* fit_objective = nullptr;
  // With working sets: the predictors of the fit's last solve and its full optimality
  // checks (without: every usable predictor, and 0).
  int* fit_working_set = nullptr;
  int* fit_kkt_rounds = nullptr;
};

struct PathInfo {
  bool started = false;       // settings valid and every work array obtained: the walk ran
  int stored = 0;             // fits stored by this call
  double lambda_max = 0.0;    // computed sequences: the largest useful lambda (0 otherwise)
  double lambda_bound = 0.0;  // computed sequences: the largest value λ_max can take
  double lminratio = 1.0;     // the ratio used (raised to at least 1e-6)
  double eps_abs = 0.0, eps_rel = 0.0;  // the tolerances used
  std::int64_t inner_passes = 0;        // coordinate-descent passes, over the whole path
  bool lambdas_only = false;  // lambda-only mode took effect: lamout holds the sequence
  bool eigmax_known = false;            // the entry's preparation computed eigmax
  double eigmax = 0.0;
};

}  // namespace kestav

#endif
