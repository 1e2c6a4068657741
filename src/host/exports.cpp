// The exported routines: C symbols with a trailing underscore, every argument by reference,
// as R's .C and .Fortran interfaces call them. Each hands its arguments, with the host's
// Context, to its function in routines.h; nothing here computes.
#include "kestav.h"

#include "host/host.h"
#include "host/routines.h"

// C linkage keeps the symbol names unmangled, so that a host finds them by name, and default
// visibility exports them even from a build that hides symbols. Because kestav.h is included, a
// definition whose parameter types differ from the declaration there does not compile.
#define KESTAV_EXPORT extern "C" __attribute__((visibility("default")))

// Needs no Context: without an errflag argument there would be no way to report a refused work
// array.
KESTAV_EXPORT void chkvars_(int* nobs, int* nvars, double* x, int* usable) {
  kestav::host::chkvars(nobs, nvars, x, usable);
}

// Prepares x for the coordinate-descent solver: its maj output is an input of qraenetpath_. Like
// chkvars_, it has no errflag and gets no Context.
KESTAV_EXPORT void standardize_(int* nobs, int* nvars, double* x, int* usable, int* stdflag,
                                int* intflag, double* xmean, double* xnorm, double* maj) {
  kestav::host::standardize(nobs, nvars, x, usable, stdflag, intflag, xmean, xnorm, maj);
}

// The counterpart of standardize_ for the linearized solver: it yields eigmax, which qraenetvpath_
// takes, in place of maj. Finding an eigenvalue can fail, hence the errflag and the Context.
KESTAV_EXPORT void normalize_(int* nobs, int* nvars, double* x, int* usable, int* stdflag,
                              int* intflag, double* xmean, double* xnorm, double* eigmax,
                              int* errflag) {
  // Built anew for each call because a Context holds state: its Allocator numbers the requests and
  // remembers the largest refusal, and a stop once seen stays seen. A shared one would carry these
  // into the next call.
  kestav::Context ctx = kestav::host::context();
  kestav::host::normalize(ctx, nobs, nvars, x, usable, stdflag, intflag, xmean, xnorm, eigmax,
                          errflag);
}

// errflag must be 0 on entry, since refusals are added to it: two refused work arrays leave 10028,
// not 5014.
KESTAV_EXPORT void lmaxgram_(int* nobs, int* ncol, double* x, double* eigmax, int* errflag) {
  kestav::Context ctx = kestav::host::context();
  kestav::host::lmaxgram(ctx, nobs, ncol, x, eigmax, errflag);
}

// Works on raw data, with exclude and stdflag as inputs. Hosts pass the arguments by position, so
// their order is part of the interface and cannot change without changing every caller.
KESTAV_EXPORT void qraenet_(double* tau, double* lam2, int* nobs, int* nvars, double* x,
                            double* y, int* exclude, double* pfl1, double* pfl2, int* maxdf,
                            int* maxvars, int* nlambda, double* lminratio, double* lambdas,
                            double* eps, int* stdflag, int* intflag, int* maxiter, int* nfit,
                            double* b0, double* beta, int* betaidx, int* betacnt,
                            double* lamout, int* niter, int* errflag, double* sigma,
                            int* lamonly, double* epscd, int* trace) {
  kestav::Context ctx = kestav::host::context();
  // Many neighbouring arguments share a type, so the compiler would accept two swapped pointers;
  // compare the order with routines.h when editing.
  kestav::host::qraenet(ctx, tau, lam2, nobs, nvars, x, y, exclude, pfl1, pfl2, maxdf, maxvars,
                        nlambda, lminratio, lambdas, eps, stdflag, intflag, maxiter, nfit, b0,
                        beta, betaidx, betacnt, lamout, niter, errflag, sigma, lamonly, epscd,
                        trace);
}

// The path step alone, for a caller that has prepared x itself: usable and maj replace exclude and
// stdflag. Note that intflag comes after errflag here, not before maxiter as in qraenet_.
KESTAV_EXPORT void qraenetpath_(double* tau, double* lam2, int* nobs, int* nvars, double* x,
                                double* y, int* usable, double* pfl1, double* pfl2, int* maxdf,
                                int* maxvars, int* nlambda, double* lminratio, double* lambdas,
                                double* eps, int* maxiter, int* nfit, double* b0, double* beta,
                                int* betaidx, int* betacnt, double* lamout, int* niter,
                                int* errflag, int* intflag, double* sigma, int* lamonly,
                                double* maj, double* epscd, int* trace) {
  kestav::Context ctx = kestav::host::context();
  kestav::host::qraenetpath(ctx, tau, lam2, nobs, nvars, x, y, usable, pfl1, pfl2, maxdf,
                            maxvars, nlambda, lminratio, lambdas, eps, maxiter, nfit, b0, beta,
                            betaidx, betacnt, lamout, niter, errflag, intflag, sigma, lamonly,
                            maj, epscd, trace);
}

// Matches qraenet_ up to sigma. After it come gamma, lamonly and eigmax, and there is no epscd, as
// this solver has no coordinate-descent loop. eigmax hands the largest Gram eigenvalue back to the
// caller.
KESTAV_EXPORT void qraenetv_(double* tau, double* lam2, int* nobs, int* nvars, double* x,
                             double* y, int* exclude, double* pfl1, double* pfl2, int* maxdf,
                             int* maxvars, int* nlambda, double* lminratio, double* lambdas,
                             double* eps, int* stdflag, int* intflag, int* maxiter, int* nfit,
                             double* b0, double* beta, int* betaidx, int* betacnt,
                             double* lamout, int* niter, int* errflag, double* sigma,
                             double* gamma, int* lamonly, double* eigmax, int* trace) {
  kestav::Context ctx = kestav::host::context();
  kestav::host::qraenetv(ctx, tau, lam2, nobs, nvars, x, y, exclude, pfl1, pfl2, maxdf, maxvars,
                         nlambda, lminratio, lambdas, eps, stdflag, intflag, maxiter, nfit, b0,
                         beta, betaidx, betacnt, lamout, niter, errflag, sigma, gamma, lamonly,
                         eigmax, trace);
}

// Relates to qraenetv_ as qraenetpath_ does to qraenet_, with eigmax in the role of maj. Its place
// differs from qraenetv_: it stands between intflag and sigma, not after lamonly.
KESTAV_EXPORT void qraenetvpath_(double* tau, double* lam2, int* nobs, int* nvars, double* x,
                                 double* y, int* usable, double* pfl1, double* pfl2, int* maxdf,
                                 int* maxvars, int* nlambda, double* lminratio, double* lambdas,
                                 double* eps, int* maxiter, int* nfit, double* b0, double* beta,
                                 int* betaidx, int* betacnt, double* lamout, int* niter,
                                 int* errflag, int* intflag, double* eigmax, double* sigma,
                                 double* gamma, int* lamonly, int* trace) {
  kestav::Context ctx = kestav::host::context();
  kestav::host::qraenetvpath(ctx, tau, lam2, nobs, nvars, x, y, usable, pfl1, pfl2, maxdf,
                             maxvars, nlambda, lminratio, lambdas, eps, maxiter, nfit, b0, beta,
                             betaidx, betacnt, lamout, niter, errflag, intflag, eigmax, sigma,
                             gamma, lamonly, trace);
}
