\name{kestav.control}
\alias{kestav.control}
\title{Solver settings of a KESTAV fit}
\description{
  Collects the settings of the ADMM solvers and of the certification of their fits at
  optimal vertices (crossover), checks them and returns them for the
  \code{control} argument of \code{\link{kestav}}, \code{\link{cv.kestav}} and
  \code{\link{kestav.taus}}. The defaults were chosen by an experiment against the exact
  optimum on real and simulated data (see \sQuote{Choice of the defaults}).
}
\usage{
kestav.control(sigma = NULL, eps = c(3e-6, 3e-6), epscd = NULL, gamma = 1,
               maxiter = NULL, scale.y = TRUE, crossover = TRUE,
               max.pivots = 10000L, gap.tol = 1e-9, screen = TRUE,
               early.stop = FALSE, threads = 0L, on.interrupt = c("stop", "keep"),
               row.blocks = 1e5)
}
\arguments{
  \item{sigma}{the ADMM penalty parameter, one value for all lambdas or one per lambda.
    \code{NULL} chooses the solver's default: \code{3 / nobs} for \code{solver = "cd"},
    and \code{0.01 * nobs} for \code{solver = "linearized"}, where the value is the
    proximal weight from which the routine derives its penalty \code{sigma / eigmax}
    (\code{eigmax} the largest eigenvalue of the Gram matrix of the prepared design).
    Both act in the units of the response the routine sees (see \code{scale.y}).}
  \item{eps}{the absolute and the relative tolerance of the ADMM stopping rule. The
    linearized solver multiplies both by \eqn{\sqrt{eigmax \cdot 10^{-4}}}{sqrt(eigmax *
    1e-4)} when \code{eigmax} exceeds 10000.}
  \item{epscd}{the tolerance of the inner coordinate-descent loop of \code{solver = "cd"}
    (a bound on the largest squared change of a pass), at least \code{1e-30}.
    \code{NULL} makes it follow \code{eps}: \code{(eps[1] / 10)^2}, but at least
    \code{1e-30}.}
  \item{gamma}{the positive step factor of the dual update of \code{solver = "linearized"}.}
  \item{maxiter}{the iteration limit per lambda value. \code{NULL} chooses the solver's
    default: 100000 for \code{solver = "cd"} and 1000000 for \code{solver = "linearized"},
    whose iterations are much cheaper and more numerous.}
  \item{scale.y}{if \code{TRUE}, the routines fit the response divided by its mean
    absolute deviation from the median, and the results are scaled back exactly; see
    \code{\link{kestav}}. (With an intercept the response is centred by its median
    either way.)}
  \item{crossover}{if \code{TRUE}, every lambda value first tries to reach and certify
    its optimal vertex from the warm start, and ADMM iterates only while that fails (see
    Details). \code{FALSE} gives the plain ADMM path: with it the fits are exactly those
    of the routines \code{qraenet_} (\code{solver = "cd"}) and \code{qraenetv_}
    (\code{solver = "linearized"}) with the same settings.}
  \item{max.pivots}{the number of vertex pivots of one certification attempt, a whole
    number of at least 0. The default, 10000, lets the fits reach their vertex from the
    previous fit without any ADMM iteration: on a 5000 x 200 design the path of 50 lambdas
    needs about 140 pivots per lambda (0.95 s), on a 500 x 2000 design up to 2500 (23 s,
    where a cap of 500 sends fits back to ADMM and takes 90 s), and small designs need far
    fewer.}
  \item{gap.tol}{the positive, finite certified duality gap, relative to the objective,
    at which a fit that did not reach its vertex stops.}
  \item{screen}{if \code{TRUE} (and \code{crossover = TRUE}), every lambda value is solved
    on a working set of predictors (the nonzero ones of the previous fit, the unpenalized
    ones and those a widened sequential strong rule keeps) and then checked against every
    predictor with the fit's dual solution; predictors that violate their optimality
    condition join the set and the solve goes on. A fit is stored only when that check
    passes, so screening changes no result, only the time.}
  \item{early.stop}{if \code{TRUE}, a computed lambda sequence ends early where the fits
    stop changing: after a fit that explains 99.9\% of the loss of the intercept-only fit
    (its \code{dev.ratio}), or after three fits in a row whose \code{dev.ratio} grew by less
    than \code{1e-5} of its value (with more predictors than observations the fits soon
    interpolate the data). Caller's lambdas are always fitted in full.}
  \item{threads}{the threads of one path fit, a whole number of at least 0; \code{0} (the
    default) uses every core the R process may run on (its CPU affinity), at most 256.
    The optimality check of every predictor, the products of the polish with many columns
    and the certificate's products are shared among them, a range of columns per thread;
    every sum is formed by one thread in one fixed order, so the fits are the same, bit for
    bit, for any number of threads. Small problems run on one thread whatever the setting,
    as waking a thread costs more than their work. The fits of the route of
    \code{row.blocks} take the same setting. When \code{cv.kestav(parallel = )} or
    the bootstrap of \code{plot.kestav.taus()} runs fits side by side, each worker's fits
    use at most its share of the cores (the cores divided by the workers, at least 1), so
    that the threads never outnumber the cores.}
  \item{on.interrupt}{what an interrupt (Ctrl-C) during a fit does. \code{"stop"} (the
    default): the fit stops within a fraction of a second and the interrupt reaches R as
    usual, a condition of class \code{"interrupt"} (\code{tryCatch(..., interrupt = )}).
    \code{"keep"}: a path that has finished some fits ends there as a path that ended
    early and is returned with them, marked \code{interrupted = TRUE} and with a warning
    that says at which lambda it stopped; \code{\link{kestav.taus}} returns the levels
    finished so far (and the finished fits of the level it stopped in). Before its first
    fit a path stops as with \code{"stop"}. Cross-validation always stops: its folds'
    fits are not kept.}
  \item{row.blocks}{the number of observations from which \code{\link{kestav}} fits the
    path over its rows as one row block, the route of \code{\link{kestav.shards}} in this
    process: the exact fits of a reduced problem (the rows near a pilot fit plus two
    weighted pseudo-rows for the others), each certified by a pass over all rows.
    \code{Inf} turns it off. It applies to calls with an intercept, \code{solver = "cd"},
    the default settings of \code{kestav.control} otherwise, \code{alpha = NULL},
    \code{trace = FALSE}, the default \code{dfmax} and \code{pmax}, and, for a computed
    sequence, positive penalty factors and at least \eqn{2 p \ln p}{2 p ln(p)} rows; other
    calls, and calls where it fails or leaves a fit uncertified, are fitted by the engine
    on all rows. Its fits have the elements of the engine's, with the route's passes,
    rounds and rows gathered in \code{settings$row.blocks} (\code{sigma},
    \code{scale.y}, \code{shift.y} and \code{eigmax} are \code{NA}); it shows no
    progress. \code{bench/shards.R} measured it at 0.52, 0.29 and 0.21 of the engine's
    time at \eqn{10^5}, \eqn{10^6} and \eqn{3 \cdot 10^6}{3e6} rows of 20 predictors. At
    \eqn{\lambda_{max}} the intercept is the midpoint of the tied quantiles where the
    \eqn{\tau}-quantile is not unique, where the engine may take another optimal one.}
}
\details{
  \strong{Scale.} The ADMM penalty and the tolerances act in the units of the response
  the routines see. With \code{scale.y = TRUE} that response is \code{y / s}, \code{s} the
  mean absolute deviation of \code{y} from its median, so the defaults behave the same
  whatever the units of \code{y}: multiplying \code{y} by a constant \code{c} (and
  \code{lam2} by \code{1 / c}) multiplies intercepts and coefficients by \code{c} and
  leaves the lambda sequence unchanged, up to rounding. With \code{scale.y = FALSE} the
  defaults apply to \code{y} itself and suit only a response of unit scale.

  \strong{The inner tolerance follows \code{eps}.} The coordinate-descent solution of
  every ADMM iteration must be finer than the ADMM stopping rule asks for: with a fixed
  \code{epscd = 1e-10} and \code{eps = 1e-5} some lambdas of real data stall until
  \code{maxiter}. A user value of \code{epscd} is taken as it is.

  \strong{Crossover.} The solution of a penalized quantile regression with
  \code{lam2 = 0} is a vertex of a linear program. With \code{crossover = TRUE} the
  routine tries at every lambda to reach that vertex from the warm start in at most
  \code{max.pivots} pivots and certifies it by a dual solution; a certified fit is
  \code{exact} (optimal to rounding, gap 0). Otherwise ADMM iterates and the attempt is
  repeated on a geometric schedule; the fit ends when it is certified exact, when its
  certified duality gap is at most \code{gap.tol} times its objective, or when the ADMM
  stopping rule of \code{eps} holds. Every fit reports its gap (\code{NaN} when no
  certificate was computed), and \code{\link{kestav}} warns about fits whose known gap
  exceeds \code{1e-6} of the objective. To reach the plain ADMM routines, set
  \code{crossover = FALSE}; then \code{maxiter} and \code{eps} alone decide when a fit
  ends.

  \strong{Other settings.} Tighter solutions: \code{kestav.control(eps = c(1e-6, 1e-6),
  maxiter = 1e6)} (\code{epscd} then \code{1e-14}). Faster, looser ones:
  \code{kestav.control(eps = c(1e-5, 1e-5))}.
}
\section{Choice of the defaults}{
  The experiment (script \file{experiments/defaults.py}, full tables in
  \file{doc/defaults.md} of the source repository) fitted whole paths of both solvers on
  four real datasets that Debian's R packages ship (Boston and UScrime from \pkg{MASS},
  longley and mtcars; longley is small, \eqn{n = 16}, and nearly collinear) and four
  simulated designs (tall, wide, correlated with AR(0.9) columns, and Cauchy noise), on
  \code{y / s}, with standardized predictors, \code{tau = 0.5}, \code{lam2 = 0} and 50
  lambdas from \eqn{\lambda_{max}}{lambda_max} to \eqn{0.01 \lambda_{max}}{0.01
  lambda_max} (\eqn{0.05 \lambda_{max}}{0.05 lambda_max} when \eqn{p > n}). Every fit
  was compared with the exact optimum of its objective, a linear program solved by
  HiGHS; the gap is (objective - optimum) / optimum, its largest and median value taken
  over the path. The grid: \code{sigma} = 0.3/n, 1/n, 3/n for \code{"cd"}, the proximal
  weight 0.005 n, 0.01 n, 0.03 n for \code{"linearized"}, and \code{eps} = 1e-5, 3e-6,
  1e-6, with \code{epscd = (eps / 10)^2} and \code{maxiter} = 100000.

  The chosen defaults, on the scale of \code{y / s} and for every lambda:
  \tabular{llllll}{
    solver \tab \code{sigma} \tab \code{eps} \tab \code{epscd} \tab \code{gamma} \tab
      \code{maxiter} \cr
    \code{"cd"} \tab 3 / n \tab (3e-6, 3e-6) \tab (eps[1] / 10)^2 = 9e-14 \tab -- \tab
      100000 \cr
    \code{"linearized"} \tab 0.01 n (proximal weight) \tab (3e-6, 3e-6) \tab -- \tab
      1 \tab 1000000 \cr
  }
  With them every problem converged (no negative code). The path time (seconds, measured
  once on a shared, busy machine: rough magnitudes) and the largest and median gap:
  \tabular{lrrlrrr}{
    problem \tab n \tab p \tab solver \tab time \tab largest gap \tab median gap \cr
    Boston (MASS), medv \tab 506 \tab 13 \tab cd \tab 19.00 \tab 5.01e-06 \tab 1.96e-06 \cr
    Boston (MASS), medv \tab 506 \tab 13 \tab linearized \tab 6.21 \tab 4.69e-06 \tab 2.25e-06 \cr
    UScrime (MASS), y \tab 47 \tab 15 \tab cd \tab 2.83 \tab 1.54e-05 \tab 7.03e-06 \cr
    UScrime (MASS), y \tab 47 \tab 15 \tab linearized \tab 0.60 \tab 1.49e-05 \tab 6.30e-06 \cr
    longley, Employed \tab 16 \tab 6 \tab cd \tab 0.73 \tab 5.36e-04 \tab 4.44e-05 \cr
    longley, Employed \tab 16 \tab 6 \tab linearized \tab 0.05 \tab 5.44e-04 \tab 7.48e-05 \cr
    mtcars, mpg \tab 32 \tab 10 \tab cd \tab 0.42 \tab 2.91e-05 \tab 8.31e-06 \cr
    mtcars, mpg \tab 32 \tab 10 \tab linearized \tab 0.19 \tab 2.43e-05 \tab 8.28e-06 \cr
    simulated tall \tab 2000 \tab 20 \tab cd \tab 15.77 \tab 2.13e-06 \tab 8.36e-07 \cr
    simulated tall \tab 2000 \tab 20 \tab linearized \tab 10.50 \tab 1.28e-06 \tab 2.86e-07 \cr
    simulated wide \tab 100 \tab 400 \tab cd \tab 25.66 \tab 2.94e-05 \tab 6.42e-06 \cr
    simulated wide \tab 100 \tab 400 \tab linearized \tab 33.92 \tab 4.16e-05 \tab 6.16e-06 \cr
    simulated correlated \tab 200 \tab 50 \tab cd \tab 26.53 \tab 8.41e-06 \tab 2.70e-06 \cr
    simulated correlated \tab 200 \tab 50 \tab linearized \tab 30.08 \tab 8.59e-06 \tab 2.37e-06 \cr
    simulated heavy \tab 300 \tab 30 \tab cd \tab 6.26 \tab 4.11e-06 \tab 2.14e-06 \cr
    simulated heavy \tab 300 \tab 30 \tab linearized \tab 4.49 \tab 4.30e-06 \tab 2.11e-06 \cr
  }
  The experiment measured the plain ADMM path (\code{crossover = FALSE}) down to
  \eqn{0.01 \lambda_{max}}{0.01 lambda_max}. The default path of \code{\link{kestav}}
  now reaches \eqn{10^{-4} \lambda_{max}}{1e-4 lambda_max} when \eqn{n > p}, where
  certified vertex fits make the small lambdas cheap; with \code{crossover = FALSE} a
  path that low costs more ADMM iterations on its last lambdas. A path that reaches lower
  than the experiment's range, to \eqn{10^{-3} \lambda_{max}}{1e-3 lambda_max},
  also converged on Boston, UScrime, longley, mtcars and a simulated 100 x 400 design,
  with a largest gap of at most 9.7e-4 (longley and the linearized solver on UScrime) and a
  median gap of at most 1.9e-4 (longley; 1.4e-5 elsewhere), at several times the cost on
  the last lambdas.

  \code{eps = 1e-5} meets a largest gap of 1e-3 everywhere but on longley (1.6e-3 to
  2.1e-3); \code{eps = 1e-6} with \code{maxiter = 1e6} gives largest gaps of at most
  2.2e-4 on longley and 1.4e-5 elsewhere, at about two to three times the time.
}
\value{A list of class \code{"kestav.control"}.}
\seealso{\code{\link{kestav}}.}
\examples{
kestav.control()$epscd                        # (3e-6 / 10)^2 = 9e-14
ctl <- kestav.control(eps = c(1e-6, 1e-6), maxiter = 1e6)
ctl$epscd                                     # 1e-14
fit <- kestav(as.matrix(mtcars[, -1]), mtcars$mpg, nlambda = 10, control = ctl)
fit$niter
# the plain ADMM path of qraenet_, without vertex certification
plain <- kestav(as.matrix(mtcars[, -1]), mtcars$mpg, nlambda = 10,
                control = kestav.control(crossover = FALSE))
plain$exact
}
\keyword{regression}
