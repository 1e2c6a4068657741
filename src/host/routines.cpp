#include "host/routines.h"

#include "linalg/gram.h"
#include "path/entry.h"
#include "prepare/prepare.h"
#include "solvers/solvers.h"

namespace kestav {
namespace host {
namespace {

RawProblem raw_problem(double* tau, double* lam2, int* nobs, int* nvars, double* x, double* y,
                       int* exclude, double* pfl1, double* pfl2, bool standardize,
                       int* intflag) {
  return {*nobs, *nvars, x, y, exclude, pfl1, pfl2, *tau, *lam2, standardize, *intflag == 1};
}

// A path engine's view: the caller's design is already prepared, and its usable flags say
// which predictors take part.
Problem problem(double* tau, double* lam2, int* nobs, int* nvars, double* x, double* y,
                int* usable, double* pfl1, double* pfl2, int* intflag) {
  return prepared_problem(raw_problem(tau, lam2, nobs, nvars, x, y, nullptr, pfl1, pfl2, false,
                                      intflag),
                          usable);
}

PathSettings path_settings(int* maxdf, int* maxvars, int* nlambda, double* lminratio,
                           double* lambdas, double* eps, int* maxiter, int* lamonly,
                           int* trace) {
  PathSettings s;
  s.nlambda = *nlambda;
  s.lminratio = *lminratio;
  s.lambdas = lambdas;
  s.maxdf = *maxdf;
  s.maxvars = *maxvars;
  s.maxiter = *maxiter;
  s.eps_abs = eps[0];
  s.eps_rel = eps[1];
  s.lambda_only = *lamonly == 1;
  s.trace = *trace == 1;
  return s;
}

PathOutput path_output(int* nfit, double* b0, double* beta, int* betaidx, int* betacnt,
                       double* lamout, int* niter) {
  return {nfit, b0, beta, betaidx, betacnt, lamout, niter};
}

// The first solver's settings: its penalty per lambda, the columns' mean squares (null
// for an entry point, which computes them) and the coordinate-descent tolerance.
SolverSettings coordinate_settings(double* sigma, double* maj, double* epscd) {
  SolverSettings s{SolverKind::coordinate_admm, sigma};
  s.mean_squares = maj;
  s.epscd = *epscd;
  return s;
}

// The second solver's: its proximal weight per lambda, eigmax (0 for an entry point, which
// computes it) and the dual step factor.
SolverSettings linearized_settings(double* sigma, double eigmax, double* gamma) {
  SolverSettings s{SolverKind::linearized_admm, sigma};
  s.eigmax = eigmax;
  s.gamma = *gamma;
  return s;
}

// The ratio a computed path used: a caller's ratio below 1e-6 is raised to it.
void write_back_ratio(const PathInfo& info, double* lminratio) {
  if (info.started && *lminratio < info.lminratio) *lminratio = info.lminratio;
}

// What the second solver reports back into its inputs: the tolerances as it used them,
// and the ADMM penalty sigma(l) / eigmax of every fit it stored.
void write_back_linearized(const PathInfo& info, double eigmax, double* eps, double* sigma) {
  if (!info.started) return;
  eps[0] = info.eps_abs;
  eps[1] = info.eps_rel;
  for (int l = 0; l < info.stored; ++l) sigma[l] = sigma[l] / eigmax;
}

}  // namespace

void chkvars(int* nobs, int* nvars, double* x, int* usable) {
  kestav::chkvars(*nobs, *nvars, x, usable);
}

void standardize(int* nobs, int* nvars, double* x, int* usable, int* stdflag, int* intflag,
                 double* xmean, double* xnorm, double* maj) {
  kestav::standardize(*nobs, *nvars, x, usable, *stdflag, *intflag, xmean, xnorm, maj);
}

void normalize(Context& ctx, int* nobs, int* nvars, double* x, int* usable, int* stdflag,
               int* intflag, double* xmean, double* xnorm, double* eigmax, int* errflag) {
  kestav::normalize(*nobs, *nvars, x, usable, *stdflag, *intflag, xmean, xnorm, eigmax, errflag,
                    ctx);
}

void lmaxgram(Context& ctx, int* nobs, int* ncol, double* x, double* eigmax, int* errflag) {
  kestav::lmaxgram(*nobs, *ncol, x, eigmax, errflag, ctx);
}

PathInfo qraenet(Context& ctx, double* tau, double* lam2, int* nobs, int* nvars, double* x,
                 double* y, int* exclude, double* pfl1, double* pfl2, int* maxdf, int* maxvars,
                 int* nlambda, double* lminratio, double* lambdas, double* eps, int* stdflag,
                 int* intflag, int* maxiter, int* nfit, double* b0, double* beta, int* betaidx,
                 int* betacnt, double* lamout, int* niter, int* errflag, double* sigma,
                 int* lamonly, double* epscd, int* trace) {
  const RawProblem raw =
      raw_problem(tau, lam2, nobs, nvars, x, y, exclude, pfl1, pfl2, *stdflag == 1, intflag);
  const PathSettings path =
      path_settings(maxdf, maxvars, nlambda, lminratio, lambdas, eps, maxiter, lamonly, trace);
  PathOutput out = path_output(nfit, b0, beta, betaidx, betacnt, lamout, niter);
  PathInfo info;
  fit_entry(raw, path, coordinate_settings(sigma, nullptr, epscd), out, info, *errflag, ctx);
  write_back_ratio(info, lminratio);
  return info;
}

PathInfo qraenetpath(Context& ctx, double* tau, double* lam2, int* nobs, int* nvars, double* x,
                     double* y, int* usable, double* pfl1, double* pfl2, int* maxdf,
                     int* maxvars, int* nlambda, double* lminratio, double* lambdas,
                     double* eps, int* maxiter, int* nfit, double* b0, double* beta,
                     int* betaidx, int* betacnt, double* lamout, int* niter, int* errflag,
                     int* intflag, double* sigma, int* lamonly, double* maj, double* epscd,
                     int* trace) {
  Problem pb = problem(tau, lam2, nobs, nvars, x, y, usable, pfl1, pfl2, intflag);
  const DenseDesign prepared(*nobs, *nvars, x);
  pb.design = &prepared;
  const PathSettings path =
      path_settings(maxdf, maxvars, nlambda, lminratio, lambdas, eps, maxiter, lamonly, trace);
  PathOutput out = path_output(nfit, b0, beta, betaidx, betacnt, lamout, niter);
  PathInfo info;
  fit_path(pb, path, coordinate_settings(sigma, maj, epscd), out, info, *errflag, ctx);
  write_back_ratio(info, lminratio);
  // The routine hands back the sums of squares it worked with.
  if (info.started) {
    for (int j = 0; j < *nvars; ++j) maj[j] *= static_cast<double>(*nobs);
  }
  return info;
}

PathInfo qraenetv(Context& ctx, double* tau, double* lam2, int* nobs, int* nvars, double* x,
                  double* y, int* exclude, double* pfl1, double* pfl2, int* maxdf, int* maxvars,
                  int* nlambda, double* lminratio, double* lambdas, double* eps, int* stdflag,
                  int* intflag, int* maxiter, int* nfit, double* b0, double* beta, int* betaidx,
                  int* betacnt, double* lamout, int* niter, int* errflag, double* sigma,
                  double* gamma, int* lamonly, double* eigmax, int* trace) {
  const RawProblem raw =
      raw_problem(tau, lam2, nobs, nvars, x, y, exclude, pfl1, pfl2, *stdflag == 1, intflag);
  const PathSettings path =
      path_settings(maxdf, maxvars, nlambda, lminratio, lambdas, eps, maxiter, lamonly, trace);
  PathOutput out = path_output(nfit, b0, beta, betaidx, betacnt, lamout, niter);
  PathInfo info;
  fit_entry(raw, path, linearized_settings(sigma, 0.0, gamma), out, info, *errflag, ctx);
  if (info.eigmax_known) *eigmax = info.eigmax;
  write_back_ratio(info, lminratio);
  write_back_linearized(info, info.eigmax, eps, sigma);
  return info;
}

PathInfo qraenetvpath(Context& ctx, double* tau, double* lam2, int* nobs, int* nvars, double* x,
                      double* y, int* usable, double* pfl1, double* pfl2, int* maxdf,
                      int* maxvars, int* nlambda, double* lminratio, double* lambdas,
                      double* eps, int* maxiter, int* nfit, double* b0, double* beta,
                      int* betaidx, int* betacnt, double* lamout, int* niter, int* errflag,
                      int* intflag, double* eigmax, double* sigma, double* gamma, int* lamonly,
                      int* trace) {
  Problem pb = problem(tau, lam2, nobs, nvars, x, y, usable, pfl1, pfl2, intflag);
  const DenseDesign prepared(*nobs, *nvars, x);
  pb.design = &prepared;
  const PathSettings path =
      path_settings(maxdf, maxvars, nlambda, lminratio, lambdas, eps, maxiter, lamonly, trace);
  PathOutput out = path_output(nfit, b0, beta, betaidx, betacnt, lamout, niter);
  PathInfo info;
  fit_path(pb, path, linearized_settings(sigma, *eigmax, gamma), out, info, *errflag, ctx);
  write_back_ratio(info, lminratio);
  write_back_linearized(info, *eigmax, eps, sigma);
  return info;
}

}  // namespace host
}  // namespace kestav
