#include "path/objective.h"

namespace kestav {

double objective(const Problem& problem, const double* b, const double* r, double lambda) {
  return problem.loss().value(r) + problem.penalty().value(b, lambda);
}

}  // namespace kestav
