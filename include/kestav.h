/* KESTAV: penalized linear quantile regression along a lambda path.
 *
 * Every routine takes all of its arguments by reference (32-bit integers and doubles,
 * column-major arrays, 1-based indices), writes its results into the caller's arrays and
 * reports failures only through `errflag`, which must be 0 on entry. */
#ifndef KESTAV_H
#define KESTAV_H

#ifdef __cplusplus
extern "C" {
#endif

/* errflag codes. KESTAV_ALLOC_FAILURE is added once per work array that cannot be obtained
 * (out of memory, or more than 2^31 - 1 bytes); the others replace the value. Negative
 * codes end a path early; the fits stored before are valid (and converted). */
#define KESTAV_OK 0
#define KESTAV_ALLOC_FAILURE 5014
#define KESTAV_NO_USABLE_PREDICTOR 7777
#define KESTAV_INVALID_ARGUMENT 9999 /* epscd < KESTAV_MIN_EPSCD, sigma, eigmax or sizes */
#define KESTAV_NO_POSITIVE_FACTOR 10000
#define KESTAV_EIGEN_FAILURE 88888
#define KESTAV_MAXVARS_EXCEEDED_BASE (-10000) /* -10000 - m */
/* -m: the iteration limit was passed at lambda value m. */

/* The smallest accepted tolerance of the first solver's coordinate-descent loop. */
#define KESTAV_MIN_EPSCD 1e-30

void chkvars_(int* nobs, int* nvars, double* x, int* usable);

void standardize_(int* nobs, int* nvars, double* x, int* usable, int* stdflag, int* intflag,
                  double* xmean, double* xnorm, double* maj);

void normalize_(int* nobs, int* nvars, double* x, int* usable, int* stdflag, int* intflag,
                double* xmean, double* xnorm, double* eigmax, int* errflag);

void lmaxgram_(int* nobs, int* ncol, double* x, double* eigmax, int* errflag);

void qraenet_(double* tau, double* lam2, int* nobs, int* nvars, double* x, double* y,
              int* exclude, double* pfl1, double* pfl2, int* maxdf, int* maxvars, int* nlambda,
              double* lminratio, double* lambdas, double* eps, int* stdflag, int* intflag,
              int* maxiter, int* nfit, double* b0, double* beta, int* betaidx, int* betacnt,
              double* lamout, int* niter, int* errflag, double* sigma, int* lamonly,
              double* epscd, int* trace);

void qraenetpath_(double* tau, double* lam2, int* nobs, int* nvars, double* x, double* y,
                  int* usable, double* pfl1, double* pfl2, int* maxdf, int* maxvars,
                  int* nlambda, double* lminratio, double* lambdas, double* eps, int* maxiter,
                  int* nfit, double* b0, double* beta, int* betaidx, int* betacnt,
                  double* lamout, int* niter, int* errflag, int* intflag, double* sigma,
                  int* lamonly, double* maj, double* epscd, int* trace);

void qraenetv_(double* tau, double* lam2, int* nobs, int* nvars, double* x, double* y,
               int* exclude, double* pfl1, double* pfl2, int* maxdf, int* maxvars, int* nlambda,
               double* lminratio, double* lambdas, double* eps, int* stdflag, int* intflag,
               int* maxiter, int* nfit, double* b0, double* beta, int* betaidx, int* betacnt,
               double* lamout, int* niter, int* errflag, double* sigma, double* gamma,
               int* lamonly, double* eigmax, int* trace);

void qraenetvpath_(double* tau, double* lam2, int* nobs, int* nvars, double* x, double* y,
                   int* usable, double* pfl1, double* pfl2, int* maxdf, int* maxvars,
                   int* nlambda, double* lminratio, double* lambdas, double* eps, int* maxiter,
                   int* nfit, double* b0, double* beta, int* betaidx, int* betacnt,
                   double* lamout, int* niter, int* errflag, int* intflag, double* eigmax,
                   double* sigma, double* gamma, int* lamonly, int* trace);

#ifdef __cplusplus
}
#endif

#endif
