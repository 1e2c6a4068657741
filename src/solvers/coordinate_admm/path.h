// Path engine of the first solver: ADMM with exact coordinate descent per lambda value.
#ifndef KESTAV_QRAENET_QRAENETPATH_H
#define KESTAV_QRAENET_QRAENETPATH_H

#include "path/walk.h"

namespace kestav {

// Fits the path on a prepared design. sigma(m) is the ADMM penalty of lambda value m, maj
// the mean squares of the prepared columns (multiplied by nobs in place), epscd the
// tolerance of the coordinate-descent loop. Returns the number of fits stored by this call.
//
// errflag: + 5014 per refused work array; 9999 when epscd is below kMinEpscd or not a
// number, some sigma(m), m = 1 … nlambda, is not positive or not a number, a usable
// predictor has pfl1(j) < 0, or one of the caller's lambdas (lminratio ≥ 1) is negative
// (checked before anything is written); −m at the iteration limit of lambda value m;
// −10000 − m when more than maxvars predictors have entered at lambda value m.
int qraenetpath(const PathArgs& a, const double* sigma, double* maj, double epscd,
                Context& ctx);

}  // namespace kestav

#endif
