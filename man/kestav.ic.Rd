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
kestav.ic(fit, type = c("BIC", "SIC", "AIC", "HBIC"), Cn = NULL,
          scale = c("sparsity", "laplace"))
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
  \item{scale}{the scale \eqn{\kappa}{kappa} of the likelihood term, see Details:
    \code{"sparsity"} (the default) estimates it from the residuals of the selected fit,
    which needs the fit's data (\code{keep.data = TRUE}); \code{"laplace"} takes
    \eqn{\kappa = 1}{kappa = 1}, the asymmetric-Laplace likelihood, and gives the values
    of \code{stats::BIC} and \code{stats::AIC}.}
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
    \item{\code{"SIC"}}{\eqn{\log L + \kappa d\log(n)/(2n)}{log(L) + kappa d log(n) / (2n)},
      Schwarz's criterion for quantile regression (Koenker and Machado 1999; Koenker 2005,
      section 4.9) when \eqn{\kappa = 1}{kappa = 1}.}
    \item{\code{"BIC"}}{\eqn{-2\ell/\kappa + d\log n}{-2 logLik / kappa + d log(n)} with
      the asymmetric-Laplace log-likelihood below; with \code{scale = "laplace"} the value
      of \code{stats::BIC}. It equals \eqn{2n/\kappa}{2n / kappa} times SIC plus a
      constant, so BIC and SIC select the same lambda.}
    \item{\code{"AIC"}}{\eqn{-2\ell/\kappa + 2d}{-2 logLik / kappa + 2 d}.}
    \item{\code{"HBIC"}}{\eqn{\log L + \kappa d\log(n)\,C_n/(2n)}{log(L) + kappa d log(n) C_n / (2n)},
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
  of freedom, ignoring the shrinkage and the search over the path. At an exact fit
  (a vertex of the linear program, in general position) \eqn{d} is also the number of
  observations the fit interpolates, the usual estimate of the degrees of freedom of an
  L1 quantile fit (Li and Zhu 2008); in \file{bench/nonconvex_sim.R} the two counts agree
  at every selected fit.

  \strong{The scale \eqn{\kappa}{kappa}.} Between two nested fits the criterion compares
  \eqn{2n\log(L_0/L_1)/\kappa}{2n log(L0 / L1) / kappa} with \eqn{\log n}{log(n)} per
  added coefficient. For \eqn{\kappa = \tau(1-\tau)s/L}{kappa = tau (1 - tau) s / L}, with
  \eqn{s = 1/f(F^{-1}(\tau))}{s = 1 / f(F^-1(tau))} the sparsity of the errors, this is the
  quasi-likelihood ratio statistic of Koenker and Machado (1999, their second form), whose
  null distribution is \eqn{\chi^2}{chi-squared} with the difference in degrees of
  freedom for any error law, which is the scale in which Schwarz's price of
  \eqn{\log n}{log(n)} per coefficient is set. With \eqn{\kappa = 1}{kappa = 1} (the
  asymmetric-Laplace likelihood ratio) the statistic is \eqn{\chi^2}{chi-squared} only for
  asymmetric-Laplace errors; for others each coefficient is priced at
  \eqn{\log(n)/\kappa}{log(n) / kappa} in \eqn{\chi^2}{chi-squared} units. \eqn{\kappa}{kappa} is
  1.6 at \eqn{\tau = 0.5}{tau = 0.5} and 2.9 at 0.9 for Gaussian errors, 1.2 and 3.0 for
  \eqn{t_3}: far from the median the asymmetric-Laplace criterion prices a coefficient
  below AIC's 2 at \eqn{n = 200} and overfits. \code{scale = "sparsity"} estimates
  \eqn{s} by the difference quotient of the residuals' empirical quantiles at
  \eqn{\tau \pm h}{tau -/+ h} (Hall and Sheather's bandwidth \eqn{h}, as the \code{"iid"}
  sparsity of \pkg{quantreg}; weighted quantiles for weighted fits), leaving out the
  residuals the fit sets to zero, and takes \eqn{L} of the same fit. The fit is the
  selected one: from the choice at \eqn{\kappa = 1}{kappa = 1}, \eqn{\kappa}{kappa} of the
  chosen fit and the choice at that \eqn{\kappa}{kappa} are repeated until a choice repeats
  (a fixed point: \eqn{\kappa}{kappa} is that of the selected fit's own residuals). Where
  the quotient is not positive (residuals that do not spread around the quantile)
  \eqn{\kappa = 1}{kappa = 1}. The estimate is rough in small samples, and larger than
  the truth rather than smaller (medians 3.6 for the lasso and 3.8 for SCAD against 3.0
  at \eqn{n = 200}, \eqn{\tau = 0.9}{tau = 0.9}, \eqn{t_3} errors), which errs towards
  sparser models.
  \code{logLik}, \code{AIC} and \code{BIC} keep the asymmetric-Laplace likelihood.

  The selected lambda is the stored one of smallest criterion (the largest lambda among
  ties); a fit of zero loss has no finite criterion and is passed over.

  \strong{Which to use.} In \file{bench/nonconvex_sim.R} (three nonzero slopes among
  \eqn{p}, \eqn{t_3} noise, correlated Gaussian predictors; \eqn{n = 200}, \eqn{p = 50}
  and \eqn{n = 400}, \eqn{p = 500}, 500 replicates per cell; tables with standard errors
  in \file{bench/results/nonconvex_sim.md}, Study D) BIC finds the exact support with
  SCAD or MCP in 90 to 97\% of the replicates at \eqn{\tau}{tau} 0.5 and 0.9 alike, and
  with the lasso in 41 to 52\%, against 2 to 4\% for 10-fold cross-validation of the
  lasso (\code{lambda.min}); it never missed a true slope. On the asymmetric-Laplace scale
  the same criterion finds it at \eqn{\tau = 0.9}{tau = 0.9} in only 2 to 15\% with SCAD
  or MCP and 1 to 2\% with the lasso (7 to 25 false positives on average). The larger
  lambda that the lasso needs for the right support also shrinks its nonzero coefficients
  more (error 0.69 against 0.42 at \eqn{\tau = 0.9}{tau = 0.9}, \eqn{n = 200}), so use BIC
  with SCAD or MCP, whose error does not change (0.33). HBIC selects sparser models still
  (SCAD and MCP 97 to 100\%); prefer it when \eqn{p} is large. The criterion costs about
  0.5 ms for a path of 100 fits (0.25 ms with \code{scale = "laplace"}).
}
\value{
  \code{kestav.ic}: an object of class \code{"kestav.ic"}, a list with
  \item{table}{a data frame with a row per stored fit: \code{lambda}, \code{df} (\eqn{d}),
    \code{loss} (\eqn{L}) and \code{ic}; for several levels also \code{tau}.}
  \item{lambda.min}{the selected lambda; for several levels one per level, named by the
    level.}
  \item{index}{the position of the selected fit on the path (per level).}
  \item{type, tau}{the criterion and the quantile level(s).}
  \item{scale, kappa}{the scale asked for and the \eqn{\kappa}{kappa} the criterion used
    (1 for \code{"laplace"}; per level for several levels).}
  \code{logLik}: an object of class \code{"logLik"} (one value per fit asked for) with
  attributes \code{df} and \code{nobs}; \code{AIC} and \code{BIC}: one value per fit.
}
\references{
  Koenker, R. and Machado, J. A. F. (1999). Goodness of fit and related inference
  processes for quantile regression. \emph{Journal of the American Statistical
  Association} 94, 1296--1310.

  Li, Y. and Zhu, J. (2008). L1-norm quantile regression. \emph{Journal of
  Computational and Graphical Statistics} 17, 163--185.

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
ic$kappa
kestav.ic(fit, "BIC", scale = "laplace")$lambda.min
coef(fit, s = "BIC")[1:4, ]
kestav.ic(fit, "HBIC")$lambda.min
BIC(fit, s = "BIC")
}
\keyword{regression}
