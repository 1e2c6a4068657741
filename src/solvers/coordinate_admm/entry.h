// Entry point of the first solver: raw design in, whole path on the caller's scale out.
#ifndef KESTAV_QRAENET_QRAENET_H
#define KESTAV_QRAENET_QRAENET_H

#include "path/walk.h"

namespace kestav {

// a.usable is ignored: the entry point screens the predictors itself. x is overwritten by
// its prepared form, negative pfl1/pfl2 entries are set to 0. Only the fits stored by this
// call are converted to the caller's scale (none in lambda-only mode or after a positive
// errflag).
void qraenet(const PathArgs& a, const int* exclude, int stdflag, const double* sigma,
             double epscd, Context& ctx);

}  // namespace kestav

#endif
