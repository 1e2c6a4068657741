// The largest eigenvalue of a Gram matrix, asked of the host's eigensolver.
#ifndef KESTAV_LINALG_GRAM_H
#define KESTAV_LINALG_GRAM_H

#include "core/context.h"

namespace kestav {

// eigmax ← the largest eigenvalue of A'A for the nobs × ncol column-major matrix A,
// computed on the smaller of A'A and AA' (the same nonzero eigenvalues). errflag: + 5014
// per refused work array (the Gram matrix and the solver's first arrays form one group,
// its workspaces a second; nonzero on entry returns after the first group); 9999 when
// nobs ≤ 0 or ncol ≤ 0; 88888 when the solver reports a failure, and without asking it
// when an entry of the Gram matrix is not finite. eigmax is written only on success.
void lmaxgram(int nobs, int ncol, const double* x, double* eigmax, int* errflag, Context& ctx);

}  // namespace kestav

#endif
