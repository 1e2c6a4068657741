\name{confint.kestav}
\alias{confint.kestav}
\alias{vcov.kestav}
\alias{confint.cv.kestav}
\alias{confint.kestav.taus}
\alias{confint.cv.kestav.taus}
\alias{vcov.cv.kestav}
\alias{vcov.kestav.taus}
\alias{vcov.cv.kestav.taus}
\alias{logLik.cv.kestav}
\alias{logLik.kestav.taus}
\alias{logLik.cv.kestav.taus}
\alias{print.summary.kestav.inference}
\title{Standard errors and intervals at a selected lambda}
\description{
  Inference for the coefficients of a penalized fit at one lambda, chosen by a criterion
  (\code{s = "BIC"}, the default), by cross-validation (for a \code{\link{cv.kestav}}
  result) or given. Three kinds, which answer different questions: the unpenalized
  quantile regression refitted on the selected support with the standard errors of
  \pkg{quantreg}, conditional on the selection; a pairs bootstrap of the whole
  procedure; and, for named coefficients, intervals from an orthogonal score after a
  double selection (Belloni, Chernozhukov and Kato), which allow for the selection.
  \code{summary(fit, s = , se = )} prints the table,
  \code{tidy(fit, conf.int = TRUE)} returns it.
}
\usage{
\method{confint}{kestav}(object, parm, level = 0.95, s = NULL, se = "nid", ...)
\method{vcov}{kestav}(object, s = NULL, se = "nid", ...)
\method{confint}{cv.kestav}(object, parm, level = 0.95,
        s = c("lambda.1se", "lambda.min"), se = "nid", ...)
\method{confint}{kestav.taus}(object, parm, level = 0.95, s = NULL, se = "nid", ...)
\method{confint}{cv.kestav.taus}(object, parm, level = 0.95,
        s = c("lambda.1se", "lambda.min"), se = "nid", ...)
\method{vcov}{cv.kestav}(object, s = c("lambda.1se", "lambda.min"), se = "nid", ...)
\method{vcov}{kestav.taus}(object, s = NULL, se = "nid", ...)
\method{vcov}{cv.kestav.taus}(object, s = c("lambda.1se", "lambda.min"), se = "nid", ...)
\method{logLik}{cv.kestav}(object, s = c("lambda.1se", "lambda.min"), ...)
\method{logLik}{kestav.taus}(object, s = NULL, ...)
\method{logLik}{cv.kestav.taus}(object, s = c("lambda.1se", "lambda.min"), ...)
\method{print}{summary.kestav.inference}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{object}{a fit of \code{\link{kestav}} (any interface and penalty) that keeps its
    data (\code{keep.data = TRUE}), a result of \code{\link{cv.kestav}}, or a fit of
    \code{\link{kestav.taus}} or \code{\link{cv.kestav.taus}} (a list with an element per
    level, each at that level's own choice of lambda). \code{logLik} of a
    cross-validation is that of its fit to all the data at \code{s}
    (\code{\link{logLik.kestav}}); for several cross-validated levels the bootstrap of the
    procedure repeats each level's cross-validation on its own.}
  \item{parm}{the coefficients, by name or position among the reported ones; by default
    all reported (the intercept and the selected coefficients, and for
    \code{"procedure"} every coefficient selected in some resample). A coefficient
    without an interval (not selected) gets \code{NA}. For \code{"orthogonal"}: the
    predictors to compute, by name or position among the columns of \code{x} (selected
    or not; not the intercept), by default the selected ones; \code{summary} takes it
    through \code{\dots}.}
  \item{level}{the confidence level.}
  \item{s}{the lambda: a number, a criterion name (\code{"BIC"}, \code{"SIC"},
    \code{"AIC"}, \code{"HBIC"}; \code{NULL} means \code{"BIC"}), or for a
    \code{cv.kestav} result \code{"lambda.1se"} or \code{"lambda.min"}. For several levels
    a criterion picks each level's own lambda.}
  \item{se}{the method, see Details: \code{"rank"}, \code{"nid"}, \code{"ker"},
    \code{"boot"}, \code{"procedure"} or \code{"orthogonal"}.}
  \item{x}{a result of \code{summary(fit, se = )}.}
  \item{digits}{significant digits.}
  \item{\dots}{\code{nboot} (the resamples of \code{"boot"} and \code{"procedure"}, 200 by
    default), and for \code{"procedure"} \code{parallel} (\code{NULL}, a number of cores,
    \code{TRUE} or a cluster, as for \code{\link{cv.kestav}}), \code{progress} (a bar on
    the standard error stream, \code{interactive()} by default) and \code{seed} (the
    resamples are drawn from it; the session's random number stream is left as it was);
    for \code{"orthogonal"} \code{parm} (with \code{summary}), \code{density}
    (\code{"nid"}, the default, or \code{"iid"}, see Details) and \code{lambda.d} (a
    multiplier of the plug-in level of the lasso of each predictor on the others: 1 by
    default, 0 keeps every control).}
}
\details{
  \strong{Refit on the selected support} (\code{se = "rank"}, \code{"nid"}, \code{"ker"},
  \code{"boot"}). The predictors with a nonzero coefficient at \code{s} are refitted by
  unpenalized quantile regression (\code{quantreg::rq}, simplex, with the fit's weights
  and on \code{y - offset}) and \code{quantreg::summary.rq} gives: \code{"rank"},
  intervals by inversion of a rank test (no standard errors); \code{"nid"}, the
  Hendricks--Koenker sandwich, which allows the density of the errors to vary with the
  covariates; \code{"ker"}, Powell's kernel sandwich; \code{"boot"}, the bootstrap of
  \code{boot.rq}. Intervals from standard errors are estimate \eqn{\pm}{+-} the
  \eqn{t}-quantile with \eqn{n - d} degrees of freedom. The estimates are those of the
  refit, not the penalized ones. These intervals treat the selected model as if it had
  been fixed in advance: they are conditional on the selection, valid when the selection
  is right with high probability (large coefficients, a consistent criterion), and they
  say nothing about the coefficients left out.

  \strong{Bootstrap of the procedure} (\code{se = "procedure"}). Each of \code{nboot}
  resamples of the rows (with their weights and offsets) is fitted on the path's lambdas
  with the fit's settings and penalty, its lambda is selected by the same rule (the
  criterion; for a \code{cv.kestav} result the same cross-validation with new folds;
  a given number stays fixed), and its penalized coefficients there are kept. The table
  shows the penalized estimate of the fit, the bootstrap standard deviation, percentile
  intervals, and \code{selected}, the share of resamples in which each coefficient is
  nonzero. This covers the variability of the selection as well as of the estimate, but
  percentile intervals of shrunken or thresholded estimates are biased towards 0 and
  are not exact: read \code{selected} alongside.

  \strong{Orthogonal score} (\code{se = "orthogonal"}), for each named predictor
  \eqn{d = x_j}{d = x_j} with the other predictors as controls, after Belloni,
  Chernozhukov and Kato (2015, 2019): (1) the controls that the fit selects at
  \code{s}; (2) the densities \eqn{f_i}{f_i} of the response at its quantile, from the
  unpenalized fits of \eqn{d} and those controls at \eqn{\tau \mp h}{tau -/+ h}
  (Hall--Sheather \eqn{h}), \eqn{f_i = 2h / x_i'(\hat b_{\tau+h} - \hat b_{\tau-h})}{f_i =
  2h / x_i'(b(tau + h) - b(tau - h))} (0 where the fits cross, at most ten times the
  median), or with \code{density = "iid"} one value from the residual quantiles; (3) a
  lasso of \eqn{f d}{f d} on \eqn{f x}{f x} with the plug-in level and loadings of
  Belloni, Chen, Chernozhukov and Hansen (2012), which adds the controls that move with
  \eqn{d}; its least-squares residual \eqn{v}{v} is the instrument; (4) the estimate: the
  \eqn{f}-weighted quantile regression of \eqn{y} on \eqn{d} and the union of both
  selections; (5) the standard error of the score \eqn{(\tau - 1\{y_i \le \hat y_i\}) v_i}{(tau -
  1{y_i <= fitted_i}) v_i}: \eqn{\sqrt{\tau(1-\tau) E_n v^2 / n} / J}{sqrt(tau (1 - tau)
  En[v^2] / n) / J}, with the slope \eqn{J = E_n[f d v]}{J = En[f d v]} from Powell's
  kernel on the final fit's residuals (those set to 0 by the fit left out), and the
  interval estimate \eqn{\pm}{+-} the normal quantile times it. Because the score does
  not move with the controls' coefficients to first order, a control that the first
  selection misses costs little when the second catches it: the intervals are meant to
  hold uniformly over sparse truths, including small coefficients and coefficients the
  fit set to 0 (those get an interval too). They cover one coefficient at a time (no
  covariance: \code{vcov} refuses), assume the truth is sparse, the predictors not
  too collinear and the density estimates good, and are not available for fits with
  observation weights. The column \code{controls} gives the number of controls kept;
  attribute \code{orthogonal} of the table holds both selections, the densities and
  the instrument. Each coefficient costs three small quantile regressions and a lasso
  on \eqn{n \times (p - 1)}{n x (p - 1)} data in R.

  \strong{Coverage} measured in \file{bench/nonconvex_sim.R}, study B (\eqn{n = 200},
  \eqn{p = 50}, nonzero slopes 3, 1.5 and 2 among correlated Gaussian predictors,
  \eqn{t_3} noise, 500 replicates per level, nominal 95\%, lambda by \code{kestav.ic}'s
  default scale; the range over the three slopes, a slope left out of the selected support
  counting as not covered; in brackets the share of replicates whose report for a zero
  slope holds 0, and the median width of the interval for the slope 3; results in
  \file{bench/results/nonconvex_sim.md}; the standard error of a coverage near 0.95 over
  500 replicates is 0.01):
  \tabular{lll}{
    method \tab \eqn{\tau = 0.5}{tau = 0.5} \tab \eqn{\tau = 0.9}{tau = 0.9} \cr
    quantreg on the true support, \code{"nid"} \tab 0.938--0.948 (width 0.43) \tab 0.914--0.946 (0.91) \cr
    quantreg on the true support, \code{"rank"} \tab 0.938--0.948 (0.42) \tab 0.930--0.956 (0.87) \cr
    quantreg on the true support, \code{"ker"} \tab 0.992--0.994 (0.60) \tab 0.878--0.898 (0.69) \cr
    lasso at BIC, refit \code{"nid"} \tab 0.906--0.934 (0.41) \tab 0.886--0.904 (0.83) \cr
    lasso at BIC, refit \code{"rank"} \tab 0.920--0.932 (0.41) \tab 0.910--0.942 (0.83) \cr
    SCAD at BIC, refit \code{"nid"} \tab 0.934--0.946 (0.43) \tab 0.908--0.936 (0.88) \cr
    SCAD at BIC, refit \code{"rank"} \tab 0.938--0.944 (0.42) \tab 0.924--0.944 (0.85) \cr
    SCAD at BIC, refit \code{"ker"} \tab 0.992--0.994 (0.60) \tab 0.878--0.896 (0.69) \cr
    lasso at BIC, \code{"orthogonal"} \tab 0.968--0.978 [0.974] (0.52) \tab 0.882--0.900 [0.908] (0.89) \cr
    SCAD at BIC, \code{"orthogonal"} \tab 0.974--0.988 [0.980] (0.52) \tab 0.882--0.916 [0.874] (0.90) \cr
    SCAD at HBIC, \code{"orthogonal"} \tab 0.972--0.988 [0.982] (0.53) \tab 0.880--0.916 [0.872] (0.89) \cr
    lasso at BIC, \code{"procedure"} (100 resamples) \tab 0.532--0.808 (0.52) \tab 0.768--0.904 (1.00)
  }
  At both levels the refit after SCAD and BIC covers within 0.01 to 0.02 of the same
  method on the true support, with intervals up to 3\% shorter; after the lasso, whose
  support errs more, up to 0.045 less. (With the criterion on the asymmetric-Laplace
  scale, \code{kestav.ic(scale = "laplace")}, BIC kept about 7 false positives at
  \eqn{\tau = 0.9}{tau = 0.9}, the refit's in-sample fit of the tail was too good, and
  every refit covered only 0.79 to 0.88: a refit is only as good as its support.) The
  conditional intervals assume the selection is right, which these designs' large
  coefficients make likely; they say nothing for small ones. The orthogonal score
  overcovers at the median (0.97 to 0.99; intervals about 22\% wider than the oracle's,
  from the kernel's bias at the peak of the density) and covers 0.88 to 0.92 at
  \eqn{\tau = 0.9}{tau = 0.9} with intervals as wide as the oracle's; it is the only
  method here that reports an interval for the zero coefficient (holding 0 in 0.87 to
  0.98 of the replicates). The percentile bootstrap of the lasso procedure is not a valid
  interval for the coefficients: the lasso's shrinkage at the BIC lambda moves the whole
  bootstrap distribution towards 0, and it covers the slope 2 in only 0.53 (\eqn{\tau =
  0.5}{tau = 0.5}) and 0.77 (0.9) of the replicates, and at \eqn{n = 400},
  \eqn{p = 100} 0.24 to 0.62 at the median and 0.54 to 0.80 at 0.9; read its
  \code{selected} column, not its intervals. \pkg{quantreg}'s kernel intervals overcover
  at the median and undercover at 0.9 even on the true support. The second design of the
  study (\eqn{n = 400}, \eqn{p = 100}) tells the same at both levels: on the true support
  \code{"nid"} covers 0.932--0.966 and 0.928--0.938; the refit after SCAD and BIC
  0.932--0.966 and 0.918--0.942 (\code{"rank"} 0.936--0.958 and 0.932--0.960, the oracle
  0.938--0.958 and 0.936--0.962); the orthogonal score after SCAD and BIC 0.964--0.978 and
  0.910--0.928, its intervals 14 to 41\% wider than the oracle's at 0.5 and 5 to 22\%
  wider at 0.9. None of these numbers is a guarantee outside these designs.
}
\value{
  \code{confint}: a matrix with a row per coefficient and the lower and upper limits
  (attributes \code{se} and \code{lambda}); for \code{kestav.taus} a list of them, one per
  level. \code{vcov}: the covariance matrix of the refit (not for \code{"rank"}) or of the
  bootstrap coefficients. \code{summary(fit, se = )}: an object of class
  \code{"summary.kestav.inference"} whose \code{coefficients} is the table (\code{term},
  \code{estimate}, \code{std.error}, \code{conf.low}, \code{conf.high}, and
  \code{selected} for \code{"procedure"}, with the bootstrap in attribute \code{boot}:
  its coefficients, lambdas and resamples; \code{controls} for \code{"orthogonal"}).
}
\references{
  Belloni, A., Chen, D., Chernozhukov, V. and Hansen, C. (2012). Sparse models and
  methods for optimal instruments with an application to eminent domain.
  \emph{Econometrica} 80, 2369--2429.

  Belloni, A., Chernozhukov, V. and Kato, K. (2015). Uniform post-selection inference for
  least absolute deviation regression and other Z-estimation problems.
  \emph{Biometrika} 102, 77--94.

  Belloni, A., Chernozhukov, V. and Kato, K. (2019). Valid post-selection inference in
  high-dimensional approximately sparse quantile regression models. \emph{Journal of the
  American Statistical Association} 114, 749--758.
}
\seealso{\code{\link{kestav.ic}}, \code{\link{summary.kestav}}, \code{\link{tidy.kestav}}.}
\examples{
set.seed(1)
x <- matrix(rnorm(150 * 8), 150, dimnames = list(NULL, paste0("x", 1:8)))
y <- 2 * x[, 1] - x[, 2] + rt(150, 3)
fit <- kestav(x, y, tau = 0.5, nlambda = 20, penalty = "scad")
if (requireNamespace("quantreg", quietly = TRUE)) {
  summary(fit, s = "BIC", se = "nid")
  confint(fit, s = "BIC", se = "rank")
}
confint(fit, s = "BIC", se = "procedure", nboot = 20, seed = 1, progress = FALSE)
if (requireNamespace("quantreg", quietly = TRUE))
  confint(fit, parm = c("x1", "x3"), s = "BIC", se = "orthogonal")
}
\keyword{regression}
