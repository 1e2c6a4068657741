// The objective of one lambda value on the prepared problem, the one every part of the
// path layer evaluates (the certificates' primal value, the crossover's choice between
// fits, the recorded objective of each fit, the early end's loss).
#ifndef KESTAV_PATH_OBJECTIVE_H
#define KESTAV_PATH_OBJECTIVE_H

#include "path/problem.h"

namespace kestav {

// P(b) = L(r) + h(b) (path/check_loss.h, path/penalty.h) for the coefficients b (intercept
// at b[0], predictor j at b[j + 1]) and their residuals r: the loss summed in increasing i,
// then the penalty's terms in increasing j added to one sum, which the loss joins last. A
// coefficient at 0 adds nothing, also when λ is the placeholder 9.9e30.
double objective(const Problem& problem, const double* b, const double* r, double lambda);

}  // namespace kestav

#endif
