\name{print.kestav}
\alias{print.kestav}
\alias{print.cv.kestav}
\title{Print a KESTAV fit or cross-validation}
\description{
  \code{print.kestav} shows the call, how many fits are certified exact and the worst
  certified duality gap relative to the objective (over the fits whose gap is known), and
  a table with one row per lambda: the number of nonzero coefficients (\code{Df}), the
  lambda, the in-sample mean check loss (\code{Loss}, weighted when the fit has weights)
  and the pseudo-\eqn{R^1}{R1} (\code{R1}).
  \code{print.cv.kestav} shows the call and, for \code{lambda.min} and
  \code{lambda.1se}, the lambda, its index, the cross-validated check loss, its standard
  error and the number of nonzero coefficients.
}
\usage{
\method{print}{kestav}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{print}{cv.kestav}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{x}{a fit from \code{\link{kestav}} or \code{\link{cv.kestav}}.}
  \item{digits}{significant digits.}
  \item{\dots}{passed to \code{print.data.frame}.}
}
\details{
  The pseudo-\eqn{R^1}{R1} of Koenker and Machado (1999) is \code{1 - Loss / nullloss}:
  the fraction of the check loss of the null model (the intercept alone, a
  \eqn{\tau}{tau}-quantile of the response, or without an intercept the offset alone)
  that the fit removes. It is 0 at the first fit of a computed path, never decreases
  along the path for exact fits, and is \code{fit$dev.ratio}. For a fit that carries
  neither \code{dev.ratio} nor its response the column is \code{NA}.
}
\value{\code{x}, invisibly.}
\references{
  Koenker, R. and Machado, J. A. F. (1999). Goodness of fit and related inference
  processes for quantile regression. \emph{Journal of the American Statistical
  Association} 94, 1296--1310.
}
\seealso{\code{\link{summary.kestav}}, \code{\link{tidy.kestav}}.}
\examples{
x <- as.matrix(mtcars[, -1])
print(kestav(x, mtcars$mpg, nlambda = 8))
set.seed(1)
print(cv.kestav(x, mtcars$mpg, nlambda = 8, nfolds = 4))
}
\keyword{print}
