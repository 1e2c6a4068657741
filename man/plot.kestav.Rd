\name{plot.kestav}
\alias{plot.kestav}
\title{Coefficient paths of a KESTAV fit}
\description{
  Draws the coefficient of every predictor that is nonzero somewhere on the path, against
  log lambda or against the L1 norm of the coefficient vector.
}
\usage{
\method{plot}{kestav}(x, xvar = c("lambda", "norm"), label = TRUE, main = NULL, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{kestav}}.}
  \item{xvar}{\code{"lambda"}: natural log of lambda (fits at lambda 0 are left out);
    \code{"norm"}: the L1 norm of the coefficients.}
  \item{label}{if \code{TRUE}, the paths are labelled with their predictors' names at the
    end with the most nonzero coefficients: all of them when at most 20 are drawn, else
    the 10 largest there.}
  \item{main}{an optional title, drawn above the top axis.}
  \item{\dots}{graphical parameters passed to \code{\link[graphics]{matplot}}.}
}
\details{
  The axis at the top gives the number of nonzero coefficients.
}
\value{\code{NULL}, invisibly.}
\seealso{\code{\link{kestav}}, \code{\link{plot.cv.kestav}}.}
\examples{
fit <- kestav(as.matrix(mtcars[, -1]), mtcars$mpg, nlambda = 20)
plot(fit)
plot(fit, xvar = "norm", main = "mtcars, median regression")
}
\keyword{hplot}
