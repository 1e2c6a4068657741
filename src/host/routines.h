// The eight routines as the host calls them, with the Context made explicit: exports.cpp
// hands each exported symbol to its function here with the host's own Context, and tests
// call these with a Context of their own (refused work arrays, a recorded progress line, a
// failing eigensolver). The path routines return what the walk reported (PathInfo).
//
// Each function converts the by-reference arguments into the path layer's types once
// (switches become bool here: intflag, stdflag, lamonly and trace are on for the value 1),
// runs the numerical code, and performs the write-backs into the caller's inputs that the
// routine promises: a lminratio below 1e-6 raised to it, maj multiplied by nobs
// (qraenetpath_), the tolerances as scaled and the ADMM penalty sigma/eigmax of every
// stored fit (second solver), eigmax (qraenetv_).
#ifndef KESTAV_HOST_ROUTINES_H
#define KESTAV_HOST_ROUTINES_H

#include "core/context.h"
#include "path/problem.h"

namespace kestav {
namespace host {

void chkvars(int* nobs, int* nvars, double* x, int* usable);

void standardize(int* nobs, int* nvars, double* x, int* usable, int* stdflag, int* intflag,
                 double* xmean, double* xnorm, double* maj);

void normalize(Context& ctx, int* nobs, int* nvars, double* x, int* usable, int* stdflag,
               int* intflag, double* xmean, double* xnorm, double* eigmax, int* errflag);

void lmaxgram(Context& ctx, int* nobs, int* ncol, double* x, double* eigmax, int* errflag);

PathInfo qraenet(Context& ctx, double* tau, double* lam2, int* nobs, int* nvars, double* x,
                 double* y, int* exclude, double* pfl1, double* pfl2, int* maxdf, int* maxvars,
                 int* nlambda, double* lminratio, double* lambdas, double* eps, int* stdflag,
                 int* intflag, int* maxiter, int* nfit, double* b0, double* beta, int* betaidx,
                 int* betacnt, double* lamout, int* niter, int* errflag, double* sigma,
                 int* lamonly, double* epscd, int* trace);

PathInfo qraenetpath(Context& ctx, double* tau, double* lam2, int* nobs, int* nvars, double* x,
                     double* y, int* usable, double* pfl1, double* pfl2, int* maxdf,
                     int* maxvars, int* nlambda, double* lminratio, double* lambdas,
                     double* eps, int* maxiter, int* nfit, double* b0, double* beta,
                     int* betaidx, int* betacnt, double* lamout, int* niter, int* errflag,
                     int* intflag, double* sigma, int* lamonly, double* maj, double* epscd,
                     int* trace);

PathInfo qraenetv(Context& ctx, double* tau, double* lam2, int* nobs, int* nvars, double* x,
                  double* y, int* exclude, double* pfl1, double* pfl2, int* maxdf, int* maxvars,
                  int* nlambda, double* lminratio, double* lambdas, double* eps, int* stdflag,
                  int* intflag, int* maxiter, int* nfit, double* b0, double* beta, int* betaidx,
                  int* betacnt, double* lamout, int* niter, int* errflag, double* sigma,
                  double* gamma, int* lamonly, double* eigmax, int* trace);

PathInfo qraenetvpath(Context& ctx, double* tau, double* lam2, int* nobs, int* nvars, double* x,
                      double* y, int* usable, double* pfl1, double* pfl2, int* maxdf,
                      int* maxvars, int* nlambda, double* lminratio, double* lambdas,
                      double* eps, int* maxiter, int* nfit, double* b0, double* beta,
                      int* betaidx, int* betacnt, double* lamout, int* niter, int* errflag,
                      int* intflag, double* eigmax, double* sigma, double* gamma, int* lamonly,
                      int* trace);

}  // namespace host
}  // namespace kestav

#endif
