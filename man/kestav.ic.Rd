\name{kestav.ic}
\alias{kestav.ic}
\alias{print.kestav.ic}
\alias{as.data.frame.kestav.ic}
\alias{logLik.kestav}
\alias{AIC.kestav}
\alias{BIC.kestav}
\alias{nobs.kestav}
\title{Choosing lambda by an information criterion}
\description{
  Information criteria of every stored fit of a path, and the lambda that minimizes
  them: a choice of lambda without cross-validation, at no cost beyond the path. The
  selected lambda is also reached as \code{coef(fit, s = "BIC")},
  \code{predict(fit, newx, s = "BIC")} and \code{summary(fit, s = "BIC")} (any of the
  criteria's names), for fits of every interface; for several quantile levels, every
  level at its own lambda.
}
\usage{
kestav.ic(fit, type = c("BIC", "SIC", "AIC", "HBIC"), Cn = NULL)
\method{print}{kestav.ic}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{as.data.frame}{kestav.ic}(x, ...)
\method{logLik}{kestav}(object, s = NULL, ...)
\method{AIC}{kestav}(object, ..., k = 2, s = NULL)
\method{BIC}{kestav}(object, ..., s = NULL)
\method{nobs}{kestav}(object, ...)
}
\arguments{
  \item{fit}{a fit of \code{\link{kestav}} (matrix or formula interface, with or without
    weights, any penalty), of \code{\link{kestav.taus}} (one lambda per level), or a
    result of \code{\link{cv.kestav}} or \code{\link{cv.kestav.taus}} (the criteria of its
    fit to all the data).}
  \item{type}{the criterion, see Details.}
  \item{Cn}{the factor \eqn{C_n} of \code{"HBIC"}, a positive number; \code{NULL} takes
    \eqn{\max(1, \log\log p)}{max(1, log(log(p)))}.}
  \item{x}{a result of \code{kestav.ic}.}
  \item{object}{a fit of \code{\link{kestav}}.}
  \item{s}{\code{NULL} for every stored fit, or one of the path's lambdas (or a
    criterion name): the likelihood is known only at stored fits.}
  \item{k}{the penalty per parameter of \code{AIC}.}
  \item{digits}{significant digits.}
  \item{\dots}{passed to \code{print.data.frame} by \code{print}; else not used.}
}
\details{
  With \eqn{L} the in-sample mean check loss of a fit (weighted by the observation
  weights, \eqn{\sum_i w_i\rho_\tau(r_i)/\sum_i w_i}{sum_i w_i rho_tau(r_i) / sum_i w_i},
  of the residuals of \code{y - offset}), \eqn{d} its number of coefficients (the nonzero
  predictors plus the intercept when there is one), \eqn{n} the number of observations
  of positive weight and \eqn{p} the number of predictors:
  \describe{
    \item{\code{"SIC"}}{\eqn{\log L + d\log(n)/(2n)}{log(L) + d log(n) / (2n)}, Schwarz's
      criterion for quantile regression (Koenker and Machado 1999; Koenker 2005, section
      4.9).}
    \item{\code{"BIC"}}{\eqn{-2\ell + d\log n}{-2 logLik + d log(n)} with the
      asymmetric-Laplace log-likelihood below, the value of \code{stats::BIC}. It equals
      \eqn{2n}{2n} times SIC plus a constant, so BIC and SIC select the same lambda.}
    \item{\code{"AIC"}}{\eqn{-2\ell + 2d}{-2 logLik + 2 d}.}
    \item{\code{"HBIC"}}{\eqn{\log L + d\log(n)\,C_n/(2n)}{log(L) + d log(n) C_n / (2n)},
      the high-dimensional BIC of Lee, Noh and Park (2014, section 2), consistent in model
      selection when \eqn{p} grows with \eqn{n}, for a sequence
      \eqn{C_n \to \infty}{C_n -> Inf} that grows slowly. They write it with the log of
      the summed check loss, \eqn{\log(nL)}{log(n L)}: the same criterion less
      \eqn{\log n}{log(n)}, so the same selected lambda. The paper leaves the sequence to
      the user; the default \eqn{C_n = \max(1, \log\log p)}{C_n = max(1, log(log(p)))}
      is the \eqn{\log\log p}{log(log(p))} of the modified BIC of Wang, Li and Leng
      (2009) for least squares, kept at least 1 so that HBIC never penalizes less than
      SIC (\eqn{\log\log p < 1}{log(log(p)) < 1} for \eqn{p \le 15}{p <= 15}). A
      stronger choice in use for large \eqn{p} is \eqn{C_n = \log p}{C_n = log(p)}
      (\code{Cn = log(ncol(x))}).}
  }
  The likelihood is that of the asymmetric Laplace density
  \eqn{f(u) = \tau(1-\tau)/\sigma \exp(-\rho_\tau(u)/\sigma)}{f(u) = tau (1 - tau) / sigma
  exp(-rho_tau(u) / sigma)} at its maximizing scale \eqn{\sigma = L}{sigma = L}:
  \eqn{\ell = n(\log(\tau(1-\tau)) - \log L - 1)}{logLik = n (log(tau (1 - tau)) - log(L) - 1)}
  with \eqn{d} degrees of freedom, as \code{logLik.rq} of \pkg{quantreg} gives for an
  unpenalized fit. It counts the nonzero coefficients of a penalized fit as its degrees
  of freedom, ignoring the shrinkage and the search over the path.

  The selected lambda is the stored one of smallest criterion (the largest lambda among
  ties); a fit of zero loss has no finite criterion and is passed over.

  \strong{Which to use.} In \file{bench/nonconvex_sim.R} (three nonzero slopes among
  \eqn{p}, \eqn{t_3} noise, correlated Gaussian predictors; \eqn{n = 200, 400, 1000}
  with \eqn{p = 50, 500, 2000}, 500, 200 and 100 replicates; tables in
  \file{bench/results/nonconvex_sim.md}) BIC selects well at \eqn{\tau = 0.5}{tau = 0.5}
  (with SCAD the exact support in 88 to 96\% of the replicates, with the lasso 27 to
  39\%, against 0 to 3\% for 10-fold cross-validation of the lasso) but overfits at
  \eqn{\tau = 0.9}{tau = 0.9}, where the in-sample loss of the tail falls quickly with
  every added coefficient: 7 to 33 false positives on average, and the exact support in
  at most 15\% of the replicates (with the lasso 2\%, as cross-validation's 2 to 4\%).
  HBIC holds it: with SCAD or MCP at \eqn{\tau = 0.9}{tau = 0.9} 0.6 to 2.4 false
  positives and the exact support in 41\% (\eqn{n = 200}, \eqn{p = 50}) to 60 to 75\%
  (\eqn{n \ge 400}{n >= 400}, \eqn{p \ge 500}{p >= 500}) of the replicates, and 92 to
  100\% at 0.5. Prefer HBIC when \eqn{p} is large or \eqn{\tau}{tau} far from 0.5. The
  criterion costs about 1 ms for a path of 50 fits.
}
\value{
  \code{kestav.ic}: an object of class \code{"kestav.ic"}, a list with
  \item{table}{a data frame with a row per stored fit: \code{lambda}, \code{df} (\eqn{d}),
    \code{loss} (\eqn{L}) and \code{ic}; for several levels also \code{tau}.}
  \item{lambda.min}{the selected lambda; for several levels one per level, named by the
    level.}
  \item{index}{the position of the selected fit on the path (per level).}
  \item{type, tau}{the criterion and the quantile level(s).}
  \code{logLik}: an object of class \code{"logLik"} (one value per fit asked for) with
  attributes \code{df} and \code{nobs}; \code{AIC} and \code{BIC}: one value per fit.
}
\references{
  Koenker, R. and Machado, J. A. F. (1999). Goodness of fit and related inference
  processes for quantile regression. \emph{Journal of the American Statistical
  Association} 94, 1296--1310.

  Lee, E. R., Noh, H. and Park, B. U. (2014). Model selection via Bayesian information
  criterion for quantile regression models. \emph{Journal of the American Statistical
  Association} 109, 216--229.

  Wang, H., Li, B. and Leng, C. (2009). Shrinkage tuning parameter selection with a
  diverging number of parameters. \emph{Journal of the Royal Statistical Society B} 71,
  671--683.
}
\seealso{\code{\link{kestav}}, \code{\link{cv.kestav}}, \code{\link{confint.kestav}}.}
\examples{
set.seed(1)
x <- matrix(rnorm(200 * 20), 200)
y <- x[, 1] - 2 * x[, 2] + rt(200, 3)
fit <- kestav(x, y, tau = 0.5, nlambda = 30)
ic <- kestav.ic(fit, "BIC")
ic
coef(fit, s = "BIC")[1:4, ]
kestav.ic(fit, "HBIC")$lambda.min
BIC(fit, s = "BIC")
}
\keyword{regression}
