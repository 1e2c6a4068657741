// The objective of one lambda value on the prepared problem.
#ifndef KESTAV_PATH_OBJECTIVE_H
#define KESTAV_PATH_OBJECTIVE_H

#include "path/problem.h"

namespace kestav {

// (1/n) Σ_i ρ_τ(r_i) + λ Σ_j pfl1_j |b_j| + (lam2/2) Σ_j pfl2_j b_j² over the usable j, for
// the coefficients b (intercept at b[0], predictor j at b[j + 1]) and their residuals r.
// A coefficient at 0 adds nothing, also when λ is the placeholder 9.9e30. With weights the
// loss is (1/W) Σ_i w_i ρ_τ(r_i).
double objective(const Problem& problem, const double* b, const double* r, double lambda);

}  // namespace kestav

#endif
