// Largest eigenvalue of a Gram matrix through the symmetric eigenvalue driver.
#ifndef KESTAV_UTILITIES_LMAXGRAM_H
#define KESTAV_UTILITIES_LMAXGRAM_H

#include "core/context.h"

namespace kestav {

// eigmax ← the largest eigenvalue of A'A for the nobs × ncol column-major matrix A,
// computed on the smaller of A'A and AA' (the same nonzero eigenvalues). errflag: + 5014
// per refused work array (tested after the first four and after the two workspaces;
// nonzero on entry returns at once); 9999 when nobs ≤ 0 or ncol ≤ 0, without calling the
// driver; 88888 when the driver reports a failure, and without calling it when an entry of
// the Gram matrix is not finite. eigmax is written only on success.
void lmaxgram(int nobs, int ncol, const double* x, double* eigmax, int* errflag, Context& ctx);

}  // namespace kestav

#endif
