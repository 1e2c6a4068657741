\name{plot.cv.kestav}
\alias{plot.cv.kestav}
\title{Plot a cross-validation curve}
\description{
  Draws the cross-validated mean check loss against log lambda with error bars of one
  standard error, dotted vertical lines at \code{lambda.min} and \code{lambda.1se}, and the
  number of nonzero coefficients on the top axis.
}
\usage{
\method{plot}{cv.kestav}(x, main = NULL, ...)
}
\arguments{
  \item{x}{a result of \code{\link{cv.kestav}}.}
  \item{main}{an optional title, drawn above the top axis.}
  \item{\dots}{graphical parameters passed to \code{\link[graphics]{plot}}.}
}
\value{\code{NULL}, invisibly.}
\seealso{\code{\link{cv.kestav}}, \code{\link{plot.kestav}}.}
\examples{
set.seed(7)
cv <- cv.kestav(as.matrix(mtcars[, -1]), mtcars$mpg, nlambda = 20, nfolds = 4)
plot(cv)
}
\keyword{hplot}
