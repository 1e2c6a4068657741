\name{print.kestav}
\alias{print.kestav}
\alias{print.cv.kestav}
\title{Print a KESTAV fit or cross-validation}
\description{
  \code{print.kestav} shows the call, how many fits are certified exact and the worst
  certified duality gap relative to the objective (over the fits whose gap is known), and
  a table with one row per lambda: the number of nonzero coefficients, the lambda and the
  in-sample mean check loss.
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
\value{\code{x}, invisibly.}
\examples{
x <- as.matrix(mtcars[, -1])
print(kestav(x, mtcars$mpg, nlambda = 8))
set.seed(1)
print(cv.kestav(x, mtcars$mpg, nlambda = 8, nfolds = 4))
}
\keyword{print}
