// Path engine of the second solver: linearized ADMM per lambda value.
#ifndef KESTAV_QRAENETV_QRAENETVPATH_H
#define KESTAV_QRAENETV_QRAENETVPATH_H

#include "path/walk.h"

namespace kestav {

// Fits the path on a design prepared by normalize. For lambda value l the proximal weight
// is s = sigma(l) and the ADMM penalty c = s / eigmax; sigma(l) is overwritten with c when
// fit l is stored. When eigmax > 10000 both tolerances are multiplied by √(eigmax·1e-4) in
// the caller's eps. Returns the number of fits stored by this call.
//
// Work arrays: b, oldbeta, theta, z, oldz, r, mm, then one vector of nobs for the gradient
// of the augmented term, all requested before anything is computed.
// errflag: + 5014 per refused work array; 9999 when eigmax or some sigma(l), l = 1 …
// nlambda, is not positive or not a number (checked before anything is written); −l at the
// iteration limit of lambda value l; −10000 − l as soon as more than maxvars predictors
// have entered at lambda value l.
int qraenetvpath(const PathArgs& a, double eigmax, double* sigma, double gamma, Context& ctx);

}  // namespace kestav

#endif
