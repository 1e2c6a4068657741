// The exported routines: C symbols with a trailing underscore, every argument by reference,
// as R's .C and .Fortran interfaces call them. Each builds the host Context and hands its
// arguments to the numerical code; nothing here computes.
#include "kestav.h"

#include "host/host.h"
#include "solvers/coordinate_admm/entry.h"
#include "solvers/coordinate_admm/path.h"
#include "solvers/linearized_admm/entry.h"
#include "solvers/linearized_admm/path.h"
#include "linalg/gram.h"
#include "prepare/prepare.h"

#define KESTAV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Arguments 1–25 of the path engines (the entry points pass `exclude` and `stdflag` in
// between and are mapped by their own wrappers).
kestav::PathArgs path_args(double* tau, double* lam2, int* nobs, int* nvars, double* x,
                           double* y, int* usable, double* pfl1, double* pfl2, int* maxdf,
                           int* maxvars, int* nlambda, double* lminratio, double* lambdas,
                           double* eps, int* maxiter, int* nfit, double* b0, double* beta,
                           int* betaidx, int* betacnt, double* lamout, int* niter, int* errflag,
                           int* intflag, int* lamonly, int* trace) {
  kestav::PathArgs a;
  a.tau = *tau;
  a.lam2 = *lam2;
  a.nobs = *nobs;
  a.nvars = *nvars;
  a.x = x;
  a.y = y;
  a.usable = usable;
  a.pfl1 = pfl1;
  a.pfl2 = pfl2;
  a.maxdf = *maxdf;
  a.maxvars = *maxvars;
  a.nlambda = *nlambda;
  a.lminratio = lminratio;
  a.lambdas = lambdas;
  a.eps = eps;
  a.maxiter = *maxiter;
  a.nfit = nfit;
  a.b0 = b0;
  a.beta = beta;
  a.betaidx = betaidx;
  a.betacnt = betacnt;
  a.lamout = lamout;
  a.niter = niter;
  a.errflag = errflag;
  a.intflag = *intflag;
  a.lamonly = *lamonly;
  a.trace = *trace;
  return a;
}

}  // namespace

KESTAV_EXPORT void chkvars_(int* nobs, int* nvars, double* x, int* usable) {
  kestav::chkvars(*nobs, *nvars, x, usable);
}

KESTAV_EXPORT void standardize_(int* nobs, int* nvars, double* x, int* usable, int* stdflag,
                                int* intflag, double* xmean, double* xnorm, double* maj) {
  kestav::standardize(*nobs, *nvars, x, usable, *stdflag, *intflag, xmean, xnorm, maj);
}

KESTAV_EXPORT void normalize_(int* nobs, int* nvars, double* x, int* usable, int* stdflag,
                              int* intflag, double* xmean, double* xnorm, double* eigmax,
                              int* errflag) {
  kestav::Context ctx = kestav::host::context();
  kestav::normalize(*nobs, *nvars, x, usable, *stdflag, *intflag, xmean, xnorm, eigmax, errflag,
                    ctx);
}

KESTAV_EXPORT void lmaxgram_(int* nobs, int* ncol, double* x, double* eigmax, int* errflag) {
  kestav::Context ctx = kestav::host::context();
  kestav::lmaxgram(*nobs, *ncol, x, eigmax, errflag, ctx);
}

KESTAV_EXPORT void qraenet_(double* tau, double* lam2, int* nobs, int* nvars, double* x,
                            double* y, int* exclude, double* pfl1, double* pfl2, int* maxdf,
                            int* maxvars, int* nlambda, double* lminratio, double* lambdas,
                            double* eps, int* stdflag, int* intflag, int* maxiter, int* nfit,
                            double* b0, double* beta, int* betaidx, int* betacnt,
                            double* lamout, int* niter, int* errflag, double* sigma,
                            int* lamonly, double* epscd, int* trace) {
  kestav::Context ctx = kestav::host::context();
  const kestav::PathArgs a =
      path_args(tau, lam2, nobs, nvars, x, y, nullptr, pfl1, pfl2, maxdf, maxvars, nlambda,
                lminratio, lambdas, eps, maxiter, nfit, b0, beta, betaidx, betacnt, lamout,
                niter, errflag, intflag, lamonly, trace);
  kestav::qraenet(a, exclude, *stdflag, sigma, *epscd, ctx);
}

KESTAV_EXPORT void qraenetpath_(double* tau, double* lam2, int* nobs, int* nvars, double* x,
                                double* y, int* usable, double* pfl1, double* pfl2, int* maxdf,
                                int* maxvars, int* nlambda, double* lminratio, double* lambdas,
                                double* eps, int* maxiter, int* nfit, double* b0, double* beta,
                                int* betaidx, int* betacnt, double* lamout, int* niter,
                                int* errflag, int* intflag, double* sigma, int* lamonly,
                                double* maj, double* epscd, int* trace) {
  kestav::Context ctx = kestav::host::context();
  const kestav::PathArgs a =
      path_args(tau, lam2, nobs, nvars, x, y, usable, pfl1, pfl2, maxdf, maxvars, nlambda,
                lminratio, lambdas, eps, maxiter, nfit, b0, beta, betaidx, betacnt, lamout,
                niter, errflag, intflag, lamonly, trace);
  kestav::qraenetpath(a, sigma, maj, *epscd, ctx);
}

KESTAV_EXPORT void qraenetv_(double* tau, double* lam2, int* nobs, int* nvars, double* x,
                             double* y, int* exclude, double* pfl1, double* pfl2, int* maxdf,
                             int* maxvars, int* nlambda, double* lminratio, double* lambdas,
                             double* eps, int* stdflag, int* intflag, int* maxiter, int* nfit,
                             double* b0, double* beta, int* betaidx, int* betacnt,
                             double* lamout, int* niter, int* errflag, double* sigma,
                             double* gamma, int* lamonly, double* eigmax, int* trace) {
  kestav::Context ctx = kestav::host::context();
  const kestav::PathArgs a =
      path_args(tau, lam2, nobs, nvars, x, y, nullptr, pfl1, pfl2, maxdf, maxvars, nlambda,
                lminratio, lambdas, eps, maxiter, nfit, b0, beta, betaidx, betacnt, lamout,
                niter, errflag, intflag, lamonly, trace);
  kestav::qraenetv(a, exclude, *stdflag, sigma, *gamma, eigmax, ctx);
}

KESTAV_EXPORT void qraenetvpath_(double* tau, double* lam2, int* nobs, int* nvars, double* x,
                                 double* y, int* usable, double* pfl1, double* pfl2, int* maxdf,
                                 int* maxvars, int* nlambda, double* lminratio,
                                 double* lambdas, double* eps, int* maxiter, int* nfit,
                                 double* b0, double* beta, int* betaidx, int* betacnt,
                                 double* lamout, int* niter, int* errflag, int* intflag,
                                 double* eigmax, double* sigma, double* gamma, int* lamonly,
                                 int* trace) {
  kestav::Context ctx = kestav::host::context();
  const kestav::PathArgs a =
      path_args(tau, lam2, nobs, nvars, x, y, usable, pfl1, pfl2, maxdf, maxvars, nlambda,
                lminratio, lambdas, eps, maxiter, nfit, b0, beta, betaidx, betacnt, lamout,
                niter, errflag, intflag, lamonly, trace);
  kestav::qraenetvpath(a, *eigmax, sigma, *gamma, ctx);
}
