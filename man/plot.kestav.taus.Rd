\name{plot.kestav.taus}
\alias{plot.kestav.taus}
\title{Quantile-process plot of fits at several quantile levels}
\description{
  Draws every coefficient against the quantile level at one lambda value: one panel per
  coefficient, the intercept first, with a point per fitted level joined by lines.
}
\usage{
\method{plot}{kestav.taus}(x, s = min(x$lambda), vars = NULL, main = NULL, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{kestav.taus}}.}
  \item{s}{the lambda value at which to draw (one value; between lambdas the fits are
    interpolated as in \code{\link{predict.kestav}}). The default, the smallest lambda, is
    the fit closest to unpenalized quantile regression.}
  \item{vars}{the predictors to draw, by name or column index; \code{NULL} draws every
    predictor that is nonzero at \code{s} for some level. The intercept is always drawn.}
  \item{main}{the title over all panels; by default it gives the lambda value.}
  \item{\dots}{graphical parameters for \code{\link[graphics]{plot}} of every panel, for
    example \code{col} or \code{pch}.}
}
\details{
  A dotted line marks 0 in every panel. Levels whose path ended above \code{s} have no
  coefficients there and are left out, with a warning; when no level has a fit at
  \code{s}, it is an error. The layout of the device is restored afterwards.
}
\value{
  Invisibly, the matrix of the drawn coefficients (a row per panel, a column per level).
}
\seealso{\code{\link{kestav.taus}}.}
\examples{
x <- as.matrix(mtcars[, c("wt", "hp", "qsec", "am")])
fits <- kestav.taus(x, mtcars$mpg, tau = seq(0.1, 0.9, by = 0.1), nlambda = 20)
plot(fits)
plot(fits, s = 0.05, vars = c("wt", "am"), col = "darkblue")
}
\keyword{hplot}
