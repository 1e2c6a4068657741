\name{plot.kestav.taus}
\alias{plot.kestav.taus}
\title{Quantile-process plot of fits at several quantile levels}
\description{
  Draws every coefficient against the quantile level at one lambda value: one panel per
  coefficient, the intercept first, with a point per fitted level joined by lines, and
  optionally pointwise bootstrap bands.
}
\usage{
\method{plot}{kestav.taus}(x, s = min(x$lambda), vars = NULL, main = NULL, nboot = 0L,
     level = 0.95, parallel = NULL, progress = interactive(), ...)
}
\arguments{
  \item{x}{a fit from \code{\link{kestav.taus}}.}
  \item{s}{the lambda value at which to draw (one value; between lambdas the fits are
    interpolated as in \code{\link{predict.kestav}}). The default, the smallest lambda, is
    the fit closest to unpenalized quantile regression.}
  \item{vars}{the predictors to draw, by name or column index; \code{NULL} draws every
    predictor that is nonzero at \code{s} for some level. The intercept is always drawn.}
  \item{main}{the title over all panels; by default \dQuote{Coefficients across tau,
    penalized at lambda = \dots}, with the level and number of resamples of the bands.}
  \item{nboot}{the number of bootstrap resamples for the bands; 0 (the default) draws no
    bands.}
  \item{level}{the pointwise coverage of the bands.}
  \item{parallel}{how the refits run, as for \code{\link{cv.kestav}} (\code{NULL},
    \code{TRUE} for every core, a number of cores or a cluster).}
  \item{progress}{if \code{TRUE}, a progress bar on the standard error stream counts the
    resamples; by default in interactive sessions only.}
  \item{\dots}{graphical parameters for \code{\link[graphics]{plot}} of every panel, for
    example \code{col} or \code{pch}.}
}
\details{
  A dotted line marks 0 in every panel. Levels whose path ended above \code{s} have no
  coefficients there and are left out, with a warning; when no level has a fit at
  \code{s}, it is an error. The layout of the device is restored afterwards.

  \strong{Bootstrap bands.} With \code{nboot > 0}, \code{nboot} xy-pairs resamples are
  drawn: \code{nobs} rows of the design, each with its response, with replacement (drawn
  in this session from its random number stream, so \code{set.seed} makes the bands
  reproducible and they do not depend on \code{parallel}). Every resample is refitted at
  every drawn level by \code{\link{kestav}} at the one lambda \code{s} with the settings
  of the fit (so the penalty, not only the design, is that of the plot). The band of a
  coefficient at a level runs from the \eqn{(1 - level)/2}{(1 - level) / 2} to the
  \eqn{(1 + level)/2}{(1 + level) / 2} quantile of its resampled values (pointwise
  percentile intervals; they do not hold jointly over the levels). Refits that fail are
  left out with a warning that counts them. The penalty biases the coefficients towards
  0, and the bands describe the sampling spread of the penalized fit, not intervals for
  the unpenalized coefficients.
}
\value{
  Invisibly, the matrix of the drawn coefficients (a row per panel, a column per level);
  with bands, it carries the attributes \code{lower} and \code{upper} (matrices of the
  same shape), \code{nboot} and \code{failed} (the number of refits left out).
}
\seealso{\code{\link{kestav.taus}}.}
\examples{
x <- as.matrix(mtcars[, c("wt", "hp", "qsec", "am")])
fits <- kestav.taus(x, mtcars$mpg, tau = seq(0.1, 0.9, by = 0.1), nlambda = 20)
plot(fits)
plot(fits, s = 0.05, vars = c("wt", "am"), col = "darkblue")
\donttest{
set.seed(1)
plot(fits, s = 0.05, vars = "wt", nboot = 50)
}
}
\keyword{hplot}
