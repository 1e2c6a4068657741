// Entry point of the second solver: raw design in, whole path on the caller's scale out.
#ifndef KESTAV_QRAENETV_QRAENETV_H
#define KESTAV_QRAENETV_QRAENETV_H

#include "path/walk.h"

namespace kestav {

// a.usable is ignored: the entry point screens the predictors itself. x is overwritten by
// its prepared form, negative pfl1/pfl2 entries are set to 0, eigmax receives the largest
// Gram eigenvalue of the prepared design, eps and sigma change as qraenetvpath says.
void qraenetv(const PathArgs& a, const int* exclude, int stdflag, double* sigma, double gamma,
              double* eigmax, Context& ctx);

}  // namespace kestav

#endif
