\name{fitted.kestav}
\alias{fitted.kestav}
\alias{residuals.kestav}
\alias{deviance.kestav}
\title{Fitted values, residuals and check loss of a KESTAV path}
\description{
  The fitted conditional quantiles and residuals of the observations a path was fitted
  on, and its in-sample check loss per lambda.
}
\usage{
\method{fitted}{kestav}(object, s = NULL, ...)
\method{residuals}{kestav}(object, s = NULL, ...)
\method{deviance}{kestav}(object, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{kestav}} made with \code{keep.data = TRUE} (the
    default) for \code{fitted} and \code{residuals}.}
  \item{s}{lambda values; \code{NULL} gives every fitted lambda.}
  \item{\dots}{for \code{fitted} and \code{residuals}, passed to
    \code{\link{predict.kestav}} (for example \code{exact = TRUE}); not used by
    \code{deviance}.}
}
\details{
  \code{fitted} is \code{predict(object, newx = object$x, s = s, newoffset =
  object$offset)}: \eqn{o_i + b_0 + x_i^\top\beta}{offset_i + b0 + x_i'beta}, offset
  included. \code{residuals} is \code{object$y} minus it. \code{deviance} returns, as
  \pkg{glmnet}'s method does, one value per fitted lambda: here the in-sample mean check
  loss \code{object$loss}, weighted when the fit has weights,
  \eqn{\sum_i w_i \rho_\tau(r_i) / \sum_i w_i}{sum_i w_i rho_tau(r_i) / sum_i w_i}.
}
\value{
  \code{fitted} and \code{residuals}: a matrix with one row per observation and one
  column per value of \code{s} (per fitted lambda without \code{s}). \code{deviance}: a
  vector with one value per fitted lambda.
}
\seealso{\code{\link{kestav}}, \code{\link{predict.kestav}}.}
\examples{
x <- as.matrix(mtcars[, -1])
fit <- kestav(x, mtcars$mpg, tau = 0.25, nlambda = 10)
head(fitted(fit, s = 0.1))
colMeans(residuals(fit) < 0)    # near tau at small lambdas
deviance(fit)
}
\keyword{regression}
