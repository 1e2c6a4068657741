// Every exported routine called with all of its arguments by reference, from one struct
// that holds every argument any routine takes: the tests that call many routines alike
// (concurrency, settings) fill it and run it.
#ifndef KESTAV_TESTS_ROUTINE_CALL_H
#define KESTAV_TESTS_ROUTINE_CALL_H

#include <vector>

#include "kestav.h"

namespace kestav_test {

enum class Routine {
  kChkvars,
  kStandardize,
  kNormalize,
  kLmaxgram,
  kQraenet,
  kQraenetpath,
  kQraenetv,
  kQraenetvpath,
  kPath,
  kCodes
};

// Every argument any routine takes, by name; a call passes the ones of its routine. Scalars
// are plain members, arrays vectors sized for the call.
struct RoutineCall {
  Routine routine = Routine::kQraenet;
  double tau = 0.5, lam2 = 0.01, lminratio = 0.05, eigmax = 0.0, gamma = 1.0, epscd = 1e-10;
  int nobs = 0, nvars = 0, ncol = 0, maxdf = 0, maxvars = 0, nlambda = 0, stdflag = 1,
      intflag = 1, maxiter = 2000, nfit = 0, niter = 0, errflag = 0, lamonly = 0, trace = 0;
  std::vector<double> x, y, pfl1, pfl2, lambdas, eps{1e-5, 1e-5}, b0, beta, lamout, sigma,
      xmean, xnorm, maj;
  // kestav_path_'s observation weights, read with iopt[KESTAV_IOPT_WEIGHTED] = 1 (empty:
  // null is passed, which kestav_path_ must not read then).
  std::vector<double> weights;
  std::vector<int> exclude{0}, usable, betaidx, betacnt;
  // kestav_path_ and kestav_codes_.
  std::vector<int> iopt, fit_int, codes;
  std::vector<double> ropt, fit_real, info;

  void run() {
    switch (routine) {
      case Routine::kChkvars:
        chkvars_(&nobs, &nvars, x.data(), usable.data());
        break;
      case Routine::kStandardize:
        standardize_(&nobs, &nvars, x.data(), usable.data(), &stdflag, &intflag, xmean.data(),
                     xnorm.data(), maj.data());
        break;
      case Routine::kNormalize:
        normalize_(&nobs, &nvars, x.data(), usable.data(), &stdflag, &intflag, xmean.data(),
                   xnorm.data(), &eigmax, &errflag);
        break;
      case Routine::kLmaxgram:
        lmaxgram_(&nobs, &ncol, x.data(), &eigmax, &errflag);
        break;
      case Routine::kQraenet:
        qraenet_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(), exclude.data(), pfl1.data(),
                 pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio, lambdas.data(),
                 eps.data(), &stdflag, &intflag, &maxiter, &nfit, b0.data(), beta.data(),
                 betaidx.data(), betacnt.data(), lamout.data(), &niter, &errflag, sigma.data(),
                 &lamonly, &epscd, &trace);
        break;
      case Routine::kQraenetpath:
        qraenetpath_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(), usable.data(),
                     pfl1.data(), pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio,
                     lambdas.data(), eps.data(), &maxiter, &nfit, b0.data(), beta.data(),
                     betaidx.data(), betacnt.data(), lamout.data(), &niter, &errflag, &intflag,
                     sigma.data(), &lamonly, maj.data(), &epscd, &trace);
        break;
      case Routine::kQraenetv:
        qraenetv_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(), exclude.data(), pfl1.data(),
                  pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio, lambdas.data(),
                  eps.data(), &stdflag, &intflag, &maxiter, &nfit, b0.data(), beta.data(),
                  betaidx.data(), betacnt.data(), lamout.data(), &niter, &errflag, sigma.data(),
                  &gamma, &lamonly, &eigmax, &trace);
        break;
      case Routine::kQraenetvpath:
        qraenetvpath_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(), usable.data(),
                      pfl1.data(), pfl2.data(), &maxdf, &maxvars, &nlambda, &lminratio,
                      lambdas.data(), eps.data(), &maxiter, &nfit, b0.data(), beta.data(),
                      betaidx.data(), betacnt.data(), lamout.data(), &niter, &errflag,
                      &intflag, &eigmax, sigma.data(), &gamma, &lamonly, &trace);
        break;
      case Routine::kPath:
        kestav_path_(&tau, &lam2, &nobs, &nvars, x.data(), y.data(),
                     weights.empty() ? nullptr : weights.data(), exclude.data(), pfl1.data(),
                     pfl2.data(), iopt.data(), ropt.data(), lambdas.data(), sigma.data(), &nfit,
                     b0.data(), beta.data(), betaidx.data(), betacnt.data(), lamout.data(),
                     fit_real.data(), fit_int.data(), info.data(), &errflag);
        break;
      case Routine::kCodes:
        kestav_codes_(codes.data());
        break;
    }
  }
};

}  // namespace kestav_test

#endif
