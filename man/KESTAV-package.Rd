\name{KESTAV-package}
\alias{KESTAV-package}
\alias{KESTAV}
\alias{chkvars_}
\alias{standardize_}
\alias{normalize_}
\alias{lmaxgram_}
\alias{qraenet_}
\alias{qraenetpath_}
\alias{qraenetv_}
\alias{qraenetvpath_}
\alias{kestav_path_}
\alias{kestav_codes_}
\alias{kestav_path_design_}
\docType{package}
\title{Penalized Quantile Regression Paths by ADMM: the Compiled Routines}
\description{
  KESTAV fits penalized linear quantile regression along a decreasing path of
  penalty levels \eqn{\lambda}{lambda}. For a design \code{x} (\code{nobs} by
  \code{nvars}), a response \code{y} and a quantile level \code{tau}, each fit
  minimizes over \eqn{b_0}{b0} and \eqn{\beta}{beta}
  \deqn{\frac{1}{n}\sum_i \rho_\tau(y_i - b_0 - x_i^\top\beta)
        + \lambda \sum_j \mathrm{pfl1}_j |\beta_j|
        + \frac{\mathrm{lam2}}{2} \sum_j \mathrm{pfl2}_j \beta_j^2}{
        (1/n) sum_i rho_tau(y_i - b0 - x_i'beta) + lambda sum_j pfl1_j |beta_j|
        + (lam2/2) sum_j pfl2_j beta_j^2}
  with the check loss \eqn{\rho_\tau(u) = u(\tau - I(u < 0))}{rho_tau(u) = u (tau - I(u < 0))},
  on the prepared (centred and optionally scaled) predictors.

  The package consists of eight compiled routines, an extended path routine
  \code{kestav_path_} for both solvers, its variant \code{kestav_path_design_} on a
  design read in place (dense or sparse), and \code{kestav_codes_}, which gives the error
  codes. The R interface reaches the extended routines through a \code{.Call} entry of its
  own, which passes R's vectors without copying them. Each is a procedure without
  a return value that takes every argument by reference: the caller allocates
  every array, the routine writes its results into them, and every failure is
  reported through the integer argument \code{errflag}, which must be 0 on
  entry. The routines print nothing but an optional progress line and never
  stop R.
}
\section{Calling the routines}{
  Every routine is registered for both of R's interfaces to compiled
  procedures, with its argument count and argument types:
  \itemize{
    \item \code{.C("qraenet_", ...)}: the symbol name, with the trailing
      underscore;
    \item \code{.Fortran("qraenet", ...)}: the name without the underscore.
  }
  Both styles work with \code{PACKAGE = "KESTAV"} and without it (R then
  searches every loaded DLL). Nothing else in the shared object can be found by
  name, and R checks the number and the types of the arguments before the call:
  integers must be passed as \code{as.integer(...)} and reals as
  \code{as.double(...)}, in the order given below.

  \code{.C} and \code{.Fortran} copy their arguments, so the routines' results
  and their in-place changes (of \code{x}, \code{pfl1}, \code{pfl2},
  \code{lminratio}, \code{eps}, \code{sigma}, \code{maj}) are visible only in
  the returned list, which carries the names given to the arguments. Both
  interfaces refuse \code{NA}, \code{NaN} and \code{Inf} unless
  \code{NAOK = TRUE}; the routines then return with some \code{errflag} or with
  non-finite results, but never stop R.

  With \code{trace = 1} the path routines print, after every fitted lambda
  value, the label \code{"Number of lambdas completed: "} and the lambda index
  through R's \code{intpr}, which shows the index as R prints an integer
  (\code{[1] m}) on the line after the label.
}
\section{Routines and arguments}{
  Integer arguments are marked (i), real ones (d); matrices are column-major
  vectors, indices are 1-based.
  \describe{
    \item{\code{chkvars_(nobs, nvars, x, usable)}}{(i i d i): sets
      \code{usable[j]} to 1 for every non-constant column of \code{x}, else 0.}
    \item{\code{standardize_(nobs, nvars, x, usable, stdflag, intflag, xmean,
      xnorm, maj)}}{(i i d i i i d d d): centres (\code{intflag} nonzero) and
      scales (\code{stdflag} = 1) the usable columns of \code{x} in place and
      records their means, standard deviations and mean squares.}
    \item{\code{normalize_(nobs, nvars, x, usable, stdflag, intflag, xmean,
      xnorm, eigmax, errflag)}}{(i i d i i i d d d i): the same preparation,
      and the largest eigenvalue of the Gram matrix of the prepared columns
      (after a column of ones with an intercept).}
    \item{\code{lmaxgram_(nobs, ncol, x, eigmax, errflag)}}{(i i d d i): the
      largest eigenvalue of \eqn{A^\top A}{A'A} for the matrix \code{x}.}
    \item{\code{qraenet_(tau, lam2, nobs, nvars, x, y, exclude, pfl1, pfl2,
      maxdf, maxvars, nlambda, lminratio, lambdas, eps, stdflag, intflag,
      maxiter, nfit, b0, beta, betaidx, betacnt, lamout, niter, errflag, sigma,
      lamonly, epscd, trace)}}{(d d i i d d i d d i i i d d d i i i i d d i i d
      i i d i d i): the whole path with the coordinate-descent ADMM solver on
      raw data.}
    \item{\code{qraenetpath_(tau, lam2, nobs, nvars, x, y, usable, pfl1, pfl2,
      maxdf, maxvars, nlambda, lminratio, lambdas, eps, maxiter, nfit, b0, beta,
      betaidx, betacnt, lamout, niter, errflag, intflag, sigma, lamonly, maj,
      epscd, trace)}}{(d d i i d d i d d i i i d d d i i d d i i d i i i d i d d
      i): its path engine on a prepared design; multiplies \code{maj} by
      \code{nobs}.}
    \item{\code{qraenetv_(tau, lam2, nobs, nvars, x, y, exclude, pfl1, pfl2,
      maxdf, maxvars, nlambda, lminratio, lambdas, eps, stdflag, intflag,
      maxiter, nfit, b0, beta, betaidx, betacnt, lamout, niter, errflag, sigma,
      gamma, lamonly, eigmax, trace)}}{(d d i i d d i d d i i i d d d i i i i d
      d i i d i i d d i d i): the whole path with the linearized ADMM solver on
      raw data.}
    \item{\code{qraenetvpath_(tau, lam2, nobs, nvars, x, y, usable, pfl1, pfl2,
      maxdf, maxvars, nlambda, lminratio, lambdas, eps, maxiter, nfit, b0, beta,
      betaidx, betacnt, lamout, niter, errflag, intflag, eigmax, sigma, gamma,
      lamonly, trace)}}{(d d i i d d i d d i i i d d d i i d d i i d i i i d d d
      i i): its path engine on a prepared design; writes the penalty used,
      \code{sigma[l] / eigmax}, back into \code{sigma} and scales \code{eps} by
      \eqn{\sqrt{\mathrm{eigmax}/10^4}}{sqrt(eigmax / 10000)} when
      \code{eigmax} exceeds 10000.}
    \item{\code{kestav_path_(tau, lam2, nobs, nvars, x, y, exclude, pfl1, pfl2,
      iopt, ropt, lambdas, sigma, nfit, b0, beta, betaidx, betacnt, lamout,
      fit_real, fit_int, info, errflag)}}{(d d i i d d i d d i d d d i d d i i d
      d i d i): the whole path on raw data, for either solver, with its integer
      settings in \code{iopt} (solver 0 for coordinate descent or 1 for
      linearized, maxdf, maxvars, nlambda, stdflag, intflag, maxiter, lamonly,
      trace, crossover, max_pivots), its real settings in
      \code{ropt} (lminratio, eps_abs, eps_rel, epscd, gamma, gap_tol) and
      \code{sigma} read only. Per stored fit \code{m} it writes
      \code{fit_int[3 (m - 1) + 1:3]} (ADMM iterations, vertex pivots, exact)
      and \code{fit_real[2 (m - 1) + 1:2]} (certified duality gap, \code{NaN}
      when none, and objective), and in \code{info} lambda_max, the largest value
      it can take on the design, the ratio and tolerances used, eigmax (\code{NaN}
      for the first solver), the ADMM iterations and coordinate-descent passes of
      the path and the largest refused work-array request in bytes. It writes
      nothing back into its settings; an option out of range gives 9999. With
      crossover 0 its fits are those of \code{qraenet_} or
      \code{qraenetv_}.}
    \item{\code{kestav_path_design_(tau, lam2, nobs, nvars, xtype, x, xstart, xrow, y,
      weights, exclude, pfl1, pfl2, iopt, ropt, lambdas, sigma, nfit, b0, beta, betaidx,
      betacnt, lamout, fit_real, fit_int, info, errflag)}}{(d d i i i d i i d d i d d i d
      d d i d d i i d d i d i): \code{kestav_path_} on a design it reads in place and never
      writes: \code{xtype} 0 for a dense \code{x} (\code{xstart}, \code{xrow} unread), 1
      for compressed sparse columns as in a \code{dgCMatrix} (\code{xstart}: the
      \code{nvars + 1} 0-based column starts, slot \code{p}; \code{xrow}: the 0-based
      rows, slot \code{i}; \code{x}: the stored values, slot \code{x}). Over a dense
      \code{x} only the prepared columns of each working set are formed, in a buffer of
      \eqn{\min(p, \max(64, 2^{30}/(8\,nobs)))}{min(p, max(64, 2^30 / (8 nobs)))}
      columns; over a sparse one none is, the stored entries are read with the centring
      and scaling applied implicitly, and a working set holds at most \eqn{\min(p,
      8000)}{min(p, 8000)} predictors (4000 with a quadratic penalty; \code{iopt}
      buffer_columns, after weighted, sets another size); the optimality check of all
      predictors uses \eqn{x_j^\top u}{x_j'u} over the nonzeros. It needs solver 0 with
      the crossover and screening on (otherwise, and for an inconsistent layout or a
      non-finite stored value, 9999); a working set that outgrows its size ends the path
      with \eqn{-20000 - m}{-20000 - m}.}
    \item{\code{kestav_codes_(codes)}}{(i): the six codes 5014, 7777, 9999,
      10000, 88888 and -10000 of the table below, in this order.}
  }
  \code{exclude} holds a count k followed by k predictor indices.
  \code{lminratio} below 1 asks for a computed sequence (9.9e30, then
  \eqn{\lambda_{max}}{lambda_max} down to \eqn{\lambda_{max}}{lambda_max}
  \code{* lminratio}, with \code{lminratio} raised to at least 1e-6 in place);
  1 or more selects the caller's \code{lambdas}. Fit \code{l} of the
  \code{nfit} stored fits has the intercept \code{b0[l]}, the lambda value
  \code{lamout[l]} and the coefficients \code{beta[k, l]} (a \code{maxvars} by
  \code{nlambda} matrix) of the predictors \code{betaidx[k]},
  \code{k = 1, ..., betacnt[l]}. The entry points return the coefficients on
  the scale of the caller's predictors and overwrite \code{x} with its prepared
  form; they also set negative entries of \code{pfl1} and \code{pfl2} to 0 in
  place.
}
\section{Error codes}{
  \tabular{rl}{
    0 \tab success\cr
    \eqn{5014 k} \tab k work arrays could not be obtained\cr
    7777 \tab no usable predictor (all constant or excluded)\cr
    9999 \tab a setting the solvers cannot use (\code{sigma} or \code{eigmax}
      not positive, \code{epscd} below 1e-30)\cr
    10000 \tab no positive entry in \code{pfl1}, or none in \code{pfl2}\cr
    88888 \tab the eigenvalue computation failed\cr
    \eqn{-m} \tab the iteration limit was passed at lambda value m\cr
    \eqn{-10000 - m} \tab more than \code{maxvars} predictors entered at lambda
      value m
  }
  With a negative code the \code{nfit = m - 1} fits stored before are valid.
}
\seealso{
  The R interface around the routines: \code{\link{kestav}} (one path),
  \code{\link{cv.kestav}} (cross-validation), \code{\link{kestav.taus}} (several
  quantile levels on one lambda sequence) and \code{\link{kestav.control}} (the solver
  settings and the experiment behind their defaults).
}
\examples{
# Median regression of mpg on four predictors along a computed path of 10 values.
x <- as.matrix(mtcars[, c("wt", "hp", "disp", "qsec")])
y <- mtcars$mpg
n <- nrow(x); p <- ncol(x); nlambda <- 10L
fit <- .C("qraenet_",
  tau = 0.5, lam2 = 0.01, nobs = n, nvars = p, x = as.double(x), y = as.double(y),
  exclude = 0L, pfl1 = rep(1, p), pfl2 = rep(1, p), maxdf = p, maxvars = p,
  nlambda = nlambda, lminratio = 0.01, lambdas = double(nlambda),
  eps = c(1e-6, 1e-6), stdflag = 1L, intflag = 1L, maxiter = 100000L,
  nfit = 0L, b0 = double(nlambda), beta = double(p * nlambda),
  betaidx = integer(p), betacnt = integer(nlambda), lamout = double(nlambda),
  niter = 0L, errflag = 0L, sigma = rep(0.01, nlambda), lamonly = 0L,
  epscd = 1e-10, trace = 0L, PACKAGE = "KESTAV")
fit$errflag
fit$nfit
# The coefficients of the last fit, by predictor name.
last <- fit$nfit
k <- seq_len(fit$betacnt[last])
setNames(matrix(fit$beta, p)[k, last], colnames(x)[fit$betaidx[k]])
fit$b0[last]

# A routine called through .Fortran, without PACKAGE: the largest eigenvalue of
# the Gram matrix, next to R's own.
v <- .Fortran("lmaxgram", nobs = n, ncol = p, x = as.double(x), eigmax = 0,
              errflag = 0L)
c(v$eigmax, max(eigen(crossprod(x))$values))
}
\keyword{package}
\keyword{regression}
